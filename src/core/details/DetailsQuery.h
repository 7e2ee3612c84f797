#pragma once

#include "core/ledger/LedgerQuery.h"
#include "core/money/Money.h"

#include <QString>
#include <QStringList>
#include <array>
#include <vector>

namespace velmora {

class Connection;

namespace DetailsQuery {

// Every details statement returns the columns of DetailsSelect::Column.
inline constexpr int kResultColumns = DetailsSelect::ColumnCount;

// The allocations matching the filters, ordered by the sort state. Filter
// texts are bound (contains-matches keep "%" and "_" as wildcards); an
// unknown sort column sorts by id, and only "desc" is descending.
Statement compose(const DetailsFilters& filters, const QString& sortColumn,
                  const QString& sortOrder);

// "全部指标下达明细", or "项目ID为‘" + id + "’的指标下达明细" for one indicator.
QString caption(const QString& indicatorId);

// Header click: the direction toggles between "" and " desc"; the column
// follows the clicked header's text, and a header that names no sortable
// column keeps `current`.
using velmora::toggledSortOrder;
QString sortColumnForHeader(const QString& header, const QString& current);
bool isSortColumn(const QString& column);

// The filter lists: "" then the distinct classification names (c), and ""
// then the distinct classification codes (y) as whole numbers.
QStringList subjectNameItems(Connection& connection);
QStringList subjectCodeItems(Connection& connection);

} // namespace DetailsQuery

// The allocation list's grid: its columns, header texts, row texts, total
// and column widths.
namespace DetailsGrid {

inline constexpr int kColumns = 13;
inline constexpr int kHeaderRows = 1;
inline constexpr int kFixedColumns = 2;
inline constexpr int kRowHeight = 22;

enum Column {
    Blank = 0,
    Id = 1,
    DocumentNumber = 2,
    Unit = 3,
    Subject = 4, // code (column 11) immediately followed by the name
    Content = 5,
    Amount = 6,
    Remark = 7,
    IndicatorId = 8,
    ParentId = 9,
    Date = 10,
    SubjectCode = 11, // whole number; "" when it does not exceed 0
    Operator = 12,
};

// Row 0 texts, kColumns entries ("" where the header is blank).
QStringList headers();

// Runs a details statement and returns its rows as grid texts, kColumns
// cells per row, row-major. `total`, when given, receives the sum of the
// amounts the rows show.
std::vector<QString> readRows(Connection& connection, const Statement& statement,
                              Money* total = nullptr);

QString totalText(Money total); // "下达指标合计：" + FormatAmount(total)

// The width shares, entries 1 to 15 (index 0 unused): entries 2 to 8 hold
// 0.15, 0.15, 0.10, 0.25, 0.10, 0.15, 0.10, the rest 0.
std::array<float, 16> initialFractions();

// Widths of columns 0 to 11 for a grid `gridWidth` pixels wide; column 12
// keeps whatever width it has. avail = gridWidth - 60 in single precision;
// columns 2 to 7 get trunc(avail * entry k), column 10 trunc(avail * entry 8),
// column 1 40, columns 0, 8, 9 and 11 nothing.
std::array<int, 12> columnWidths(int gridWidth, const std::array<float, 16>& fractions);

// The hint over the grid for a row: "序号：" id, "项目ID：" indicator id,
// "操作者：" operator, one per line.
QString hintText(const QString& id, const QString& indicatorId, const QString& operatorName);

} // namespace DetailsGrid

} // namespace velmora
