#pragma once

// The detailed history of the ledger's rows: table `changes`, one row per
// change of an indicator, an allocation, a transfer side, a batch row or an
// import row, written by triggers in the writing transaction and tied to the
// log record written after it (its id, time and user). `history_start` says
// from which log record (and day) on the history is kept; a ledger made by
// an older version starts it where it was first opened by this one.

#include "core/db/Connection.h"
#include "core/money/Money.h"

#include <QJsonValue>
#include <QString>
#include <optional>
#include <vector>

namespace velmora {

class SqlDialect;

namespace HistoryKind {
inline constexpr const char* Entered = "entered";
inline constexpr const char* Imported = "imported";
inline constexpr const char* Carried = "carried";
inline constexpr const char* Changed = "changed";
inline constexpr const char* Deleted = "deleted";
inline constexpr const char* SubRecord = "sub-record";
inline constexpr const char* Allocated = "allocated";
inline constexpr const char* AllocationModified = "allocation modified";
inline constexpr const char* AllocationDeleted = "allocation deleted";
inline constexpr const char* TransferOut = "transfer out";
inline constexpr const char* TransferIn = "transfer in";
inline constexpr const char* Batch = "batch";
inline constexpr const char* Restored = "restored";
} // namespace HistoryKind

// One row of `changes`.
struct ChangeRow {
    qint64 id = 0;
    qint64 logId = 0; // 0 while the transaction has written no log record yet
    QString at;       // stored date-time of the log record
    QString user;
    QString kind; // one of HistoryKind
    qint64 indicatorId = 0;
    qint64 allocationId = 0;
    qint64 otherId = 0; // the other side, the parent's sub-record, the batch, the import
    QString oldValues;  // the row before, a JSON object by stored column name
    QString newValues;  // the row after
    std::optional<Money> old5, old6, old7, new5, new6, new7; // the indicator's amounts
    std::optional<Money> oldAmount, newAmount; // an allocation's or a transfer's amount
};

// Where the detailed history begins.
struct HistoryStart {
    qint64 logId = 1; // the first log record it covers
    QString day;      // stored date-time it began; "" before its first record
};

namespace HistoryStore {

// The tables (and their indexes) in `dialect`'s spelling.
QStringList createStatements(const SqlDialect& dialect);
// A ledger file's triggers.
QStringList fileTriggerStatements();

// Gives a ledger file the tables and triggers when it has none, its history
// starting after the newest log record there. Nothing when they are there.
void prepare(Connection& connection);

// Whether the ledger keeps the detailed history.
bool kept(Connection& connection);
std::optional<HistoryStart> start(Connection& connection);

// Records in the caller's transaction that the indicator `id` came from
// `fromId` of the ledger `fromLedger` (the year-end carry-over).
void recordCarried(Connection& connection, qint64 id, qint64 fromId, const QString& fromLedger);
// Tells, in the caller's transaction, the rows the triggers wrote for the
// row `id` just put back into `table` (data or data1) from the recycle bin as
// a restore rather than an entry: an indicator's own row (and, for a
// sub-record, its parent's), or an allocation's row in its indicator's
// history. Call it after the row's insert and before the log record.
void recordRestored(Connection& connection, const QString& table, qint64 id);

// The rows about indicator `id`, and those about the rows under it
// (allocations of its own are found by indicator), in order of writing.
std::vector<ChangeRow> forIndicator(Connection& connection, qint64 id);

// The log records before the history's start whose text names the
// indicator (its "ID-id" mark, or its unit and project both), oldest first.
struct OlderRecord {
    qint64 id = 0;
    QString user;
    QString text;
    QString at;
};
std::vector<OlderRecord> olderRecords(Connection& connection, qint64 beforeLogId, qint64 id,
                                      const QString& unit, const QString& project);

// An amount as a row's values hold it (a JSON number or its text).
Money amountOf(const QJsonValue& value);

// Copies `from`'s history into `to` (a ledger just filled with `from`'s rows,
// in its transaction), in place of what the triggers wrote during the copy;
// a `from` without a history gives `to` one that starts after its log.
void copyHistory(Connection& from, Connection& to, const QString& now);

} // namespace HistoryStore

} // namespace velmora
