/*
 * Builds the ledger's right-click menu and the support menu by creating actions in display order
 * and connecting their triggered signals to slots of MainWindow or WindowCommands, or to small
 * lambdas that open a modal window. Nothing is decided here about permissions: items not meant for
 * everyone are created hidden and already connected, so showing one later is enough to make it
 * work.
 */
#include "gui/shell/MainMenus.h"

#include "gui/common/Dialogs.h"
#include "gui/shell/AboutWindow.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/WindowCommands.h"
#include "gui/views/ListWindow.h"

#include <QAction>
#include <QMenu>

namespace velmora {

namespace {

// Shortens the calls below and makes items visible by default; the returned action is what the
// callers connect.
QAction* item(QMenu* menu, const QString& text, bool shown = true) {
    return ListWindow::item(menu, text, shown);
}

void separator(QMenu* menu, bool shown = true) {
    ListWindow::separator(menu, shown);
}

} // namespace

// The statements' order is the menu's order, so moving one moves its item. The receiving object is
// one end of each connection, so Qt drops the connection when that object is destroyed.
void MainMenus::addLedgerItems(QMenu* menu, MainWindow& window, WindowCommands& windows) {
    // Entry, allocation, details, report and import commands open their
    // windows once those exist; until then the items are present and inert.
    QObject::connect(item(menu, QStringLiteral("下达指标")), &QAction::triggered, &window,
                     &MainWindow::allocateFromCurrentRow);
    // one document to many units: the selected rows, or a sheet, in one batch
    QObject::connect(item(menu, QStringLiteral("批量下达...")), &QAction::triggered, &windows,
                     &WindowCommands::openBatchAllocation);
    // transfers between indicators
    QObject::connect(item(menu, QStringLiteral("指标调剂...")), &QAction::triggered, &window,
                     &MainWindow::transferFromCurrentRow);
    QObject::connect(item(menu, QStringLiteral("指标调剂记录")), &QAction::triggered, &window,
                     &MainWindow::openTransferList);
    // Allocation and transfers stand above this line; entering, changing, deleting and restoring
    // indicators below it.
    separator(menu);
    QObject::connect(item(menu, QStringLiteral("指标录入")), &QAction::triggered, &window,
                     &MainWindow::openIndicatorEntry);
    QObject::connect(item(menu, QStringLiteral("修改指标")), &QAction::triggered, &window,
                     &MainWindow::modifyIndicator);
    QObject::connect(item(menu, QStringLiteral("删除指标")), &QAction::triggered, &window,
                     &MainWindow::deleteIndicator);
    QObject::connect(item(menu, QStringLiteral("回收站")), &QAction::triggered, &window,
                     &MainWindow::openRecycleBin);
    separator(menu);
    // This and the next item are hidden but fully connected; they run the two listings that bypass
    // the filter panel.
    QObject::connect(item(menu, QStringLiteral("全部库存"), false), &QAction::triggered, &window,
                     &MainWindow::listWithBalance);
    QObject::connect(item(menu, QStringLiteral("全部记录"), false), &QAction::triggered, &window,
                     &MainWindow::listAllRecords);
    QObject::connect(item(menu, QStringLiteral("打印")), &QAction::triggered, &window,
                     &MainWindow::printLedgerReport);
    separator(menu);
    // Exports the laid-out ledger report, unlike the item after it, which writes the grid itself.
    QObject::connect(item(menu, QStringLiteral("导出到Excel")), &QAction::triggered, &window,
                     &MainWindow::exportLedgerReport);
    // the plain workbook of the grid as shown (the hidden 按钮2)
    QObject::connect(item(menu, QStringLiteral("导出表格到Excel...")), &QAction::triggered, &window,
                     &MainWindow::exportLedgerWorkbook);
    QObject::connect(item(menu, QStringLiteral("从Excel导入")), &QAction::triggered, &window,
                     &MainWindow::openExcelImport);
    // shown to administrators once logged in
    QObject::connect(item(menu, QStringLiteral("年终结转..."), false), &QAction::triggered, &window,
                     &MainWindow::carryOverLedger);
    separator(menu);
    QObject::connect(item(menu, QStringLiteral("当前项目指标下达明细")), &QAction::triggered,
                     &window, &MainWindow::detailsOfCurrentIndicator);
    QObject::connect(item(menu, QStringLiteral("全部指标下达明细")), &QAction::triggered, &window,
                     &MainWindow::detailsOfAllIndicators);
    // the life of the current indicator, step by step
    QObject::connect(item(menu, QStringLiteral("指标追溯...")), &QAction::triggered, &windows,
                     &WindowCommands::openIndicatorHistory);
    item(menu, QStringLiteral("汇总统计"), false);
    // Hidden like the item above it, so neither shows between the history item and what is
    // appended to the menu next.
    separator(menu, false);
}

// The window is the menu's parent and deletes it, so the caller must not. The lambdas hold
// `dialogs` by reference, so it has to outlive the menu's use.
QMenu* MainMenus::supportMenu(MainWindow& window, Dialogs& dialogs) {
    auto* menu = new QMenu(&window);
    menu->setObjectName(QStringLiteral("技术支持菜单"));
    QObject::connect(item(menu, QStringLiteral("使用帮助"), false), &QAction::triggered, &window,
                     [&dialogs] {
                         HelpWindow help;
                         dialogs.runModal(help);
                     });
    QObject::connect(item(menu, QStringLiteral("关于本软件")), &QAction::triggered, &window,
                     [&dialogs] {
                         // Built on the stack at each click, so every opening starts fresh and the
                         // window is gone when the lambda ends. This relies on runModal()
                         // returning only after the window has closed.
                         AboutWindow about;
                         dialogs.runModal(about);
                     });
    // Hidden together with the two items after it; a visible line would otherwise stand at the
    // bottom of the menu with nothing beneath it. Whoever shows those items must show this
    // separately.
    separator(menu, false);
    QObject::connect(item(menu, QStringLiteral("清空数据库"), false), &QAction::triggered, &window,
                     &MainWindow::clearDatabase);
    // shown to administrators once logged in, when the office has a server
    QObject::connect(item(menu, QStringLiteral("上传到服务器"), false), &QAction::triggered,
                     &window, &MainWindow::uploadToServer);
    return menu;
}

} // namespace velmora
