#pragma once

#include <QByteArray>

namespace velmora::XlsCheck {

// The compound-file layer of an .xls: header, FAT, DIFAT, mini FAT and
// directory read with every sector number, chain and length checked against
// the file.

// The workbook stream of a compound file: "Workbook" (BIFF8), else "Book"
// (BIFF5), names compared as the format does, ignoring letter case.
struct Container {
    enum Status { Found, Damaged, NoWorkbook, EncryptedPackage };
    Status status;
    QByteArray stream; // when Found
};
Container workbookStream(const QByteArray& file);

} // namespace velmora::XlsCheck
