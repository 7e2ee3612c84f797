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
struct SheetSpec {
    QString name;
    std::vector<std::vector<QVariant>> rows;
};

// A zip file with the given entries (name, bytes), deflated.
bool writeZip(const QString& path, const std::vector<std::pair<QString, QByteArray>>& entries);

// The parts of an .xlsx package for these sheets; texts as inline strings.
std::vector<std::pair<QString, QByteArray>> xlsxParts(const std::vector<SheetSpec>& sheets);

// Adds the shared strings part `xml` (an <sst> element) and its relationship
// to the parts of xlsxParts.
void addSharedStrings(std::vector<std::pair<QString, QByteArray>>& parts, const QByteArray& xml);

bool writeXlsx(const QString& path, const std::vector<SheetSpec>& sheets);
bool writeXls(const QString& path, const std::vector<SheetSpec>& sheets);

// The first `size` bytes of the file at `from`, written to `to`.
bool writeTruncated(const QString& from, const QString& to, qint64 size);

} // namespace velmora::test
