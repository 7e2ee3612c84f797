/*
 * Stores grid cells as one run of text with end offsets, and keeps a report's template, rows and
 * totals in step. Loading a template starts from an empty report, so memo texts, the detail source
 * and rows are set after it. readDetail formats the cells it queries, while setDetailRows takes
 * finished ones; both replace the rows and then compute the totals from the cell texts.
 */
#include "core/reports/Report.h"

#include "core/db/Connection.h"
#include "core/db/DirectRead.h"
#include "core/ledger/Formats.h"
#include "core/money/Money.h"

namespace velmora {

// ------------------------------------------------------------- TextTable

void TextTable::append(QStringView text) {
    m_pool.append(text);
    // Only the end is kept, as a cell begins where the one before it ends: "ab", "", "c" give 2,
    // 2, 3.
    m_ends.push_back(std::uint32_t(m_pool.size()));
}

void TextTable::appendRows(const TextTable& rows) {
    // Taken before the pool grows: onto a pool of 10 characters, ends 2 and 5 become 12 and 15.
    const std::uint32_t base = std::uint32_t(m_pool.size());
    m_pool.append(rows.m_pool);
    m_ends.reserve(m_ends.size() + rows.m_ends.size());
    for (const std::uint32_t end : rows.m_ends)
        m_ends.push_back(base + end);
}

QStringView TextTable::cell(int row, int column) const {
    if (row < 0 || column < 0 || column >= m_columns || row >= rowCount())
        return {};
    // With 3 columns, row 2, column 1 is cell 7 and runs from m_ends[6] to m_ends[7]. The view
    // points into the pool, so it must not be kept across an append.
    const size_t i = size_t(row) * size_t(m_columns) + size_t(column);
    const std::uint32_t begin = i == 0 ? 0 : m_ends[i - 1];
    return QStringView(m_pool).mid(begin, m_ends[i] - begin);
}

void TextTable::reserve(int rows, int charsPerCell) {
    const size_t cells = size_t(rows) * size_t(m_columns);
    m_ends.reserve(cells);
    m_pool.reserve(qsizetype(cells) * charsPerCell);
}

// ---------------------------------------------------------------- Report

QString FormatCell(GridColumn::Format format, QStringView value) {
    switch (format) {
    case GridColumn::Format::Text:
        return value.toString();
    case GridColumn::Format::Amount:
    case GridColumn::Format::Whole: {
        // Blank text gives an empty cell, while text that does not parse is shown unchanged below.
        if (value.trimmed().isEmpty())
            return QString();
        const std::optional<Money> m = Money::parse(value);
        if (!m)
            return value.toString();
        return format == GridColumn::Format::Amount ? FormatAmount(*m) : FormatWhole(*m);
    }
    case GridColumn::Format::Date: {
        // a text that names no day stays as it is, as in an amount column
        const QDate day = StoredDay(value);
        return day.isValid() ? FormatDate(day) : value.toString();
    }
    }
    return value.toString();
}

bool Report::loadTemplate(const QString& path, QString* error) {
    *this = Report();
    if (error)
        error->clear();
    std::optional<ReportTemplate> t = ReportTemplates::load(path, error);
    if (!t)
        return false;
    setTemplate(std::move(*t));
    return true;
}

// `t` is taken by value, so the reset cannot empty it even when it comes from this report's own
// template. The reset also clears the detail grid option.
void Report::setTemplate(ReportTemplate t) {
    *this = Report();
    m_template = std::move(t);
    m_loaded = true;
    m_rows = TextTable(m_template.grid ? int(m_template.grid->columns.size()) : 0);
    // With no rows yet, this already gives totals() one text per column when the grid has a total
    // line.
    computeTotals();
}

void Report::setMemoText(const QString& name, const QString& text) {
    if (MemoBox* m = m_template.memo(name))
        m->text = text;
}

QString Report::memoText(const QString& name) const {
    const MemoBox* m = m_template.memo(name);
    return m ? m->text : QString();
}

QString Report::shownText(const MemoBox& memo) {
    return memo.prefix + memo.text + memo.suffix;
}

void Report::setDetailSource(const QString& databasePath, const Statement& statement) {
    m_databasePath = databasePath;
    m_statement = statement;
}

void Report::readDetail() {
    if (!m_template.grid || m_databasePath.isEmpty() || m_statement.sql.isEmpty())
        return;
    const auto& columns = m_template.grid->columns;
    auto connection = openQueryOnly(m_databasePath, QStringLiteral("Report"));
    // Rows are gathered aside, so a read that throws leaves the earlier rows and totals in place.
    TextTable rows(int(columns.size()));
    {
        DirectRead read(*connection, m_statement.sql, m_statement.params);
        // the grid's fields by name among the statement's columns ("1" for [1])
        std::vector<int> source;
        const int count = read.columnCount();
        for (const GridColumn& c : columns) {
            // -1 marks a field the statement does not return; its cells stay empty. Among columns
            // of the same name, ignoring case, the first is taken.
            int found = -1;
            for (int i = 0; i < count && found < 0; ++i) {
                const QString name = read.columnName(i);
                if (name.compare(c.field, Qt::CaseInsensitive) == 0)
                    found = i;
            }
            source.push_back(found);
        }
        while (read.next()) {
            for (size_t k = 0; k < columns.size(); ++k) {
                if (source[k] < 0) {
                    // The empty cell is still appended, to keep the cells after it in their
                    // columns.
                    rows.append(QStringView());
                    continue;
                }
                const QString value = read.text(source[k]);
                if (columns[k].format == GridColumn::Format::Text)
                    rows.append(value);
                else
                    rows.append(FormatCell(columns[k].format, value));
            }
        }
    }
    m_rows = std::move(rows);
    computeTotals();
}

void Report::setDetailRows(TextTable rows) {
    m_rows = std::move(rows);
    computeTotals();
}

// Leaves no totals without a grid or total line, otherwise one text per column. The label goes in
// last and replaces any sum in its column.
void Report::computeTotals() {
    m_totals.clear();
    if (!m_template.grid || !m_template.grid->total)
        return;
    const DetailGrid& g = *m_template.grid;
    const int columns = int(g.columns.size());
    for (int c = 0; c < columns; ++c) {
        if (!g.total->sumFields.contains(g.columns[size_t(c)].field)) {
            m_totals << QString();
            continue;
        }
        Money sum;
        // Sums the texts as formatted, so a column of whole numbers adds up what it shows. Empty
        // cells and texts that are no amount count as zero.
        for (int r = 0; r < m_rows.rowCount(); ++r)
            sum += Money::parse(m_rows.cell(r, c)).value_or(Money());
        m_totals << FormatAmount(sum);
    }
    // the reader keeps labelColumn inside the grid; a template built in
    // memory is held to the same
    if (g.total->labelColumn >= 0 && g.total->labelColumn < columns)
        m_totals[g.total->labelColumn] = g.total->label;
}

} // namespace velmora
