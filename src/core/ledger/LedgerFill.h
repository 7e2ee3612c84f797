#pragma once

#include "core/ledger/LedgerQuery.h"

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <vector>

namespace velmora {

class Connection;

// The ledger grid's columns and the texts of one row.
namespace LedgerGrid {

inline constexpr int kColumns = 19;
inline constexpr int kHeaderRows = 2;
inline constexpr int kFixedColumns = 2;
inline constexpr int kRowHeight = 22;

enum Column {
    Marker = 0,
    Id = 1,
    Unit = 2,
    Project = 3,
    Source = 4,
    Subject = 5, // code immediately followed by name
    LastYear = 6,
    Initial = 7,
    Adjustment = 8,
    Addition = 9,
    Total = 10,
    Allocated = 11,
    Balance = 12,
    Economic = 13,
    EntryDate = 14,
    ParentMarker = 15,
    SubCount = 16,
    Remark = 17,
    SubjectCode = 18,
};

inline const QString kCollapsed = QStringLiteral("+");
inline const QString kExpanded = QStringLiteral("-");
inline const QString kSubRecord = QStringLiteral(">");

// Runs a ledger statement (the column list of LedgerQuery) and returns its
// rows as grid texts, kColumns cells per row, row-major: amounts formatted,
// dates as FormatDate, the parent marker and count as whole numbers, and "+"
// in the marker column of a top-level indicator that has had sub-records.
// When `totals` is given it receives the sums of the seven amount columns as
// shown (each amount rounded to the cent as FormatAmount shows it).
std::vector<QString> readRows(Connection& connection, const Statement& statement,
                              std::array<double, 7>* totals = nullptr);

// Same, for sub-record rows: marker ">" instead.
std::vector<QString> readSubRecordRows(Connection& connection, const QString& parentId);

// Totals of the amount columns (6 to 12) over the given rows, each cell's ","
// removed before it is read, and the seven status-bar texts for them
// ("上年结转：" + FormatAmount(sum), ...). Sums are added in whole cents, so
// they are exact to the cent however many rows there are.
std::array<double, 7> sumAmounts(const std::function<QString(int row, int column)>& cell,
                                 int firstRow, int endRow);
// The same sums over rows as readRows gives them (kColumns texts a row).
std::array<double, 7> sumAmounts(const std::vector<QString>& rows);
QStringList totalsTexts(const std::array<double, 7>& sums);
QStringList totalsLabels();

} // namespace LedgerGrid

} // namespace velmora
