#pragma once

#include "core/db/ImportWrite.h"
#include "core/db/WriteOutcome.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace velmora {

class Connection;

// Taking a ledger's last import back ("撤销上次导入"): what the clerk is asked
// first, and the undo itself, which the ledger's engine checks again inside
// its transaction (LedgerWrites::undoImport).
namespace ImportUndo {

// The ledger's last import and the question to ask about it, or why there is
// nothing to take back (no import, one made before imports were recorded,
// one taken back already), in the words the engines refuse with.
struct Offer {
    std::optional<ImportRecord> last;
    QString question; // when there is an import to take back
    QString refused;  // otherwise
};
Offer offer(Connection& ledger);

// The undo's log record: it names the import by its record and its own log
// record, "撤销导入：导入记录 7（Excel导入：a.xls|Sheet1|3条，合计600.00）".
QString logText(const ImportRecord& record);
// The clerk's message after it: the rows removed and their 合计.
QString doneMessage(const ImportRecord& record);

// Takes `record` (the offer's) back for `user`. Who may: an administrator
// (on a ledger file the user store of `dataDirectory` says; on a server the
// server) or the user who imported. The outcome's message is the clerk's:
// doneMessage() or the refusal. DbError when the ledger cannot be written.
WriteOutcome undo(Connection& ledger, const QString& dataDirectory, const ImportRecord& record,
                  const QString& user, const QDateTime& now);

} // namespace ImportUndo

} // namespace velmora
