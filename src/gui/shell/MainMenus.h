#pragma once

class QMenu;

namespace velmora {

class Dialogs;
class MainWindow;
class WindowCommands;

// The main window's two menus and the commands their items run: the ledger's
// right-click menu and the 技术支持 menu behind the toolbar button. Each item
// is named by its text, so the read-only rule and the administrator's items
// find it by that name later.
namespace MainMenus {

// The ledger's commands, in their order, onto the list's menu `menu`; the
// list's hide-column items go after them.
void addLedgerItems(QMenu* menu, MainWindow& window, WindowCommands& windows);

// The 技术支持 menu, a child of `window`: help and about (run through
// `dialogs`), clearing the database and the upload to the server.
QMenu* supportMenu(MainWindow& window, Dialogs& dialogs);

} // namespace MainMenus

} // namespace velmora
