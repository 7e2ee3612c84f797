#pragma once

// What the file engine's writes share: how a row is charged and how the
// rows an allocation changed are named, with the refusals they give.

#include "core/db/AllocationWrite.h"
#include "core/db/ChangedRows.h"
#include "core/db/Connection.h"
#include "core/db/IndicatorStore.h"
#include "core/db/IndicatorWrite.h"
#include "core/db/LedgerScope.h"
#include "core/db/RecycleStore.h"
#include "core/db/Refusals.h"
#include "core/db/ValueText.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <initializer_list>
#include <optional>

namespace velmora::FileLedgerWrites {

inline QString idText(const std::optional<qint64>& id) {
    return id ? QString::number(*id) : QString();
}

inline QString indicatorGone(const std::optional<qint64>& id, IndicatorWrite::Kind kind) {
    return refusalText(kind == IndicatorWrite::Kind::Delete ? RefusalCode::IndicatorGoneDelete
                                                            : RefusalCode::IndicatorGoneModify,
                       idText(id));
}

// The refusals of an allocation whose indicator (or, with `parent`, its
// parent) is gone, by what it was doing.
inline QString allocationGone(bool parent, AllocationWrite::Kind kind) {
    if (kind == AllocationWrite::Kind::New)
        return refusalText(parent ? RefusalCode::ParentGoneAllocate
                                  : RefusalCode::IndicatorGoneAllocate);
    return refusalText(parent ? RefusalCode::ParentGoneReallocate
                              : RefusalCode::IndicatorGoneReallocate);
}

inline const QString kOverBalance = refusalText(RefusalCode::OverBalance);
inline const QString kAllocationGone = refusalText(RefusalCode::AllocationGone);

// Moves `amount` from the row's balance to its allocated total (a negative
// amount moves it back).
inline void charge(Connection& c, const IndicatorBalance& row, Money amount) {
    IndicatorStore::setBalance(c, row.id, row.allocated + amount, row.balance - amount);
}

inline std::optional<qint64> parentOf(qint64 marker) {
    return marker > 0 ? std::optional<qint64>(marker) : std::nullopt;
}

inline ChangedRows allocationRows(const AllocationFields& f, qint64 allocationId) {
    ChangedRows rows;
    if (f.indicatorId > 0)
        rows.indicators.push_back(f.indicatorId);
    if (f.parentMarker > 0)
        rows.indicators.push_back(f.parentMarker);
    rows.allocations.push_back(allocationId);
    return rows;
}

// A deleted row on its way to the recycle bin: read before the delete, put
// there after the delete's log record, in the same transaction.
struct Binned {
    RecycleEntry::Kind kind;
    qint64 id;
    QJsonObject row;
};

inline std::optional<Binned> toBin(Connection& c, RecycleEntry::Kind kind, qint64 id) {
    if (auto row = RecycleStore::row(c, RecycleStore::tableOf(kind), id))
        return Binned{kind, id, std::move(*row)};
    return std::nullopt;
}

inline void putInBin(Connection& c, const std::optional<Binned>& binned, bool logged,
                     const QString& what, const QString& user, const QDateTime& now) {
    if (binned)
        RecycleStore::put(c, binned->kind, binned->id, binned->row, logged, what, user,
                          storedDateTime(now));
}

// The refusal of a write that reaches, through the indicators `ids` (their
// stored units), the allocations `allocations` (their indicators' units, or
// the unit they were made to when the indicator is gone) or the units
// `units`, outside the session's sections; "" when all are inside.
inline QString outsideScope(Connection& c, std::initializer_list<std::optional<qint64>> ids,
                            QStringList units = {},
                            std::initializer_list<std::optional<qint64>> allocations = {}) {
    if (!LedgerScope::current().limited())
        return QString();
    for (const auto& id : allocations) {
        if (!id)
            continue;
        RecordSet rs = c.query(QStringLiteral("select coalesce((select a from data where ID = "
                                              "data1.[2]), b) from data1 where ID = ?"),
                               {*id});
        if (rs.next())
            units << rs.text(0);
    }
    for (const auto& id : ids) {
        if (!id)
            continue;
        RecordSet rs = c.query(QStringLiteral("select a from data where ID = ?"), {*id});
        if (rs.next())
            units << rs.text(0);
    }
    for (const QString& unit : units)
        if (const QString no = scopeRefusal(unit); !no.isEmpty())
            return no;
    return QString();
}

} // namespace velmora::FileLedgerWrites
