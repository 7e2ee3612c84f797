#pragma once

#include "core/db/AllocationWrite.h"
#include "core/db/BatchWrite.h"
#include "core/db/ImportWrite.h"
#include "core/db/IndicatorWrite.h"
#include "core/db/RecycleWrite.h"
#include "core/db/TransferWrite.h"
#include "core/db/WriteOutcome.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>
#include <vector>

namespace velmora {

class Connection;

// The ledger's rules on a ledger file, where this program is the only writer
// (the file's lock keeps every other program to reading): each write in one
// transaction that reads its rows again first. One file per feature; the
// file engine (FileEngine.cpp) is their only caller.
namespace FileLedgerWrites {

WriteOutcome writeIndicator(Connection& connection, const IndicatorWrite& write); // FileIndicators
WriteOutcome writeAllocation(Connection& connection,
                             const AllocationWrite& write);                     // FileAllocations
WriteOutcome writeTransfer(Connection& connection, const TransferWrite& write); // FileTransfers
WriteOutcome writeBatch(Connection& connection, const BatchWrite& write);       // FileBatches
qint64 importIndicators(Connection& connection, const std::vector<IndicatorFields>& rows,
                        const QDate& day, const QString& user, const QString& logText,
                        const QDateTime& now,
                        const std::function<void(int)>& progress);             // FileImport
WriteOutcome undoImport(Connection& connection, const ImportUndoWrite& write); // FileImport
WriteOutcome writeRecycle(Connection& connection, const RecycleWrite& write);  // FileRecycle

} // namespace FileLedgerWrites

} // namespace velmora
