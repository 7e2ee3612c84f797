#pragma once

#include "core/db/LedgerColumns.h"
#include "core/money/Money.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <optional>

namespace velmora {

class Connection;
class PreparedInsert;

// The columns of an indicator (table data) that a save, an import or a
// carry-over writes from what the clerk typed: every text column of the
// ledger's column table and the four amounts [1]..[4].
struct IndicatorFields {
    // In the order of LedgerColumns::Layout::textColumns().
    std::array<QString, LedgerColumns::kTexts> texts;
    std::array<Money, 4> amounts;

    // The text of grid column `key` (LedgerGrid::Unit, ...), a text column.
    QString& operator[](int key);
    const QString& operator[](int key) const;
    // [5], the sum of the four.
    Money total() const { return amounts[0] + amounts[1] + amounts[2] + amounts[3]; }
};

// An indicator's allocated total [6] and balance [7].
struct IndicatorBalance {
    qint64 id = 0;
    Money allocated; // [6]
    Money balance;   // [7]
};

// What ties an indicator into the tree: its allocated total [6], its parent
// marker [8] and its count of sub-records [9] (whole-number values).
struct IndicatorLinks {
    qint64 id = 0;
    Money allocated;
    qint64 parentMarker = 0;
    qint64 subCount = 0;
};

// What the allocation window shows of an indicator.
struct IndicatorSummary {
    QString project;  // b
    QString source;   // c
    Money budget;     // [5]
    Money allocated;  // [6]
    Money balance;    // [7]
    QString economic; // h
};

// The rows of table data, one at a time, found by ID.
namespace IndicatorStore {

// Nothing when no row has this id (or no id is given).
std::optional<IndicatorBalance> balance(Connection& connection, std::optional<qint64> id);
std::optional<IndicatorLinks> links(Connection& connection, std::optional<qint64> id);
std::optional<IndicatorSummary> summary(Connection& connection, qint64 id);

// A new row: [5] the total, [6] `allocated`, [7] `balance`, [8]
// `parentMarker`, [9] 0, j the user, day1 `day` at 00:00:00. Returns its id.
qint64 insert(Connection& connection, const IndicatorFields& fields, Money allocated, Money balance,
              qint64 parentMarker, const QString& user, const QDate& day);
// Rewrites the fields, [5] and the row's [6] and [7].
bool update(Connection& connection, qint64 id, const IndicatorFields& fields, Money allocated,
            Money balance);
// Writes [6] and [7] alone.
bool setBalance(Connection& connection, qint64 id, Money allocated, Money balance);
// Writes the count of sub-records [9]; `asParent` also marks the row as one
// that has had sub-records ([8] = 0).
bool setSubCount(Connection& connection, qint64 id, qint64 subCount, bool asParent = false);
bool remove(Connection& connection, qint64 id);

// Rows appended to data with one prepared statement, on the caller's
// connection and transaction: the fields, [5] = [7] = their total, [6] = 0,
// [8] `parentMarker`, [9] `subCount`, j `user` (NULL when null), day1 `day`
// at 00:00:00. An empty text is stored as "", as the entry window stores it.
class Appender {
public:
    explicit Appender(Connection& connection);
    ~Appender();
    // The new row's id.
    qint64 append(const IndicatorFields& fields, qint64 parentMarker, qint64 subCount,
                  const QString& user, const QDate& day);

private:
    std::unique_ptr<PreparedInsert> m_insert;
};

// The distinct values of one text column a..z, in the order the database
// returns them (a NULL gives ""); nothing for any other column.
QStringList distinctValues(Connection& connection, char column);

} // namespace IndicatorStore

} // namespace velmora
