/*
 * Turns filters and the grid's sort state into ledger statements built by LedgerSelect, with sort
 * keys checked against the standard layout. compose() and sortOf() must read the sort state by the
 * same rules, or a Sort would misstate its statement's order.
 */
#include "core/ledger/LedgerQuery.h"

namespace velmora::LedgerQuery {

bool isSortColumn(const QString& column) {
    return LedgerColumns::Layout::standard().isSortKey(column);
}

Statement compose(const LedgerFilters& f, const QString& sortColumn, const QString& sortOrder) {
    const QString column = isSortColumn(sortColumn) ? sortColumn : QStringLiteral("id");
    return LedgerSelect::filtered(f, column, !sortOrder.trimmed().isEmpty());
}

Statement subRecords(const QString& parentId) {
    // A text that is no number converts to 0 without an error.
    return LedgerSelect::subRecords(parentId.toLongLong());
}

QString sortColumnForHeader(int gridColumn, const QString& current) {
    return LedgerColumns::Layout::standard().sortKeyOf(gridColumn, current);
}

Sort sortOf(const QString& sortColumn, const QString& sortOrder) {
    // as compose() reads the state: an unknown column sorts by id, any
    // direction word but "" is descending
    Sort sort;
    sort.descending = !sortOrder.trimmed().isEmpty();
    // The direction is already set, so an order by id keeps it.
    if (!isSortColumn(sortColumn) || sortColumn == QLatin1String("id"))
        return sort;
    if (sortColumn.startsWith(QLatin1Char('['))) {
        sort.by = Sort::By::Amount;
        // Takes the one digit after the bracket: "[3]" gives amount 2.
        sort.amount = sortColumn.mid(1, 1).toInt() - 1;
    } else {
        sort.by = Sort::By::Text;
    }
    return sort;
}

} // namespace velmora::LedgerQuery
