/*
 * Converts raw worksheet rows into PreviewRow values and answers what the preview and the import
 * ask about them. fromSheet makes the rows through fromCells, which trims texts and reads amounts;
 * markRepeats then compares them with the ledger and fills `repeats` and `outside`. repeatCount,
 * withoutRepeats and repeatMark read those two fields, so they mean something only after
 * markRepeats. problems needs no such step and can run on freshly read rows. The column table in
 * LedgerColumns supplies both the headings and the places of the text columns.
 */
#include "core/import/ImportPreview.h"

#include "core/db/ImportStore.h"
#include "core/db/LedgerScope.h"
#include "core/db/Schema.h"

#include <algorithm>
#include <cstdlib>

namespace velmora::ImportPreview {

namespace {

// The preview's widths: the row number, A..K; a column beyond gets the last.
const int kWidths[] = {30, 110, 100, 100, 70, 110, 80, 80, 80, 80, 60, 60};

} // namespace

QStringList headers() {
    QStringList out(kSheetColumns + 1);
    out[0] = QStringLiteral("序号");
    // Slot 0 is the row number, so a sheet letter lands one place after its cell index: 'A' in
    // slot 1, 'F' in slot 6. Fields without a sheet letter are not part of the worksheet and are
    // passed over.
    for (const LedgerColumns::Column& c : LedgerColumns::kLedger)
        if (c.sheet != 0)
            out[c.sheet - 'A' + 1] = QString::fromUtf16(c.label);
    return out;
}

std::vector<int> columnWidths() {
    std::vector<int> out(std::begin(kWidths), std::end(kWidths));
    out.resize(size_t(kSheetColumns + 1), out.back());
    return out;
}

const std::vector<TextColumn>& textColumns() {
    // Built at the first call and kept until the program ends, so callers may hold the reference.
    static const std::vector<TextColumn> columns = [] {
        std::vector<TextColumn> out;
        const LedgerColumns::Layout& layout = LedgerColumns::Layout::standard();
        for (int key : layout.textColumns())
            if (const char sheet = layout.column(key)->sheet; sheet != 0)
                out.push_back({sheet - 'A', key});
        return out;
    }();
    return columns;
}

QString plainAmount(Money amount) {
    const std::int64_t cents = amount.cents();
    // Negating as unsigned also works for the smallest 64-bit value, which has no positive
    // counterpart as a signed number.
    const std::uint64_t magnitude =
        cents < 0 ? std::uint64_t(0) - std::uint64_t(cents) : std::uint64_t(cents);
    QString text = QString::number(magnitude / 100);
    // The tenths are written even when they are 0, the hundredths only when they are not: 123405
    // cents give "1234.05", 123450 give "1234.5".
    const unsigned fraction = unsigned(magnitude % 100);
    if (fraction != 0) {
        text += QLatin1Char('.') + QString::number(fraction / 10);
        if (fraction % 10 != 0)
            text += QString::number(fraction % 10);
    }
    return cents < 0 ? QLatin1Char('-') + text : text;
}

PreviewRow fromCells(const std::array<QString, kSheetColumns>& cells) {
    PreviewRow row;
    for (int c = 0; c < kSheetColumns; ++c)
        row.cells[size_t(c)] = cells[size_t(c)].trimmed();
    for (size_t k = 0; k < 4; ++k) {
        QString& cell = row.cells[kFirstAmountColumn + k];
        if (cell.isEmpty())
            continue;
        if (const auto amount = Money::parse(cell)) {
            row.amounts[k] = *amount;
            // Shows the amount that will be stored, not the text typed: "1,234.50" turns into
            // "1234.5".
            cell = plainAmount(*amount);
        } else {
            // The cell keeps its text so the clerk can see what was not understood, while the
            // amount stays 0. An empty cell is 0 too but is not flagged.
            row.notNumber[k] = true;
        }
    }
    return row;
}

std::vector<PreviewRow> fromSheet(const SheetRows& rows) {
    std::vector<PreviewRow> out;
    // Without this test an empty sheet would compute 0 - 1 in an unsigned type and ask for an
    // enormous reserve.
    if (rows.size() > 1)
        out.reserve(rows.size() - 1);
    bool header = true;
    for (const SheetRow& row : rows) {
        if (header) {
            header = false; // the column names
            continue;
        }
        PreviewRow preview = fromCells(row.cells);
        // Judged on the trimmed cells, so a row of spaces is dropped while a row holding just "0"
        // stays.
        bool any = false;
        for (const QString& cell : preview.cells)
            any = any || !cell.isEmpty();
        if (any)
            out.push_back(std::move(preview));
    }
    return out;
}

int markRepeats(Connection& connection, std::vector<PreviewRow>& rows) {
    std::vector<RepeatKey> keys;
    keys.reserve(rows.size());
    for (const PreviewRow& row : rows) {
        const auto& cell = row.cells;
        // Every row gets a key, in row order, because the ids are taken back by position below.
        // The amounts are compared as cents, so the way a number was typed makes no difference.
        // The subject name (E) goes before its code (D) here, unlike in the worksheet.
        keys.push_back({cell[UnitA], cell[ProjectB], cell[SourceC], cell[SubjectE],
                        cell[SubjectCodeD], row.amounts});
    }
    const std::vector<qint64> ids = ImportStore::repeatedIds(connection, keys);
    const LedgerScope scope = LedgerScope::current();
    for (size_t k = 0; k < rows.size(); ++k) {
        // Both marks are written for every row, so calling this again after the ledger changed
        // replaces the old ones.
        rows[k].repeats = ids[k];
        rows[k].outside = !scope.covers(rows[k].cells[UnitA]);
    }
    return repeatCount(rows);
}

std::vector<PreviewRow> withoutRepeats(const std::vector<PreviewRow>& rows) {
    std::vector<PreviewRow> out;
    out.reserve(rows.size());
    // Rows outside the clerk's sections stay in; ExcelImport::run drops them.
    for (const PreviewRow& row : rows)
        if (row.repeats == 0)
            out.push_back(row);
    return out;
}

int repeatCount(const std::vector<PreviewRow>& rows) {
    return int(std::count_if(rows.begin(), rows.end(),
                             [](const PreviewRow& row) { return row.repeats != 0; }));
}

QString repeatMark(const PreviewRow& row) {
    // Comes first because such a row is not imported whether it repeats or not.
    if (row.outside)
        return QStringLiteral("非本科室单位，不导入");
    return row.repeats == 0 ? QString() : QStringLiteral("重复（ID %1）").arg(row.repeats);
}

// Counts cells, not rows: a row with two unreadable amounts adds 2.
int notNumberCount(const std::vector<PreviewRow>& rows) {
    int n = 0;
    for (const PreviewRow& row : rows)
        for (bool flag : row.notNumber)
            n += flag ? 1 : 0;
    return n;
}

// Goes through all rows without stopping at the first fault, and one row can give several lines.
// Amounts that are not numbers are left to notNumberCount.
QStringList problems(const std::vector<PreviewRow>& rows) {
    const QStringList names = headers();
    QStringList out;
    for (size_t r = 0; r < rows.size(); ++r) {
        const QString where = QStringLiteral("第%1行").arg(r + 1);
        for (const auto& [column, key] : textColumns()) {
            // The heading is one place further than the cell, because headings begin with the row
            // number.
            const QString problem = schema::widthProblem(
                QStringLiteral("data"), LedgerColumns::Layout::standard().storedName(key),
                names[column + 1], rows[r].cells[size_t(column)]);
            if (!problem.isEmpty())
                out << where + problem;
        }
        for (size_t k = 0; k < 4; ++k) {
            if (rows[r].amounts[k].exceedsLimit())
                out << where + QStringLiteral("“%1”超出范围：最多%2。")
                                   .arg(names[int(kFirstAmountColumn + k) + 1],
                                        FormatAmount(Money::fromCents(Money::kLimitCents)));
        }
    }
    return out;
}

} // namespace velmora::ImportPreview
