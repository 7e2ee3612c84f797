#pragma once

#include "core/db/IndicatorStore.h"
#include "core/money/Money.h"

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

namespace velmora {

class Connection;

// An indicator as the year-end carry-over reads it from the old ledger: its
// texts, its balance [7] and its parent marker [8].
struct BalanceRow {
    qint64 id = 0;
    IndicatorFields fields; // the texts; the amounts are not read
    Money balance;          // [7]
    qint64 parentMarker = -1;
};

// A row the carry-over writes into the new ledger.
struct CarriedIndicator {
    IndicatorFields fields;
    // The index of its parent among the rows written, -1 for a top-level row.
    int parentIndex = -1;
    // Its sub-records among them ([9]); a top-level row with some gets [8] = 0.
    qint64 subCount = 0;
    // The indicator of the old ledger it comes from; 0 for none.
    qint64 fromId = 0;
};

namespace CarryOverStore {

// Every indicator whose stored balance is not zero, by id.
std::vector<BalanceRow> rowsWithBalance(Connection& connection);

// Inside the caller's write transaction: no other connection changes an
// indicator until it ends, so the rows read are the rows still there at its
// commit. Others may read on.
void holdIndicators(Connection& connection);

// The indicator with this id; nothing when there is none.
std::optional<BalanceRow> row(Connection& connection, qint64 id);

// Appends `rows` to data, each parent before its sub-records: [5] = [7] =
// the sum of the four amounts, [6] = 0, [8] the new id of the parent (0 or
// -1 for a top-level row), j `user`, day1 `day` at 00:00:00. One prepared
// statement for all rows, on the caller's connection and transaction, a file
// or a server ledger being made.
// Each row with a `fromId` is recorded in the history as carried over from
// that indicator of the ledger `fromLedger`.
void append(Connection& connection, const std::vector<CarriedIndicator>& rows, const QString& user,
            const QDate& day, const QString& fromLedger = {});

} // namespace CarryOverStore

} // namespace velmora
