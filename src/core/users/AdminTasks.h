#pragma once

#include "core/db/OperationLog.h"

#include <QDateTime>
#include <QString>
#include <vector>

namespace velmora {

// The operations outside the user administration that only administrators may
// run. Each reads the acting user's role from the user store (data.db of the
// data directory `dir`) itself, whatever a window showed or hid; a user who is
// not "管理员" there is refused with UserAdmin::kAdministratorsOnly and nothing
// is read or changed. Database failures come as DbError.
namespace AdminTasks {

// "" when `actor` may run them, else the message to show.
QString refusal(const QString& dir, const QString& actor);
// The same for an operation on the ledger at `ledgerPath`: on a server it is
// the server that says whether `actor`, the session's login, is an
// administrator; for a file, the user store of `dir`.
QString ledgerRefusal(const QString& dir, const QString& ledgerPath, const QString& actor);

struct Cleared {
    bool done = false;
    QString message;    // the refusal when not done
    QString backupPath; // where the old user store went (DatabaseFiles::clearUserStore)
};

// Clears the user store of `dir`, keeping the users (DatabaseFiles::clearUserStore).
Cleared clearDatabase(const QString& dir, const QString& actor, const QDateTime& now);

struct LogRead {
    bool allowed = false;
    QString message; // the refusal when not allowed
    std::vector<LogRecord> records;
};

// Every record of the operation log of the ledger at `ledgerPath`, newest first.
LogRead readOperationLog(const QString& dir, const QString& ledgerPath, const QString& actor);

// The check of that log against the record this computer saw last
// (LogWatch::check, config.ini of `dir`): what it found, or the refusal.
QString checkOperationLog(const QString& dir, const QString& ledgerPath, const QString& actor);

} // namespace AdminTasks

} // namespace velmora
