#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <utility>
#include <vector>

class QPushButton;
class QWidget;

namespace velmora {

struct WriteOutcome;

// The keyboard paths around a window's main button: Enter (either key) on
// the button does what a click does, as Space does; after a refusal the
// focus goes to the box the refusal is about, so that what the clerk types
// next goes there. A refusal names its field by its stored name
// (WriteOutcome::field); one that names none, or a field the window does not
// show, sends the focus back to the box the clerk last left for the button.
// Lives as long as the button.
class MainButton : public QObject {
public:
    explicit MainButton(QPushButton* button);

    // `box` shows the field stored as `field`.
    MainButton& box(const QString& field, QWidget* box);
    // Called after a write that was not done; does nothing for one that was.
    void refused(const WriteOutcome& outcome);
    // The same for a refusal known by its field alone ("" for none).
    void refusedAt(const QString& field);

    QPushButton* button() const { return m_button; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusChanged(QWidget* now);

    QPushButton* m_button;
    std::vector<std::pair<QString, QPointer<QWidget>>> m_boxes;
    QPointer<QWidget> m_lastBox;
};

} // namespace velmora
