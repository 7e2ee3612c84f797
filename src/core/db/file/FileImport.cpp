// Indicators appended from a sheet to a ledger file: every row, one log
// record for all and the import's record of the rows, in one transaction;
// and the last import taken back.

#include "core/db/file/FileLedgerWrites.h"

#include "core/db/Connection.h"
#include "core/db/ImportStore.h"
#include "core/db/LedgerScope.h"
#include "core/db/OperationLog.h"
#include "core/db/Refusals.h"
#include "core/db/ValueText.h"

namespace velmora::FileLedgerWrites {

namespace {

// The line of a row that stops the undo, by the first reason in the order a
// clerk would look for it; "" for a row that stands as imported.
QString blockingLine(const ImportedRow& row) {
    RefusalCode code;
    if (row.gone)
        code = RefusalCode::ImportRowGone;
    else if (row.allocated)
        code = RefusalCode::ImportRowAllocated;
    else if (row.transferred)
        code = RefusalCode::ImportRowTransferred;
    else if (row.subRecords)
        code = RefusalCode::ImportRowSubRecords;
    else if (row.modified)
        code = RefusalCode::ImportRowModified;
    else
        return QString();
    return refusalText(code, row.rowNo, row.id);
}

} // namespace

qint64 importIndicators(Connection& c, const std::vector<IndicatorFields>& rows, const QDate& day,
                        const QString& user, const QString& logText, const QDateTime& now,
                        const std::function<void(int)>& progress) {
    Transaction tx(c);
    // the preview leaves out the rows of other units; one that comes anyway stops the import
    for (const IndicatorFields& row : rows)
        if (const QString no = scopeRefusal(row[LedgerGrid::Unit]); !no.isEmpty())
            throw Refusal(no);
    const std::vector<qint64> ids = ImportStore::appendTopLevel(c, rows, day, progress);
    OperationLog::write(c, user, logText, now);
    Money total;
    for (const IndicatorFields& row : rows)
        total += row.total();
    const qint64 id = ImportStore::record(c, OperationLog::lastId(c), total, user,
                                          storedDateTime(now), ids, rows);
    tx.commit();
    return id;
}

WriteOutcome undoImport(Connection& c, const ImportUndoWrite& w) {
    Transaction tx(c);
    const auto last = ImportStore::last(c);
    const auto log = ImportStore::lastImportLog(c);
    // an import this program did not record came last
    if (!last || (log && log->id > last->logId)) {
        if (log)
            return WriteOutcome::refusedWith(
                refusalText(RefusalCode::ImportUndoUnrecorded, log->at, log->text));
        return WriteOutcome::refusedWith(refusalText(RefusalCode::ImportUndoNone));
    }
    if (last->id != w.importId)
        return WriteOutcome::refusedWith(refusalText(RefusalCode::ImportUndoNotLast, w.importId));
    if (last->undone())
        return WriteOutcome::refusedWith(
            refusalText(RefusalCode::ImportUndoAlready, last->undoneAt, last->undoneBy));
    if (!w.administrator && last->user != w.user)
        return WriteOutcome::refusedWith(
            refusalText(RefusalCode::ImportUndoNotAllowed, last->user));

    QStringList lines;
    int blocked = 0;
    for (const ImportedRow& row : ImportStore::rowsNow(c, last->id)) {
        const QString line = blockingLine(row);
        if (line.isEmpty())
            continue;
        if (++blocked <= kImportUndoRowsShown)
            lines << line;
    }
    if (blocked > 0) {
        if (blocked > kImportUndoRowsShown)
            lines << refusalText(RefusalCode::ImportRowsMore, blocked - kImportUndoRowsShown);
        return WriteOutcome::refusedWith(
            refusalText(RefusalCode::ImportUndoBlocked, lines.join(QLatin1Char('\n'))));
    }

    ImportStore::takeBack(c, last->id, w.user, storedDateTime(w.now));
    OperationLog::write(c, w.user, w.logText, w.now);
    tx.commit();
    return WriteOutcome::succeeded();
}

} // namespace velmora::FileLedgerWrites
