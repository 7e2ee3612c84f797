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

// The cell kinds, each a block of formats of its own number format.
enum Kind { TextKind, AmountKind, WholeKind, DateKind, HundredthsKind, kKinds };
constexpr std::array<const char*, kKinds> kNumberFormats = {"@", "#,##0.00", "0", "yyyy-mm-dd",
                                                            "0.00"};
constexpr int kStyles = 8; // Bold | Wrap | Centre

// The first day every spreadsheet counts alike (after the 1900-02-29 that
// some count and the calendar has not).
const QDate kFirstDay(1900, 3, 1);

// Whole numbers up to 15 digits: every one of them is a double exactly, and
// the sheet's 16 significant digits give it back as written.
constexpr qint64 kLargestWhole = 999'999'999'999'999;

bool isHex(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// What a cell must hold for the sheet to give `text` back: a CR LF line
// break becomes the LF a cell breaks at, a literal "_xHHHH_" (which a
// spreadsheet reads as an escaped character) keeps its "_" by escaping it,
// and U+FFFE and U+FFFF, which XML cannot carry, are escaped. Control
// characters are escaped by libxlsxwriter itself.
bool needsCare(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r' || c == 0xFFFE || c == 0xFFFF ||
            (c == u'_' && i + 1 < text.size() && text[i + 1] == u'x'))
            return true;
    }
    return false;
}

// `text` as a cell must hold it, for a text needsCare picks out.
QString cared(QStringView text) {
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue;
        if (c == 0xFFFE || c == 0xFFFF) {
            out += c == 0xFFFE ? QStringLiteral("_xFFFE_") : QStringLiteral("_xFFFF_");
            continue;
        }
        if (c == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_' &&
            std::all_of(text.begin() + i + 2, text.begin() + i + 6,
                        [](QChar h) { return isHex(h.unicode()); })) {
            out += QStringLiteral("_x005F_");
            continue;
        }
        out += QChar(c);
    }
    return out;
}

} // namespace

struct WorkbookWriter::Impl {
    QString path;
    QString temp;
    QByteArray tempName;
    QByteArray tmpDir;
    lxw_workbook* book = nullptr;
    lxw_worksheet* sheet = nullptr;
    std::array<std::array<lxw_format*, kStyles>, kKinds> formats{};
    lxw_error error = LXW_NO_ERROR;
    bool finished = false;
    // the row being written: a cell for an earlier one is left out, as the
    // streamed sheet has written that row already
    lxw_row_t row = 0;

    // A cell's text in UTF-8, NUL-terminated, in a buffer kept for the
    // next cell (the sheet copies it): no allocation per cell.
    QByteArray buffer;
    QStringEncoder encoder{QStringEncoder::Utf8};
    const char* utf8Of(QStringView text) {
        if (needsCare(text)) {
            buffer = cared(text).toUtf8();
            return buffer.constData();
        }
        const qsizetype room = encoder.requiredSpace(text.size()) + 1;
        if (buffer.size() < room)
            buffer.resize(std::max(room, qsizetype(256)));
        char* end = encoder.appendToBuffer(buffer.data(), text);
        *end = '\0';
        return buffer.constData();
    }

    lxw_format* format(Kind kind, int style) {
        return formats[size_t(kind)][size_t(style & (kStyles - 1))];
    }

    void note(lxw_error e) {
        if (e != LXW_NO_ERROR && error == LXW_NO_ERROR)
            error = e;
    }

    // Whether a cell may go to `r`, `column`; moves the current row on.
    bool place(int r, int column) {
        if (!sheet || r < 0 || column < 0 || lxw_row_t(r) < row)
            return false;
        row = lxw_row_t(r);
        return true;
    }

    // A value in hundredths as the number a spreadsheet stores when its
    // decimal is typed in (Money::toStored, the nearest double); the sheet's
    // 16 significant digits write it back as that decimal.
    void hundredthsCell(int r, int column, Kind kind, qint64 value, int style) {
        if (!place(r, column))
            return;
        note(worksheet_write_number(sheet, lxw_row_t(r), lxw_col_t(column),
                                    Money::fromCents(value).toStored(), format(kind, style)));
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
    // each row goes to a temporary file once the next one starts, its texts
    // inline: a shared string table made the ledger report's workbook a
    // tenth smaller, but took a fifth longer and 150 MB more memory
    options.constant_memory = LXW_TRUE;
    options.tmpdir = d->tmpDir.data();
    options.use_zip64 = LXW_TRUE;
    d->book = workbook_new_opt(d->tempName.constData(), &options);
    if (!d->book) {
        d->error = LXW_ERROR_MEMORY_MALLOC_FAILED;
        return;
    }
    d->sheet = workbook_add_worksheet(d->book, nullptr);
    for (int kind = 0; kind < kKinds; ++kind)
        for (int s = 0; s < kStyles; ++s) {
            lxw_format* f = workbook_add_format(d->book);
            format_set_num_format(f, kNumberFormats[size_t(kind)]);
            format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
            if (s & Bold)
                format_set_bold(f);
            if (s & Wrap)
                format_set_text_wrap(f);
            if (s & Centre)
                format_set_align(f, LXW_ALIGN_CENTER);
            d->formats[size_t(kind)][size_t(s)] = f;
        }
}

WorkbookWriter::~WorkbookWriter() {
    if (d->book && !d->finished)
        workbook_close(d->book);
    if (!d->finished && !d->temp.isEmpty())
        QFile::remove(d->temp);
}

void WorkbookWriter::setColumnWidth(int column, qreal characters) {
    if (d->sheet && column >= 0)
        d->note(worksheet_set_column(d->sheet, lxw_col_t(column), lxw_col_t(column), characters,
                                     d->format(TextKind, Plain)));
}

void WorkbookWriter::setRowHeight(int row, qreal points) {
    if (d->sheet && row >= 0 && lxw_row_t(row) >= d->row && points > 0)
        d->note(worksheet_set_row(d->sheet, lxw_row_t(row), points, nullptr));
}

void WorkbookWriter::text(int row, int column, QStringView text, int style) {
    if (!d->place(row, column))
        return;
    lxw_format* f = d->format(TextKind, style);
    if (text.isEmpty()) {
        d->note(worksheet_write_blank(d->sheet, lxw_row_t(row), lxw_col_t(column), f));
        return;
    }
    d->note(
        worksheet_write_string(d->sheet, lxw_row_t(row), lxw_col_t(column), d->utf8Of(text), f));
}

void WorkbookWriter::amount(int row, int column, Money value, int style) {
    d->hundredthsCell(row, column, AmountKind, value.cents(), style);
}

void WorkbookWriter::whole(int row, int column, qint64 value, int style) {
    if (value < -kLargestWhole || value > kLargestWhole) {
        text(row, column, QString::number(value), style);
        return;
    }
    if (d->place(row, column))
        d->note(worksheet_write_number(d->sheet, lxw_row_t(row), lxw_col_t(column),
                                       storedWhole(value), d->format(WholeKind, style)));
}

void WorkbookWriter::date(int row, int column, const QDate& day, int style) {
    if (!day.isValid() || day < kFirstDay) {
        text(row, column, day.isValid() ? day.toString(Qt::ISODate) : QString(), style);
        return;
    }
    if (!d->place(row, column))
        return;
    lxw_datetime when{day.year(), day.month(), day.day(), 0, 0, 0.0};
    d->note(worksheet_write_datetime(d->sheet, lxw_row_t(row), lxw_col_t(column), &when,
                                     d->format(DateKind, style)));
}

void WorkbookWriter::hundredths(int row, int column, qint64 value, int style) {
    d->hundredthsCell(row, column, HundredthsKind, value, style);
}

void WorkbookWriter::mergedText(int row, int firstColumn, int lastColumn, QStringView text,
                                int style) {
    if (lastColumn <= firstColumn) {
        this->text(row, firstColumn, text, style);
        return;
    }
    if (!d->place(row, firstColumn))
        return;
    d->note(worksheet_merge_range(d->sheet, lxw_row_t(row), lxw_col_t(firstColumn), lxw_row_t(row),
                                  lxw_col_t(lastColumn), d->utf8Of(text),
                                  d->format(TextKind, style)));
}

void WorkbookWriter::setPrinting(bool landscape, qreal paperWidth, qreal paperHeight) {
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
    worksheet_fit_to_pages(d->sheet, 1, 0);
}

void WorkbookWriter::setRepeatedRows(int first, int last) {
    if (d->sheet && first >= 0 && last >= first)
        d->note(worksheet_repeat_rows(d->sheet, lxw_row_t(first), lxw_row_t(last)));
}

QString WorkbookWriter::finish(const std::function<QString()>& beforePlace) {
    const QString shown = QDir::toNativeSeparators(d->path);
    if (!d->book || d->finished)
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

std::optional<Money> ExactAmount(QStringView text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    const bool negative = n > 0 && text[0] == u'-';
    if (negative)
        ++i;
    std::int64_t units = 0;
    int digits = 0; // of the whole units
    int group = -1; // digits since the last ",", -1 before any ","
    bool grouped = false;
    for (; i < n && text[i] != u'.'; ++i) {
        const QChar c = text[i];
        if (c == u',') {
            // a "," after one to three digits, then groups of exactly three
            if (digits == 0 || (grouped && group != 3) || (!grouped && digits > 3))
                return std::nullopt;
            grouped = true;
            group = 0;
            continue;
        }
        if (c < u'0' || c > u'9')
            return std::nullopt;
        if (++digits > 13) // beyond any amount the program holds
            return std::nullopt;
        units = units * 10 + (c.unicode() - u'0');
        if (grouped)
            ++group;
    }
    if (digits == 0 || (grouped && group != 3))
        return std::nullopt;
    int cents = 0;
    if (i < n) {
        ++i; // the "."
        const qsizetype decimals = n - i;
        if (decimals < 1 || decimals > 2)
            return std::nullopt;
        for (qsizetype k = 0; k < 2; ++k) {
            int digit = 0;
            if (k < decimals) {
                const QChar c = text[i + k];
                if (c < u'0' || c > u'9')
                    return std::nullopt;
                digit = c.unicode() - u'0';
            }
            cents = cents * 10 + digit;
        }
    }
    const std::int64_t total = units * 100 + cents;
    return Money::fromCents(negative ? -total : total);
}

} // namespace velmora
