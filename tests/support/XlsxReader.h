#pragma once

#include <QMap>
#include <QString>

namespace velmora::test {

// The cells of the first worksheet of an .xlsx file, read back by unzipping
// it: address ("A1") to text (a number's as the sheet stores it, "1234.5"),
// to its type ("n" a number, "s" a shared string, "inlineStr", ..., "" a
// blank cell) and to
// its number format code.
struct XlsxSheet {
    bool ok = false;
    QString error;
    QMap<QString, QString> cells;
    QMap<QString, QString> types;
    QMap<QString, QString> formats;
    QStringList merged; // "A1:O1"

    QString cell(const QString& address) const { return cells.value(address); }
    int rowCount() const; // the highest row with a cell
    // The addresses of the cells whose number format is not "@" (text).
    QStringList cellsNotText() const;
    // The addresses of the number cells, and of those with the format `code`.
    QStringList numberCells() const;
    QStringList numberCells(const QString& code) const;
};

XlsxSheet readXlsx(const QString& path);

} // namespace velmora::test
