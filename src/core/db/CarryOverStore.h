#pragma once

#include "core/money/Money.h"

#include <QString>
#include <optional>
#include <vector>

namespace velmora {

class Connection;

// An indicator as the year-end carry-over reads it from the old ledger: its
// texts, its balance [7] and its parent marker [8].
struct BalanceRow {
    qint64 id = 0;
    QString unit;        // a
    QString project;     // b
    QString source;      // c
    QString subjectName; // d
    QString economic;    // h
    QString subjectCode; // i
    Money balance;       // [7]
    qint64 parentMarker = -1;
};

namespace CarryOverStore {

// Every indicator whose stored balance is not zero, by id.
std::vector<BalanceRow> rowsWithBalance(Connection& connection);

// The indicator with this id; nothing when there is none.
std::optional<BalanceRow> row(Connection& connection, qint64 id);

} // namespace CarryOverStore

} // namespace velmora
