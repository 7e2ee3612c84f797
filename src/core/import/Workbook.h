#pragma once

#include "core/db/LedgerColumns.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace velmora {

// The worksheet columns an import reads: A to the last one the ledger's
// column table reads a field from (K). Columns beyond are ignored.
inline constexpr int kSheetColumns = LedgerColumns::sheetColumns(LedgerColumns::kLedger);

// One worksheet row: its 1-based number and the texts of columns A..K as the
// cells hold them (numbers in their shortest plain form, "2050201",
// "7654321.5", "-2500.5"; texts untouched; an empty or missing cell "").
struct SheetRow {
    int number = 0;
    std::array<QString, kSheetColumns> cells;
};

// The rows of a worksheet that hold a value in A..K, in sheet order.
using SheetRows = std::vector<SheetRow>;

// One worksheet as read, with what it holds besides the cells of A..K: the
// import tells from these why a sheet gives no rows.
struct SheetContent {
    SheetRows rows;
    // Pictures, charts or shapes drawn on the sheet (an .xlsx <drawing>, an
    // .xls MSODRAWING record or embedded chart), or a chart sheet.
    bool drawings = false;
    // Cells with a value in a column after K, which the import does not read.
    bool cellsBeyondColumns = false;
};

// A workbook that cannot be read. The message is fit to show the user: the
// file followed by "连接失败！", and for anything but a file that cannot be
// opened at all, a line saying why.
class WorkbookError : public std::runtime_error {
public:
    enum Kind { CannotOpen, NotWorkbook, Broken, Encrypted, TooLarge, TooMuchContent, OldExcel };
    WorkbookError(Kind kind, const QString& path);
    Kind kind() const { return m_kind; }
    const QString& message() const { return m_message; }

private:
    Kind m_kind;
    QString m_message;
};

// What a workbook may hold before it is refused as too large.
namespace WorkbookLimits {
inline constexpr int kMaxRows = 1'000'000;
inline constexpr qint64 kMaxUnpackedBytes = 200LL * 1024 * 1024;
// What the texts read (shared strings, rows and their cells) may take in
// memory, estimated from their number and length, and the most shared
// strings and cells (<c> elements, read or not) of a package: a small part
// can unpack into millions of empty strings. Beyond: TooMuchContent.
inline constexpr qint64 kMaxMemoryBytes = 256LL * 1024 * 1024;
inline constexpr int kMaxSharedStrings = 2'000'000;
inline constexpr qint64 kMaxCells = 20'000'000;
} // namespace WorkbookLimits

// A workbook opened for reading its worksheets, .xls or .xlsx alike.
class Workbook {
public:
    virtual ~Workbook() = default;

    // The worksheet names in workbook order.
    virtual QStringList sheetNames() const = 0;

    // The rows of the worksheet `name`: the name is compared as data, never
    // put into any statement; an exact match wins, otherwise the one sheet
    // whose name differs in letter case only (Excel's own rule). Nothing when
    // there is no such sheet; WorkbookError when the sheet cannot be read or
    // is too large.
    std::optional<SheetRows> readSheet(const QString& name);

    // The index in sheetNames() of the sheet readSheet(name) reads; -1 when
    // there is none.
    int sheetIndex(const QString& name) const;
    // The sheet at `index` in sheetNames() with what else it holds; nothing
    // read (an empty content) for an index out of range. WorkbookError as
    // readSheet.
    SheetContent readSheetContent(int index);

protected:
    virtual SheetRows readSheetAt(int index) = 0;

    // For readers, while they read a sheet: what it holds besides A..K.
    void noteDrawings() { m_seen.drawings = true; }
    void noteCellsBeyondColumns() { m_seen.cellsBeyondColumns = true; }

private:
    struct Seen {
        bool drawings = false;
        bool cellsBeyondColumns = false;
    };
    Seen m_seen;
};

// Opens the workbook at `path`, telling .xls (an OLE2 compound file, or a
// bare BIFF stream as Excel 2.x-4.0 wrote) from .xlsx (a zip package) by its
// content, whatever its extension. WorkbookError when it cannot be opened or is no workbook.
std::unique_ptr<Workbook> openWorkbook(const QString& path);

// For the readers: opens `file` (at `path`) for reading; WorkbookError when it
// cannot be opened or is larger than a workbook may be unpacked.
void openWorkbookFile(QFile& file, const QString& path);
// The first eight bytes of an OLE2 compound file (an .xls).
QByteArray ole2Signature();

// The two readers behind openWorkbook, for files already known by kind.
std::unique_ptr<Workbook> openXlsWorkbook(const QString& path);
std::unique_ptr<Workbook> openXlsxWorkbook(const QString& path);

} // namespace velmora
