#pragma once

#include "core/db/AllocationStore.h"
#include "core/db/IndicatorStore.h"
#include "core/db/LedgerChanges.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace velmora {

class Connection;

// What an indicator save asks the ledger to write, once the save's own checks
// (amount limit, field widths, the clerk's confirmation) have passed.
struct IndicatorWrite {
    enum class Kind { New, Modify, Delete };
    Kind kind = Kind::New;
    // the row to change or delete; for a new sub-record, its parent
    std::optional<qint64> id;
    bool asSubRecord = false;
    IndicatorFields fields;
    QString user;    // the operator, for a file ledger (a server names its login)
    QDate day;       // day1 of a new indicator
    QString logText; // the log record's text
    QDateTime now;   // the log record's time, for a file ledger
};

// What an allocation commit asks the ledger to write, once the commit's own
// checks (amount limit, empty amount, the balance shown, field widths, the
// clerk's confirmation) have passed.
struct AllocationWrite {
    enum class Kind { New, Modify, Delete };
    Kind kind = Kind::New;
    AllocationFields fields;
    std::optional<qint64> allocationId; // modify, delete
    QDate day;                          // day1 of a new allocation
    // a new allocation on a ledger that keeps its own document counter: the
    // prefix and serial the window's composition offered
    QString prefix;
    QString offered;
    QString logText; // modify, delete: the log text; new: what follows the number
    QString user;
    QDateTime now;
};

// What a transfer between indicators asks the ledger to write, once the
// commit's own checks (amount, the two indicators, the number) have passed.
// A reversal names the transfer it reverses; the ledger takes its indicators
// and amount from that row.
struct TransferWrite {
    enum class Kind { New, Reverse };
    Kind kind = Kind::New;
    qint64 sourceId = 0; // new
    qint64 targetId = 0; // new
    Money amount;        // new
    qint64 reverses = 0; // reverse
    // the number shown; with the prefix and serial of the composition that
    // offered it, for a ledger that keeps its own document counter
    QString number;
    QString prefix;
    QString offered;
    QString reason; // new; a reversal's is "冲回：" + the reversed number
    QDate day;
    QString user;
    QDateTime now;
};

// What the ledger made of a write.
struct WriteResult {
    QString refusal; // not empty: refused by the ledger's rules, nothing written
    QString note;    // said after the success message ("" when nothing)
    bool ledgerChanged = true;
    ChangedRows changed;
    QString number;           // a new allocation: the document number stored
    bool counterKept = false; // the ledger advanced its own document counter
    qint64 transferId = 0;    // a transfer: the row stored

    bool refused() const { return !refusal.isEmpty(); }
    static WriteResult refusedWith(const QString& message) {
        WriteResult r;
        r.refusal = message;
        r.ledgerChanged = false;
        return r;
    }
};

// What a batch allocation asks the ledger to write: ordinary new allocations,
// in their order, all or none, and the batch's record.
struct BatchWrite {
    // each row's fields; on a file each carries its number already, a
    // server claims them from its counter (below)
    std::vector<AllocationFields> rows;
    bool perRow = false; // each row its own number, consecutive serials
    QString number;      // one number for the batch: as composed (or typed)
    QString prefix;      // the composition's prefix, year and serial offered
    int year = 0;
    QString offered;
    QDate day;
    QString user;
    QDateTime now;
};

// What the ledger made of a batch.
struct BatchWriteResult {
    QString refusal; // not empty: nothing written; names the row refused
    qint64 batchId = 0;
    std::vector<qint64> allocationIds; // in the rows' order
    QStringList numbers;               // each row's number as stored
    ChangedRows changed;
    bool counterKept = false; // the ledger advanced its own document counter

    bool refused() const { return !refusal.isEmpty(); }
};

// Every change of a ledger's indicators, allocations and log goes through
// here. Each runs in one transaction, all or nothing, and checks the ledger's
// rules on the rows as they are inside it: [5] = [1] + [2] + [3] + [4],
// [7] = [5] - [6], [6] moved only with an allocation, an allocation never
// above the balance, a sub-record only under a top-level indicator, an
// indicator with sub-records or allocations never deleted, one log record
// per change. A ledger file keeps them in this program; a server ledger keeps
// them in its own routines, which no login can go around. Database failures
// come as DbError, with nothing written.
namespace LedgerWrites {

WriteResult writeIndicator(Connection& connection, const IndicatorWrite& write);
WriteResult writeAllocation(Connection& connection, const AllocationWrite& write);
// A transfer or its reversal: the source's and the target's [3], [5] and [7]
// (and those of their direct parents) moved by the amount, the transfer's
// row, the counter and the two log records, all in one transaction.
WriteResult writeTransfer(Connection& connection, const TransferWrite& write);

// A batch of new allocations in one transaction: each row checked against the
// balance its indicator has after the rows before it, the first row refused
// named ("第 n 行（unit，金额 x）：why") and nothing written; one log record
// per allocation and one for the batch ("批量下达：..."), the batch's record
// and its links.
BatchWriteResult writeBatch(Connection& connection, const BatchWrite& write);
// The texts a batch's rows and its own record are logged with.
QString batchRowLogText(const AllocationFields& row);
QString batchLogText(const QString& numbers, int count, Money total);
// "第 n 行（unit，金额 x）：" for row n (from 1).
QString batchRowPlace(int row, const QString& unit, Money amount);

// Top-level indicators appended from a sheet with one log record for all;
// `progress(n)` after the n-th row where the ledger writes them one by one.
void importIndicators(Connection& connection, const std::vector<IndicatorFields>& rows,
                      const QDate& day, const QString& user, const QString& logText,
                      const QDateTime& now, const std::function<void(int)>& progress = {});

// Why an indicator may not be deleted: "请先删除下级记录！" while it has
// sub-records, "请先删除已下达指标记录！" while at least 1.00 of it is
// allocated (the whole part counts); "" when it may.
QString deleteRefusal(qint64 subRecords, Money allocated);

// The ledger's own document counter; nothing for a ledger whose counter is
// config.ini's.
std::optional<qint64> documentCounter(Connection& connection);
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

// The two implementations, one per engine.
namespace FileLedgerWrites {
WriteResult writeIndicator(Connection& connection, const IndicatorWrite& write);
WriteResult writeAllocation(Connection& connection, const AllocationWrite& write);
WriteResult writeTransfer(Connection& connection, const TransferWrite& write);
BatchWriteResult writeBatch(Connection& connection, const BatchWrite& write);
} // namespace FileLedgerWrites

namespace ServerLedgerWrites {
WriteResult writeIndicator(Connection& connection, const IndicatorWrite& write);
WriteResult writeAllocation(Connection& connection, const AllocationWrite& write);
WriteResult writeTransfer(Connection& connection, const TransferWrite& write);
BatchWriteResult writeBatch(Connection& connection, const BatchWrite& write);
void importIndicators(Connection& connection, const std::vector<IndicatorFields>& rows,
                      const QDate& day, const QString& logText);
void holdForCarryOver(Connection& connection);
void logCarryOver(Connection& connection, const QString& newLedger, const QString& text);
} // namespace ServerLedgerWrites

} // namespace velmora
