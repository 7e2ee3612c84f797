#pragma once

#include "core/db/LedgerSelect.h"
#include "core/money/Money.h"

#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace velmora {

class Connection;

// How much of each budget unit's money has gone out: per unit of the
// top-level indicators the ledger's filters let through, the budget ([5]
// 合计), the allocated total ([6] 累计已下达指标, which holds the allocations
// from the unit's sub-records too) and the balance ([7] 指标结余). Sub-records
// are left out of the sums, as the ledger's totals leave them out: their
// amounts are part of their parent's.
namespace ExecutionOverview {

struct UnitRow {
    QString unit;
    Money budget;
    Money allocated;
    Money balance;
    // allocated / budget in basis points (1234 = 12.34 %); none when the
    // budget is not above zero
    std::optional<qint64> rate;
};

struct Overview {
    // highest rate first; units without a rate last; then by budget, larger
    // first, then by name
    std::vector<UnitRow> units;
    UnitRow total; // unit "合计"
    int year = 0;
    std::array<Money, 12> months{}; // allocations per month of `year`
};

// allocated / budget in basis points, rounded half away from zero, from the
// cents alone; none when the budget is zero or negative.
std::optional<qint64> rateOf(Money allocated, Money budget);
// "12.34" for 1234 basis points; "—" for none.
QString rateText(std::optional<qint64> rate);

// The year whose months the overview shows: the four digits a ledger's file
// name starts with ("2026年专项指标.db"), else the year of the latest
// allocation, else `fallback`.
int ledgerYear(const QString& ledgerPath, std::optional<int> latestAllocationYear, int fallback);

// The rows of a chart of `units` (in their order): the `top` units with the
// largest budgets, then, when there are more, one row "其他" with the sums
// of the rest (its rate from those sums).
std::vector<UnitRow> chartRows(const std::vector<UnitRow>& units, int top = 20);

// Reads the overview of the ledger on `connection` under `filters`: one
// aggregate statement for the units, one for the months. `fallbackYear` is
// used when neither the file name nor the allocations give a year.
Overview read(Connection& connection, const LedgerFilters& filters, int fallbackYear);

// The unit rows from their sums, sorted, with the total row.
Overview build(std::vector<UnitRow> units);

} // namespace ExecutionOverview

} // namespace velmora
