#pragma once

#include "core/db/server/ServerLedger.h"
#include "core/settings/Settings.h"

#include <QString>
#include <QStringList>

namespace velmora {

class LoginThrottle;

// A login to a ledger on the office's server. The server checks the password
// (SCRAM); the program keeps it in memory for the session only.
namespace ServerLogin {

struct Result {
    bool ok = false;
    // why not, for the clerk
    QString message;
    QString role;
    // the ledger logged in to, with the user
    ServerLedger ledger;
    // the server's ledgers, whenever the server could be reached
    QStringList ledgers;
    bool ledgersRead = false;
};

// The user store of the server `server` names, for `user`.
ServerLedger userStoreOf(const Settings::ServerSettings& server, const QString& user);

// Checks the boxes as a login to a file does ("请输入用户名！",
// "请输入密码！", the throttle's wait), connects as `user` with `password`,
// reads the user's role and the server's ledgers and, when `ledgerName` is
// one of them (or is "" and the server has exactly one ledger, which is then
// the one logged in to), remembers the login for the session's connections
// (Connection::rememberServerLogin). A password the server refuses counts
// as a failure of the throttle, which may be null.
Result logIn(const Settings::ServerSettings& server, const QString& ledgerName, const QString& user,
             const QString& password, LoginThrottle* throttle);

// Prepares an office database for the program: the user store with the two
// group roles and their rights, and the first administrator `admin` with
// `adminPassword`. Connects as `owner` (the database's owner or a
// superuser) with `ownerPassword`. A database that already has an
// administrator gets no other (`admin` may then be empty). With `ledger`
// not empty, also an empty ledger of that name. On a database prepared
// before, the logins there are brought to the rules of now
// (ServerSchema::tidyLogins): `changed`, when given, gets what that changed,
// one line each. Returns "" or why it failed.
QString initializeServer(const Settings::ServerSettings& server, const QString& owner,
                         const QString& ownerPassword, const QString& admin,
                         const QString& adminPassword, const QString& ledger = {},
                         QStringList* changed = nullptr);

} // namespace ServerLogin

} // namespace velmora
