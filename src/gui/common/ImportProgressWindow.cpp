/*
 * Keeps its progress in the bar itself: the getters read back the value and maximum the bar holds.
 */
#include "gui/common/ImportProgressWindow.h"

#include "gui/common/Units.h"

#include <QProgressBar>

namespace velmora {

ImportProgressWindow::ImportProgressWindow(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("ImportProgressWindow"));
    setWindowTitle(QStringLiteral("正在导入，请稍候......"));
    setFixedSize(421, 70);
    setModal(false);
    m_bar = units::unit(new QProgressBar(this), "进度条1", 8, 8, 400, 24);
    // Equal ends make a busy bar until setMaximum() gives a real end.
    m_bar->setRange(0, 0);
    m_bar->setValue(0);
}

void ImportProgressWindow::setMaximum(int maximum) {
    m_bar->setRange(0, maximum);
}

void ImportProgressWindow::setPosition(int position) {
    m_bar->setValue(position);
}

void ImportProgressWindow::advance() {
    // Qt ignores values past a nonzero maximum, so surplus calls change nothing.
    m_bar->setValue(m_bar->value() + 1);
}

int ImportProgressWindow::position() const {
    return m_bar->value();
}

int ImportProgressWindow::maximum() const {
    return m_bar->maximum();
}

} // namespace velmora
