#include "core/reports/WorkbookWriter.h"

#include "core/db/file/SafeFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora {

namespace {

// The number formats of the cell kinds, each a block of styles in cellXfs.
enum Kind { TextKind, AmountKind, WholeKind, DateKind, HundredthsKind, kKinds };
constexpr std::array<int, kKinds> kNumFmtIds = {49, 164, 165, 166, 167};
constexpr int kStyleBits = 8; // Bold | Wrap | Centre

// The style index of a kind and style bits; 0 is the workbook's default.
int styleIndex(Kind kind, int style) {
    return 1 + int(kind) * kStyleBits + (style & (kStyleBits - 1));
}

// The day number of 1899-12-30, the day before a sheet's day 1 once the
// calendar's extra 1900-02-29 is behind.
const qint64 kDayZero = QDate(1899, 12, 30).toJulianDay();
const qint64 kFirstDay = QDate(1900, 3, 1).toJulianDay();

constexpr char kContentTypes[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
    R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
    R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)"
    R"(</Types>)";

constexpr char kPackageRels[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(</Relationships>)";

constexpr char kWorkbookRels[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
    R"(</Relationships>)";

constexpr char kMainNamespace[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr char kRelNamespace[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

QByteArray stylesXml() {
    QByteArray x = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                   "\n";
    x += QByteArray("<styleSheet xmlns=\"") + kMainNamespace + "\">";
    x += R"(<numFmts count="4">)"
         R"(<numFmt numFmtId="164" formatCode="#,##0.00"/>)"
         R"(<numFmt numFmtId="165" formatCode="0"/>)"
         R"(<numFmt numFmtId="166" formatCode="yyyy-mm-dd"/>)"
         R"(<numFmt numFmtId="167" formatCode="0.00"/>)"
         R"(</numFmts>)";
    x +=
        R"(<fonts count="2">)"
        R"(<font><sz val="11"/><name val="Calibri"/><family val="2"/></font>)"
        R"(<font><b/><sz val="11"/><name val="Calibri"/><family val="2"/></font>)"
        R"(</fonts>)"
        R"(<fills count="2"><fill><patternFill patternType="none"/></fill>)"
        R"(<fill><patternFill patternType="gray125"/></fill></fills>)"
        R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
        R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)";
    x += "<cellXfs count=\"" + QByteArray::number(1 + kKinds * kStyleBits) + "\">";
    x += R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)";
    for (int kind = 0; kind < kKinds; ++kind)
        for (int s = 0; s < kStyleBits; ++s) {
            const bool bold = s & WorkbookWriter::Bold;
            x += "<xf numFmtId=\"" + QByteArray::number(kNumFmtIds[size_t(kind)]) + "\" fontId=\"" +
                 (bold ? "1" : "0") +
                 "\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"" +
                 (bold ? " applyFont=\"1\"" : "") + " applyAlignment=\"1\"><alignment" +
                 ((s & WorkbookWriter::Centre) ? " horizontal=\"center\"" : "") +
                 " vertical=\"center\"" + ((s & WorkbookWriter::Wrap) ? " wrapText=\"1\"" : "") +
                 "/></xf>";
        }
    x += R"(</cellXfs>)"
         R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
         R"(<dxfs count="0"/><tableStyles count="0"/>)"
         R"(</styleSheet>)";
    return x;
}

// Appends the decimal digits of `value`.
void appendInteger(QByteArray& out, qint64 value) {
    char digits[24];
    int n = 0;
    std::uint64_t m = value < 0 ? std::uint64_t(0) - std::uint64_t(value) : std::uint64_t(value);
    do {
        digits[n++] = char('0' + m % 10);
        m /= 10;
    } while (m > 0);
    if (value < 0)
        out += '-';
    while (n > 0)
        out += digits[--n];
}

// Appends `value` / 100 in its shortest decimal form: 2969910 -> 29699.1,
// -5 -> -0.05, 100 -> 1.
void appendHundredths(QByteArray& out, qint64 value) {
    const std::uint64_t m =
        value < 0 ? std::uint64_t(0) - std::uint64_t(value) : std::uint64_t(value);
    if (value < 0)
        out += '-';
    char digits[24];
    int n = 0;
    std::uint64_t units = m / 100;
    do {
        digits[n++] = char('0' + units % 10);
        units /= 10;
    } while (units > 0);
    while (n > 0)
        out += digits[--n];
    const int cents = int(m % 100);
    if (cents == 0)
        return;
    out += '.';
    out += char('0' + cents / 10);
    if (cents % 10 != 0)
        out += char('0' + cents % 10);
}

// A sheet's width unit for a column of `characters` (as Excel stores it:
// the characters' width in pixels plus the cell's padding).
double storedWidth(qreal characters) {
    constexpr double kDigit = 7, kPadding = 5;
    if (characters <= 0)
        return 0;
    if (characters < 1) // the padding shrinks with the column
        return std::floor(characters * (kDigit + kPadding) + 0.5) / kDigit;
    return std::floor((std::floor(characters * kDigit + 0.5) + kPadding) / kDigit * 256) / 256;
}

} // namespace

struct WorkbookWriter::Impl {
    QString path;
    QString temp;
    zipFile zip = nullptr;
    bool sheetOpen = false;
    bool failed = false;
    bool finished = false;

    // the sheet's parts known before its rows
    std::map<int, double> widths;
    bool printing = false, landscape = false;
    int paper = 0;
    int repeatFirst = -1, repeatLast = -1;
    std::vector<QByteArray> merges;

    bool prologueWritten = false;
    QByteArray out; // sheet XML not yet handed to the zip
    static constexpr qsizetype kChunk = 1 << 20;

    // the row being collected: its cells' XML, and where each one is
    int row = -1;
    QByteArray rowCells;
    struct Cell {
        int column;
        int begin, end;
    };
    std::vector<Cell> cells;
    std::map<int, double> heights; // rows from `row` on

    std::vector<QByteArray> columnNames; // "A", "B", ...

    // The texts, each once (a ledger's units, sources and classifications
    // repeat in every row): a text cell holds its index.
    struct ViewHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, int, ViewHash, std::equal_to<>> strings;
    QByteArray stringItems; // the <si> of each, in index order
    qint64 textCells = 0;
    QByteArray escaped;

    QStringEncoder encoder{QStringEncoder::Utf8};
    QByteArray utf8;

    void write(const char* name, const QByteArray& bytes) {
        if (!zip || failed)
            return;
        if (!open(name, false) ||
            zipWriteInFileInZip(zip, bytes.constData(), unsigned(bytes.size())) != ZIP_OK ||
            zipCloseFileInZip(zip) != ZIP_OK)
            failed = true;
    }

    bool open(const char* name, bool large) {
        zip_fileinfo info{};
        const QDateTime now = QDateTime::currentDateTime();
        using Field = decltype(info.tmz_date.tm_year);
        info.tmz_date.tm_year = Field(now.date().year());
        info.tmz_date.tm_mon = Field(now.date().month() - 1);
        info.tmz_date.tm_mday = Field(now.date().day());
        info.tmz_date.tm_hour = Field(now.time().hour());
        info.tmz_date.tm_min = Field(now.time().minute());
        info.tmz_date.tm_sec = Field(now.time().second());
        // zlib's fastest level: a large sheet zips in half the time, a
        // quarter larger
        return zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                     Z_BEST_SPEED, large ? 1 : 0) == ZIP_OK;
    }

    void drain(bool all) {
        if (out.isEmpty() || (!all && out.size() < kChunk))
            return;
        if (!failed && sheetOpen &&
            zipWriteInFileInZip(zip, out.constData(), unsigned(out.size())) != ZIP_OK)
            failed = true;
        out.clear();
    }

    QByteArray columnName(int column) {
        while (int(columnNames.size()) <= column)
            columnNames.push_back(ColumnLetters(int(columnNames.size())).toUpper().toLatin1());
        return columnNames[size_t(column)];
    }

    void writePrologue() {
        prologueWritten = true;
        out += R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
               "\n";
        out += QByteArray("<worksheet xmlns=\"") + kMainNamespace + "\" xmlns:r=\"" +
               kRelNamespace + "\">";
        if (printing)
            out += R"(<sheetPr><pageSetUpPr fitToPage="1"/></sheetPr>)";
        out += R"(<sheetViews><sheetView tabSelected="1" workbookViewId="0"/></sheetViews>)"
               R"(<sheetFormatPr defaultRowHeight="15"/>)";
        if (!widths.empty()) {
            out += "<cols>";
            for (const auto& [column, width] : widths)
                out += "<col min=\"" + QByteArray::number(column + 1) + "\" max=\"" +
                       QByteArray::number(column + 1) + "\" width=\"" +
                       QByteArray::number(width, 'g', 12) + "\" customWidth=\"1\"/>";
            out += "</cols>";
        }
        out += "<sheetData>";
    }

    void rowStart(int r, bool hasCells) {
        out += "<row r=\"";
        appendInteger(out, qint64(r) + 1);
        out += '"';
        if (const auto h = heights.find(r); h != heights.end()) {
            out += " ht=\"" + QByteArray::number(h->second, 'g', 12) + "\" customHeight=\"1\"";
            heights.erase(h);
        }
        out += hasCells ? ">" : "/>";
    }

    void writeRow() {
        rowStart(row, true);
        const bool ordered =
            std::is_sorted(cells.begin(), cells.end(),
                           [](const Cell& a, const Cell& b) { return a.column < b.column; });
        if (ordered) {
            out += rowCells;
        } else {
            // the last cell written to a column wins
            std::stable_sort(cells.begin(), cells.end(),
                             [](const Cell& a, const Cell& b) { return a.column < b.column; });
            for (size_t i = 0; i < cells.size(); ++i)
                if (i + 1 == cells.size() || cells[i + 1].column != cells[i].column)
                    out.append(rowCells.constData() + cells[i].begin,
                               cells[i].end - cells[i].begin);
        }
        out += "</row>";
        cells.clear();
        rowCells.clear();
    }

    // Writes the rows before `next` still held: the collected row, and rows
    // that have only a height, in their order.
    void flushBefore(int next) {
        if (!prologueWritten)
            writePrologue();
        bool pending = row >= 0 && row < next && !cells.empty();
        while (true) {
            const auto h = heights.begin();
            const bool heightFirst = h != heights.end() && h->first < next;
            if (pending && (!heightFirst || h->first >= row)) {
                writeRow();
                pending = false;
                continue;
            }
            if (!heightFirst)
                break;
            rowStart(h->first, false);
        }
        drain(false);
    }

    // Starts a cell of `row`, `column`: false when the row is passed.
    bool begin(int r, int column, Kind kind, int style, const char* type) {
        if (!zip || failed || r < 0 || column < 0 || r < row)
            return false;
        if (r > row) {
            flushBefore(r);
            row = r;
        }
        cells.push_back({column, int(rowCells.size()), 0});
        rowCells += "<c r=\"";
        rowCells += columnName(column);
        appendInteger(rowCells, qint64(r) + 1);
        rowCells += "\" s=\"";
        appendInteger(rowCells, styleIndex(kind, style));
        rowCells += '"';
        if (type)
            rowCells += type;
        return true;
    }

    void end(const char* tail) {
        rowCells += tail;
        cells.back().end = int(rowCells.size());
    }

    // A text's XML: escaped, control characters as _xHHHH_ (a literal
    // "_x" that would read as one is kept by escaping its "_"), a CR LF
    // line break as the LF a cell breaks at.
    void appendText(QByteArray& to, QStringView text) {
        const qsizetype room = encoder.requiredSpace(text.size());
        if (utf8.size() < room)
            utf8.resize(std::max(room, qsizetype(256)));
        const char* const start = utf8.data();
        const char* const stop = encoder.appendToBuffer(utf8.data(), text);
        for (const char* p = start; p < stop; ++p) {
            const unsigned char ch = static_cast<unsigned char>(*p);
            switch (ch) {
            case '<':
                to += "&lt;";
                continue;
            case '>':
                to += "&gt;";
                continue;
            case '&':
                to += "&amp;";
                continue;
            case '\r':
                if (p + 1 < stop && p[1] == '\n')
                    continue;
                break;
            case '_':
                if (stop - p >= 7 && p[1] == 'x' && p[6] == '_' &&
                    std::all_of(p + 2, p + 6, [](char c) { return std::isxdigit(uchar(c)); })) {
                    to += "_x005F_";
                    continue;
                }
                break;
            case 0xEF: // U+FFFE and U+FFFF are no XML characters
                if (stop - p >= 3 && uchar(p[1]) == 0xBF && (uchar(p[2]) & 0xFE) == 0xBE) {
                    to += uchar(p[2]) == 0xBE ? "_xFFFE_" : "_xFFFF_";
                    p += 2;
                    continue;
                }
                break;
            default:
                break;
            }
            if (ch < 0x20 && ch != '\t' && ch != '\n') {
                static const char hex[] = "0123456789ABCDEF";
                to += "_x00";
                to += hex[ch >> 4];
                to += hex[ch & 15];
                to += '_';
                continue;
            }
            to += char(ch);
        }
    }

    void textCell(int r, int column, QStringView text, int style) {
        if (text.isEmpty()) {
            if (begin(r, column, TextKind, style, nullptr))
                end("/>");
            return;
        }
        if (!begin(r, column, TextKind, style, " t=\"s\"><v>"))
            return;
        escaped.clear();
        appendText(escaped, text);
        const std::string_view key(escaped.constData(), size_t(escaped.size()));
        auto found = strings.find(key);
        if (found == strings.end()) {
            found = strings.emplace(std::string(key), int(strings.size())).first;
            const auto space = [](QChar c) {
                return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
            };
            stringItems += space(text.front()) || space(text.back())
                               ? "<si><t xml:space=\"preserve\">"
                               : "<si><t>";
            stringItems += escaped;
            stringItems += "</t></si>";
        }
        ++textCells;
        appendInteger(rowCells, found->second);
        end("</v></c>");
    }

    void numberCell(int r, int column, Kind kind, int style, qint64 value, bool inHundredths) {
        if (!begin(r, column, kind, style, "><v>"))
            return;
        if (inHundredths)
            appendHundredths(rowCells, value);
        else
            appendInteger(rowCells, value);
        end("</v></c>");
    }
};

WorkbookWriter::WorkbookWriter(const QString& path) : d(std::make_unique<Impl>()) {
    d->path = path;
    // the workbook is written into a new file of mode 600 beside the target
    d->temp = SafeFiles::createTemporaryBeside(path, QStringLiteral("xlsx"), nullptr);
    if (d->temp.isEmpty())
        return;
    d->zip = zipOpen64(QFile::encodeName(d->temp).constData(), APPEND_STATUS_CREATE);
    if (!d->zip) {
        d->failed = true;
        return;
    }
    d->write("[Content_Types].xml", kContentTypes);
    d->write("_rels/.rels", kPackageRels);
    d->write("xl/_rels/workbook.xml.rels", kWorkbookRels);
    d->write("xl/styles.xml", stylesXml());
    if (!d->failed) {
        d->sheetOpen = d->open("xl/worksheets/sheet1.xml", true);
        d->failed = !d->sheetOpen;
    }
    d->out.reserve(Impl::kChunk + 65536);
}

WorkbookWriter::~WorkbookWriter() {
    if (d->zip && !d->finished) {
        if (d->sheetOpen)
            zipCloseFileInZip(d->zip);
        zipClose(d->zip, nullptr);
    }
    if (!d->finished && !d->temp.isEmpty())
        QFile::remove(d->temp);
}

void WorkbookWriter::setColumnWidth(int column, qreal characters) {
    if (column >= 0 && !d->prologueWritten)
        d->widths[column] = storedWidth(characters);
}

void WorkbookWriter::setRowHeight(int row, qreal points) {
    if (row >= 0 && row >= d->row && points > 0)
        d->heights[row] = points;
}

void WorkbookWriter::text(int row, int column, QStringView text, int style) {
    d->textCell(row, column, text, style);
}

void WorkbookWriter::amount(int row, int column, Money value, int style) {
    d->numberCell(row, column, AmountKind, style, value.cents(), true);
}

void WorkbookWriter::whole(int row, int column, qint64 value, int style) {
    d->numberCell(row, column, WholeKind, style, value, false);
}

void WorkbookWriter::date(int row, int column, const QDate& day, int style) {
    if (!day.isValid() || day.toJulianDay() < kFirstDay) {
        d->textCell(row, column, day.isValid() ? day.toString(Qt::ISODate) : QString(), style);
        return;
    }
    d->numberCell(row, column, DateKind, style, day.toJulianDay() - kDayZero, false);
}

void WorkbookWriter::hundredths(int row, int column, qint64 value, int style) {
    d->numberCell(row, column, HundredthsKind, style, value, true);
}

void WorkbookWriter::mergedText(int row, int firstColumn, int lastColumn, QStringView text,
                                int style) {
    if (lastColumn <= firstColumn) {
        this->text(row, firstColumn, text, style);
        return;
    }
    if (row < d->row)
        return;
    d->textCell(row, firstColumn, text, style);
    for (int c = firstColumn + 1; c <= lastColumn; ++c)
        d->textCell(row, c, QStringView(), style);
    d->merges.push_back(d->columnName(firstColumn) + QByteArray::number(row + 1) + ':' +
                        d->columnName(lastColumn) + QByteArray::number(row + 1));
}

void WorkbookWriter::setPrinting(bool landscape, qreal paperWidth, qreal paperHeight) {
    if (d->prologueWritten)
        return;
    d->printing = true;
    d->landscape = landscape;
    struct Paper {
        qreal w, h;
        int code;
    };
    const Paper papers[] = {{210, 297, 9}, {148, 210, 11}, {297, 420, 8}, {176, 250, 13}};
    for (const Paper& p : papers)
        if (std::fabs(p.w - paperWidth) < 1 && std::fabs(p.h - paperHeight) < 1)
            d->paper = p.code;
}

void WorkbookWriter::setRepeatedRows(int first, int last) {
    if (first >= 0 && last >= first) {
        d->repeatFirst = first;
        d->repeatLast = last;
    }
}

QString WorkbookWriter::finish(const std::function<QString()>& beforePlace) {
    const QString shown = QDir::toNativeSeparators(d->path);
    const QString cannot =
        QStringLiteral("无法写入文件“%1”：文件夹不存在、没有写入权限或磁盘已满。").arg(shown);
    if (!d->zip || d->finished)
        return cannot;
    d->finished = true;
    d->flushBefore(std::numeric_limits<int>::max());
    d->out += "</sheetData>";
    if (!d->merges.empty()) {
        d->out += "<mergeCells count=\"" + QByteArray::number(qsizetype(d->merges.size())) + "\">";
        for (const QByteArray& m : d->merges)
            d->out += "<mergeCell ref=\"" + m + "\"/>";
        d->out += "</mergeCells>";
    }
    d->out +=
        R"(<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>)";
    if (d->printing) {
        d->out += "<pageSetup";
        if (d->paper)
            d->out += " paperSize=\"" + QByteArray::number(d->paper) + "\"";
        d->out += d->landscape ? " orientation=\"landscape\"" : " orientation=\"portrait\"";
        d->out += " fitToHeight=\"0\"/>";
    }
    d->out += "</worksheet>";
    d->drain(true);
    if (d->sheetOpen && zipCloseFileInZip(d->zip) != ZIP_OK)
        d->failed = true;
    d->sheetOpen = false;

    QByteArray workbook = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                          "\n";
    workbook +=
        QByteArray("<workbook xmlns=\"") + kMainNamespace + "\" xmlns:r=\"" + kRelNamespace + "\">";
    workbook += R"(<workbookPr/><bookViews><workbookView/></bookViews>)"
                R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets>)";
    if (d->repeatFirst >= 0)
        workbook += R"(<definedNames><definedName name="_xlnm.Print_Titles" localSheetId="0">)"
                    "Sheet1!$" +
                    QByteArray::number(d->repeatFirst + 1) + ":$" +
                    QByteArray::number(d->repeatLast + 1) + "</definedName></definedNames>";
    workbook += "</workbook>";
    d->write("xl/workbook.xml", workbook);
    QByteArray shared = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                        "\n";
    shared += QByteArray("<sst xmlns=\"") + kMainNamespace + "\" count=\"" +
              QByteArray::number(d->textCells) + "\" uniqueCount=\"" +
              QByteArray::number(qsizetype(d->strings.size())) + "\">";
    shared += d->stringItems;
    d->stringItems = QByteArray();
    shared += "</sst>";
    d->write("xl/sharedStrings.xml", shared);
    const bool closed = zipClose(d->zip, nullptr) == ZIP_OK;
    d->zip = nullptr;
    if (d->failed || !closed) {
        QFile::remove(d->temp);
        return cannot;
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
