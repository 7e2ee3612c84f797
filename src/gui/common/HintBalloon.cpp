#include "gui/common/HintBalloon.h"

#include <QCursor>
#include <QToolTip>
#include <QWidget>

namespace velmora {

HintBalloon::HintBalloon(QWidget* over, std::function<QString()> text)
    : QObject(over), m_over(over), m_text(std::move(text)) {
    m_wait.setSingleShot(true);
    m_wait.setInterval(kDelayMs);
    connect(&m_wait, &QTimer::timeout, this, &HintBalloon::show);
}

void HintBalloon::mouseMoved() {
    m_wait.start();
}

void HintBalloon::show() {
    const QString text = m_text();
    if (text.isEmpty() || !m_over->underMouse())
        return;
    // A tooltip that is not this hint stays: a grid cell showing its whole text.
    if (QToolTip::isVisible() && QToolTip::text() != m_shown)
        return;
    m_shown = text;
    QToolTip::showText(QCursor::pos(), text, m_over);
}

} // namespace velmora
