#pragma once

#include "core/money/Money.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace velmora {

class Connection;

// The columns of an allocation (table data1) that the allocation window
// writes.
struct AllocationFields {
    QString documentNumber;   // a
    QString unit;             // b
    QString subjectName;      // c
    QString content;          // d
    QString remark;           // i
    Money amount;             // [1]
    qint64 indicatorId = 0;   // [2]; 0: tied to no indicator
    qint64 parentMarker = -1; // [3]: the indicator's [8]
    QString subjectCode;      // y
    QString operatorName;     // z
};

// The rows of table data1, one at a time, found by ID.
namespace AllocationStore {

// The stored amount [1]; nothing when the row is gone (or no id is given).
std::optional<Money> amount(Connection& connection, std::optional<qint64> id);

// A new row, day1 `day` at 00:00:00; returns its id.
qint64 insert(Connection& connection, const AllocationFields& fields, const QDate& day);
// Rewrites the fields (day1 kept); whether a row was changed.
bool update(Connection& connection, qint64 id, const AllocationFields& fields);
bool remove(Connection& connection, qint64 id);

// The distinct values of one text column a..z (see distinctColumnValues).
QStringList distinctValues(Connection& connection, char column);

} // namespace AllocationStore

} // namespace velmora
