/*
 * Builds two small dialogs whose widgets are placed by hand in pixels, with no layout to move
 * them.
 */
#include "gui/shell/AboutWindow.h"

#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextBrowser>

namespace velmora {

AboutWindow::AboutWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutWindow"));
    setWindowTitle(QStringLiteral("关于"));
    // The title spans x 8 to 289 of the fixed 297 pixels, which leaves 8 on each side; a change of
    // width means working out the positions below again.
    setFixedSize(297, 177);
    auto* title = new QLabel(QStringLiteral("Velmora管理系统2010"), this);
    title->setObjectName(QStringLiteral("标签1"));
    QFont f = title->font();
    f.setPointSize(16);
    f.setBold(true);
    title->setFont(f);
    title->setAlignment(Qt::AlignCenter);
    title->setGeometry(8, 32, 281, 48);
    auto* close = new QPushButton(QStringLiteral("关 闭"), this);
    close->setObjectName(QStringLiteral("按钮1"));
    close->setGeometry(108, 112, 80, 28);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("使用帮助"));
    resize(724, 519);
    auto* box = new QTextBrowser(this);
    // resizeEvent finds the box by this name, so the two strings have to stay the same.
    box->setObjectName(QStringLiteral("超文本框1"));
    // A default style sheet has no effect on content already in the document, so it is set before
    // setHtml.
    box->document()->setDefaultStyleSheet(
        QStringLiteral("body { font-family: '宋体'; font-size: 9pt; }"));
    box->setHtml(QStringLiteral("<html><body>暂无</body></html>"));
    box->setGeometry(rect());
}

void HelpWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Without a child of this name findChild gives null, and only the base class handles the
    // resize.
    if (auto* box = findChild<QTextBrowser*>(QStringLiteral("超文本框1")))
        box->setGeometry(rect());
}

} // namespace velmora
