#include "core/reports/WorkbookWriter.h"

#include "core/db/file/SafeFiles.h"
#include "core/reports/FastDeflate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace velmora {

namespace {

// A cell's text in UTF-8; a CR LF line break becomes the LF a cell breaks at.
QByteArray cellText(QStringView text) {
    if (!text.contains(QLatin1Char('\r')))
        return text.toUtf8();
    QString plain = text.toString();
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return plain.toUtf8();
}

} // namespace

struct WorkbookWriter::Impl {
    QString path;
    QString temp;
    QByteArray tempName;
    QByteArray tmpDir;
    lxw_workbook* book = nullptr;
    lxw_worksheet* sheet = nullptr;
    std::array<lxw_format*, 8> formats{};
    lxw_error error = LXW_NO_ERROR;
    bool finished = false;

    // A cell's text in UTF-8, NUL-terminated, in a buffer kept for the
    // next cell (the sheet copies it): no allocation per cell.
    QByteArray buffer;
    QStringEncoder encoder{QStringEncoder::Utf8};
    const char* utf8Of(QStringView text) {
        if (text.contains(QLatin1Char('\r'))) {
            buffer = cellText(text);
            return buffer.constData();
        }
        const qsizetype room = encoder.requiredSpace(text.size()) + 1;
        if (buffer.size() < room)
            buffer.resize(std::max(room, qsizetype(256)));
        char* end = encoder.appendToBuffer(buffer.data(), text);
        *end = '\0';
        return buffer.constData();
    }

    void note(lxw_error e) {
        if (e != LXW_NO_ERROR && error == LXW_NO_ERROR)
            error = e;
    }
};

WorkbookWriter::WorkbookWriter(const QString& path) : d(std::make_unique<Impl>()) {
    d->path = path;
    const QFileInfo info(path);
    // the workbook is written into a new file of mode 600 beside the target
    d->temp = SafeFiles::createTemporaryBeside(path, QStringLiteral("xlsx"), nullptr);
    if (d->temp.isEmpty()) {
        d->error = LXW_ERROR_CREATING_XLSX_FILE;
        return;
    }
    d->tempName = QFile::encodeName(d->temp);
    d->tmpDir = QFile::encodeName(info.absolutePath());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = d->tmpDir.data();
    options.use_zip64 = LXW_TRUE;
    d->book = workbook_new_opt(d->tempName.constData(), &options);
    if (!d->book) {
        d->error = LXW_ERROR_MEMORY_MALLOC_FAILED;
        return;
    }
    d->sheet = workbook_add_worksheet(d->book, nullptr);
    for (int s = 0; s < int(d->formats.size()); ++s) {
        lxw_format* f = workbook_add_format(d->book);
        format_set_num_format(f, "@");
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        if (s & Bold)
            format_set_bold(f);
        if (s & Wrap)
            format_set_text_wrap(f);
        if (s & Centre)
            format_set_align(f, LXW_ALIGN_CENTER);
        d->formats[size_t(s)] = f;
    }
}

WorkbookWriter::~WorkbookWriter() {
    if (d->book && !d->finished)
        workbook_close(d->book);
    if (!d->finished && !d->temp.isEmpty())
        QFile::remove(d->temp);
}

void WorkbookWriter::setColumnWidth(int column, qreal characters) {
    if (d->sheet)
        d->note(worksheet_set_column(d->sheet, lxw_col_t(column), lxw_col_t(column), characters,
                                     d->formats[Plain]));
}

void WorkbookWriter::setRowHeight(int row, qreal points) {
    if (d->sheet)
        d->note(worksheet_set_row(d->sheet, lxw_row_t(row), points, nullptr));
}

void WorkbookWriter::text(int row, int column, QStringView text, int style) {
    if (!d->sheet)
        return;
    lxw_format* f = d->formats[size_t(style & 7)];
    if (text.isEmpty()) {
        d->note(worksheet_write_blank(d->sheet, lxw_row_t(row), lxw_col_t(column), f));
        return;
    }
    d->note(
        worksheet_write_string(d->sheet, lxw_row_t(row), lxw_col_t(column), d->utf8Of(text), f));
}

void WorkbookWriter::mergedText(int row, int firstColumn, int lastColumn, QStringView text,
                                int style) {
    if (!d->sheet)
        return;
    if (lastColumn <= firstColumn) {
        this->text(row, firstColumn, text, style);
        return;
    }
    const QByteArray utf8 = cellText(text);
    d->note(worksheet_merge_range(d->sheet, lxw_row_t(row), lxw_col_t(firstColumn), lxw_row_t(row),
                                  lxw_col_t(lastColumn), utf8.constData(),
                                  d->formats[size_t(style & 7)]));
}

void WorkbookWriter::setPrinting(bool landscape, qreal paperWidth, qreal paperHeight,
                                 int repeatFirst, int repeatLast) {
    if (!d->sheet)
        return;
    if (landscape)
        worksheet_set_landscape(d->sheet);
    else
        worksheet_set_portrait(d->sheet);
    struct Paper {
        qreal w, h;
        uint8_t code;
    };
    const Paper papers[] = {{210, 297, 9}, {148, 210, 11}, {297, 420, 8}, {176, 250, 13}};
    for (const Paper& p : papers)
        if (std::fabs(p.w - paperWidth) < 1 && std::fabs(p.h - paperHeight) < 1)
            worksheet_set_paper(d->sheet, p.code);
    if (repeatFirst >= 0 && repeatLast >= repeatFirst)
        d->note(worksheet_repeat_rows(d->sheet, lxw_row_t(repeatFirst), lxw_row_t(repeatLast)));
    worksheet_fit_to_pages(d->sheet, 1, 0);
}

QString WorkbookWriter::finish(const std::function<QString()>& beforePlace) {
    const QString shown = QDir::toNativeSeparators(d->path);
    if (!d->book)
        return QStringLiteral("无法写入文件“%1”：文件夹不存在、没有写入权限或磁盘已满。")
            .arg(shown);
    d->finished = true;
    const lxw_error written = d->error;
    lxw_error closed = LXW_NO_ERROR;
    {
        const FastDeflate fast; // the sheets are zipped here
        closed = workbook_close(d->book);
    }
    d->book = nullptr;
    const lxw_error e = written != LXW_NO_ERROR ? written : closed;
    if (e != LXW_NO_ERROR || !d->sheet) {
        QFile::remove(d->temp);
        const bool place = !d->sheet || e == LXW_ERROR_CREATING_XLSX_FILE ||
                           e == LXW_ERROR_CREATING_TMPFILE || e == LXW_ERROR_ZIP_FILE_OPERATION ||
                           e == LXW_ERROR_ZIP_FILE_ADD;
        const QString why = place ? QStringLiteral("文件夹不存在、没有写入权限或磁盘已满")
                                  : QString::fromUtf8(lxw_strerror(e));
        return QStringLiteral("无法写入文件“%1”：%2。").arg(shown, why);
    }
    if (beforePlace) {
        const QString refused = beforePlace();
        if (!refused.isEmpty()) {
            QFile::remove(d->temp);
            return refused;
        }
    }
    // the older file goes, never what a link there points to, and the new
    // one takes its name without replacing anything
    return SafeFiles::replaceWith(d->temp, d->path);
}

QString ColumnLetters(int column) {
    QString out;
    int n = column + 1;
    while (n > 0) {
        const int r = (n - 1) % 26;
        out.prepend(QChar(u'a' + r));
        n = (n - 1) / 26;
    }
    return out;
}

} // namespace velmora
