#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <utility>
#include <vector>

// Workbooks written for tests and benchmarks: .xlsx packages and .xls files
// (BIFF8 in an OLE2 compound file), small and plain, in the shapes Excel
// writes them.
namespace velmora::test {

// A worksheet: its name and its rows; a double cell is a number, a QString a
// text, an invalid QVariant no cell at all.
// With `picture`, a picture is drawn on the sheet as Excel stores one: an
// .xlsx drawing part, an .xls MSODRAWING and OBJ record. With `comment`, a
// comment's shape: an .xlsx <legacyDrawing>, an .xls MSODRAWING and a comment
// OBJ record.
struct SheetSpec {
    QString name;
    std::vector<std::vector<QVariant>> rows;
    bool picture = false;
    bool comment = false;
};

// A zip file with the given entries (name, bytes), deflated.
bool writeZip(const QString& path, const std::vector<std::pair<QString, QByteArray>>& entries);

// The parts of an .xlsx package for these sheets; texts as inline strings.
std::vector<std::pair<QString, QByteArray>> xlsxParts(const std::vector<SheetSpec>& sheets);

// Adds the shared strings part `xml` (an <sst> element) and its relationship
// to the parts of xlsxParts.
void addSharedStrings(std::vector<std::pair<QString, QByteArray>>& parts, const QByteArray& xml);

bool writeXlsx(const QString& path, const std::vector<SheetSpec>& sheets);

// How writeXls lays out an .xls. A bool cell is a BOOLERR record.
struct XlsShape {
    int biff = 8;               // 5: Excel 5.0/95, the stream "Book", texts in GBK (code page 936)
    bool sharedStrings = false; // texts in the shared string table, split over CONTINUE records
    bool rk = false;            // numbers as RK and MULRK records where they fit
    bool formulas = false;      // every cell after the first row a formula with its cached result
    bool encrypted = false;     // saved with a password: a FILEPASS record in the globals
    bool miniStream = false;    // a stream under 4096 bytes left in the mini stream
};
bool writeXls(const QString& path, const std::vector<SheetSpec>& sheets,
              const XlsShape& shape = {});

// An Excel 4.0 worksheet: a bare BIFF4 stream, no compound file around it.
bool writeExcel4Sheet(const QString& path, const SheetSpec& sheet);

// An OLE2 compound file holding the one stream `streamName`.
QByteArray compoundFile(const QByteArray& stream, const QString& streamName);

// The first `size` bytes of the file at `from`, written to `to`.
bool writeTruncated(const QString& from, const QString& to, qint64 size);

} // namespace velmora::test
