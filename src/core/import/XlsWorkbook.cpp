// .xls workbooks: BIFF5 or BIFF8 in an OLE2 compound file (or a bare BIFF
// stream), the compound file read by XlsCheck, the records by XlsBiff.
#include "core/import/Workbook.h"
#include "core/import/XlsBiff.h"
#include "core/import/XlsCheck.h"

#include <QFile>

namespace velmora {

// Sorts out what the file is before any cell is read: container first, then the kind of stream,
// then encryption. Each refusal is a WorkbookError carrying the path.
std::unique_ptr<Workbook> openXlsWorkbook(const QString& path) {
    QFile file;
    openWorkbookFile(file, path);
    QByteArray bytes = file.readAll();
    file.close();
    const bool inCompoundFile = bytes.startsWith(ole2Signature());
    QByteArray stream;
    if (inCompoundFile) {
        XlsCheck::Container found = XlsCheck::workbookStream(bytes);
        switch (found.status) {
        case XlsCheck::Container::Found:
            stream = std::move(found.stream);
            break;
        case XlsCheck::Container::Damaged:
            throw WorkbookError(WorkbookError::Broken, path);
        case XlsCheck::Container::EncryptedPackage:
            throw WorkbookError(WorkbookError::Encrypted, path);
        case XlsCheck::Container::NoWorkbook:
            throw WorkbookError(WorkbookError::NotWorkbook, path);
        }
        // The stream was joined into an array of its own, so the file's bytes can be released
        // before the records are read.
        bytes.clear();
    } else {
        stream = std::move(bytes);
    }
    switch (XlsBiff::kindOf(stream)) {
    case XlsBiff::Kind::NotBiff:
        // Inside a compound file the stream was found under a workbook's name, so wrong content
        // means a broken workbook; a bare file was never shown to be one.
        throw WorkbookError(inCompoundFile ? WorkbookError::Broken : WorkbookError::NotWorkbook,
                            path);
    case XlsBiff::Kind::OldSheet:
        throw WorkbookError(WorkbookError::OldExcel, path);
    case XlsBiff::Kind::Biff5:
    case XlsBiff::Kind::Biff8:
        break;
    }
    // Must come before open, which has no password to decrypt the records with.
    if (XlsBiff::isEncrypted(stream))
        throw WorkbookError(WorkbookError::Encrypted, path);
    return XlsBiff::open(std::move(stream), path);
}

} // namespace velmora
