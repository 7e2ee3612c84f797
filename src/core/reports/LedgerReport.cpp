#include "core/reports/LedgerReport.h"

#include "core/ledger/LedgerFill.h"

namespace velmora::LedgerReport {

static_assert(LedgerColumns::scratchCount(LedgerColumns::kLedger) == ScratchTable::kTexts);

namespace {

// A layout's scratch columns, with the one that holds the classification's
// name: the grid shows the code directly followed by the name, the scratch
// row the name alone.
struct ScratchColumns {
    explicit ScratchColumns(const LedgerColumns::Layout& layout)
        : columns(layout.scratchColumns()), code(layout.codeColumn()) {
        for (size_t k = 0; k < columns.size(); ++k)
            if (const LedgerColumns::Column* c = layout.column(columns[k]);
                c && c->value == LedgerColumns::Value::CodeAndName)
                name = int(k);
    }

    // One scratch row from the texts of a grid row.
    template <typename Cell> void fill(const Cell& cell, std::span<QString> row) const {
        for (size_t k = 0; k < columns.size() && k < row.size(); ++k)
            row[k] = columns[k] >= 0 ? cell(columns[k]) : QString();
        if (name < 0 || name >= int(row.size()))
            return;
        const QString codeText = cell(code);
        QString& text = row[size_t(name)];
        if (!codeText.isEmpty() && text.startsWith(codeText))
            text.remove(0, codeText.size());
    }

    const std::vector<int>& columns;
    int code;
    int name = -1;
};

} // namespace

void scratchRow(const std::function<QString(int column)>& gridCell, ScratchTable::Row& row) {
    scratchRow(LedgerColumns::Layout::standard(), gridCell, row);
}

void scratchRow(const LedgerColumns::Layout& layout,
                const std::function<QString(int column)>& gridCell, std::span<QString> row) {
    ScratchColumns(layout).fill(gridCell, row);
}

ScratchTable::Fill fillScratch(Connection& connection, const LedgerGrid::LedgerRows& rows) {
    // the texts straight from the rows, as the grid shows them (its cells
    // are these texts), without the grid's cache
    const ScratchColumns scratch(rows.layout());
    return ScratchTable::fill(connection, rows.size(), [&](int r, ScratchTable::Row& row) {
        scratch.fill([&](int column) { return rows.text(r, column); }, row);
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
