/*
 * Opens a workbook by looking at its first bytes and gives the parts of reading that do not depend
 * on the format. openWorkbook() picks the .xls or .xlsx reader, which returns a Workbook whose
 * readSheetAt() does the actual parsing. The public read methods resolve a name or check an index
 * before they call it. Failures are thrown as WorkbookError, which puts its user message together
 * here from the path and the kind.
 */
#include "core/import/Workbook.h"

#include <QDir>
#include <QFile>

namespace velmora {

namespace {

QString reason(WorkbookError::Kind kind) {
    switch (kind) {
    case WorkbookError::CannotOpen:
        break;
    case WorkbookError::NotWorkbook:
        return QStringLiteral("该文件不是Excel工作簿（.xls或.xlsx）。");
    case WorkbookError::Broken:
        return QStringLiteral("该工作簿已损坏或不完整，无法读取。");
    case WorkbookError::Encrypted:
        return QStringLiteral("该工作簿设有打开密码，请在Excel或WPS中取消密码后再导入。");
    case WorkbookError::OldExcel:
        return QStringLiteral("这是Excel 4.0或更早的工作表，请在Excel或WPS中另存为.xlsx后再导入。");
    case WorkbookError::TooLarge:
        return QStringLiteral("该工作簿太大（超过%1行，或解压后超过%2 MB），无法导入。")
            .arg(WorkbookLimits::kMaxRows)
            .arg(WorkbookLimits::kMaxUnpackedBytes / (1024 * 1024));
    case WorkbookError::TooMuchContent:
        return QStringLiteral("该工作簿内容太多（读入后需要超过%1 MB内存），无法导入。")
            .arg(WorkbookLimits::kMaxMemoryBytes / (1024 * 1024));
    }
    return QString();
}

QString errorMessage(WorkbookError::Kind kind, const QString& path) {
    QString text = QDir::toNativeSeparators(path) + QStringLiteral("连接失败！");
    const QString why = reason(kind);
    if (!why.isEmpty())
        text += QLatin1Char('\n') + why;
    return text;
}

} // namespace

QByteArray ole2Signature() {
    return QByteArrayLiteral("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
}

// what() is a fixed text for every kind; the wording for the user is in message().
WorkbookError::WorkbookError(Kind kind, const QString& path)
    : std::runtime_error("workbook error"), m_kind(kind), m_message(errorMessage(kind, path)) {}

int Workbook::sheetIndex(const QString& name) const {
    const QStringList names = sheetNames();
    int index = int(names.indexOf(name));
    // Letter case is ignored only when no exact match exists. With sheets "Data" and "DATA",
    // asking for "DATA" gives 1, while "data" fits both and gives -1.
    if (index < 0) {
        for (int k = 0; k < names.size(); ++k) {
            if (names[k].compare(name, Qt::CaseInsensitive) != 0)
                continue;
            if (index >= 0)
                return -1; // two candidates: the name is not exact enough
            index = k;
        }
    }
    return index;
}

std::optional<SheetRows> Workbook::readSheet(const QString& name) {
    const int index = sheetIndex(name);
    if (index < 0)
        return std::nullopt;
    return readSheetAt(index);
}

SheetContent Workbook::readSheetContent(int index) {
    SheetContent out;
    if (index < 0 || index >= sheetNames().size())
        return out;
    // The flags are cleared first so that drawings or far cells noted on a sheet read earlier are
    // not reported for this one. readSheetAt() sets them anew, so they are copied only after it
    // returns.
    m_seen = Seen();
    out.rows = readSheetAt(index);
    out.drawings = m_seen.drawings;
    out.cellsBeyondColumns = m_seen.cellsBeyondColumns;
    return out;
}

void openWorkbookFile(QFile& file, const QString& path) {
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        throw WorkbookError(WorkbookError::CannotOpen, path);
    // A file of exactly the limit still passes. On success the file stays open for the caller.
    if (file.size() > WorkbookLimits::kMaxUnpackedBytes)
        throw WorkbookError(WorkbookError::TooLarge, path);
}

std::unique_ptr<Workbook> openWorkbook(const QString& path) {
    QFile file;
    openWorkbookFile(file, path);
    const QByteArray head = file.read(8);
    // The readers are given the path, not this handle.
    file.close();
    // a BOF record first: a BIFF stream without a compound file
    const bool bareBiff = head.size() == 8 && head[0] == '\x09' &&
                          QByteArrayView("\x00\x02\x04\x08", 4).contains(head[1]);
    if (head == ole2Signature() || bareBiff)
        return openXlsWorkbook(path);
    // A zip without entries starts with its end record, PK 05 06, and goes to the .xlsx reader as
    // well.
    if (head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06"))
        return openXlsxWorkbook(path);
    throw WorkbookError(WorkbookError::NotWorkbook, path);
}

} // namespace velmora
