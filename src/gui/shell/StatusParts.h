#pragma once

#include <QFrame>
#include <QList>

class QLabel;
class QToolButton;

namespace velmora {

// A status bar divided into parts, each holding a text. A part is as wide as
// its design width, or as its text when that is wider. When the bar is too
// narrow for that, the parts first give up the room their texts do not need,
// then the texts get smaller, down to kSmallestScale of the bar's font. A bar
// narrower still shows the parts that fit whole and scrolls through the rest
// part by part, with the arrows at its ends or the mouse wheel. A text is never
// cut and never runs into the next one; each part also shows it as a tooltip.
class StatusParts : public QFrame {
    Q_OBJECT
public:
    static constexpr double kSmallestScale = 0.75;

    StatusParts(const QList<int>& widths, QWidget* parent = nullptr);

    int partCount() const { return int(m_parts.size()); }
    QString partText(int part) const;
    void setPartText(int part, const QString& text);
    // Scrolls by whole parts (negative: back), when not all of them fit.
    void scrollParts(int steps);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Widths of the parts for their texts in `font`, given the room there is;
    // their sum exceeds the room only when even the texts alone do.
    QList<int> partWidths(const QFont& font, int room) const;
    void layoutParts();

    QList<int> m_designWidths;
    QList<QLabel*> m_parts;
    QToolButton* m_back;
    QToolButton* m_forward;
    int m_first = 0;        // the first part shown when they do not all fit
    bool m_allShown = true; // every part is in sight
};

} // namespace velmora
