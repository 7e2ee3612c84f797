/*
 * Groups the rows of a batch by unit and builds one filled report for each. A first pass collects
 * the units and their rows; a second fills the table, the total and the memo texts from each
 * group. Without rows the book stays empty.
 */
#include "core/reports/BatchNotices.h"

#include "core/money/MoneyInWords.h"
#include "core/reports/Notices.h"
#include "core/reports/Report.h"

#include <QHash>
#include <QStringList>

namespace velmora::BatchNotices {

// A negative total carries its sign in both forms: -12.00 gives 人民币负一十二元整（￥-12.00）.
QString amountText(Money total) {
    return QStringLiteral("人民币") + MoneyInWords(total) + QStringLiteral("（￥") +
           FormatAmount(total) + QStringLiteral("）");
}

ReportBook book(const ReportTemplate& notice, const std::vector<BatchNoticeRow>& rows,
                const QString& currentUser, const QDate& today) {
    QStringList units;
    // The hash has no dependable order, so the list above keeps the units as they first came. The
    // pointers refer into the caller's rows, which must stay unchanged during the call.
    QHash<QString, std::vector<const BatchNoticeRow*>> byUnit;
    for (const BatchNoticeRow& row : rows) {
        // This test must precede the operator[] below, which inserts the key.
        if (!byUnit.contains(row.unit))
            units << row.unit;
        byUnit[row.unit].push_back(&row);
    }
    // the grid's columns by their field
    std::vector<QString> fields;
    // A template without a grid leaves no fields, so no cells are written, yet the total and
    // numbers are still gathered.
    if (notice.grid)
        for (const GridColumn& c : notice.grid->columns)
            fields.push_back(c.field);
    ReportBook out;
    for (const QString& unit : units) {
        auto report = std::make_shared<Report>();
        report->setTemplate(notice);
        TextTable table(int(fields.size()));
        Money total;
        QStringList numbers;
        for (const BatchNoticeRow* row : byUnit.value(unit)) {
            // Every field appends exactly one cell, an empty one when unknown; skipping it would
            // shift the cells after it.
            for (const QString& field : fields) {
                if (field == QLatin1String("a"))
                    table.append(row->number);
                else if (field == QLatin1String("b"))
                    table.append(row->unit);
                else if (field == QLatin1String("d"))
                    table.append(row->content);
                else if (field == QLatin1String("1"))
                    table.append(FormatAmount(row->amount));
                else if (field == QLatin1String("i"))
                    table.append(row->remark);
                else
                    table.append(QString());
            }
            total += row->amount;
            // A number shared by several rows is named once, in order of first appearance: A, B, A
            // gives A、B.
            if (!numbers.contains(row->number))
                numbers << row->number;
        }
        report->setDetailRows(std::move(table));
        report->setMemoText(QStringLiteral("zhihao"), numbers.join(QStringLiteral("、")));
        report->setMemoText(QStringLiteral("danwei"), unit);
        report->setMemoText(QStringLiteral("jine"), amountText(total));
        report->setMemoText(QStringLiteral("riqi"), Notices::chineseDate(today));
        report->setMemoText(QStringLiteral("jbr"), currentUser);
        out.add(std::move(report));
    }
    return out;
}

} // namespace velmora::BatchNotices
