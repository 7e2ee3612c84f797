/*
 * Prepares and carries out the undo of a ledger's last import. offer() reads the ledger and
 * returns either the import record with a question to confirm, or a refusal text. The record then
 * goes to undo(), which settles the user's right, fills an ImportUndoWrite and hands it to
 * LedgerWrites. The log entry and the closing message are worded from that same record.
 */
#include "core/import/ImportUndo.h"

#include "core/db/Connection.h"
#include "core/db/ImportStore.h"
#include "core/db/LedgerWrites.h"
#include "core/db/Refusals.h"
#include "core/money/Money.h"
#include "core/users/AdminTasks.h"

namespace velmora::ImportUndo {

Offer offer(Connection& ledger) {
    Offer out;
    out.last = ImportStore::last(ledger);
    const auto log = ImportStore::lastImportLog(ledger);
    // A newer import log without a record must not lead to an older import being taken back: with
    // the last record's logId at 40 and the newest import log at id 43, the offer is refused.
    if (!out.last || (log && log->id > out.last->logId)) {
        out.last.reset();
        out.refused = log ? refusalText(RefusalCode::ImportUndoUnrecorded, log->at, log->text)
                          : refusalText(RefusalCode::ImportUndoNone);
        return out;
    }
    const ImportRecord& r = *out.last;
    if (r.undone()) {
        // r refers into out.last, so this text has to be built before the reset.
        out.refused = refusalText(RefusalCode::ImportUndoAlready, r.undoneAt, r.undoneBy);
        out.last.reset();
        return out;
    }
    out.question =
        QStringLiteral("上次导入：%1\n%2由%3导入，共%4行，合计%5。\n"
                       "撤销后这%4行指标将从账中删除。确定撤销上次导入？")
            .arg(r.logText, r.at, r.user, QString::number(r.rowCount), FormatAmount(r.total));
    return out;
}

QString logText(const ImportRecord& r) {
    return QStringLiteral("撤销导入：导入记录 %1（%2，合计%3）")
        .arg(QString::number(r.id), r.logText, FormatAmount(r.total));
}

QString doneMessage(const ImportRecord& r) {
    return QStringLiteral("已撤销上次导入：删除%1行，合计%2。")
        .arg(QString::number(r.rowCount), FormatAmount(r.total));
}

WriteOutcome undo(Connection& ledger, const QString& dataDirectory, const ImportRecord& record,
                  const QString& user, const QDateTime& now) {
    ImportUndoWrite w;
    w.importId = record.id;
    w.user = user;
    // the importer needs no administrator's right
    w.administrator = record.user == user ||
                      AdminTasks::ledgerRefusal(dataDirectory, ledger.path(), user).isEmpty();
    w.logText = logText(record);
    w.now = now;
    WriteOutcome out = LedgerWrites::undoImport(ledger, w);
    // When the write is refused, the message LedgerWrites gave is left as it is.
    if (out.done())
        out.message = doneMessage(record);
    return out;
}

} // namespace velmora::ImportUndo
