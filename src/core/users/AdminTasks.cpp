/*
 * Each entry point asks for a refusal text before it does any work: an empty string lets it go on,
 * anything else goes back to the caller as the message. Clearing is judged by the user store in
 * the data directory. The two log functions are judged by the ledger's own server when it knows
 * its users, and otherwise by that same store. The check uses a connection of its own, and the log
 * functions open a second one for the work.
 */
#include "core/users/AdminTasks.h"
#include "core/db/LedgerEngine.h"

#include "core/db/Connection.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/db/server/ServerLedger.h"
#include "core/ledger/LogWatch.h"
#include "core/users/UserAdmin.h"

#include <QDir>
#include <QFileInfo>

namespace velmora::AdminTasks {

QString refusal(const QString& dir, const QString& actor) {
    const QString store = QDir(dir).filePath(QLatin1String(DatabaseFiles::kUserStoreName));
    // no user store, no administrator
    if (actor.isEmpty() || !QFileInfo::exists(store))
        return UserAdmin::kAdministratorsOnly;
    // closed again before anything else opens the store
    const auto users = Connection::open(store, QStringLiteral("AdminTasks"));
    return UserAdmin::isAdministrator(*users, actor) ? QString() : UserAdmin::kAdministratorsOnly;
}

// The refusal is decided by the kind of ledger: one whose engine does not know its users never
// gets as far as being opened here.
QString ledgerRefusal(const QString& dir, const QString& ledgerPath, const QString& actor) {
    // on a server the server says who the actor is
    if (!LedgerEngine::of(ledgerPath).knowsItsUsers())
        return refusal(dir, actor);
    const auto ledger = Connection::open(ledgerPath, QStringLiteral("AdminTasks"));
    return UserAdmin::isAdministrator(*ledger, actor) ? QString() : UserAdmin::kAdministratorsOnly;
}

Cleared clearDatabase(const QString& dir, const QString& actor, const QDateTime& now) {
    if (QString refused = refusal(dir, actor); !refused.isEmpty())
        return {false, refused, {}};
    // The connection that refusal() opened was local to it, so this function holds none of its own
    // on the store while it is being cleared.
    return {true, {}, DatabaseFiles::clearUserStore(dir, now)};
}

LogRead readOperationLog(const QString& dir, const QString& ledgerPath, const QString& actor) {
    if (QString refused = ledgerRefusal(dir, ledgerPath, actor); !refused.isEmpty())
        return {false, refused, {}};
    const auto ledger = Connection::open(ledgerPath, QStringLiteral("OperationLogWindow"));
    return {true, {}, OperationLog::readAll(*ledger)};
}

QString checkOperationLog(const QString& dir, const QString& ledgerPath, const QString& actor) {
    if (QString refused = ledgerRefusal(dir, ledgerPath, actor); !refused.isEmpty())
        return refused;
    // Opened only once the actor has passed, so a refused caller gets the refusal text in place of
    // a check result.
    const auto ledger = Connection::open(ledgerPath, QStringLiteral("OperationLogWindow"));
    return LogWatch::check(dir, *ledger).message;
}

} // namespace velmora::AdminTasks
