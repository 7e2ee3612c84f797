// A batch of allocations written to a ledger file, all or none: each row
// checked against what the rows before it left; an indicator with
// sub-records is no row of a batch (SubRecordRule).
#include "core/db/BatchStore.h"
#include "core/db/Connection.h"
#include "core/db/OperationLog.h"
#include "core/db/Refusals.h"
#include "core/db/SubRecordRule.h"
#include "core/db/ValueText.h"
#include "core/db/file/FileLedgerWrites.h"
#include "core/db/file/FileWriteSupport.h"

namespace velmora::FileLedgerWrites {

// Writes a list of allocations in one transaction, then one batch record that ties them together.
// Each row is checked, inserted, charged to its indicator and parent, and logged before the next
// is looked at, so later rows meet the balances earlier ones left. The first row that fails ends
// the call without a commit, and the rows before it go with it. The refusal names the row by its
// place, unit and amount.
WriteOutcome writeBatch(Connection& c, const BatchWrite& w) {
    WriteOutcome out;
    const auto refuse = [](int row, const AllocationFields& f, const QString& why) {
        return WriteOutcome::refusedWith(LedgerWrites::batchRowPlace(row, f.unit, f.amount) + why);
    };
    // An empty batch is turned away before the transaction starts; the batch number below takes
    // the first of the numbers, so at least one row must exist.
    if (w.rows.empty())
        return WriteOutcome::refusedWith(refusalText(RefusalCode::BatchEmpty));
    Transaction tx(c);
    Money total;
    for (size_t k = 0; k < w.rows.size(); ++k) {
        const AllocationFields& f = w.rows[k];
        // Counted from 1 for the message, while k counts from 0.
        const int row = int(k) + 1;
        if (f.amount.exceedsLimit())
            return refuse(row, f, refusalText(RefusalCode::AmountTooLarge));
        if (f.amount <= Money())
            return refuse(row, f, refusalText(RefusalCode::AllocationNotPositive));
        if (const QString no = outsideScope(c, {f.indicatorId}); !no.isEmpty())
            return refuse(row, f, no);
        // read again inside the transaction, after the rows before this one
        const auto links = IndicatorStore::links(c, f.indicatorId);
        // Two rows may name the same indicator. With a balance of 100 and rows of 60 and 50, the
        // second reads 40 and is refused.
        const auto indicator = IndicatorStore::balance(c, f.indicatorId);
        if (!links || !indicator)
            return refuse(row, f, refusalText(RefusalCode::IndicatorGoneAllocate));
        if (!SubRecordRule::movesByItself(links->subCount))
            return refuse(row, f, refusalText(RefusalCode::BatchRowHasSubRecords));
        if (f.amount > indicator->balance)
            return refuse(row, f, kOverBalance);
        AllocationFields stored = f;
        // The parent marker comes from the indicator as the ledger holds it now, not from the
        // caller's row, so the stored allocation names the same parent that is charged below.
        stored.parentMarker = links->parentMarker;
        const qint64 allocationId = AllocationStore::insert(c, stored, w.day);
        charge(c, *indicator, f.amount);
        if (const std::optional<qint64> parentId = parentOf(links->parentMarker)) {
            const auto parent = IndicatorStore::balance(c, parentId);
            if (!parent)
                return refuse(row, f, refusalText(RefusalCode::ParentGoneAllocate));
            charge(c, *parent, f.amount);
        }
        OperationLog::write(c, w.user, LedgerWrites::batchRowLogText(stored), w.now);
        const ChangedRows rows = allocationRows(stored, allocationId);
        out.changed.indicators.insert(out.changed.indicators.end(), rows.indicators.begin(),
                                      rows.indicators.end());
        out.changed.allocations.push_back(allocationId);
        out.allocationIds.push_back(allocationId);
        out.numbers << stored.documentNumber;
        total += f.amount;
    }
    // Rows that share an indicator or parent add the same id again, and std::unique drops only
    // neighbours, hence the sort: 7, 3, 7 becomes 3, 7. Allocation ids need none of this, as each
    // insert adds its own.
    std::sort(out.changed.indicators.begin(), out.changed.indicators.end());
    out.changed.indicators.erase(
        std::unique(out.changed.indicators.begin(), out.changed.indicators.end()),
        out.changed.indicators.end());
    BatchRecord record;
    // With a number per row, the batch shows its first and last, so A1, A2, A3 gives A1–A3; a
    // single row or a shared number gives just the first.
    record.number = w.perRow && out.numbers.size() > 1
                        ? out.numbers.first() + QStringLiteral("–") + out.numbers.last()
                        : out.numbers.first();
    record.perRow = w.perRow;
    record.rowCount = int(w.rows.size());
    record.total = total;
    record.user = w.user;
    record.at = storedDateTime(w.now);
    out.batchId = BatchStore::insert(c, record, out.allocationIds);
    OperationLog::write(c, w.user,
                        LedgerWrites::batchLogText(record.number, record.rowCount, total), w.now);
    tx.commit();
    return out;
}

} // namespace velmora::FileLedgerWrites
