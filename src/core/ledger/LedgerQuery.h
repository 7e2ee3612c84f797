#pragma once

#include <QDate>
#include <QString>
#include <QVariantList>
#include <vector>

namespace velmora {

// A statement with its bound values.
struct Statement {
    QString sql;
    QVariantList params;
};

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
};

namespace LedgerQuery {

// The column list every ledger statement returns, in this order:
// 0 id, 1 a, 2 b, 3 c, 4 d, 5..13 [1]..[9], 14 g, 15 day1, 16 h, 17 i.
inline constexpr int kResultColumns = 18;

// The top-level indicators matching the filters, ordered by the sort state.
// Filter texts are bound as contains-matches; only the sort column (one of the
// known expressions) and the direction word enter the text.
Statement compose(const LedgerFilters& filters, const QString& sortColumn,
                  const QString& sortOrder);

// The sub-records of one indicator.
Statement subRecords(const QString& parentId);

// Every top-level indicator, newest first; and every row with a balance.
Statement allTopLevel();
Statement withBalance();

// Header click: the direction toggles between "" and " desc"...
QString toggledSortOrder(const QString& order);
// ...and the sort column follows the clicked column's header texts (upper
// row, lower row); a header that names no sortable column keeps `current`.
QString sortColumnForHeader(const QString& upperHeader, const QString& lowerHeader,
                            const QString& current);

// Whether `column` is one of the expressions a ledger statement may sort by.
bool isSortColumn(const QString& column);

// The order compose() gives a statement for the sort state: by the id, by
// amount [1]..[7] (amount 0..6), or by a text column; descending or not.
struct Sort {
    enum class By { Id, Amount, Text };
    By by = By::Id;
    int amount = -1;
    bool descending = false;
};
Sort sortOf(const QString& sortColumn, const QString& sortOrder);

// The rows of `statement` whose id is one of `ids`, in its order: the
// statement itself, restricted. SQLite merges the two into one statement
// that looks the ids up, so this costs a few rows however long the ledger.
Statement among(const Statement& statement, const std::vector<qint64>& ids);

} // namespace LedgerQuery

} // namespace velmora
