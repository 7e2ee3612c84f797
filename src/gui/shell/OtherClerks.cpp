/*
 * Keeps one clerk's windows in step with commits made by others on a shared ledger. A
 * LedgerListener with its own connection reports changed row ids, and each report is passed to the
 * views it concerns; after a lost server returns, the ledger is queried again as a whole. The
 * caller owns the returned listener and must keep it, since the updates end with it.
 */
#include "gui/shell/OtherClerks.h"

#include "core/db/Connection.h"
#include "core/db/server/LedgerChanges.h"
#include "core/settings/AppState.h"
#include "gui/allocation/AllocationWindow.h"
#include "gui/common/Dialogs.h"
#include "gui/details/AllocationDetailsWindow.h"
#include "gui/shell/LedgerPane.h"
#include "gui/shell/TransferCommands.h"
#include "gui/shell/WindowCommands.h"
#include "gui/transfer/TransferListWindow.h"

#include <QWidget>

namespace velmora {

std::unique_ptr<LedgerListener> followOtherClerks(QWidget& window, const AppState& state,
                                                  Dialogs& dialogs, LedgerPane& pane,
                                                  WindowCommands& windows,
                                                  TransferCommands& transfers,
                                                  std::function<Connection*()> connection) {
    std::unique_ptr<LedgerListener> listener;
    try {
        // The listener gets a second connection under another name, apart from the one the window
        // queries with.
        listener = std::make_unique<LedgerListener>(
            Connection::open(state.databasePath, QStringLiteral("MainWindowListener")));
    } catch (const DbError& e) {
        dialogs.message(&window,
                        e.message() + QStringLiteral("\n其他用户的改动要重新查询才能看到。"));
        return nullptr;
    }
    // The window is the context object, so Qt drops the connection when it goes. The pane and the
    // helpers are held by reference and must outlive the listener.
    QObject::connect(listener.get(), &LedgerListener::changed, &window,
                     [&pane, &windows, &transfers](const ChangedRows& rows) {
                         // A commit naming only indicator 12 rereads that ledger row and an open
                         // transfer list but leaves the details list alone; openDetails() and
                         // listWindow() may be null.
                         if (!rows.indicators.empty())
                             pane.refreshChangedRows(rows.indicators);
                         if (AllocationDetailsWindow* details = windows.openDetails();
                             details && !rows.allocations.empty())
                             details->rereadRows();
                         // an allocation's day moves it to another month of the overview
                         windows.followLedger();
                         // another clerk's transfer moves indicators; the open list shows it
                         if (TransferListWindow* list = transfers.listWindow();
                             list && !rows.indicators.empty())
                             list->reload();
                     });
    // commits made while the server was away were not heard: the whole
    // ledger once, on a connection that reaches the server again
    QObject::connect(listener.get(), &LedgerListener::reconnected, &window,
                     [&pane, &windows, connection = std::move(connection)] {
                         try {
                             if (Connection* c = connection())
                                 c->revive();
                         } catch (const DbError&) {
                             return; // the clerk's next step says it
                         }
                         pane.runQuery();
                         if (AllocationDetailsWindow* details = windows.openDetails())
                             details->rereadRows();
                     });
    return listener;
}

} // namespace velmora
