// Indicators appended from a sheet to a ledger file: every row and one log
// record for all, in one transaction.

#include "core/db/file/FileLedgerWrites.h"

#include "core/db/Connection.h"
#include "core/db/ImportStore.h"
#include "core/db/OperationLog.h"

namespace velmora::FileLedgerWrites {

void importIndicators(Connection& c, const std::vector<IndicatorFields>& rows, const QDate& day,
                      const QString& user, const QString& logText, const QDateTime& now,
                      const std::function<void(int)>& progress) {
    Transaction tx(c);
    ImportStore::appendTopLevel(c, rows, day, progress);
    OperationLog::write(c, user, logText, now);
    tx.commit();
}

} // namespace velmora::FileLedgerWrites
