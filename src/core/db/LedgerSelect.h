#pragma once

#include "core/db/Connection.h"
#include "core/db/Statement.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

namespace velmora {

// The texts of the ledger's filter panel; an empty text means no filter.
struct LedgerFilters {
    QString unit;        // a
    QString project;     // b
    QString economic;    // h
    QString source;      // c
    QString subjectName; // d
    QString subjectCode; // i
    bool dateRange = false;
    QDate from, to;
    bool hideZeroBalance = false;
    // One unit exactly (a = ?), as a click on a unit elsewhere chooses it;
    // while it is set the contains-match on `unit` is left out.
    QString exactUnit;
};

// The texts of the allocation list's filter panel; an empty text means no
// filter.
struct DetailsFilters {
    QString documentNumber; // 编辑框4 -> a
    QString unit;           // 编辑框3 -> b
    QString subjectCode;    // 组合框2 -> y
    QString subjectName;    // 组合框3 -> c
    QString content;        // 编辑框1 -> d
    QString operatorName;   // 组合框1 -> z
    QString idFrom, idTo;   // 编辑框2, 编辑框6: used only when both are filled
    bool dateRange = false; // 选择框1
    QDate from, to;         // 日期框1, 日期框2: whole days, both included
    QString indicatorId;    // the one indicator whose allocations are listed
};

// The row a select "... where ID = ?" finds, on it; nothing when no id is
// given or no row has it.
std::optional<RecordSet> selectById(Connection& connection, const QString& sql,
                                    std::optional<qint64> id);

// The distinct values of one text column a..z of `table` (data or data1),
// in the order the database returns them (a NULL gives ""); nothing for any
// other column.
QStringList distinctColumnValues(Connection& connection, const QString& table, char column);

// Header click: the direction toggles between "" and " desc".
QString toggledSortOrder(const QString& order);

// The selects of the ledger (table data). Every statement returns the
// stored columns of LedgerColumns::kLedger, in that order.
namespace LedgerSelect {

// The select list of those columns: "id,a,b,...".
QString columnList();

// The top-level indicators matching the filters, ordered by `sortColumn` (a
// column of table data; any other sorts by id). Filter texts are bound as
// contains-matches.
Statement filtered(const LedgerFilters& filters, const QString& sortColumn, bool descending);
// The sub-records of one indicator.
Statement subRecords(qint64 parentId);

// Per unit (a) of the top-level indicators matching the filters, one row
// each in no particular order: the unit, then the sums of [5], [6] and [7]
// in whole cents.
Statement unitExecution(const LedgerFilters& filters);
// The allocations dated from `from` (included) to `to` (excluded) out of the
// top-level indicators matching the filters, sub-records counting with their
// parent: day1 and [1] of each.
Statement allocationsInDays(const LedgerFilters& filters, const QDate& from, const QDate& to);
// Their amounts summed per month of `year` (January first), to the cent as
// each amount is read.
std::array<Money, 12> allocationsPerMonth(Connection& connection, const LedgerFilters& filters,
                                          int year);
// One row: the day1 of the latest allocation (NULL when there is none).
Statement latestAllocationDay();

// Every top-level indicator, newest first; and every row with a balance.
Statement allTopLevel();
Statement withBalance();
// The rows of `statement` whose id is one of `ids`, in its order: the
// statement itself, restricted. SQLite merges the two into one statement
// that looks the ids up, so this costs a few rows however long the ledger.
Statement among(const Statement& statement, const std::vector<qint64>& ids);

} // namespace LedgerSelect

// The select of the allocation list (table data1). Its statements return the
// stored columns the caller's column table names, in that order.
namespace DetailsSelect {

// The allocations matching the filters, ordered by `sortColumn` (a column of
// table data1; any other sorts by id). Filter texts are bound
// (contains-matches keep "%" and "_" as wildcards).
// `columns`: the select list of the list's column table.
Statement filtered(const QString& columns, const DetailsFilters& filters, const QString& sortColumn,
                   bool descending);

} // namespace DetailsSelect

} // namespace velmora
