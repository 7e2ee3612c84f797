/*
 * Turns preview rows into indicator records and passes them to the ledger writer in one call. run
 * asks ImportPreview::problems first and returns its findings as a message, so the connection is
 * used only after that list comes back empty. The operation-log text travels with the records in
 * the same call.
 */
#include "core/import/ExcelImport.h"

#include "core/db/LedgerWrites.h"

namespace velmora::ExcelImport {

QString logText(const QString& fileName, const QString& sheet, int rows) {
    return QStringLiteral("Excel导入：") + fileName + QLatin1Char('|') + sheet + QLatin1Char('|') +
           QString::number(rows) + QStringLiteral("条");
}

QString problemsMessage(const QStringList& problems, int shown) {
    QString text = QStringLiteral("以下内容无法存入指标表，本次未导入任何数据：");
    for (int k = 0; k < problems.size() && k < shown; ++k)
        text += QLatin1Char('\n') + problems[k];
    // With 20 problems and a limit of 15 the tail says 5 more; with exactly 15 there is no tail.
    if (problems.size() > shown)
        text += QStringLiteral("\n……另有%1处。").arg(problems.size() - shown);
    return text;
}

QString run(Connection& connection, const std::vector<PreviewRow>& rows, const QString& fileName,
            const QString& sheet, const QString& user, const QDateTime& now,
            const std::function<void(int)>& progress) {
    const QStringList problems = ImportPreview::problems(rows);
    if (!problems.isEmpty())
        return problemsMessage(problems);

    std::vector<IndicatorFields> indicators;
    indicators.reserve(rows.size());
    for (const PreviewRow& row : rows) {
        using namespace ImportPreview;
        const auto& cell = row.cells;
        IndicatorFields n;
        for (const TextColumn& column : textColumns())
            n[column.key] = cell[size_t(column.sheet)];
        // The parsed amounts are taken, not the cell texts, so a cell flagged notNumber goes in as
        // 0 without stopping the import.
        n.amounts = row.amounts;
        indicators.push_back(std::move(n));
    }

    LedgerWrites::importIndicators(connection, indicators, now.date(), user,
                                   logText(fileName, sheet, int(rows.size())), now, progress);
    return QString();
}

} // namespace velmora::ExcelImport
