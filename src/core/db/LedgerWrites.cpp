/*
 * Hands each ledger change to the engine of the connection it is given and returns the engine's
 * answer as it comes, so nothing is checked, locked or committed here. Beside these forwards stand
 * pure helpers that build the log and refusal texts of a batch and choose the reason a deletion is
 * refused. The helpers touch no database and keep no state, so they give the same text inside and
 * outside a transaction.
 */
#include "core/db/LedgerWrites.h"

#include "core/db/Connection.h"
#include "core/db/LedgerEngine.h"
#include "core/db/Refusals.h"
#include "core/db/ValueText.h"

namespace velmora::LedgerWrites {

// Each write goes to the engine the connection opened with.

WriteOutcome writeIndicator(Connection& c, const IndicatorWrite& w) {
    return c.engine().writeIndicator(c, w);
}

WriteOutcome writeAllocation(Connection& c, const AllocationWrite& w) {
    return c.engine().writeAllocation(c, w);
}

WriteOutcome writeTransfer(Connection& c, const TransferWrite& w) {
    return c.engine().writeTransfer(c, w);
}

WriteOutcome writeBatch(Connection& c, const BatchWrite& w) {
    return c.engine().writeBatch(c, w);
}

// An empty field keeps its place: the six fields are joined by five bars, so an empty remark
// leaves the text ending in "|".
QString batchRowLogText(const AllocationFields& f) {
    return QStringLiteral("下达指标：") + QStringList{f.documentNumber,       f.unit,
                                                      f.subjectName,          f.content,
                                                      FormatAmount(f.amount), f.remark}
                                              .join(QLatin1Char('|'));
}

// With numbers "A1-A3" and count 3 the text is "批量下达：A1-A3|3笔|合计" followed by the formatted total.
QString batchLogText(const QString& numbers, int count, Money total) {
    return QStringLiteral("批量下达：") + numbers + QLatin1Char('|') + QString::number(count) +
           QStringLiteral("笔|合计") + FormatAmount(total);
}

QString batchRowPlace(int row, const QString& unit, Money amount) {
    // Unit and amount go in with one arg call, which fills both places in a single pass; in
    // separate calls a unit that itself contains "%3" would take the amount.
    return QStringLiteral("第 %1 行（%2，金额 %3）：").arg(row).arg(unit, FormatAmount(amount));
}

qint64 importIndicators(Connection& c, const std::vector<IndicatorFields>& rows, const QDate& day,
                        const QString& user, const QString& logText, const QDateTime& now,
                        const std::function<void(int)>& progress) {
    return c.engine().importIndicators(c, rows, day, user, logText, now, progress);
}

WriteOutcome undoImport(Connection& c, const ImportUndoWrite& w) {
    return c.engine().undoImport(c, w);
}

WriteOutcome writeRecycle(Connection& c, const RecycleWrite& w) {
    return c.engine().writeRecycle(c, w);
}

// Sub-records are tested first, so an indicator with both obstacles gets that reason. A null
// string means neither test refuses.
QString deleteRefusal(qint64 subRecords, Money allocated) {
    if (subRecords > 0)
        return refusalText(RefusalCode::SubRecordsFirst);
    if (allocated.wholeUnits() > 0)
        return refusalText(RefusalCode::AllocationsFirst);
    return QString();
}

bool claimsNumbers(const Connection& c) {
    return c.engine().claimsNumbers();
}

std::optional<qint64> documentCounter(Connection& c) {
    return c.engine().documentCounter(c);
}

std::optional<DocumentOffer> documentOffer(Connection& c, const QString& prefix, int year) {
    return c.engine().documentOffer(c, prefix, year);
}

void holdForCarryOver(Connection& c) {
    c.engine().holdForCarryOver(c);
}

void logCarryOver(Connection& c, const QString& newLedger, const QString& user, const QString& text,
                  const QDateTime& now) {
    c.engine().logCarryOver(c, newLedger, user, text, now);
}

} // namespace velmora::LedgerWrites
