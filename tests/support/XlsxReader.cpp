#include "support/XlsxReader.h"

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <unzip.h>

#include <map>
#include <vector>

namespace velmora::test {

namespace {

// False means that the entry is absent, can't be opened or broke off while being read; in the last
// case out holds what came before.
bool readEntry(unzFile zip, const char* name, QByteArray* out) {
    if (unzLocateFile(zip, name, 0) != UNZ_OK)
        return false;
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    out->clear();
    char buf[65536];
    int n = 0;
    while ((n = unzReadCurrentFile(zip, buf, sizeof buf)) > 0)
        out->append(buf, n);
    unzCloseCurrentFile(zip);
    return n == 0;
}

// A string may be cut into several formatted runs, so the t elements inside one si are joined:
// "ab" and "c" give "abc". An empty si is added too, as cells refer to strings by position.
QStringList sharedStrings(const QByteArray& xml) {
    QStringList out;
    QXmlStreamReader r(xml);
    QString current;
    bool inSi = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("si")) {
            inSi = true;
            current.clear();
        } else if (r.isStartElement() && r.name() == QLatin1String("t") && inSi) {
            current += r.readElementText();
        } else if (r.isEndElement() && r.name() == QLatin1String("si")) {
            out << current;
            inSi = false;
        }
    }
    return out;
}

// numFmtId of every cellXfs entry, and the codes of custom formats
std::vector<QString> styleFormats(const QByteArray& xml) {
    // Only these two built-in formats are known in advance; an id that is neither here nor defined
    // by the file gives an empty code. The lookup works in one pass because numFmts stands before
    // cellXfs in the styles part.
    std::map<int, QString> codes{{0, QStringLiteral("General")}, {49, QStringLiteral("@")}};
    std::vector<QString> out;
    QXmlStreamReader r(xml);
    // Keeps out the xf elements of cellStyleXfs, which would shift the indexes.
    bool inCellXfs = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("numFmt"))
            codes[r.attributes().value(QLatin1String("numFmtId")).toInt()] =
                r.attributes().value(QLatin1String("formatCode")).toString();
        else if (r.isStartElement() && r.name() == QLatin1String("cellXfs"))
            inCellXfs = true;
        else if (r.isEndElement() && r.name() == QLatin1String("cellXfs"))
            inCellXfs = false;
        else if (inCellXfs && r.isStartElement() && r.name() == QLatin1String("xf"))
            out.push_back(codes[r.attributes().value(QLatin1String("numFmtId")).toInt()]);
    }
    return out;
}

// xlsx escapes control characters as _xHHHH_
QString unescape(QString text) {
    static const QRegularExpression escaped(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QRegularExpressionMatch m;
    qsizetype from = 0;
    while ((m = escaped.match(text, from)).hasMatch()) {
        const QChar ch(char16_t(m.captured(1).toUInt(nullptr, 16)));
        text.replace(m.capturedStart(), m.capturedLength(), ch);
        // Goes on behind the new character, so a decoded underscore can't start another escape:
        // _x005F_x0041_ gives _x0041_, not A.
        from = m.capturedStart() + 1;
    }
    return text;
}

} // namespace

// The highest row number in an address, so empty rows above it count: a lone B12 gives 12, and no
// cells give 0.
int XlsxSheet::rowCount() const {
    int rows = 0;
    static const QRegularExpression digits(QStringLiteral("[0-9]+$"));
    for (auto it = cells.begin(); it != cells.end(); ++it)
        rows = std::max(rows, digits.match(it.key()).captured(0).toInt());
    return rows;
}

// A cell whose format is unknown has an empty code and is listed as well.
QStringList XlsxSheet::cellsNotText() const {
    QStringList out;
    for (auto it = formats.begin(); it != formats.end(); ++it)
        if (it.value() != QLatin1String("@"))
            out << it.key();
    return out;
}

QStringList XlsxSheet::numberCells() const {
    QStringList out;
    for (auto it = types.begin(); it != types.end(); ++it)
        if (it.value() == QLatin1String("n"))
            out << it.key();
    return out;
}

QStringList XlsxSheet::numberCells(const QString& code) const {
    QStringList out;
    for (const QString& address : numberCells())
        if (formats.value(address) == code)
            out << address;
    return out;
}

XlsxSheet readXlsx(const QString& path) {
    XlsxSheet sheet;
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    if (!zip) {
        sheet.error = QStringLiteral("not a zip file");
        return sheet;
    }
    QByteArray strings, styles, xml;
    readEntry(zip, "xl/sharedStrings.xml", &strings);
    readEntry(zip, "xl/styles.xml", &styles);
    const bool found = readEntry(zip, "xl/worksheets/sheet1.xml", &xml);
    unzClose(zip);
    if (!found) {
        sheet.error = QStringLiteral("no first worksheet");
        return sheet;
    }
    const QStringList shared = sharedStrings(strings);
    const std::vector<QString> formats = styleFormats(styles);

    QXmlStreamReader r(xml);
    QString address, type;
    int style = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("c")) {
            address = r.attributes().value(QLatin1String("r")).toString();
            type = r.attributes().value(QLatin1String("t")).toString();
            style = r.attributes().value(QLatin1String("s")).toInt();
            sheet.formats[address] =
                style < int(formats.size()) ? formats[size_t(style)] : QString();
            sheet.cells[address] = QString();
            sheet.types[address] = type; // "" for a blank cell
        } else if (r.isStartElement() && r.name() == QLatin1String("v")) {
            if (type.isEmpty())
                sheet.types[address] = QStringLiteral("n");
            const QString v = r.readElementText();
            sheet.cells[address] = type == QLatin1String("s") ? shared.value(v.toInt()) : v;
        } else if (r.isStartElement() && r.name() == QLatin1String("t")) {
            sheet.cells[address] = r.readElementText(); // inline strings
        } else if (r.isStartElement() && r.name() == QLatin1String("mergeCell")) {
            sheet.merged << r.attributes().value(QLatin1String("ref")).toString();
        }
    }
    // every text once, inline or shared
    for (auto it = sheet.cells.begin(); it != sheet.cells.end(); ++it)
        it.value() = unescape(it.value());
    sheet.ok = !r.hasError();
    if (r.hasError())
        sheet.error = r.errorString();
    return sheet;
}

} // namespace velmora::test
