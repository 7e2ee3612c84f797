/*
 * Computes how much of its budget each unit has had allocated, for a ledger under the given
 * filters, and orders the units for display. read() runs the queries and passes the rows to
 * build(), which sets the rates, sorts and adds the total; it then settles the year and fetches
 * that year's monthly allocations. Amounts are whole cents and rates whole hundredths of a
 * percent, so no floating point is involved. A rate is absent when the budget is not positive, and
 * sorting and text both handle that case.
 */
#include "core/ledger/ExecutionOverview.h"
#include "core/db/LedgerEngine.h"

#include "core/db/Connection.h"
#include "core/db/server/ServerLedger.h"

#include <QFileInfo>
#include <algorithm>
#include <cstdint>
#include <limits>

namespace velmora::ExecutionOverview {

namespace {

// a / b * 10000 for 0 <= a, 0 < b, rounded half up, by long division in
// unsigned 64 bits: the remainder stays below b, so remainder + remainder
// never overflows however large the sums are.
qint64 basisPoints(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t kMax = std::numeric_limits<qint64>::max();
    std::uint64_t whole = a / b;
    std::uint64_t rest = a % b;
    // Four more digits would not fit in qint64, so the result is capped at its maximum instead of
    // wrapping round.
    if (whole > kMax / 10000)
        return qint64(kMax);
    std::uint64_t result = whole;
    for (int digit = 0; digit < 4; ++digit) {
        // rest * 10 by ten additions, each kept below b
        std::uint64_t next = 0;
        std::uint64_t d = 0;
        for (int i = 0; i < 10; ++i) {
            // Both terms are below b, so the sum is below 2b and one subtraction is enough. For 2
            // / 3 each round gives digit 6 and rest 2, hence 6666, and the rounding below makes it
            // 6667.
            next += rest;
            if (next >= b) {
                next -= b;
                ++d;
            }
        }
        result = result * 10 + d;
        rest = next;
    }
    // the fifth digit rounds: rest / b >= 1/2
    if (rest >= b - rest)
        ++result;
    return qint64(std::min(result, kMax));
}

std::uint64_t magnitude(std::int64_t v) {
    // Negated as unsigned, because the lowest int64 value has no positive counterpart in the
    // signed type.
    return v < 0 ? std::uint64_t(0) - std::uint64_t(v) : std::uint64_t(v);
}

UnitRow summed(const QString& name, std::vector<UnitRow>::const_iterator from,
               std::vector<UnitRow>::const_iterator to) {
    UnitRow row;
    row.unit = name;
    for (auto it = from; it != to; ++it) {
        row.budget += it->budget;
        row.allocated += it->allocated;
        row.balance += it->balance;
    }
    // The rate comes from the sums, not from averaging the rows' rates, so large units weigh more
    // than small ones.
    row.rate = rateOf(row.allocated, row.budget);
    return row;
}

} // namespace

std::optional<qint64> rateOf(Money allocated, Money budget) {
    if (budget.cents() <= 0)
        return std::nullopt;
    const qint64 bp = basisPoints(magnitude(allocated.cents()), std::uint64_t(budget.cents()));
    // The sign is put back after rounding, so halves round away from zero on both sides.
    return allocated.isNegative() ? -bp : bp;
}

QString rateText(std::optional<qint64> rate) {
    if (!rate)
        return QStringLiteral("—");
    const qint64 v = *rate;
    // The sign is handled apart from the digits, since -5 / 100 is 0 and would lose it: -5 becomes
    // "-0.05", 3333 becomes "33.33".
    const std::uint64_t m = magnitude(v);
    return QStringLiteral("%1%2.%3")
        .arg(v < 0 ? QStringLiteral("-") : QString())
        .arg(m / 100)
        .arg(qulonglong(m % 100), 2, 10, QLatin1Char('0'));
}

int ledgerYear(const QString& ledgerPath, std::optional<int> latestAllocationYear, int fallback) {
    // the year in the ledger's name: a file's, or a server ledger's
    const QString name = LedgerEngine::of(ledgerPath).ledgerName(ledgerPath);
    if (name.size() >= 4) {
        bool ok = false;
        const int year = name.left(4).toInt(&ok);
        // A fifth digit means a longer number and not a year: "2026年" is accepted, "20261" is not.
        if (ok && year >= 1900 && year <= 2999 && (name.size() == 4 || !name.at(4).isDigit()))
            return year;
    }
    if (latestAllocationYear && *latestAllocationYear >= 1900 && *latestAllocationYear <= 2999)
        return *latestAllocationYear;
    return fallback;
}

std::vector<UnitRow> chartRows(const std::vector<UnitRow>& units, int top) {
    if (int(units.size()) <= top)
        return units;
    // the `top` largest budgets, kept in the order of `units`
    std::vector<size_t> order(units.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Stable, so of units with equal budgets the one listed earlier is shown.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return units[a].budget > units[b].budget; });
    std::vector<bool> shown(units.size(), false);
    for (int i = 0; i < top; ++i)
        shown[order[size_t(i)]] = true;
    std::vector<UnitRow> rows;
    std::vector<UnitRow> rest;
    for (size_t i = 0; i < units.size(); ++i)
        (shown[i] ? rows : rest).push_back(units[i]);
    // The result has top + 1 rows, the summed remainder last whatever its size.
    rows.push_back(summed(QStringLiteral("其他"), rest.cbegin(), rest.cend()));
    return rows;
}

Overview build(std::vector<UnitRow> units) {
    for (UnitRow& u : units)
        u.rate = rateOf(u.allocated, u.budget);
    std::sort(units.begin(), units.end(), [](const UnitRow& a, const UnitRow& b) {
        // Units without a rate go last; among themselves they fall through to budget and then
        // name, which also settles equal rates.
        if (a.rate.has_value() != b.rate.has_value())
            return a.rate.has_value();
        if (a.rate && *a.rate != *b.rate)
            return *a.rate > *b.rate;
        if (a.budget != b.budget)
            return a.budget > b.budget;
        return a.unit < b.unit;
    });
    Overview o;
    // Summed before the vector is moved away on the next step.
    o.total = summed(QStringLiteral("合计"), units.cbegin(), units.cend());
    o.units = std::move(units);
    return o;
}

Overview read(Connection& connection, const LedgerFilters& filters, int fallbackYear) {
    std::vector<UnitRow> units;
    {
        const Statement st = LedgerSelect::unitExecution(filters);
        RecordSet rs = connection.query(st.sql, st.params);
        while (rs.next()) {
            UnitRow row;
            row.unit = rs.text(0);
            row.budget = Money::fromCents(rs.value(1).toLongLong());
            row.allocated = Money::fromCents(rs.value(2).toLongLong());
            row.balance = Money::fromCents(rs.value(3).toLongLong());
            units.push_back(std::move(row));
        }
    }
    Overview o = build(std::move(units));

    // the latest allocation is looked up only when the name gives no year
    o.year = ledgerYear(connection.path(), std::nullopt, 0);
    if (o.year == 0) {
        std::optional<int> latest;
        const Statement st = LedgerSelect::latestAllocationDay();
        RecordSet rs = connection.query(st.sql, st.params);
        if (rs.next()) {
            bool ok = false;
            const int year = rs.text(0).left(4).toInt(&ok);
            if (ok)
                latest = year;
        }
        o.year = ledgerYear(connection.path(), latest, fallbackYear);
    }
    o.months = LedgerSelect::allocationsPerMonth(connection, filters, o.year);
    return o;
}

} // namespace velmora::ExecutionOverview
