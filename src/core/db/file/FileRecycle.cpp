// The recycle bin of a ledger file: an entry put back with its old id, in
// one transaction that reads the rows again first, or the bin emptied.
#include "core/db/Connection.h"
#include "core/db/HistoryStore.h"
#include "core/db/OperationLog.h"
#include "core/db/RecycleStore.h"
#include "core/db/Refusals.h"
#include "core/db/ValueText.h"
#include "core/db/file/FileLedgerWrites.h"
#include "core/db/file/FileWriteSupport.h"
#include "core/money/Money.h"

#include <cmath>

namespace velmora::FileLedgerWrites {

namespace {

// JSON holds numbers as doubles, so the id is rounded rather than cut: 41.9999 gives 42, not 41. A
// column the kept row lacks reads as 0, which parentOf turns into no parent.
qint64 wholeOf(const QJsonObject& row, const char* column) {
    return qint64(std::llround(row.value(QLatin1String(column)).toDouble()));
}

// Why the session's clerk may not restore the entry; "" when he may: a
// clerk in sections restores only what was deleted of his units.
QString scopeRefusal(Connection& c, const QString&, const RecycleStore::Kept& kept) {
    // The id list is empty because the deleted row is no longer in its table to be looked up; its
    // unit has to come from the kept copy.
    return outsideScope(c, {}, {RecycleStore::unitOf(c, kept.entry.kind, kept.row)});
}

// Each refusal returns before the first insertRow, so a refused restore has written nothing. A new
// check belongs above the insert of its branch.
WriteOutcome restore(Connection& c, const RecycleWrite& w) {
    Transaction tx(c);
    const auto kept = RecycleStore::kept(c, w.entryId);
    // An entry that is still kept but no longer in the bin is refused like a missing one, which
    // stops a second restore of the same entry.
    if (!kept || !kept->inBin)
        return WriteOutcome::refusedWith(refusalText(RefusalCode::RecycleEntryGone, w.entryId));
    const RecycleEntry& e = kept->entry;
    const QJsonObject& row = kept->row;
    const QString table = RecycleStore::tableOf(e.kind);
    // The row comes back under its old id, so a row that holds this id now must stop the restore.
    if (RecycleStore::rowExists(c, table, e.originalId))
        return WriteOutcome::refusedWith(refusalText(RefusalCode::RecycleIdTaken, e.originalId));
    if (const QString no = scopeRefusal(c, w.user, *kept); !no.isEmpty())
        return WriteOutcome::refusedWith(no);
    WriteOutcome out;
    if (e.kind == RecycleEntry::Kind::Allocation) {
        const qint64 indicatorId = wholeOf(row, "2");
        const std::optional<qint64> parentId = parentOf(wholeOf(row, "3"));
        const Money amount = Money::fromStored(row.value(QStringLiteral("1")).toDouble());
        const QString number = row.value(QStringLiteral("a")).toString();
        if (!number.isEmpty() && RecycleStore::numberCarried(c, number))
            return WriteOutcome::refusedWith(refusalText(RefusalCode::RecycleNumberTaken, number));
        out.changed.allocations.push_back(e.originalId);
        if (indicatorId > 0) {
            const auto indicator = IndicatorStore::balance(c, indicatorId);
            if (!indicator)
                return WriteOutcome::refusedWith(
                    refusalText(RefusalCode::RecycleIndicatorGone, indicatorId));
            // The balance may have been used since the allocation was deleted: 300.00 against a
            // balance of 250.00 is refused, while exactly 300.00 is accepted and leaves zero.
            if (amount > indicator->balance)
                return WriteOutcome::refusedWith(refusalText(RefusalCode::RecycleOverBalance,
                                                             FormatAmount(amount),
                                                             FormatAmount(indicator->balance)));
            // Tested before the insert, because the parent's charge further down dereferences the
            // same lookup without a test of its own.
            if (parentId && !IndicatorStore::balance(c, parentId))
                return WriteOutcome::refusedWith(
                    refusalText(RefusalCode::RecycleAllocationParentGone, *parentId));
            RecycleStore::insertRow(c, table, row);
            // With 150.00 restored, a row at 100.00 allocated and 400.00 balance becomes 250.00
            // and 250.00; the sum of the two stays the same.
            charge(c, *indicator, amount);
            out.changed.indicators.push_back(indicatorId);
            if (parentId) {
                // read after the indicator's own write, so it sees it when both are one row
                charge(c, *IndicatorStore::balance(c, parentId), amount);
                out.changed.indicators.push_back(*parentId);
            }
        } else {
            // An allocation with no indicator id has no row to charge, so it is put back alone and
            // the ledger is reported as unchanged.
            RecycleStore::insertRow(c, table, row);
            out.ledgerChanged = false;
        }
    } else {
        // A marker of zero or less means a top-level indicator; writeIndicator passes -1 for
        // those.
        const std::optional<qint64> parentId = parentOf(wholeOf(row, "8"));
        std::optional<IndicatorLinks> parent;
        if (parentId) {
            parent = IndicatorStore::links(c, parentId);
            if (!parent)
                return WriteOutcome::refusedWith(
                    refusalText(RefusalCode::RecycleParentGone, *parentId));
        }
        RecycleStore::insertRow(c, table, row);
        out.changed.indicators.push_back(e.originalId);
        if (parent) {
            // The counterpart of the delete in writeIndicator, which took one off the parent: a
            // count of 2 left by the delete goes back to 3.
            IndicatorStore::setSubCount(c, parent->id, parent->subCount + 1, true);
            out.changed.indicators.push_back(parent->id);
        }
    }
    // the triggers told the insert as an entry; the history tells it as a restore
    HistoryStore::recordRestored(c, table, e.originalId);
    OperationLog::write(c, w.user, w.logText, w.now);
    // Marked in the same transaction as the insert, so the row cannot be back in its table while
    // its entry still counts as in the bin.
    RecycleStore::markRestored(c, e.id, w.user, storedDateTime(w.now));
    tx.commit();
    return out;
}

WriteOutcome empty(Connection& c, const RecycleWrite& w) {
    if (!w.administrator)
        return WriteOutcome::refusedWith(refusalText(RefusalCode::AdministratorsOnly));
    Transaction tx(c);
    WriteOutcome out = WriteOutcome::succeeded(QString(), false);
    const int n = RecycleStore::markEmptied(c, w.user, storedDateTime(w.now));
    // The log text needs the number of entries, known only after they are marked. A bin with
    // nothing in it succeeds with a count of 0 and leaves no log record.
    if (n > 0)
        OperationLog::write(c, w.user, recycleEmptyLogText(w.logText, n), w.now);
    out.emptied = n;
    tx.commit();
    return out;
}

} // namespace

// Any kind other than Restore empties the bin, so a new kind must get its own branch here first.
WriteOutcome writeRecycle(Connection& c, const RecycleWrite& w) {
    return w.kind == RecycleWrite::Kind::Restore ? restore(c, w) : empty(c, w);
}

} // namespace velmora::FileLedgerWrites
