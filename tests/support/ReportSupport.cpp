/*
 * Builds one small report for the layout tests and looks up texts in the pages laid out from it.
 * The template is a JSON literal that each smallReport() call parses anew and joins with the
 * caller's rows. The page helpers work on the other end, reading a LaidPage's texts in the order
 * they are stored.
 */
#include "support/ReportSupport.h"

namespace velmora::test {

QByteArray smallTemplateJson() {
    return QByteArrayLiteral(R"({
        "name": "小表",
        "page": { "paper": { "width": 100, "height": 100 },
                  "margins": { "left": 10, "top": 10, "right": 10, "bottom": 10 } },
        "font": { "family": "宋体", "size": 8 },
        "pageFooter": { "text": "第 {page} 页 共 {pages} 页", "height": 5 },
        "memos": [
            { "name": "title", "text": "标题", "x": 0, "y": 0, "width": 80, "height": 8, "align": "center" },
            { "name": "riqi", "x": 40, "y": 8, "width": 40, "height": 5 },
            { "name": "jbr", "prefix": "经办人：", "x": 0, "y": 22, "width": 40, "height": 5 }
        ],
        "grid": { "x": 0, "y": 15, "rowHeight": 5, "headerHeight": 6,
                  "columns": [ { "title": "名称", "field": "a", "width": 40 },
                               { "title": "金额", "field": "b", "width": 40, "format": "amount" } ],
                  "total": { "label": "合计", "sum": ["b"] } }
    })");
}

Report smallReport(const std::vector<std::pair<QString, QString>>& rows) {
    Report report;
    QString error;
    // qFatal() ends the test program when the literal does not parse, so the template is set from
    // here on.
    auto t = ReportTemplates::parse(smallTemplateJson(), &error);
    if (!t)
        qFatal("small template: %s", qPrintable(error));
    report.setTemplate(*t);
    // Cells are appended row by row, so each row must add two, or later cells shift a column.
    TextTable table(2);
    for (const auto& [name, amount] : rows) {
        table.append(name);
        table.append(FormatCell(GridColumn::Format::Amount, amount));
    }
    report.setDetailRows(std::move(table));
    return report;
}

QStringList pageTexts(const LaidPage& page) {
    QStringList out;
    for (const LaidText& t : page.texts)
        out << t.text;
    return out;
}

// The result points into page.texts, so the page must outlive it and keep its texts unchanged.
const LaidText* findText(const LaidPage& page, const QString& text) {
    for (const LaidText& t : page.texts)
        if (t.text == text)
            return &t;
    return nullptr;
}

} // namespace velmora::test
