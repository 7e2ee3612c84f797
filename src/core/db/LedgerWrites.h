#pragma once

#include "core/db/AllocationWrite.h"
#include "core/db/BatchWrite.h"
#include "core/db/ImportWrite.h"
#include "core/db/IndicatorWrite.h"
#include "core/db/LedgerEngine.h"
#include "core/db/RecycleWrite.h"
#include "core/db/TransferWrite.h"
#include "core/db/WriteOutcome.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace velmora {

class Connection;

// Every change of a ledger's indicators, allocations and log goes through
// here. Each runs in one transaction, all or nothing, and checks the ledger's
// rules on the rows as they are inside it: [5] = [1] + [2] + [3] + [4],
// [7] = [5] - [6], [6] moved only with an allocation, an allocation never
// above the balance, a sub-record only under a top-level indicator, an
// indicator with sub-records or allocations never deleted, one log record
// per change. A ledger file keeps them in this program; a server ledger keeps
// them in its own routines, which no login can go around: each call goes to
// the connection's engine (Connection::engine()), chosen when it opened.
// Database failures come as DbError, with nothing written.
namespace LedgerWrites {

WriteOutcome writeIndicator(Connection& connection, const IndicatorWrite& write);
WriteOutcome writeAllocation(Connection& connection, const AllocationWrite& write);
// A transfer or its reversal: the source's and the target's [3], [5] and [7]
// (and those of their direct parents) moved by the amount, the transfer's
// row, the counter and the two log records, all in one transaction.
WriteOutcome writeTransfer(Connection& connection, const TransferWrite& write);

// A batch of new allocations in one transaction: each row checked against the
// balance its indicator has after the rows before it, the first row refused
// named ("第 n 行（unit，金额 x）：why") and nothing written; one log record
// per allocation and one for the batch ("批量下达：..."), the batch's record
// and its links.
WriteOutcome writeBatch(Connection& connection, const BatchWrite& write);
// Top-level indicators appended from a sheet with one log record for all
// and the import's record of the rows it appended (so that it can be taken
// back); `progress(n)` after the n-th row where the ledger writes them one by
// one. Returns the import's record's id.
qint64 importIndicators(Connection& connection, const std::vector<IndicatorFields>& rows,
                        const QDate& day, const QString& user, const QString& logText,
                        const QDateTime& now, const std::function<void(int)>& progress = {});
// The ledger's last import taken back (ImportUndoWrite): done, or refused
// with the reason (the rows that stop it named).
WriteOutcome undoImport(Connection& connection, const ImportUndoWrite& write);
// The recycle bin (RecycleWrite): an entry restored with its old id, its
// charges and one log record, or the bin emptied by an administrator; done,
// or refused with the reason.
WriteOutcome writeRecycle(Connection& connection, const RecycleWrite& write);

// The ledger's own document counter; nothing for a ledger whose counter is
// config.ini's.
std::optional<qint64> documentCounter(Connection& connection);
// The counter and the serial to offer, in one call, where the ledger keeps
// its own counter (LedgerEngine::documentOffer).
std::optional<DocumentOffer> documentOffer(Connection& connection, const QString& prefix, int year);
// Whether the ledger claims its document numbers in the commit itself (its
// own counter); otherwise the numbers are chosen before the write.
bool claimsNumbers(const Connection& connection);

// Year-end carry-over: holds the old ledger's indicators (others read on,
// their writes wait) until the caller's transaction ends.
void holdForCarryOver(Connection& connection);
// The old ledger's log record of a carry-over into `newLedger`.
void logCarryOver(Connection& connection, const QString& newLedger, const QString& user,
                  const QString& text, const QDateTime& now);

} // namespace LedgerWrites

} // namespace velmora
