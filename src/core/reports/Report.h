#pragma once

#include "core/db/Statement.h"
#include "core/reports/ReportTemplate.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <map>
#include <vector>

namespace velmora {

// Texts in rows and columns, kept in one buffer: a report of 100,000 rows
// holds its cells without a string object per cell.
class TextTable {
public:
    explicit TextTable(int columns = 0) : m_columns(columns) {}

    int columnCount() const { return m_columns; }
    int rowCount() const { return m_columns > 0 ? int(m_ends.size()) / m_columns : 0; }
    // Appends the next cell, row by row.
    void append(QStringView text);
    // Appends every row of `rows`, which has as many columns.
    void appendRows(const TextTable& rows);
    QStringView cell(int row, int column) const;
    void reserve(int rows, int charsPerCell = 8);

private:
    int m_columns = 0;
    QString m_pool;
    std::vector<std::uint32_t> m_ends;
};

// A report: a loaded template, the texts of its memo boxes and the rows of
// its detail grid. The rows are read once, when readDetail runs; preview,
// print, PDF and workbook are all laid out from what was read then.
class Report {
public:
    // The detail grid option of the indicator notice's preview: the grid is
    // ruled with empty rows down to the foot of its last page, so nothing can
    // be added to the printed list by hand.
    static constexpr int kFillLastPage = 1;

    // Replaces the template, the memo texts, the detail source and the rows.
    // On failure the report is empty and `error` says which file and what is
    // wrong. A file that cannot be used in place of a built-in template loads
    // the built-in copy: true, and `error` says which file was set aside and
    // why (see ReportTemplates::load); otherwise `error` is left empty.
    bool loadTemplate(const QString& path, QString* error);
    // For templates held in memory (tests, benchmarks).
    void setTemplate(ReportTemplate t);
    bool isLoaded() const { return m_loaded; }
    const ReportTemplate& reportTemplate() const { return m_template; }

    // Sets the text of the memo box of that name; an unknown name does
    // nothing.
    void setMemoText(const QString& name, const QString& text);
    QString memoText(const QString& name) const;

    // The detail grid's rows come from this statement (every value bound) on
    // the database at `databasePath`.
    void setDetailSource(const QString& databasePath, const Statement& statement);
    void setDetailGridOption(int option) { m_option = option; }
    int detailGridOption() const { return m_option; }

    // Runs the detail statement on a read-only connection of its own and
    // keeps every row, each cell formatted as its column says. DbError when
    // the database cannot be read. Nothing to do without a grid or a source.
    void readDetail();
    // Rows given directly, one text per grid column, already formatted.
    void setDetailRows(TextTable rows);
    const TextTable& detailRows() const { return m_rows; }
    // The total line's texts, one per grid column ("" where none), once rows
    // are there.
    const QStringList& totals() const { return m_totals; }

    // The text a memo box shows: prefix, text, suffix.
    static QString shownText(const MemoBox& memo);

private:
    void computeTotals();

    bool m_loaded = false;
    ReportTemplate m_template;
    QString m_databasePath;
    Statement m_statement;
    int m_option = 0;
    TextTable m_rows;
    QStringList m_totals;
};

// The text of a grid cell in the column's format: amounts with two decimals
// and separators, dates as YYYY-MM-DD, whole numbers; texts, and a text that
// is no number or day in a number or date column, as they are.
QString FormatCell(GridColumn::Format format, QStringView value);

} // namespace velmora
