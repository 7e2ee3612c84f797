#pragma once

#include "core/money/Money.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace velmora {

class Connection;

// The columns of an indicator (table data) that a save or an import writes
// from what the clerk typed: the texts and the four amounts [1]..[4].
struct IndicatorFields {
    QString a, b, c, d, g, h, i;
    std::array<Money, 4> amounts;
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

// On a server ledger, inside a transaction: locks the rows of `parentId`,
// then `id` (SELECT ... FOR UPDATE), until the transaction ends, so their
// balances read next stay theirs until the commit. Every change of an
// indicator's balance locks in this order (a parent before its child), so two
// commits never wait for each other in a circle. Nothing on a file, which its
// transaction holds whole.
void lockForChange(Connection& connection, std::optional<qint64> parentId,
                   std::optional<qint64> id);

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

// The distinct values of one text column a..z, in the order the database
// returns them (a NULL gives ""); nothing for any other column.
QStringList distinctValues(Connection& connection, char column);

} // namespace IndicatorStore

} // namespace velmora
