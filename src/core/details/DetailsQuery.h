#pragma once

#include "core/ledger/LedgerQuery.h"
#include "core/money/Money.h"

#include <QString>
#include <QStringList>
#include <array>
#include <span>
#include <vector>

namespace velmora {

class Connection;

namespace DetailsQuery {

// The allocations matching the filters, ordered by the sort state. Filter
// texts are bound (contains-matches keep "%" and "_" as wildcards); an
// unknown sort column sorts by id, and only "desc" is descending.
Statement compose(const DetailsFilters& filters, const QString& sortColumn,
                  const QString& sortOrder);

// "全部指标下达明细", or "项目ID为‘" + id + "’的指标下达明细" for one indicator.
QString caption(const QString& indicatorId);

// Header click: the direction toggles between "" and " desc"; the column
// follows the clicked grid column, and a column that sorts by nothing keeps
// `current`.
using velmora::toggledSortOrder;
QString sortColumnForHeader(int gridColumn, const QString& current);
bool isSortColumn(const QString& column);

// The filter lists: "" then the distinct classification names (c), and ""
// then the distinct classification codes (y) as whole numbers.
QStringList subjectNameItems(Connection& connection);
QStringList subjectCodeItems(Connection& connection);

} // namespace DetailsQuery

// The allocation list's grid: its columns, row texts and total.
namespace DetailsGrid {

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

// The list's columns, defined once, in the order of its select list: what
// each grid column holds, where it is stored, what a click on its header
// sorts by and whether the grid workbook export writes it. How they look
// belongs to the window.
struct ColumnDef {
    enum class Value : unsigned char {
        Blank,       // nothing
        Text,        // a stored text, as it is
        CodeAndName, // the code column's text, then this stored text
        Amount,      // through FormatAmount, summed into the total
        Whole,       // a stored whole number
        Day,         // through FormatDate
        Code,        // a whole number, "" when it does not exceed 0
    };
    int key;
    Value value;
    const char* field;   // stored column of table data1; nullptr for none
    const char* sortKey; // what a click on its header sorts by; nullptr: no sort
    bool exported;       // written by the grid workbook export
};

inline constexpr std::array<ColumnDef, 13> kDetails{{
    // clang-format off
    {Blank,          ColumnDef::Value::Blank,       nullptr, nullptr, false},
    {Id,             ColumnDef::Value::Text,        "ID",    "id",    true},
    {DocumentNumber, ColumnDef::Value::Text,        "a",     "a",     true},
    {Unit,           ColumnDef::Value::Text,        "b",     "b",     true},
    {Subject,        ColumnDef::Value::CodeAndName, "c",     "y",     true},
    {Content,        ColumnDef::Value::Text,        "d",     "d",     true},
    {Amount,         ColumnDef::Value::Amount,      "[1]",   "[1]",   true},
    {Remark,         ColumnDef::Value::Text,        "i",     "i",     true},
    {IndicatorId,    ColumnDef::Value::Whole,       "[2]",   nullptr, true},
    {ParentId,       ColumnDef::Value::Whole,       "[3]",   nullptr, true},
    {Date,           ColumnDef::Value::Day,         "day1",  "day1",  true},
    {SubjectCode,    ColumnDef::Value::Code,        "y",     nullptr, false},
    {Operator,       ColumnDef::Value::Text,        "z",     nullptr, false},
    // clang-format on
}};

inline constexpr int kColumns = int(kDetails.size());

// The select list "ID,a,b,...": every stored field in table order.
QString selectList();

// Grid columns of the workbook export in grid order, those whose flag in
// `hidden` (indexed by grid column, when it reaches) is 1 left out.
std::vector<int> exportColumns(std::span<const int> hidden);

// Runs a details statement and returns its rows as grid texts, kColumns
// cells per row, row-major (the texts of DetailsRows::read). `total`, when given, receives the sum
// of the amounts the rows show.
std::vector<QString> readRows(Connection& connection, const Statement& statement,
                              Money* total = nullptr);

QString totalText(Money total); // "下达指标合计：" + FormatAmount(total)

} // namespace DetailsGrid

} // namespace velmora
