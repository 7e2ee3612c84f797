#pragma once

#include <functional>
#include <memory>

class QWidget;

namespace velmora {

class Connection;
class Dialogs;
class LedgerListener;
class LedgerPane;
class TransferCommands;
class WindowCommands;
struct AppState;

// The commits of other clerks on a shared ledger, shown as they come: the
// rows they changed read again in the ledger, the open allocation list, the
// overview and the transfer list following; after the server was away, the
// whole ledger once. A listener that cannot listen says so and gives
// nothing: the clerk then sees others' changes by querying again.
std::unique_ptr<LedgerListener> followOtherClerks(QWidget& window, const AppState& state,
                                                  Dialogs& dialogs, LedgerPane& pane,
                                                  WindowCommands& windows,
                                                  TransferCommands& transfers,
                                                  std::function<Connection*()> connection);

} // namespace velmora
