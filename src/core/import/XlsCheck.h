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

} // namespace velmora::XlsCheck
