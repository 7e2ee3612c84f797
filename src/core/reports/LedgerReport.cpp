/*
 * Feeds two outputs from the same ledger row texts in memory: the scratch rows written to
 * data_temp and the detail rows of a report. ScratchColumns turns a grid row into a scratch row,
 * and both fillScratch and appendDetailRows go through it, so table and report agree.
 * ScratchWriter shares the work between two threads: its worker lays out the second half of the
 * detail rows and then fills the table, while the caller lays out the first half in detailRows().
 * writeWorkbook ties the result of that fill to the workbook file.
 */
#include "core/reports/LedgerReport.h"

#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/ledger/LedgerFill.h"
#include "core/reports/ReportWorkbook.h"

#include <algorithm>

namespace velmora::LedgerReport {

namespace {

// A layout's scratch columns, with the one that holds the classification's
// name: the grid shows the code directly followed by the name, the scratch
// row the name alone.
struct ScratchColumns {
    explicit ScratchColumns(const LedgerColumns::Layout& layout)
        : columns(layout.scratchColumns()), code(layout.codeColumn()) {
        // `name` is a position in the scratch row, not a grid column. It stays -1 when no scratch
        // column shows CodeAndName, and fill() then strips nothing.
        for (size_t k = 0; k < columns.size(); ++k)
            if (const LedgerColumns::Column* c = layout.column(columns[k]);
                c && c->value == LedgerColumns::Value::CodeAndName)
                name = int(k);
    }

    // One scratch row from the texts of a grid row.
    template <typename Cell> void fill(const Cell& cell, std::span<QString> row) const {
        // Stops at the shorter of the two lists. A column number below 0 has no grid column behind
        // it and is emptied, so a row reused for the next record keeps no old text there.
        for (size_t k = 0; k < columns.size() && k < row.size(); ++k)
            row[k] = columns[k] >= 0 ? cell(columns[k]) : QString();
        if (name < 0 || name >= int(row.size()))
            return;
        const QString codeText = cell(code);
        QString& text = row[size_t(name)];
        // A cell 2010101行政运行 with the code 2010101 leaves 行政运行. A text that does not begin with
        // the code is kept whole.
        if (!codeText.isEmpty() && text.startsWith(codeText))
            text.remove(0, codeText.size());
    }

    // A reference, so the layout's column list must outlive this object.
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

namespace {

// Where a detail grid column's text comes from: a scratch column 0..16 (a to
// q), the scratch row's id, or nothing (a column data_temp leaves NULL or
// does not have).
constexpr int kIdSource = -2;
constexpr int kNoSource = -1;

// Field names match in either case. A single letter gives its distance from a: "C" gives 2, while
// "r" or "ab" gives kNoSource.
std::vector<int> sourcesOf(const std::vector<GridColumn>& columns) {
    std::vector<int> source;
    source.reserve(columns.size());
    for (const GridColumn& c : columns) {
        const QString field = c.field.toLower();
        if (field == QLatin1String("id"))
            source.push_back(kIdSource);
        else if (field.size() == 1 && field[0] >= QLatin1Char('a') && field[0] <= QLatin1Char('q'))
            source.push_back(field[0].unicode() - 'a');
        else
            source.push_back(kNoSource);
    }
    return source;
}

// Appends the detail rows of the ledger rows `from` to `to` to `table`.
void appendDetailRows(TextTable& table, const ReportTemplate& report,
                      const LedgerGrid::LedgerRows& rows, std::optional<qint64> firstId, int from,
                      int to) {
    if (!report.grid)
        return;
    const auto& columns = report.grid->columns;
    const std::vector<int> source = sourcesOf(columns);
    const ScratchColumns scratch(rows.layout());
    table.reserve(to - from);
    ScratchTable::Row row;
    for (int r = from; r < to; ++r) {
        scratch.fill([&](int column) { return rows.text(r, column); }, row);
        for (size_t k = 0; k < columns.size(); ++k) {
            const GridColumn::Format format = columns[k].format;
            // The id is tested first because kIdSource is negative too: without a firstId the
            // column falls through to the next branch and stays empty.
            if (source[k] == kIdSource && firstId) {
                // r counts from the first ledger row, not from `from`: with firstId 501, row 3
                // shows 504.
                const QString id = QString::number(*firstId + r);
                table.append(format == GridColumn::Format::Text ? id : FormatCell(format, id));
            } else if (source[k] < 0) {
                // An empty cell must still be appended: TextTable finds cells by counting them, so
                // a skipped one would shift all that follow.
                table.append(QStringView());
            } else if (format == GridColumn::Format::Text) {
                table.append(row[size_t(source[k])]);
            } else {
                table.append(FormatCell(format, row[size_t(source[k])]));
            }
        }
    }
}

int gridColumns(const ReportTemplate& report) {
    return report.grid ? int(report.grid->columns.size()) : 0;
}

} // namespace

bool showsScratchIds(const ReportTemplate& report) {
    if (!report.grid)
        return false;
    const std::vector<int> source = sourcesOf(report.grid->columns);
    return std::find(source.begin(), source.end(), kIdSource) != source.end();
}

TextTable detailRows(const ReportTemplate& report, const LedgerGrid::LedgerRows& rows,
                     std::optional<qint64> firstId) {
    TextTable table(gridColumns(report));
    appendDetailRows(table, report, rows, firstId, 0, rows.size());
    return table;
}

// --------------------------------------------------------- ScratchWriter

ScratchWriter::ScratchWriter(const QString& databasePath, const LedgerGrid::LedgerRows& rows,
                             const ReportTemplate& report)
    : m_rows(rows), m_report(report),
      m_half(report.grid && !showsScratchIds(report) ? rows.size() / 2 : rows.size()),
      m_tailReady(m_tail.get_future()) {
    // Started in the constructor's body, when every member exists: m_fill and m_failure are
    // declared after m_worker, and the thread writes to them.
    m_worker = std::thread([this, databasePath] {
        // Of 101 rows the caller takes 0 to 49 and the worker 50 to 100. Without a grid, or when
        // ids are shown, m_half equals the row count and the promise is never set.
        if (m_half < m_rows.size()) {
            try {
                TextTable tail(gridColumns(m_report));
                appendDetailRows(tail, m_report, m_rows, std::nullopt, m_half, m_rows.size());
                m_tail.set_value(std::move(tail));
            } catch (...) {
                // Rethrown by m_tailReady.get() in detailRows(); the fill below runs all the same.
                m_tail.set_exception(std::current_exception());
            }
        }
        try {
            auto connection = Connection::open(databasePath, QStringLiteral("ScratchWriter"));
            m_fill = fillScratch(*connection, m_rows);
        } catch (...) {
            // An exception leaving the thread's function would end the program, so it is kept for
            // finish().
            m_failure = std::current_exception();
        }
    });
}

ScratchWriter::~ScratchWriter() {
    // Destroying a thread that is still joinable ends the program. A failure nobody fetched
    // through finish() is dropped here.
    if (m_worker.joinable())
        m_worker.join();
}

ScratchTable::Fill ScratchWriter::finish() {
    // After the join m_fill and m_failure need no lock. A repeated call finds nothing to join and
    // gives the same result, or the same exception, again.
    if (m_worker.joinable())
        m_worker.join();
    if (m_failure)
        std::rethrow_exception(m_failure);
    return m_fill;
}

QString ScratchWriter::finishMessage() {
    try {
        finish();
    } catch (const DbError& e) {
        return e.message();
    }
    return QString();
}

TextTable ScratchWriter::detailRows() {
    if (showsScratchIds(m_report))
        return LedgerReport::detailRows(m_report, m_rows, finish().first);
    TextTable table(gridColumns(m_report));
    appendDetailRows(table, m_report, m_rows, std::nullopt, 0, m_half);
    // The same test as in the worker, so the future is waited for only when its promise will be
    // set. The wait ends once the tail is laid out, before the fill is done.
    if (m_half < m_rows.size())
        table.appendRows(m_tailReady.get());
    return table;
}

QString writeWorkbook(const Report& report, const QString& path, ScratchWriter& scratch) {
    QString scratchError;
    bool waited = false;
    const QString error = ReportWorkbook::write(report, path, [&] {
        waited = true;
        scratchError = scratch.finishMessage();
        return scratchError;
    });
    // The writer may return without having called back, for instance after an early error; the
    // fill's result is then collected here, so its message is not lost.
    if (!waited)
        scratchError = scratch.finishMessage();
    return scratchError.isEmpty() ? error : scratchError;
}

} // namespace velmora::LedgerReport
