/*
 * Turns an indicator's history into grid rows and memo texts of a report. The template's grid
 * fixes which cells each history line gives and in what order, so the template must be loaded
 * before fill runs; loading it later would discard both rows and texts.
 */
#include "core/reports/HistoryReport.h"

#include "core/money/Money.h"

namespace velmora::HistoryReport {

namespace {

// An absent amount becomes an empty cell, not a formatted zero.
QString amountText(const std::optional<Money>& m) {
    return m ? FormatAmount(*m) : QString();
}

} // namespace

void fill(Report& report, const IndicatorHistory& history, const QString& caption) {
    std::vector<QString> fields;
    if (report.reportTemplate().grid)
        for (const GridColumn& c : report.reportTemplate().grid->columns)
            fields.push_back(c.field);
    TextTable table(int(fields.size()));
    for (const HistoryLine& line : history.lines) {
        // Every field appends exactly one cell, empty for a name not listed here: a skipped one
        // would shift all later cells, since TextTable knows cells only by their running order.
        for (const QString& field : fields) {
            if (field == QLatin1String("day1"))
                table.append(line.at);
            else if (field == QLatin1String("a"))
                table.append(line.user);
            else if (field == QLatin1String("b"))
                table.append(line.what);
            else if (field == QLatin1String("d"))
                table.append(line.detail);
            else if (field == QLatin1String("1"))
                table.append(amountText(line.amount));
            else if (field == QLatin1String("5"))
                table.append(amountText(line.total));
            else if (field == QLatin1String("6"))
                table.append(amountText(line.allocated));
            else if (field == QLatin1String("7"))
                table.append(amountText(line.balance));
            else
                table.append(QString());
        }
    }
    report.setDetailRows(std::move(table));
    report.setMemoText(QStringLiteral("zhibiao"), caption);
    report.setMemoText(QStringLiteral("kaishi"), history.startNote);
}

} // namespace velmora::HistoryReport
