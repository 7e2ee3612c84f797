// A transfer between indicators on a ledger file: the rules kept here, in
// one transaction that reads the rows again.
#include "core/db/Connection.h"
#include "core/db/DocumentNumberStore.h"
#include "core/db/OperationLog.h"
#include "core/db/Refusals.h"
#include "core/db/SubRecordRule.h"
#include "core/db/TransferStore.h"
#include "core/db/ValueText.h"
#include "core/db/file/FileLedgerWrites.h"
#include "core/db/file/FileWriteSupport.h"
#include <map>

namespace velmora::FileLedgerWrites {

// Both kinds first fill one record, then pass the same checks, so a reversal obeys the rules of an
// ordinary transfer. The rows are moved only after the last refusal.
WriteOutcome writeTransfer(Connection& c, const TransferWrite& w) {
    Transaction tx(c);
    TransferStore::prepare(c);
    TransferRecord record;
    record.number = w.number;
    record.day = w.day;
    record.user = w.user;
    record.madeAt = storedDateTime(w.now);
    // A reversal takes its sides and amount from the stored transfer, not from the request;
    // number, day and user are still its own.
    if (w.kind == TransferWrite::Kind::Reverse) {
        const auto original = TransferStore::find(c, w.reverses);
        if (!original)
            return WriteOutcome::refusedWith(refusalText(RefusalCode::TransferGone));
        if (original->reverses)
            return WriteOutcome::refusedWith(refusalText(RefusalCode::ReversalOfReversal));
        // Set by setReversedBy at the end of an earlier reversal, so a transfer is reversed at
        // most once.
        if (original->reversedBy)
            return WriteOutcome::refusedWith(refusalText(RefusalCode::AlreadyReversed));
        // The sides are swapped and the amount stays positive: 200.00 from 11 to 12 is reversed as
        // 200.00 from 12 to 11.
        record.sourceId = original->targetId;
        record.targetId = original->sourceId;
        record.amount = original->amount;
        record.reason = QStringLiteral("冲回：") + original->number;
        record.reverses = original->id;
    } else {
        record.sourceId = w.sourceId;
        record.targetId = w.targetId;
        record.amount = w.amount;
        record.reason = w.reason;
    }
    // A negative amount would pass the balance test below and move money from target to source.
    if (record.amount <= Money())
        return WriteOutcome::refusedWith(refusalText(RefusalCode::TransferNotPositive));
    if (record.amount.exceedsLimit())
        return WriteOutcome::refusedWith(refusalText(RefusalCode::AmountTooLarge));
    // With one row on both sides the deltas would cancel, leaving a recorded transfer that moved
    // nothing.
    if (record.sourceId == record.targetId)
        return WriteOutcome::refusedWith(refusalText(RefusalCode::TransferSameIndicator));
    if (record.number.trimmed().isEmpty())
        return WriteOutcome::refusedWith(refusalText(RefusalCode::NumberFirst));
    // A side that no longer exists adds no unit to this test, so it is refused by the lookups
    // below instead.
    if (const QString no = outsideScope(c, {record.sourceId, record.targetId}); !no.isEmpty())
        return WriteOutcome::refusedWith(no);
    const auto source = TransferStore::side(c, record.sourceId);
    if (!source)
        return WriteOutcome::refusedWith(refusalText(RefusalCode::SourceGone, record.sourceId));
    const auto target = TransferStore::side(c, record.targetId);
    if (!target)
        return WriteOutcome::refusedWith(refusalText(RefusalCode::TargetGone, record.targetId));
    if (!SubRecordRule::movesByItself(source->subCount))
        return WriteOutcome::refusedWith(refusalText(RefusalCode::TransferSourceHasSubRecords));
    if (!SubRecordRule::movesByItself(target->subCount))
        return WriteOutcome::refusedWith(refusalText(RefusalCode::TransferTargetHasSubRecords));

    // each row moved once by what reaches it: a parent shared by both sides
    // keeps its amounts
    std::map<qint64, Money> deltas;
    // A missing key starts at zero. For 200.00 between sub-records 11 and 12 of parent 10, the map
    // ends as 10: 0, 11: -200.00, 12: +200.00. If 12 had parent 20 instead, 10 would fall by
    // 200.00 and 20 would rise by it.
    deltas[source->id] -= record.amount;
    if (const auto p = source->parentId())
        deltas[*p] -= record.amount;
    deltas[target->id] += record.amount;
    if (const auto p = target->parentId())
        deltas[*p] += record.amount;

    // the source's own balance bounds every transfer; its parent's only when
    // the parent falls with it (not between two sub-records of one parent)
    if (record.amount > source->balance)
        return WriteOutcome::refusedWith(w.kind == TransferWrite::Kind::Reverse
                                             ? refusalText(RefusalCode::ReversalOverTarget)
                                             : refusalText(RefusalCode::TransferOverSource));
    if (const auto parentId = source->parentId()) {
        const auto parent = TransferStore::side(c, *parentId);
        if (!parent)
            return WriteOutcome::refusedWith(refusalText(RefusalCode::SourceParentGone, *parentId));
        // The key is present, as the source's parent was entered above. If 11 sends 200.00 out of
        // parent 10, the parent needs a balance of at least 200.00; if the target shares that
        // parent, the delta is zero and its balance is not asked for.
        if (deltas[*parentId] < Money() && -deltas[*parentId] > parent->balance)
            return WriteOutcome::refusedWith(refusalText(RefusalCode::TransferOverSourceParent));
    }
    // The target's parent gains or stays level, so it only has to exist; the move loop relies on
    // that.
    if (const auto parentId = target->parentId(); parentId && !TransferStore::side(c, *parentId))
        return WriteOutcome::refusedWith(refusalText(RefusalCode::TargetParentGone, *parentId));
    if (!DocumentNumberStore::usedAmong(c, {record.number}).isEmpty())
        return WriteOutcome::refusedWith(refusalText(RefusalCode::NumberTaken, record.number));

    WriteOutcome out;
    // Each id here was found by the checks above in this transaction, which is why the row is
    // dereferenced untested. A shared parent with a zero delta is still reported as changed,
    // though nothing is written to it.
    for (const auto& [id, delta] : deltas) {
        out.changed.indicators.push_back(id);
        if (delta.isZero())
            continue;
        // read again: an earlier move may have been this row's
        const auto row = TransferStore::side(c, id);
        TransferStore::move(c, *row, delta);
    }
    // Unit and project are copied into the record before the insert and the log texts, which are
    // both given the whole record.
    record.sourceUnit = source->unit;
    record.sourceProject = source->project;
    record.targetUnit = target->unit;
    record.targetProject = target->project;
    record.id = TransferStore::insert(c, record);
    // Needs the id the insert has just returned. This link on the original is what refuses a
    // second reversal.
    if (record.reverses)
        TransferStore::setReversedBy(c, *record.reverses, record.id);
    // One transfer leaves two log records, one told from each side, committed together with the
    // moves.
    OperationLog::write(c, w.user, TransferStore::sourceLogText(record), w.now);
    OperationLog::write(c, w.user, TransferStore::targetLogText(record), w.now);
    tx.commit();
    out.number = record.number;
    out.transferId = record.id;
    return out;
}

} // namespace velmora::FileLedgerWrites
