#pragma once

#include "core/db/AllocationWrite.h"
#include "core/db/BatchWrite.h"
#include "core/db/ImportWrite.h"
#include "core/db/IndicatorWrite.h"
#include "core/db/RecycleWrite.h"
#include "core/db/TransferWrite.h"
#include "core/db/WriteOutcome.h"

#include <QDate>
#include <QJsonObject>
#include <QString>
#include <vector>

namespace velmora {

class Connection;

// The ledger's rules on a server ledger are the server's own routines
// (server/sql/*.sql): a clerk's login may run them and nothing else that
// writes. Here each write is one call (ServerCall::inTransaction), in one
// transaction with the announcement of the rows it changed; a refusal of
// the routine comes back as the clerk's message. One file per feature, as
// the routines' SQL is split; the server engine (ServerEngine.cpp) is their
// only caller.
namespace ServerLedgerWrites {

WriteOutcome writeIndicator(Connection& connection,
                            const IndicatorWrite& write); // ServerIndicators
WriteOutcome writeAllocation(Connection& connection,
                             const AllocationWrite& write);                     // ServerAllocations
WriteOutcome writeTransfer(Connection& connection, const TransferWrite& write); // ServerTransfers
WriteOutcome writeBatch(Connection& connection, const BatchWrite& write);       // ServerBatches
qint64 importIndicators(Connection& connection, const std::vector<IndicatorFields>& rows,
                        const QDate& day, const QString& logText);             // ServerImport
WriteOutcome undoImport(Connection& connection, const ImportUndoWrite& write); // ServerImport
WriteOutcome writeRecycle(Connection& connection, const RecycleWrite& write);  // ServerRecycle

// An indicator's texts by their column's name, as the routines take them.
QJsonObject textsObject(const IndicatorFields& fields);

} // namespace ServerLedgerWrites

} // namespace velmora
