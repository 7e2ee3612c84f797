#pragma once

#include <memory>

class QWidget;

namespace velmora {

struct AppState;
class Clock;
class Dialogs;
class LedgerLock;

// The way into the program before the ledger shows: the data directory's
// check, the first administrator of a fresh data directory, and the login.
namespace StartUp {

// The skin named by the state, on the running application.
void attachSkin(AppState& state);

// Says once when the data directory cannot be written (ledgers are then
// only read), asks for the first administrator when there is no user store,
// then runs the login. The lock of a ledger opened for writing comes back
// through `lock`. False when the way in was abandoned or cannot go on.
bool logIn(QWidget* parent, AppState& state, Dialogs& dialogs, const Clock& clock,
           std::unique_ptr<LedgerLock>& lock);

} // namespace StartUp

} // namespace velmora
