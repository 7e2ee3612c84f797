// Transfers between indicators on both engines. On a file the rules are kept
// here, in one transaction that reads the rows again; on a server one call
// of the ledger's routine (transfer_new, transfer_reverse) keeps them.

#include "core/db/Connection.h"
#include "core/db/DocumentNumberStore.h"
#include "core/db/LedgerWrites.h"
#include "core/db/OperationLog.h"
#include "core/db/TransferStore.h"
#include "core/db/ValueText.h"

#include <map>

namespace velmora {

namespace LedgerWrites {

// Either engine reports a broken rule as a refused WriteResult, so callers handle both alike.
WriteResult writeTransfer(Connection& c, const TransferWrite& w) {
    return c.isServer() ? ServerLedgerWrites::writeTransfer(c, w)
                        : FileLedgerWrites::writeTransfer(c, w);
}

} // namespace LedgerWrites

namespace FileLedgerWrites {

// The rows are read inside the transaction, so the balances tested are the ones changed. No amount
// is touched until the last check has passed, and a refusal returns without reaching the commit.
WriteResult writeTransfer(Connection& c, const TransferWrite& w) {
    Transaction tx(c);
    // The insert below needs the table, which an older file may lack.
    TransferStore::prepare(c);
    TransferRecord record;
    record.number = w.number;
    record.day = w.day;
    record.user = w.user;
    record.madeAt = storedDateTime(w.now);
    // A reversal takes its sides, swapped, and its amount from the stored row, and ignores those
    // in w. If the original moved 200.00 from ID 3 to ID 8, this moves 200.00 from 8 to 3.
    if (w.kind == TransferWrite::Kind::Reverse) {
        const auto original = TransferStore::find(c, w.reverses);
        if (!original)
            return WriteResult::refusedWith(QStringLiteral("该调剂记录已不存在！"));
        if (original->reverses)
            return WriteResult::refusedWith(QStringLiteral("冲回记录不能再冲回！"));
        if (original->reversedBy)
            return WriteResult::refusedWith(QStringLiteral("该调剂已经冲回，不能重复冲回！"));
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
    // A negative amount would pass the balance tests below and move money the opposite way.
    if (record.amount <= Money())
        return WriteResult::refusedWith(QStringLiteral("调剂金额必须大于零！"));
    if (record.amount.exceedsLimit())
        return WriteResult::refusedWith(QStringLiteral("金额太大！"));
    // With one indicator on both sides the deltas would cancel out, leaving a record of a transfer
    // that moved nothing.
    if (record.sourceId == record.targetId)
        return WriteResult::refusedWith(QStringLiteral("调出指标与调入指标不能相同！"));
    if (record.number.trimmed().isEmpty())
        return WriteResult::refusedWith(QStringLiteral("请先编文号！"));
    const auto source = TransferStore::side(c, record.sourceId);
    if (!source)
        return WriteResult::refusedWith(
            QStringLiteral("调出指标（ID %1）已不存在！").arg(record.sourceId));
    const auto target = TransferStore::side(c, record.targetId);
    if (!target)
        return WriteResult::refusedWith(
            QStringLiteral("调入指标（ID %1）已不存在！").arg(record.targetId));
    // An amount equal to the balance passes and leaves zero. For a reversal the source is the
    // original's target, which may have allocated the money since; hence the separate message.
    if (record.amount > source->balance)
        return WriteResult::refusedWith(
            w.kind == TransferWrite::Kind::Reverse
                ? QStringLiteral("调入指标的结余已不足冲回金额，无法冲回！")
                : QStringLiteral("调剂金额不能大于调出指标的结余！"));
    // The source's parent gives up the same amount, so its balance must cover it too. This is
    // tested even when the target has the same parent.
    if (const auto parentId = source->parentId()) {
        const auto parent = TransferStore::side(c, *parentId);
        if (!parent)
            return WriteResult::refusedWith(
                QStringLiteral("调出指标的上级指标（ID %1）已不存在！").arg(*parentId));
        if (record.amount > parent->balance)
            return WriteResult::refusedWith(
                QStringLiteral("调剂金额不能大于调出指标上级指标的结余！"));
    }
    // The target's parent only gains, so it needs no balance test, but it must exist because the
    // loop below moves it.
    if (const auto parentId = target->parentId(); parentId && !TransferStore::side(c, *parentId))
        return WriteResult::refusedWith(
            QStringLiteral("调入指标的上级指标（ID %1）已不存在！").arg(*parentId));
    // Applies to both kinds: a reversal needs an unused number of its own.
    if (!DocumentNumberStore::usedAmong(c, {record.number}).isEmpty())
        return WriteResult::refusedWith(
            QStringLiteral("文号“%1”已被使用，请重新编文号！").arg(record.number));

    // each row moved once by what reaches it: a parent shared by both sides
    // keeps its amounts
    std::map<qint64, Money> deltas;
    // Moving 100.00 from ID 3 to ID 8, both under parent 1, gives 3: -100.00, 8: +100.00 and 1: 0.
    // With parents 1 and 2 instead, 1 gets -100.00 and 2 gets +100.00.
    deltas[source->id] -= record.amount;
    if (const auto p = source->parentId())
        deltas[*p] -= record.amount;
    deltas[target->id] += record.amount;
    if (const auto p = target->parentId())
        deltas[*p] += record.amount;
    WriteResult out;
    for (const auto& [id, delta] : deltas) {
        // Listed before the zero test, so a shared parent is reported as well. The map keeps the
        // ids ascending and without duplicates.
        out.changed.indicators.push_back(id);
        if (delta.isZero())
            continue;
        // read again: an earlier move may have been this row's
        const auto row = TransferStore::side(c, id);
        // The row is dereferenced untested because the checks above found each of these ids in
        // this same transaction.
        TransferStore::move(c, *row, delta);
    }
    // Must be filled before the insert and the log texts, which both read them from the record.
    record.sourceUnit = source->unit;
    record.sourceProject = source->project;
    record.targetUnit = target->unit;
    record.targetProject = target->project;
    record.id = TransferStore::insert(c, record);
    // Needs the id the insert has just returned.
    if (record.reverses)
        TransferStore::setReversedBy(c, *record.reverses, record.id);
    // Logged before the commit, so that the log entries belong to the same transaction as the
    // amounts.
    OperationLog::write(c, w.user, TransferStore::sourceLogText(record), w.now);
    OperationLog::write(c, w.user, TransferStore::targetLogText(record), w.now);
    tx.commit();
    out.number = record.number;
    out.transferId = record.id;
    return out;
}

} // namespace FileLedgerWrites

namespace ServerLedgerWrites {

WriteResult writeTransfer(Connection& c, const TransferWrite& w) {
    // a ledger an older version prepared has neither the table nor the routines
    if (!TransferStore::present(c))
        return WriteResult::refusedWith(
            QStringLiteral("服务器上的账套还不能记录指标调剂：请管理员重新准备服务器数据库"
                           "（--server-init）后再调剂。"));
    Transaction tx(c);
    WriteResult out;
    try {
        // The amount travels as text and is cast to numeric by the server, so it never passes
        // through floating point.
        RecordSet rs =
            w.kind == TransferWrite::Kind::Reverse
                ? c.call(QStringLiteral("select o_id, o_number, o_changed from transfer_reverse("
                                        "?::bigint, ?, ?, ?, ?)"),
                         {w.reverses, w.number, w.prefix, w.offered, storedDate(w.day)})
                : c.call(QStringLiteral("select o_id, o_number, o_changed from transfer_new("
                                        "?::bigint, ?::bigint, ?::numeric, ?, ?, ?, ?, ?)"),
                         {w.sourceId, w.targetId, FormatPlain(w.amount), w.number, w.prefix,
                          w.offered, w.reason, storedDate(w.day)});
        if (rs.next()) {
            out.transferId = rs.value(0).toLongLong();
            // The number comes from the routine's answer, not from w.number, so the caller should
            // show this one.
            out.number = rs.text(1);
            // "{1,2,3}": the indicators the routine moved
            QString ids = rs.text(2);
            // "{3,8}" becomes "3,8" and then the ids 3 and 8; "{}" leaves an empty text, which
            // SkipEmptyParts turns into no ids.
            ids.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
            for (const QString& id : ids.split(QLatin1Char(','), Qt::SkipEmptyParts))
                out.changed.indicators.push_back(id.toLongLong());
        }
    } catch (const Refusal& r) {
        // Only a Refusal becomes a result; other exceptions pass on to the caller. Both ways leave
        // without the commit.
        return WriteResult::refusedWith(r.message());
    }
    out.counterKept = true;
    LedgerChanges::announce(c, out.changed);
    tx.commit();
    return out;
}

} // namespace ServerLedgerWrites

} // namespace velmora
