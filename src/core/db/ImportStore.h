#pragma once

#include "core/db/ImportWrite.h"
#include "core/db/IndicatorStore.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace velmora {

class Connection;

// A new top-level indicator as an import writes it: the text columns of
// table `data` and the four amounts [1]..[4].
using NewIndicator = IndicatorFields;

// What makes a sheet's row a repeat of an indicator in the ledger: the unit
// a, project b, source c, the functional classification (name d, code i) and
// the four amounts.
struct RepeatKey {
    QString unit;
    QString project;
    QString source;
    QString subjectName;
    QString subjectCode;
    std::array<Money, 4> amounts;
};

// An imported row as it stands now, for the undo's checks.
struct ImportedRow {
    int rowNo = 0;
    qint64 id = 0;
    bool gone = false;
    bool allocated = false;   // [6] not 0, or allocations name it
    bool transferred = false; // a transfer names it
    bool subRecords = false;  // [8] not -1, [9] not 0, or rows name it as their parent
    bool modified = false;    // its texts or four amounts differ from what was imported
};

// The import's bulk append, and the imports' record (tables imports and
// import_rows) of a ledger file; a server ledger's routines write their own.
namespace ImportStore {

// Adds the imports' tables to a ledger file opened for writing that lacks
// them.
void prepare(Connection& connection);

// Appends every indicator to `data` as a top-level row without sub-records:
// [5] = [7] = the sum of the four amounts, [6] = 0, [8] = -1, [9] = 0, day1 =
// `day` at 00:00:00. Runs on the caller's connection inside the caller's
// transaction, with one prepared statement for all rows; `progress(n)` after
// the n-th row. Returns the new rows' ids in order. DbError when a row is
// refused.
std::vector<qint64> appendTopLevel(Connection& connection, const std::vector<NewIndicator>& rows,
                                   const QDate& day, const std::function<void(int)>& progress = {});

// For each key, the lowest id of an indicator of the ledger with the same
// values, 0 for none: the ledger's keys are read once, in one statement,
// and matched in memory.
std::vector<qint64> repeatedIds(Connection& connection, const std::vector<RepeatKey>& keys);

// The import's record and its rows (the ids in the sheet's order with what
// each holds), in the caller's transaction; returns the import's id.
qint64 record(Connection& connection, qint64 logId, Money total, const QString& user,
              const QString& at, const std::vector<qint64>& ids,
              const std::vector<NewIndicator>& rows);

// The ledger's last recorded import; nothing when there is none (or the
// ledger has no record of imports).
std::optional<ImportRecord> last(Connection& connection);
// The newest log record of an import; nothing when the log has none.
std::optional<ImportLogMark> lastImportLog(Connection& connection);

// The rows of import `importId` as they stand now, in the sheet's order
// (a file's record; a few set-based reads).
std::vector<ImportedRow> rowsNow(Connection& connection, qint64 importId);
// Removes the indicators import `importId` appended and marks it taken back
// by `user` at `at`; returns the rows removed.
int takeBack(Connection& connection, qint64 importId, const QString& user, const QString& at);

} // namespace ImportStore

} // namespace velmora
