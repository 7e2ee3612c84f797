#include "core/reports/LedgerReport.h"

#include "core/ledger/LedgerFill.h"

namespace velmora::LedgerReport {

static_assert(LedgerColumns::scratchCount(LedgerColumns::kLedger) == ScratchTable::kTexts);

void scratchRow(const std::function<QString(int column)>& gridCell, ScratchTable::Row& row) {
    scratchRow(LedgerColumns::Layout::standard(), gridCell, row);
}

void scratchRow(const LedgerColumns::Layout& layout,
                const std::function<QString(int column)>& gridCell, std::span<QString> row) {
    const std::vector<int>& columns = layout.scratchColumns();
    for (size_t k = 0; k < columns.size() && k < row.size(); ++k) {
        row[k] = columns[k] >= 0 ? gridCell(columns[k]) : QString();
        // the classification shows the code directly followed by the name:
        // its scratch column holds the name
        const LedgerColumns::Column* c = layout.column(columns[k]);
        if (!c || c->value != LedgerColumns::Value::CodeAndName)
            continue;
        const QString code = gridCell(layout.codeColumn());
        if (!code.isEmpty() && row[k].startsWith(code))
            row[k].remove(0, code.size());
    }
}

ScratchTable::Fill fillScratch(Connection& connection, const LedgerGrid::LedgerRows& rows) {
    // the texts straight from the rows, as the grid shows them (its cells
    // are these texts), without the grid's cache and a call per cell
    const LedgerColumns::Layout& layout = rows.layout();
    const std::vector<int>& columns = layout.scratchColumns();
    int subject = -1;
    for (size_t k = 0; k < columns.size(); ++k)
        if (const LedgerColumns::Column* c = layout.column(columns[k]);
            c && c->value == LedgerColumns::Value::CodeAndName)
            subject = int(k);
    return ScratchTable::fill(connection, rows.size(), [&](int r, ScratchTable::Row& row) {
        for (size_t k = 0; k < columns.size() && k < row.size(); ++k)
            row[k] = rows.text(r, columns[k]);
        if (subject < 0)
            return;
        const QString code = rows.text(r, layout.codeColumn());
        QString& name = row[size_t(subject)];
        if (!code.isEmpty() && name.startsWith(code))
            name.remove(0, code.size());
    });
}

TextTable detailRows(const ReportTemplate& report, int rows,
                     const std::function<QString(int row, int column)>& gridCell) {
    if (!report.grid)
        return TextTable();
    const auto& columns = report.grid->columns;
    // each grid column's scratch column a to q by its field name; other
    // fields (the scratch row's id) stay empty
    std::vector<int> source;
    for (const GridColumn& c : columns) {
        const QString field = c.field.toLower();
        const bool letter =
            field.size() == 1 && field[0] >= QLatin1Char('a') && field[0] <= QLatin1Char('q');
        source.push_back(letter ? field[0].unicode() - 'a' : -1);
    }
    TextTable table(int(columns.size()));
    table.reserve(rows);
    ScratchTable::Row row;
    for (int r = 0; r < rows; ++r) {
        scratchRow([&](int column) { return gridCell(r, column); }, row);
        for (size_t k = 0; k < columns.size(); ++k) {
            if (source[k] < 0)
                table.append(QStringView());
            else if (columns[k].format == GridColumn::Format::Text)
                table.append(row[size_t(source[k])]);
            else
                table.append(FormatCell(columns[k].format, row[size_t(source[k])]));
        }
    }
    return table;
}

} // namespace velmora::LedgerReport
