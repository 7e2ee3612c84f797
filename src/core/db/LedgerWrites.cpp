#include "core/db/LedgerWrites.h"

#include "core/db/Connection.h"
#include "core/db/DocumentNumberStore.h"
#include "core/db/ImportStore.h"
#include "core/db/OperationLog.h"

namespace velmora::LedgerWrites {

// The one place that tells the engines apart: a file ledger's rules are this
// program's, a server ledger's are the server's.

WriteResult writeIndicator(Connection& c, const IndicatorWrite& w) {
    return c.isServer() ? ServerLedgerWrites::writeIndicator(c, w)
                        : FileLedgerWrites::writeIndicator(c, w);
}

WriteResult writeAllocation(Connection& c, const AllocationWrite& w) {
    return c.isServer() ? ServerLedgerWrites::writeAllocation(c, w)
                        : FileLedgerWrites::writeAllocation(c, w);
}

BatchWriteResult writeBatch(Connection& c, const BatchWrite& w) {
    return c.isServer() ? ServerLedgerWrites::writeBatch(c, w) : FileLedgerWrites::writeBatch(c, w);
}

QString batchRowLogText(const AllocationFields& f) {
    return QStringLiteral("下达指标：") + QStringList{f.documentNumber,       f.unit,
                                                      f.subjectName,          f.content,
                                                      FormatAmount(f.amount), f.remark}
                                              .join(QLatin1Char('|'));
}

QString batchLogText(const QString& numbers, int count, Money total) {
    return QStringLiteral("批量下达：") + numbers + QLatin1Char('|') + QString::number(count) +
           QStringLiteral("笔|合计") + FormatAmount(total);
}

QString batchRowPlace(int row, const QString& unit, Money amount) {
    return QStringLiteral("第 %1 行（%2，金额 %3）：").arg(row).arg(unit, FormatAmount(amount));
}

void importIndicators(Connection& c, const std::vector<IndicatorFields>& rows, const QDate& day,
                      const QString& user, const QString& logText, const QDateTime& now,
                      const std::function<void(int)>& progress) {
    if (c.isServer()) {
        Transaction tx(c);
        ServerLedgerWrites::importIndicators(c, rows, day, logText);
        tx.commit();
        if (progress)
            progress(int(rows.size()));
        return;
    }
    Transaction tx(c);
    ImportStore::appendTopLevel(c, rows, day, progress);
    OperationLog::write(c, user, logText, now);
    tx.commit();
}

QString deleteRefusal(qint64 subRecords, Money allocated) {
    if (subRecords > 0)
        return QStringLiteral("请先删除下级记录！");
    if (allocated.wholeUnits() > 0)
        return QStringLiteral("请先删除已下达指标记录！");
    return QString();
}

bool claimsNumbers(const Connection& c) {
    return c.isServer();
}

std::optional<qint64> documentCounter(Connection& c) {
    if (!c.isServer())
        return std::nullopt;
    return DocumentNumberStore::counter(c);
}

void holdForCarryOver(Connection& c) {
    // a file's write transaction holds the whole file already
    if (c.isServer())
        ServerLedgerWrites::holdForCarryOver(c);
}

void logCarryOver(Connection& c, const QString& newLedger, const QString& user, const QString& text,
                  const QDateTime& now) {
    if (c.isServer())
        ServerLedgerWrites::logCarryOver(c, newLedger, text);
    else
        OperationLog::write(c, user, text, now);
}

} // namespace velmora::LedgerWrites
