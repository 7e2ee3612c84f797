#pragma once

#include "core/import/Workbook.h"
#include "core/money/Money.h"

#include <QString>
#include <QStringList>
#include <array>
#include <utility>
#include <vector>

namespace velmora {

class Connection;

// One row of the import preview: worksheet columns A..K as the preview grid
// shows them in its columns 1..11, and the four amounts as they will be
// stored.
struct PreviewRow {
    // Texts trimmed. An amount cell (F..I) that reads as a number shows the
    // amount rounded to the cent in plain form ("7654321.5", "1234.56");
    // any other amount cell shows its text.
    std::array<QString, kSheetColumns> cells;
    // F..I in cents; 0 for an empty cell or one that is not a number.
    std::array<Money, 4> amounts;
    // The amount cell holds a text that is not a number (stored as 0).
    std::array<bool, 4> notNumber{};
    // The id of the ledger's indicator this row repeats (the same unit,
    // project, source, functional classification and four amounts), 0 for
    // none (markRepeats).
    qint64 repeats = 0;
    // The unit (A) is outside the clerk's sections: the row is not imported
    // (markRepeats).
    bool outside = false;
};

namespace ImportPreview {

// Worksheet columns of the amounts F..I; a few of the texts, by name.
inline constexpr int kFirstAmountColumn = 5;
enum SheetColumn {
    UnitA = 0,
    ProjectB = 1,
    SourceC = 2,
    SubjectCodeD = 3,
    SubjectE = 4,
    RemarkK = 10
};

// The text columns the import fills, as the ledger's column table places
// them: the worksheet column (0 = A) and the grid column of the ledger
// (A unit, B project, C source, D subject code, E subject name, J economic
// class, K remark).
struct TextColumn {
    int sheet;
    int key;
};
const std::vector<TextColumn>& textColumns();

// The preview grid's headers and widths: "序号", then A.. (the names the
// column table gives the fields).
QStringList headers();
std::vector<int> columnWidths();

// The worksheet's first row holds the column names, as the ODBC driver took
// it, so the preview starts with the row after it; rows that are empty in
// A..K are left out.
std::vector<PreviewRow> fromSheet(const SheetRows& rows);
// One row from its A..K texts: trimmed; amount texts read with "," and
// surrounding spaces allowed and rounded to the cent, half away from zero.
PreviewRow fromCells(const std::array<QString, kSheetColumns>& cells);

// An amount in its plain form: no separators, no trailing zeros
// (765432150 cents -> "7654321.5", 0 -> "0", -1 -> "-0.01").
QString plainAmount(Money amount);

// Marks each row that repeats an indicator of the ledger with its id (the
// ledger's keys read once and matched in memory); returns how many do.
// DbError when the ledger cannot be read.
int markRepeats(Connection& connection, std::vector<PreviewRow>& rows);
// The rows that repeat none / how many repeat one.
std::vector<PreviewRow> withoutRepeats(const std::vector<PreviewRow>& rows);
int repeatCount(const std::vector<PreviewRow>& rows);
// The mark of a repeating row, as the preview shows it: "重复（ID 12）"; ""
// for one that repeats none.
QString repeatMark(const PreviewRow& row);

// Number of amount cells that are not numbers.
int notNumberCount(const std::vector<PreviewRow>& rows);

// What stops an import before anything is written, one line per cell: a text
// longer than its `data` column, or an amount beyond the entry's limit. Each
// line names the preview row (1-based) and the field. Empty when every row
// can be stored.
QStringList problems(const std::vector<PreviewRow>& rows);

} // namespace ImportPreview

} // namespace velmora
