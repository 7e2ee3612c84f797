// .xls workbooks (BIFF in an OLE2 compound file): read through libfreexl
// where it can, by the own BIFF reader (XlsBiff) where it cannot.
#include "core/db/ValueText.h"
#include "core/import/Workbook.h"
#include "core/import/XlsBiff.h"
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
        try {
            return readThroughFreexl(index);
        } catch (const WorkbookError& e) {
            if (e.kind() != WorkbookError::Broken)
                throw;
        }
        // what libfreexl cannot read the own reader may
        if (!m_fallback)
            m_fallback = openBiffWorkbook(m_path);
        if (auto rows = m_fallback->readSheet(m_names.value(index)))
            return std::move(*rows);
        throw WorkbookError(WorkbookError::Broken, m_path);
    }

private:
    SheetRows readThroughFreexl(int index) {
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

    [[noreturn]] void fail(WorkbookError::Kind kind) {
        freexl_close(m_handle);
        throw WorkbookError(kind, m_path);
    }

    QString m_path;
    const void* m_handle;
    QStringList m_names;
    std::unique_ptr<Workbook> m_fallback;
};

// The workbook through libfreexl; nothing when libfreexl cannot read it.
std::unique_ptr<Workbook> openThroughFreexl(const QString& path) {
    const void* handle = nullptr;
    if (freexl_open(QFile::encodeName(path).constData(), &handle) != FREEXL_OK) {
        if (handle)
            freexl_close(handle);
        return nullptr;
    }
    unsigned int protection = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &protection) == FREEXL_OK &&
        protection == FREEXL_BIFF_OBFUSCATED) {
        freexl_close(handle);
        throw WorkbookError(WorkbookError::Encrypted, path);
    }
    try {
        return std::make_unique<XlsWorkbook>(path, handle);
    } catch (const WorkbookError&) {
        return nullptr; // the handle is closed
    }
}

// The workbook stream of the .xls at `path` (the file itself when it is a
// bare BIFF stream), checked for what no reader can read.
QByteArray workbookStream(const QString& path, bool* inCompoundFile) {
    QFile file;
    openWorkbookFile(file, path);
    QByteArray bytes = file.readAll();
    file.close();
    *inCompoundFile = bytes.startsWith(ole2Signature());
    QByteArray stream;
    if (*inCompoundFile) {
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
    } else {
        stream = std::move(bytes);
    }
    switch (XlsBiff::kindOf(stream)) {
    case XlsBiff::Kind::NotBiff:
        throw WorkbookError(*inCompoundFile ? WorkbookError::Broken : WorkbookError::NotWorkbook,
                            path);
    case XlsBiff::Kind::OldSheet:
        throw WorkbookError(WorkbookError::OldExcel, path);
    case XlsBiff::Kind::Biff5:
    case XlsBiff::Kind::Biff8:
        break;
    }
    if (XlsBiff::isEncrypted(stream))
        throw WorkbookError(WorkbookError::Encrypted, path);
    return stream;
}

std::unique_ptr<Workbook> openXls(const QString& path, bool withFreexl) {
    bool inCompoundFile = false;
    QByteArray stream = workbookStream(path, &inCompoundFile);
    // libfreexl reads the compound files whose record frame it can trust;
    // the own reader takes the rest and whatever libfreexl gives up on.
    if (withFreexl && inCompoundFile && XlsCheck::isSoundBiff(stream)) {
        if (auto book = openThroughFreexl(path))
            return book;
    }
    return XlsBiff::open(std::move(stream), path);
}

} // namespace

std::unique_ptr<Workbook> openXlsWorkbook(const QString& path) {
    return openXls(path, true);
}

std::unique_ptr<Workbook> openBiffWorkbook(const QString& path) {
    return openXls(path, false);
}

} // namespace velmora
