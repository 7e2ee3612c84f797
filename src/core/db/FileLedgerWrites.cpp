// The ledger's rules on a ledger file, where this program is the only writer
// (the file's lock keeps every other program to reading): each write in one
// transaction that reads its rows again first.

#include "core/db/BatchStore.h"
#include "core/db/Connection.h"
#include "core/db/LedgerWrites.h"
#include "core/db/OperationLog.h"
#include "core/db/ValueText.h"

namespace velmora::FileLedgerWrites {

namespace {

QString idText(const std::optional<qint64>& id) {
    return id ? QString::number(*id) : QString();
}

QString indicatorGone(const std::optional<qint64>& id, const char16_t* what) {
    return QStringLiteral("该指标（ID %1）已不存在，无法").arg(idText(id)) +
           QString::fromUtf16(what) + QStringLiteral("！");
}

// The messages of an allocation whose rows are gone, by what it was doing.
QString allocationGone(const QString& what, AllocationWrite::Kind kind) {
    // Used for New and Modify; Delete goes on when an indicator is gone and leaves a note instead.
    const QString action =
        kind == AllocationWrite::Kind::New ? QStringLiteral("下达") : QStringLiteral("修改");
    return what + QStringLiteral("已不存在，无法") + action + QStringLiteral("！");
}

// Shared by the single and the batch write, so both refuse in the same words.
const QString kOverBalance = QStringLiteral("下达指标金额不能大于剩余指标金额！");
const QString kAllocationGone = QStringLiteral("该下达记录已不存在！");

// Moves `amount` from the row's balance to its allocated total (a negative
// amount moves it back).
void charge(Connection& c, const IndicatorBalance& row, Money amount) {
    // Writes absolute values worked out from the row as it was read: 300 allocated and 700 left
    // become 350 and 650 for 50, or 250 and 750 for -50. The sum stays the same. The row must be
    // read after the last write to it, or that write is overwritten.
    IndicatorStore::setBalance(c, row.id, row.allocated + amount, row.balance - amount);
}

std::optional<qint64> parentOf(qint64 marker) {
    // A top-level indicator is stored with the marker -1; zero and below mean that there is no
    // parent.
    return marker > 0 ? std::optional<qint64>(marker) : std::nullopt;
}

// Names the rows a write touches for the caller. Ids that are not positive are left out, and
// nothing checks here that the rows still exist.
ChangedRows allocationRows(const AllocationFields& f, qint64 allocationId) {
    ChangedRows rows;
    if (f.indicatorId > 0)
        rows.indicators.push_back(f.indicatorId);
    if (f.parentMarker > 0)
        rows.indicators.push_back(f.parentMarker);
    rows.allocations.push_back(allocationId);
    return rows;
}

} // namespace

WriteResult writeIndicator(Connection& c, const IndicatorWrite& w) {
    const IndicatorFields& fields = w.fields;
    const Money total = fields.total();
    // Opened before the first read, so the checks and the writes see the same state. Each refusal
    // below returns before tx.commit().
    Transaction tx(c);
    WriteResult out;
    switch (w.kind) {
    case IndicatorWrite::Kind::New: {
        qint64 parentMarker = -1;
        if (w.asSubRecord) {
            // For a new sub-record w.id is the parent's id, not that of the row to be made.
            const auto parent = IndicatorStore::links(c, w.id);
            if (!parent)
                return WriteResult::refusedWith(
                    QStringLiteral("上级指标（ID %1）已不存在，无法保存！").arg(idText(w.id)));
            // a sub-record of a sub-record would never be listed in the ledger
            if (parent->parentMarker >= 1)
                return WriteResult::refusedWith(
                    QStringLiteral("ID %1 本身是下级指标，不能在它下面再建下级！").arg(parent->id));
            IndicatorStore::setSubCount(c, parent->id, parent->subCount + 1, true);
            parentMarker = parent->id;
            out.changed.indicators.push_back(parent->id);
        }
        // Nothing is allocated yet, so the whole total is the balance.
        out.changed.indicators.push_back(
            IndicatorStore::insert(c, fields, Money(), total, parentMarker, w.user, w.day));
        break;
    }
    // The allocated sum is taken from the row, not from the window: with 300 allocated, a new
    // total of 1000 is stored as 300 and 700. The parent is not touched.
    case IndicatorWrite::Kind::Modify: {
        const auto current = IndicatorStore::links(c, w.id);
        if (!current)
            return WriteResult::refusedWith(indicatorGone(w.id, u"修改"));
        out.changed.indicators.push_back(current->id);
        // [6] keeps its value; written in whole cents like the rest, so the
        // row holds [5] = [6] + [7] exactly
        IndicatorStore::update(c, current->id, fields, current->allocated,
                               total - current->allocated);
        break;
    }
    case IndicatorWrite::Kind::Delete: {
        const auto current = IndicatorStore::links(c, w.id);
        if (!current)
            return WriteResult::refusedWith(indicatorGone(w.id, u"删除"));
        // the ledger checked the row it showed; the row may have changed since,
        // or the window may have been pointed at another one
        if (const QString no = LedgerWrites::deleteRefusal(current->subCount, current->allocated);
            !no.isEmpty())
            return WriteResult::refusedWith(no);
        // The parent's count is lowered in the same transaction that removes the row. A parent
        // that is gone does not stop the deletion; it only leaves a note.
        if (current->parentMarker >= 1) {
            // a sub-record: its own parent has one fewer
            if (const auto parent = IndicatorStore::links(c, current->parentMarker))
                IndicatorStore::setSubCount(c, parent->id, parent->subCount - 1);
            else
                out.note = QStringLiteral("上级指标（ID %1）已不存在，未调整其下级记录数。")
                               .arg(current->parentMarker);
        }
        IndicatorStore::remove(c, current->id);
        out.changed.indicators.push_back(current->id);
        if (current->parentMarker >= 1)
            out.changed.indicators.push_back(current->parentMarker);
        break;
    }
    }
    // The log entry is part of the transaction, so a refused write leaves none.
    OperationLog::write(c, w.user, w.logText, w.now);
    tx.commit();
    return out;
}

WriteResult writeAllocation(Connection& c, const AllocationWrite& w) {
    const AllocationFields& f = w.fields;
    const std::optional<qint64> indicatorId =
        f.indicatorId > 0 ? std::optional<qint64>(f.indicatorId) : std::nullopt;
    // Only a positive id becomes a value; from here on a missing parent is an empty optional, and
    // the parent steps are skipped.
    const std::optional<qint64> parentId = parentOf(f.parentMarker);
    Transaction tx(c);
    WriteResult out;
    switch (w.kind) {
    case AllocationWrite::Kind::New: {
        const auto indicator = IndicatorStore::balance(c, indicatorId);
        if (!indicator)
            return WriteResult::refusedWith(allocationGone(QStringLiteral("该指标"), w.kind));
        if (f.amount > indicator->balance)
            return WriteResult::refusedWith(kOverBalance);
        const qint64 allocationId = AllocationStore::insert(c, f, w.day);
        charge(c, *indicator, f.amount);
        if (parentId) {
            // read after the indicator's own write, so it sees it when both are one row
            const auto parent = IndicatorStore::balance(c, parentId);
            // The insert and the indicator's charge are already made here; returning before the
            // commit is what keeps them from standing without the parent's share.
            if (!parent)
                return WriteResult::refusedWith(allocationGone(QStringLiteral("上级指标"), w.kind));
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
        // An allocation tied to no indicator cannot be modified, though Delete below does take it.
        if (f.indicatorId == 0)
            return WriteResult::refusedWith(QStringLiteral("信息错误，无法修改！"));
        // what the allocation holds now, whatever the window loaded
        const auto old = AllocationStore::amount(c, w.allocationId);
        if (!old)
            return WriteResult::refusedWith(kAllocationGone);
        const auto indicator = IndicatorStore::balance(c, indicatorId);
        if (!indicator)
            return WriteResult::refusedWith(allocationGone(QStringLiteral("该指标"), w.kind));
        // The old amount is given back in the comparison, since it is already out of the balance:
        // with 100 left and 40 held, up to 140 is accepted.
        if (f.amount > indicator->balance + *old)
            return WriteResult::refusedWith(kOverBalance);
        AllocationStore::update(c, *w.allocationId, f);
        // Only the difference is moved: 40 changed to 60 charges 20, and 60 changed to 40 charges
        // -20.
        charge(c, *indicator, f.amount - *old);
        if (parentId) {
            // Read after the indicator's charge, for the same reason as in New.
            const auto parent = IndicatorStore::balance(c, parentId);
            if (!parent)
                return WriteResult::refusedWith(allocationGone(QStringLiteral("上级指标"), w.kind));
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
            return WriteResult::refusedWith(kAllocationGone);
        // The amount was read above because it cannot be had once the row is removed.
        AllocationStore::remove(c, *w.allocationId);
        out.changed = allocationRows(f, *w.allocationId);
        if (f.indicatorId == 0) {
            // tied to no indicator: nothing to give back, nothing logged
            out.ledgerChanged = false;
            // This path returns early and so needs its own commit, or the removal would be lost.
            tx.commit();
            return out;
        }
        // Stays false unless an indicator really gets its amount back; the deletion is committed
        // and logged either way.
        out.ledgerChanged = false;
        if (const auto indicator = IndicatorStore::balance(c, indicatorId)) {
            charge(c, *indicator, -*amount);
            out.ledgerChanged = true;
            // The parent is looked up only when the indicator was found, so an indicator that is
            // gone leaves the parent's sums as they are.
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
        break;
    }
    }
    tx.commit();
    return out;
}

BatchWriteResult writeBatch(Connection& c, const BatchWrite& w) {
    BatchWriteResult out;
    // Starts from an empty result, so the ids and numbers of the rows before the refused one are
    // not reported as written.
    const auto refuse = [&out](int row, const AllocationFields& f, const QString& why) {
        out = BatchWriteResult();
        out.refusal = LedgerWrites::batchRowPlace(row, f.unit, f.amount) + why;
        return out;
    };
    // Tested before a transaction is opened; the code after the loop also needs at least one
    // number for first() and last().
    if (w.rows.empty()) {
        out.refusal = QStringLiteral("批量下达没有任何记录。");
        return out;
    }
    Transaction tx(c);
    Money total;
    // All rows are written or none, as one refusal ends the batch before its commit. Rows on the
    // same indicator use up its balance in turn: with 100 left, 60 passes and a following 50 is
    // refused because only 40 remain.
    for (size_t k = 0; k < w.rows.size(); ++k) {
        const AllocationFields& f = w.rows[k];
        // Messages count the rows from 1.
        const int row = int(k) + 1;
        if (f.amount.exceedsLimit())
            return refuse(row, f, QStringLiteral("金额太大！"));
        if (f.amount <= Money())
            return refuse(row, f, QStringLiteral("下达指标金额必须大于零！"));
        // read again inside the transaction, after the rows before this one
        const auto links = IndicatorStore::links(c, f.indicatorId);
        const auto indicator = IndicatorStore::balance(c, f.indicatorId);
        if (!links || !indicator)
            return refuse(row, f, QStringLiteral("该指标已不存在，无法下达！"));
        if (f.amount > indicator->balance)
            return refuse(row, f, kOverBalance);
        AllocationFields stored = f;
        // The parent comes from the ledger, not from the caller's fields, so the stored row, the
        // log text and the changed rows all name the one that is charged.
        stored.parentMarker = links->parentMarker;
        const qint64 allocationId = AllocationStore::insert(c, stored, w.day);
        charge(c, *indicator, f.amount);
        if (const std::optional<qint64> parentId = parentOf(links->parentMarker)) {
            const auto parent = IndicatorStore::balance(c, parentId);
            if (!parent)
                return refuse(row, f, QStringLiteral("上级指标已不存在，无法下达！"));
            charge(c, *parent, f.amount);
        }
        // Each row has its own log entry, besides the one for the whole batch further down.
        OperationLog::write(c, w.user, LedgerWrites::batchRowLogText(stored), w.now);
        const ChangedRows rows = allocationRows(stored, allocationId);
        out.changed.indicators.insert(out.changed.indicators.end(), rows.indicators.begin(),
                                      rows.indicators.end());
        out.changed.allocations.push_back(allocationId);
        out.allocationIds.push_back(allocationId);
        out.numbers << stored.documentNumber;
        total += f.amount;
    }
    // Rows may share an indicator or a parent. std::unique drops only equal neighbours, so the ids
    // are sorted first: 7, 3, 7, 3 becomes 3, 7.
    std::sort(out.changed.indicators.begin(), out.changed.indicators.end());
    out.changed.indicators.erase(
        std::unique(out.changed.indicators.begin(), out.changed.indicators.end()),
        out.changed.indicators.end());
    BatchRecord record;
    // A batch with a number for each row is named by its first and last number; one with a single
    // row, or without numbers per row, by the first alone.
    record.number = w.perRow && out.numbers.size() > 1
                        ? out.numbers.first() + QStringLiteral("–") + out.numbers.last()
                        : out.numbers.first();
    record.perRow = w.perRow;
    record.rowCount = int(w.rows.size());
    record.total = total;
    record.user = w.user;
    record.at = storedDateTime(w.now);
    // Written after the rows, because it takes the ids their inserts returned.
    out.batchId = BatchStore::insert(c, record, out.allocationIds);
    OperationLog::write(c, w.user,
                        LedgerWrites::batchLogText(record.number, record.rowCount, total), w.now);
    tx.commit();
    return out;
}

} // namespace velmora::FileLedgerWrites
