#include "core/reports/LedgerReport.h"

#include "core/ledger/LedgerFill.h"

namespace velmora::LedgerReport {

namespace {

// The classification without the code the grid shows in front of it.
void dropCode(ScratchTable::Row& row) {
    using namespace LedgerGrid;
    const QString& code = row[size_t(SubjectCode - Unit)];
    QString& subject = row[size_t(Subject - Unit)];
    if (!code.isEmpty() && subject.startsWith(code))
        subject.remove(0, code.size());
}

} // namespace

void scratchRow(const std::function<QString(int column)>& gridCell, ScratchTable::Row& row) {
    using namespace LedgerGrid;
    static_assert(SubjectCode - Unit + 1 == ScratchTable::kTexts);
    for (int k = 0; k < ScratchTable::kTexts; ++k)
        row[size_t(k)] = gridCell(k + Unit);
    dropCode(row);
}

ScratchTable::Fill fillScratch(Connection& connection, const LedgerGrid::LedgerRows& rows) {
    // the texts straight from the rows, as the grid shows them (its cells
    // are these texts), without the grid's cache and a call per cell
    return ScratchTable::fill(connection, rows.size(), [&](int r, ScratchTable::Row& row) {
        for (int k = 0; k < ScratchTable::kTexts; ++k)
            row[size_t(k)] = rows.text(r, k + LedgerGrid::Unit);
        dropCode(row);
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
