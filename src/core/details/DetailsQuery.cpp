/*
 * Builds the allocation list's statement and turns its result into grid texts, all driven by the
 * column table kDetails. compose takes the select list and the permitted sort keys from that
 * table, and readRows passes the statement to DetailsRows::read, which walks the same table to
 * find each value. Select list and reader therefore have to stay in step. The remaining functions
 * supply captions, filter lists, the export's columns and the total line.
 */
#include "core/details/DetailsQuery.h"

#include "core/details/DetailsRows.h"

#include "core/db/AllocationStore.h"
#include "core/db/DirectRead.h"
#include "core/db/ValueText.h"
#include "core/ledger/Formats.h"

namespace velmora {

// ------------------------------------------------------------ the query

namespace DetailsQuery {

Statement compose(const DetailsFilters& f, const QString& sortColumn, const QString& sortOrder) {
    // Only a sort key found in kDetails is passed on as the column. The order text is trimmed
    // because a header click yields " desc" with a leading blank.
    const QString column = isSortColumn(sortColumn) ? sortColumn : QStringLiteral("id");
    return DetailsSelect::filtered(DetailsGrid::selectList(), f, column,
                                   sortOrder.trimmed() == QLatin1String("desc"));
}

QString caption(const QString& indicatorId) {
    if (indicatorId.isEmpty())
        return QStringLiteral("全部指标下达明细");
    return QStringLiteral("项目ID为‘") + indicatorId + QStringLiteral("’的指标下达明细");
}

// Clicking Subject (column 4) gives "y", so that column sorts by its code and not by the name;
// column 11, which shows the code, has no sort key and leaves the current one.
QString sortColumnForHeader(int gridColumn, const QString& current) {
    for (const DetailsGrid::ColumnDef& c : DetailsGrid::kDetails)
        if (c.key == gridColumn && c.sortKey)
            return QString::fromLatin1(c.sortKey);
    return current;
}

// The comparison is case-sensitive: "id" is a sort key, "ID" is not.
bool isSortColumn(const QString& column) {
    for (const DetailsGrid::ColumnDef& c : DetailsGrid::kDetails)
        if (c.sortKey && column == QLatin1String(c.sortKey))
            return true;
    return false;
}

QStringList subjectNameItems(Connection& connection) {
    return QStringList{QString()} + AllocationStore::distinctValues(connection, 'c');
}

QStringList subjectCodeItems(Connection& connection) {
    QStringList out{QString()};
    for (const QString& y : AllocationStore::distinctValues(connection, 'y'))
        out << wholeNumberText(numberValue(y));
    return out;
}

} // namespace DetailsQuery

// ------------------------------------------------------------- the grid

namespace DetailsGrid {

// DetailsRows::read fetches results by position in this order, so both must skip the entries
// without a field.
QString selectList() {
    QStringList fields;
    for (const ColumnDef& c : kDetails)
        if (c.field)
            fields << QLatin1String(c.field);
    return fields.join(QLatin1Char(','));
}

std::vector<int> exportColumns(std::span<const int> hidden) {
    std::vector<int> out;
    // Looping over the keys outside gives grid order whatever the order of kDetails. Columns
    // beyond the end of `hidden` count as visible: {0, 0, 1} drops only column 2 and yields 1, 3,
    // 4 and so on to 10.
    for (int key = 0; key < kColumns; ++key)
        for (const ColumnDef& c : kDetails)
            if (c.key == key && c.exported &&
                !(key < int(hidden.size()) && hidden[size_t(key)] == 1))
                out.push_back(key);
    return out;
}

std::vector<QString> readRows(Connection& connection, const Statement& statement, Money* total) {
    const DetailsRows rows = DetailsRows::read(connection, statement);
    std::vector<QString> out;
    out.reserve(size_t(rows.size()) * size_t(kColumns));
    // The cell of a row and column ends up at row * kColumns + column.
    for (int row = 0; row < rows.size(); ++row)
        for (int column = 0; column < kColumns; ++column)
            out.push_back(rows.text(row, column));
    if (total)
        *total = rows.total();
    return out;
}

QString totalText(Money total) {
    return QStringLiteral("下达指标合计：") + FormatAmount(total);
}

} // namespace DetailsGrid

} // namespace velmora
