#pragma once

#include <QMap>
#include <QString>

namespace velmora::test {

// The cells of the first worksheet of an .xlsx file, read back by unzipping
// it: address ("A1") to text, and address to its number format code.
struct XlsxSheet {
    bool ok = false;
    QString error;
    QMap<QString, QString> cells;
    QMap<QString, QString> formats;
    QStringList merged; // "A1:O1"

    QString cell(const QString& address) const { return cells.value(address); }
    int rowCount() const; // the highest row with a cell
    // The addresses of the cells whose number format is not "@" (text).
    QStringList cellsNotText() const;
};

XlsxSheet readXlsx(const QString& path);

} // namespace velmora::test
