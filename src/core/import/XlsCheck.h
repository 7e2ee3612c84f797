#pragma once

#include <QByteArray>

namespace velmora::XlsCheck {

// libfreexl trusts parts of an .xls that a damaged file can get wrong: a
// directory entry's name length is read straight into a conversion, and a
// sheet with two DIMENSION records loses its first cell table. Before the
// library sees a file, its compound-file structure (header, FAT, directory,
// the Workbook stream's sector chain) and the BIFF record frame of the
// Workbook stream are checked here. False when the file cannot be a sound
// workbook.
bool isSound(const QByteArray& file);

// The workbook stream of a compound file: "Workbook" (BIFF8), else "Book"
// (BIFF5), names compared as the format does, ignoring letter case.
struct Container {
    enum Status { Found, Damaged, NoWorkbook, EncryptedPackage };
    Status status;
    QByteArray stream; // when Found
};
Container workbookStream(const QByteArray& file);

// Whether a workbook stream's record frame is one libfreexl reads safely:
// every record inside the stream, every substream closed, one DIMENSION
// record a substream, the sheets exactly where BOUNDSHEET says.
bool isSoundBiff(const QByteArray& stream);

} // namespace velmora::XlsCheck
