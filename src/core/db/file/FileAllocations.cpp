// An allocation written to a ledger file: never above the indicator's
// balance as it is inside the transaction, the indicator and its parent
// charged, one log record.
#include "core/db/Connection.h"
#include "core/db/OperationLog.h"
#include "core/db/Refusals.h"
#include "core/db/ValueText.h"
#include "core/db/file/FileLedgerWrites.h"
#include "core/db/file/FileWriteSupport.h"

namespace velmora::FileLedgerWrites {

// Carries out one new, changed or deleted allocation inside a single transaction, so the
// allocation row, the balances of the indicator and its parent, the recycle bin and the log change
// together or not at all. Balances and the amount held now are read from the ledger after the
// transaction starts, and the charge is worked out from those readings. A refusal returns before
// the commit, which drops whatever was already written. New and changed allocations are refused
// when an indicator or parent is gone; a deletion goes ahead and says so in a note.
WriteOutcome writeAllocation(Connection& c, const AllocationWrite& w) {
    const AllocationFields& f = w.fields;
    // An id of zero or below becomes nullopt, so the scope check and the balance lookups get no id
    // instead of a false one.
    const std::optional<qint64> indicatorId =
        f.indicatorId > 0 ? std::optional<qint64>(f.indicatorId) : std::nullopt;
    const std::optional<qint64> parentId = parentOf(f.parentMarker);
    Transaction tx(c);
    if (const QString no = outsideScope(c, {indicatorId, parentId}, {}, {w.allocationId});
        !no.isEmpty())
        return WriteOutcome::refusedWith(no);
    WriteOutcome out;
    switch (w.kind) {
    case AllocationWrite::Kind::New: {
        const auto indicator = IndicatorStore::balance(c, indicatorId);
        if (!indicator)
            return WriteOutcome::refusedWith(allocationGone(false, w.kind));
        // Only the indicator's own balance limits the amount; the parent's is charged but not
        // compared. With a balance of 100, an amount of 100 passes and 101 is refused.
        if (f.amount > indicator->balance)
            return WriteOutcome::refusedWith(kOverBalance);
        const qint64 allocationId = AllocationStore::insert(c, f, w.day);
        charge(c, *indicator, f.amount);
        if (parentId) {
            // read after the indicator's own write, so it sees it when both are one row
            const auto parent = IndicatorStore::balance(c, parentId);
            // The allocation is already inserted and the indicator charged here, so this return
            // relies on the missing commit to undo both.
            if (!parent)
                return WriteOutcome::refusedWith(allocationGone(true, w.kind));
            charge(c, *parent, f.amount);
        }
        out.number = f.documentNumber;
        out.changed = allocationRows(f, allocationId);
        OperationLog::write(
            c, w.user,
            QStringLiteral("下达指标：") + f.documentNumber + QLatin1Char('|') + w.logText, w.now);
        break;
    }
    case AllocationWrite::Kind::Modify: {
        if (f.indicatorId == 0)
            return WriteOutcome::refusedWith(refusalText(RefusalCode::AllocationMismatch));
        // what the allocation holds now, whatever the window loaded
        const auto old = AllocationStore::amount(c, w.allocationId);
        if (!old)
            return WriteOutcome::refusedWith(kAllocationGone);
        const auto indicator = IndicatorStore::balance(c, indicatorId);
        if (!indicator)
            return WriteOutcome::refusedWith(allocationGone(false, w.kind));
        // The balance already has the old amount taken off, so it is added back for the test. With
        // 20 left and 50 held, up to 70 passes; changing 50 to 60 then charges 10, and changing it
        // to 30 charges -20.
        if (f.amount > indicator->balance + *old)
            return WriteOutcome::refusedWith(kOverBalance);
        AllocationStore::update(c, *w.allocationId, f);
        charge(c, *indicator, f.amount - *old);
        if (parentId) {
            const auto parent = IndicatorStore::balance(c, parentId);
            if (!parent)
                return WriteOutcome::refusedWith(allocationGone(true, w.kind));
            charge(c, *parent, f.amount - *old);
        }
        out.changed = allocationRows(f, *w.allocationId);
        OperationLog::write(c, w.user, w.logText, w.now);
        break;
    }
    case AllocationWrite::Kind::Delete: {
        // what the allocation holds now, whatever the window loaded or shows
        const auto amount = AllocationStore::amount(c, w.allocationId);
        if (!amount)
            return WriteOutcome::refusedWith(kAllocationGone);
        // Taken while the row still exists, because the next step removes it; it is stored in the
        // bin only further down.
        const auto binned = toBin(c, RecycleEntry::Kind::Allocation, *w.allocationId);
        AllocationStore::remove(c, *w.allocationId);
        out.changed = allocationRows(f, *w.allocationId);
        if (f.indicatorId == 0) {
            // tied to no indicator: nothing to give back, nothing logged
            out.ledgerChanged = false;
            putInBin(c, binned, false, w.logText, w.user, w.now);
            tx.commit();
            return out;
        }
        // Stays false unless the indicator is found and gets its amount back.
        out.ledgerChanged = false;
        if (const auto indicator = IndicatorStore::balance(c, indicatorId)) {
            charge(c, *indicator, -*amount);
            out.ledgerChanged = true;
            if (parentId) {
                if (const auto parent = IndicatorStore::balance(c, parentId))
                    charge(c, *parent, -*amount);
                else
                    out.note = QStringLiteral("上级指标已不存在，下达金额只退回了该指标。");
            }
        } else {
            out.note = QStringLiteral("该指标已不存在，下达金额未退回任何指标。");
        }
        OperationLog::write(c, w.user, w.logText, w.now);
        putInBin(c, binned, true, w.logText, w.user, w.now);
        break;
    }
    }
    tx.commit();
    return out;
}

} // namespace velmora::FileLedgerWrites
