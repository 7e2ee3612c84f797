// .xls workbooks (BIFF in an OLE2 compound file), read through libfreexl.
#include "core/db/ValueText.h"
#include "core/import/Workbook.h"
#include "core/import/XlsCheck.h"

#include <QFile>
#include <freexl.h>

namespace velmora {

namespace {

class XlsWorkbook final : public Workbook {
public:
    XlsWorkbook(const QString& path, const void* handle) : m_path(path), m_handle(handle) {
        unsigned int count = 0;
        if (freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
            fail(WorkbookError::Broken);
        for (unsigned int k = 0; k < count && k <= 0xFFFF; ++k) {
            const char* name = nullptr;
            if (freexl_get_worksheet_name(m_handle, static_cast<unsigned short>(k), &name) !=
                    FREEXL_OK ||
                !name)
                fail(WorkbookError::Broken);
            m_names << QString::fromUtf8(name);
        }
    }

    ~XlsWorkbook() override { freexl_close(m_handle); }

    QStringList sheetNames() const override { return m_names; }

protected:
    SheetRows readSheetAt(int index) override {
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_select_active_worksheet(m_handle, static_cast<unsigned short>(index)) !=
                FREEXL_OK ||
            freexl_worksheet_dimensions(m_handle, &rows, &columns) != FREEXL_OK)
            throw WorkbookError(WorkbookError::Broken, m_path);
        if (rows > unsigned(WorkbookLimits::kMaxRows))
            throw WorkbookError(WorkbookError::TooLarge, m_path);
        const unsigned short used = std::min<unsigned short>(columns, kSheetColumns);
        SheetRows out;
        for (unsigned int r = 0; r < rows; ++r) {
            SheetRow row;
            row.number = int(r + 1);
            bool any = false;
            for (unsigned short c = 0; c < used; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(m_handle, r, c, &v) != FREEXL_OK)
                    throw WorkbookError(WorkbookError::Broken, m_path);
                QString& cell = row.cells[c];
                switch (v.type) {
                case FREEXL_CELL_INT:
                    cell = QString::number(v.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    cell = plainNumberText(v.value.double_value);
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    if (v.value.text_value)
                        cell = QString::fromUtf8(v.value.text_value);
                    break;
                default:
                    break;
                }
                any = any || !cell.isEmpty();
            }
            if (any)
                out.push_back(std::move(row));
        }
        return out;
    }

private:
    [[noreturn]] void fail(WorkbookError::Kind kind) {
        freexl_close(m_handle);
        throw WorkbookError(kind, m_path);
    }

    QString m_path;
    const void* m_handle;
    QStringList m_names;
};

} // namespace

std::unique_ptr<Workbook> openXlsWorkbook(const QString& path) {
    QFile file;
    openWorkbookFile(file, path);
    QByteArray bytes = file.readAll();
    file.close();
    if (!bytes.startsWith(ole2Signature()))
        throw WorkbookError(WorkbookError::NotWorkbook, path);
    if (!XlsCheck::isSound(bytes))
        throw WorkbookError(WorkbookError::Broken, path);

    const void* handle = nullptr;
    const int rc = freexl_open(QFile::encodeName(path).constData(), &handle);
    if (rc != FREEXL_OK) {
        if (handle)
            freexl_close(handle);
        // An .xlsx saved with a password is a compound file holding the
        // stream "EncryptedPackage" (its name is stored in UTF-16).
        static const QByteArray encrypted =
            QByteArray("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32);
        switch (rc) {
        case FREEXL_FILE_NOT_FOUND:
            throw WorkbookError(WorkbookError::CannotOpen, path);
        case FREEXL_INVALID_CFBF_HEADER:
            throw WorkbookError(WorkbookError::NotWorkbook, path);
        case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
            throw WorkbookError(bytes.contains(encrypted) ? WorkbookError::Encrypted
                                                          : WorkbookError::NotWorkbook,
                                path);
        case FREEXL_INSUFFICIENT_MEMORY:
            throw WorkbookError(WorkbookError::TooLarge, path);
        default:
            throw WorkbookError(WorkbookError::Broken, path);
        }
    }
    bytes.clear();
    unsigned int protection = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &protection) == FREEXL_OK &&
        protection == FREEXL_BIFF_OBFUSCATED) {
        freexl_close(handle);
        throw WorkbookError(WorkbookError::Encrypted, path);
    }
    return std::make_unique<XlsWorkbook>(path, handle);
}

} // namespace velmora
