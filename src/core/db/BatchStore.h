#pragma once

#include "core/db/AllocationStore.h"
#include "core/money/Money.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace velmora {

class Connection;

// What a batch allocation needs of an indicator: to match a sheet's row to
// it, to show it, and to charge it and its parent.
struct BatchIndicator {
    qint64 id = 0;
    QString unit;             // a
    QString project;          // b
    QString subjectName;      // d
    QString subjectCode;      // i
    Money balance;            // [7]
    qint64 parentMarker = -1; // [8]
    qint64 subCount = 0;      // [9]
};

// One stored batch (table batches).
struct BatchRecord {
    qint64 id = 0;
    QString number; // the batch's number, or "first–last" when each row has its own
    bool perRow = false;
    int rowCount = 0;
    Money total;
    QString user;
    QString at; // yyyy-MM-dd HH:mm:ss
};

// The batch allocations' tables (batches, batch_rows) and the indicator reads
// of a batch.
namespace BatchStore {

// Adds the batch tables to a ledger file opened for writing that lacks them.
void prepare(Connection& connection);

// The indicators among `ids` / whose project (b) is one of `projects`, by id.
std::vector<BatchIndicator> byIds(Connection& connection, const std::vector<qint64>& ids);
std::vector<BatchIndicator> byProjects(Connection& connection, const QStringList& projects);

// A batch row and the links of its allocations, in their order; returns the
// batch's id. (A server ledger's routine writes its own.)
qint64 insert(Connection& connection, const BatchRecord& batch,
              const std::vector<qint64>& allocationIds);

// The batch `id`, and its allocations in their order.
std::optional<BatchRecord> find(Connection& connection, qint64 id);
std::vector<qint64> allocationsOf(Connection& connection, qint64 batchId);
// The allocations of batch `batchId` as stored, in their order (number a,
// unit b, content d, remark i, amount [1]); one deleted since is left out.
std::vector<AllocationFields> rowsOf(Connection& connection, qint64 batchId);

} // namespace BatchStore

} // namespace velmora
