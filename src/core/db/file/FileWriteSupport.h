#pragma once

// What the file engine's writes share: how a row is charged and how the
// rows an allocation changed are named, with the refusals they give.

#include "core/db/AllocationWrite.h"
#include "core/db/ChangedRows.h"
#include "core/db/Connection.h"
#include "core/db/IndicatorStore.h"

#include <QString>
#include <optional>

namespace velmora::FileLedgerWrites {

inline QString idText(const std::optional<qint64>& id) {
    return id ? QString::number(*id) : QString();
}

inline QString indicatorGone(const std::optional<qint64>& id, const char16_t* what) {
    return QStringLiteral("该指标（ID %1）已不存在，无法").arg(idText(id)) +
           QString::fromUtf16(what) + QStringLiteral("！");
}

// The messages of an allocation whose rows are gone, by what it was doing.
inline QString allocationGone(const QString& what, AllocationWrite::Kind kind) {
    const QString action =
        kind == AllocationWrite::Kind::New ? QStringLiteral("下达") : QStringLiteral("修改");
    return what + QStringLiteral("已不存在，无法") + action + QStringLiteral("！");
}

inline const QString kOverBalance = QStringLiteral("下达指标金额不能大于剩余指标金额！");
inline const QString kAllocationGone = QStringLiteral("该下达记录已不存在！");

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

} // namespace velmora::FileLedgerWrites
