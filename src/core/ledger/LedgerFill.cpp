#include "core/ledger/LedgerFill.h"

#include "core/ledger/Formats.h"

#include <algorithm>
#include <optional>
#include <tuple>

namespace velmora::LedgerGrid {

// ------------------------------------------------------------------ totals

QStringList totalsLabels() {
    // The order is that of the amounts [1] to [7]; totalsTexts() pairs label and sum by index.
    return {QStringLiteral("上年结转："), QStringLiteral("年初预算安排："),
            QStringLiteral("调整预算："), QStringLiteral("本年追加："),
            QStringLiteral("合计："),     QStringLiteral("累计已下达指标："),
            QStringLiteral("指标结余：")};
}

QStringList totalsTexts(const Amounts& sums) {
    const QStringList labels = totalsLabels();
    QStringList out;
    for (int k = 0; k < 7; ++k)
        out << labels[k] + FormatAmount(sums[size_t(k)]);
    return out;
}

// ------------------------------------------------------------------ refresh

namespace {

// Where rows go in a ledger sorted by `sort`: compares the sort keys of rows
// of two row sets in the order shown. Only keys that are numbers are ever
// compared: ids, and amounts stored as numbers.
class SortKeys {
public:
    explicit SortKeys(const LedgerQuery::Sort& sort) : m_sort(sort) {}

    // The order of texts is left to the database, so a place under a text sort is not worked out
    // here.
    bool placeable() const { return m_sort.by != LedgerQuery::Sort::By::Text; }
    // Whether the row's key is a number SQLite and this class order alike.
    bool comparable(const LedgerRows& rows, int row) const {
        return m_sort.by == LedgerQuery::Sort::By::Id || rows.isNumber(row, m_sort.amount);
    }
    // -1: a before b, 0: same key, 1: a after b.
    int compare(const LedgerRows& a, int rowA, const LedgerRows& b, int rowB) const {
        int c = 0;
        if (m_sort.by == LedgerQuery::Sort::By::Id)
            c = a.id(rowA) < b.id(rowB) ? -1 : a.id(rowA) > b.id(rowB) ? 1 : 0;
        else
            c = a.amount(rowA, m_sort.amount) < b.amount(rowB, m_sort.amount)   ? -1
                : a.amount(rowA, m_sort.amount) > b.amount(rowB, m_sort.amount) ? 1
                                                                                : 0;
        // Flipped for a descending sort, so -1 means "shown earlier" in both directions and
        // callers need not know the direction.
        return m_sort.descending ? -c : c;
    }

private:
    LedgerQuery::Sort m_sort;
};

} // namespace

// Works out how to bring `shown` up to date from `fresh`, which holds the changed indicators as
// they are now. Indexes in remove, collapse and overwrite refer to `shown` before any change.
// `shown` must be in the order of `sort`, because the search for places below is a binary one.
RowRefresh planRefresh(const LedgerRows& shown, const LedgerRows& fresh,
                       const std::vector<qint64>& changedIds, const LedgerQuery::Sort& sort) {
    RowRefresh plan;
    for (int row = 0; row < shown.size(); ++row) {
        // Open sub-records are dropped and their parents collapsed, so changes need placing among
        // top-level rows only.
        if (shown.marker(row) == '>')
            plan.remove.push_back(row);
        else if (shown.marker(row) == '-')
            plan.collapse.push_back(row);
    }
    const SortKeys keys(sort);
    // the commit writes [6] and [7]: a sort on either moves the rows it wrote
    const bool keyWritten =
        sort.by == LedgerQuery::Sort::By::Amount && (sort.amount == 5 || sort.amount == 6);
    std::vector<int> placed; // fresh rows that need a place of their own
    for (const qint64 id : changedIds) {
        const int before = shown.find(id, true);
        const int now = fresh.find(id);
        // The row exists on both sides and its sort key is not one the commit writes, so it can
        // stay where it is.
        if (before >= 0 && now >= 0 && !keyWritten) {
            plan.overwrite.emplace_back(before, now);
            continue;
        }
        // Either the indicator is no longer in the fresh rows, or it has to move and is inserted
        // again at its new place.
        if (before >= 0)
            plan.remove.push_back(before);
        if (now >= 0)
            placed.push_back(now);
    }
    // The walk below needs ascending indexes without repeats, and an id listed twice in changedIds
    // would give its row twice.
    std::sort(plan.remove.begin(), plan.remove.end());
    plan.remove.erase(std::unique(plan.remove.begin(), plan.remove.end()), plan.remove.end());
    if (placed.empty())
        return plan;

    // A place follows from the sort keys alone when they are numbers and
    // none of the placed rows shares its key with another row: SQLite orders
    // rows of the same key by the order it met them in, which is not known
    // here.
    plan.rerun = true;
    if (!keys.placeable())
        return plan;
    std::vector<int> kept;
    kept.reserve(size_t(shown.size()));
    // r walks through plan.remove alongside the rows; `kept` collects the rows of `shown` that
    // remain, still in sort order.
    for (int row = 0, r = 0; row < shown.size(); ++row) {
        if (r < int(plan.remove.size()) && plan.remove[size_t(r)] == row) {
            ++r;
            continue;
        }
        if (!keys.comparable(shown, row))
            return plan;
        kept.push_back(row);
    }
    for (const int f : placed)
        if (!keys.comparable(fresh, f))
            return plan;
    std::sort(placed.begin(), placed.end(),
              [&](int a, int b) { return keys.compare(fresh, a, fresh, b) < 0; });
    for (size_t i = 0; i < placed.size(); ++i) {
        const int f = placed[i];
        // Sorting has put equal keys next to each other, so comparing neighbours finds any two
        // placed rows that share one. An id listed twice in changedIds ends here as well.
        if (i > 0 && keys.compare(fresh, placed[i - 1], fresh, f) == 0)
            return plan;
        // Finds the first kept row that does not come before the new one; the check after it rules
        // out an equal key.
        const auto at = std::lower_bound(kept.begin(), kept.end(), f, [&](int row, int) {
            return keys.compare(shown, row, fresh, f) < 0;
        });
        if (at != kept.end() && keys.compare(shown, *at, fresh, f) == 0)
            return plan;
        // The place counts the kept rows before it and the i rows inserted earlier, so inserts
        // apply in this order after the removals. With kept ids 10, 20, 30 and new ids 15 and 25,
        // the places are 1 + 0 = 1 and 2 + 1 = 3.
        plan.insert.emplace_back(int(at - kept.begin()) + int(i), f);
    }
    plan.rerun = false;
    return plan;
}

} // namespace velmora::LedgerGrid
