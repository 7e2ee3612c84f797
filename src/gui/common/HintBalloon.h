#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class QWidget;

namespace velmora {

// A hint shown over a widget once the mouse has rested on it for the delay:
// every mouse move restarts the wait, so the hint never chases the pointer.
// A tooltip the widget shows itself (a grid cell's whole text) is left alone.
class HintBalloon : public QObject {
    Q_OBJECT
public:
    static constexpr int kDelayMs = 500;

    // `text` gives the hint when it is due; an empty text shows nothing.
    HintBalloon(QWidget* over, std::function<QString()> text);

    // The mouse moved over the widget.
    void mouseMoved();
    // Shows the hint now (what the wait ends in).
    void show();

private:
    QWidget* m_over;
    std::function<QString()> m_text;
    QString m_shown; // the hint last shown
    QTimer m_wait;
};

} // namespace velmora
