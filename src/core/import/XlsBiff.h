#pragma once

#include "core/import/Workbook.h"

#include <QByteArray>
#include <QByteArrayView>

// The project's own reader of BIFF5 (Excel 5.0/95) and BIFF8 (Excel 97-2003)
// workbook streams. It reads what the import needs: every sheet's name and
// each cell of columns A..K as text: shared strings, inline strings (8-bit
// ones in the workbook's code page), numbers, RK and MULRK numbers, booleans
// ("1", "0"), error values ("#DIV/0!"), formula results; dates stay the
// numbers they are stored as. Every record length and offset is checked
// against the stream; a record that runs past it, a sheet without its end, a
// shared string that is not there make the workbook Broken.
namespace velmora::XlsBiff {

// What a stream's first record, its BOF, says it is.
enum class Kind { NotBiff, OldSheet, Biff5, Biff8 };
Kind kindOf(QByteArrayView stream);

// Whether the workbook globals hold a FILEPASS record: the records after it
// are encrypted (XOR obfuscation, RC4 or CryptoAPI), readable only with the
// password.
bool isEncrypted(const QByteArray& stream);

// The workbook in `stream` (a Workbook or Book stream, or a bare BIFF file);
// `path` names it in messages. WorkbookError (Broken) when its globals
// cannot be read; a sheet that cannot be read is refused when it is read.
std::unique_ptr<Workbook> open(QByteArray stream, const QString& path);

} // namespace velmora::XlsBiff
