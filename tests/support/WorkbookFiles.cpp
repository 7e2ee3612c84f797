/*
 * Writes spreadsheet files from cell values, byte by byte, as input for tests of a reader. For
 * .xlsx, xlsxParts makes the XML parts, which a caller may change, and writeZip packs them. For
 * .xls, workbookStream turns the sheets into BIFF records in the variant that XlsShape asks for,
 * and compoundFile wraps that stream in an OLE2 container. The type of a cell's QVariant picks its
 * form in the file, and an invalid one leaves a gap. Offsets and sector tables depend on finished
 * lengths, so inner pieces are built before what encloses them.
 */
#include "support/WorkbookFiles.h"

#include <QFile>
#include <QXmlStreamWriter>
#include <QtEndian>

#include <QStringEncoder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <tuple>
#include <zip.h>

namespace velmora::test {

namespace {

// Letters count from 1 without a zero digit, hence the c - 1 in each step. Column 0 is "A" and 25
// is "Z"; column 27 starts with c = 28, gives "B", goes on with c = 1, gives "A" and ends as "AB".
QString columnName(int column) {
    QString name;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        name.prepend(QChar(u'A' + (c - 1) % 26));
    return name;
}

QString numberText(double d) {
    char buf[64];
    // to_chars gives the shortest text that reads back as the same double, whatever the locale, so
    // 0.1 is written "0.1".
    const auto res = std::to_chars(buf, buf + sizeof buf, d);
    return QString::fromLatin1(buf, int(res.ptr - buf));
}

// The body writes the root element and its content. Elements it leaves open are closed by
// writeEndDocument.
QByteArray xmlPart(const std::function<void(QXmlStreamWriter&)>& body) {
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument(QStringLiteral("1.0"), true);
    body(xml);
    xml.writeEndDocument();
    return out;
}

const QString kMain = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
// Serves both as the namespace of the r: attributes and as the stem of the relationship types.
const QString kRelNs =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString kPackageRels =
    QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");

void relationship(QXmlStreamWriter& xml, const QString& id, const QString& type,
                  const QString& target) {
    // Attributes written after writeEmptyElement still belong to that element. `type` is just the
    // last segment, such as "worksheet", and `target` is relative to the folder of the part that
    // owns the relationships.
    xml.writeEmptyElement(QStringLiteral("Relationship"));
    xml.writeAttribute(QStringLiteral("Id"), id);
    xml.writeAttribute(QStringLiteral("Type"), kRelNs + QLatin1Char('/') + type);
    xml.writeAttribute(QStringLiteral("Target"), target);
}

// ------------------------------------------------------------------ BIFF8

void put16(QByteArray& b, quint16 v) {
    char c[2];
    // BIFF and OLE2 numbers are little-endian, so the bytes are put in that order on any host.
    qToLittleEndian(v, c);
    b.append(c, 2);
}

void put32(QByteArray& b, quint32 v) {
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}

void putDouble(QByteArray& b, double v) {
    quint64 bits;
    // The IEEE 754 bits are copied out unchanged, so the reader must get back exactly the same
    // double.
    std::memcpy(&bits, &v, 8);
    char c[8];
    qToLittleEndian(bits, c);
    b.append(c, 8);
}

void record(QByteArray& out, quint16 type, const QByteArray& body) {
    put16(out, type);
    // The length counts the body without these four header bytes and has 16 bits, so a long body
    // must be split by the caller, as sharedStrings does.
    put16(out, quint16(body.size()));
    out += body;
}

// The record that opens a substream: `kind` is 0x0005 for the workbook globals and 0x0010 for a
// worksheet. BIFF8 has 16 bytes here, BIFF5 stops after 8.
QByteArray bof(quint16 kind, int biff = 8) {
    QByteArray b;
    put16(b, biff == 5 ? 0x0500 : 0x0600);
    put16(b, kind);
    put16(b, 0x0DBB);
    put16(b, 0x07CC);
    if (biff == 8) {
        put32(b, 0);
        put32(b, 0x06);
    }
    return b;
}

// UTF-16 text with a length of `lengthBytes` bytes before the flags byte.
QByteArray unicodeString(const QString& text, int lengthBytes) {
    // The length counts UTF-16 units, not bytes: "图片" is written as 2, the flag 0x01 for 16-bit
    // characters, then 4 bytes. A one-byte length holds up to 255 units.
    QByteArray b;
    if (lengthBytes == 1)
        b.append(char(text.size()));
    else
        put16(b, quint16(text.size()));
    b.append(char(0x01));
    for (QChar ch : text)
        put16(b, ch.unicode());
    return b;
}

QByteArray gbk(const QString& text) {
    QStringEncoder encoder("GB18030");
    // encode() gives a lazy result that refers to the encoder; the return type turns it into bytes
    // while the encoder still exists.
    return encoder.encode(text);
}

// A BIFF5 string: its length (one or two bytes), then GBK bytes.
QByteArray byteString(const QString& text, int lengthBytes) {
    // Encoded first because the length counts bytes here: "图片" has length 4, unlike in
    // unicodeString.
    const QByteArray bytes = gbk(text);
    QByteArray b;
    if (lengthBytes == 1)
        b.append(char(bytes.size()));
    else
        put16(b, quint16(bytes.size()));
    return b + bytes;
}

// A text as the shape's cells hold it: BIFF8 UTF-16 or BIFF5 GBK.
QByteArray cellString(const QString& text, const XlsShape& shape) {
    return shape.biff == 5 ? byteString(text, 2) : unicodeString(text, 2);
}

// The RK form of `v` when it has one: a 30-bit whole number, one in cents,
// or a double whose low 34 bits are zero.
std::optional<quint32> rkOf(double v) {
    // The range check stands before every cast to qint32 below, and NaN and infinities fail it as
    // well.
    auto whole = [](double d) { return d == std::floor(d) && d >= -(1 << 29) && d < (1 << 29); };
    // The number moves up two bits to make room for the flags; bit 1 marks a whole number. 5
    // becomes 20 | 2 = 22.
    if (whole(v))
        return quint32(qint32(v) * 4) | 0x02;
    // Bit 0 tells the reader to divide by 100, so 0.25 becomes 25 * 4 | 3 = 103. The division is
    // tried here first, since the reader must get the same double back. 0.29 * 100 is slightly
    // below 29 in binary, so 0.29 has no form in cents.
    if (whole(v * 100) && double(qint32(v * 100)) / 100 == v)
        return quint32(qint32(v * 100) * 4) | 0x03;
    quint64 bits;
    std::memcpy(&bits, &v, 8);
    // The upper half is kept and its two lowest bits are the flags, which must be zero here: 32 +
    // 2 = 34 bits. 0.125 qualifies and gives 0x3FC00000.
    if ((bits & 0x3FFFFFFFFULL) == 0)
        return quint32(bits >> 32);
    return std::nullopt;
}

// The shared string table for `texts`, cut into an SST record and CONTINUE
// records as Excel does: a long enough string is split inside its characters,
// its rest behind a fresh options byte, here switched to 8-bit where the text
// allows it, and every other string carries rich-text runs and phonetic data
// to step over.
void sharedStrings(QByteArray& out, const QStringList& texts) {
    // Each element is the body of one record. The first becomes the SST, beginning with two
    // counts, and the others become CONTINUE records.
    std::vector<QByteArray> records(1);
    put32(records[0], quint32(texts.size()));
    put32(records[0], quint32(texts.size()));
    constexpr int kLimit = 120; // small records, so the fixtures split often
    for (int k = 0; k < texts.size(); ++k) {
        const QString& t = texts[k];
        const bool rich = k % 2 == 1;
        QByteArray head;
        put16(head, quint16(t.size()));
        // 0x01 means 16-bit characters, and 0x0C adds the bits for formatting runs and phonetic
        // data, whose sizes then follow in the header.
        head.append(char(0x01 | (rich ? 0x0C : 0)));
        if (rich) {
            put16(head, 1); // one formatting run
            put32(head, 6); // phonetic data
        }
        // A string's header may not be split, so a new record starts unless the header and one
        // character still fit. This new record needs no options byte, as it begins with a whole
        // string.
        if (records.back().size() + head.size() + 2 > kLimit)
            records.emplace_back();
        records.back() += head;
        for (qsizetype c = 0; c < t.size(); ++c) {
            // kLimit decides where to split and is no hard bound: an 8-bit rest and the tail of a
            // rich string are added without asking it.
            if (records.back().size() + 2 > kLimit) {
                records.emplace_back();
                // the rest in 8-bit form when it fits in it
                const bool narrow = std::all_of(t.begin() + c, t.end(),
                                                [](QChar ch) { return ch.unicode() < 0x100; });
                records.back().append(char(narrow ? 0x00 : 0x01));
                // `narrow` stands in the loop condition so that a wide rest leaves c alone; its
                // next character is then written below as usual. A narrow rest is written here to
                // its end, and the break leaves the character loop.
                for (; narrow && c < t.size(); ++c)
                    records.back().append(char(t[c].unicode()));
                if (narrow)
                    break;
            }
            put16(records.back(), t[c].unicode());
        }
        if (rich) {
            // One run takes four bytes (first character 0, font 1) and is followed by the six
            // bytes of phonetic data, matching the counts in the header.
            QByteArray tail;
            put32(tail, 0x00010000);
            tail += QByteArray(6, '\x07');
            records.back() += tail; // runs and phonetic data go on without a flag
        }
    }
    record(out, 0x00FC, records[0]);
    // CONTINUE records carry on the record before them, so they follow the SST directly and in
    // order.
    for (size_t k = 1; k < records.size(); ++k)
        record(out, 0x003C, records[k]);
}

// The drawing of sheet `n` (1-based): the sheet's relationship to it and a
// picture anchored over B2:D6 whose image part is left out, as the reader
// never opens it.
void addPicture(std::vector<std::pair<QString, QByteArray>>& parts, int n) {
    parts.push_back({QStringLiteral("xl/worksheets/_rels/sheet%1.xml.rels").arg(n),
                     xmlPart([&](QXmlStreamWriter& xml) {
                         xml.writeStartElement(QStringLiteral("Relationships"));
                         xml.writeDefaultNamespace(kPackageRels);
                         // The id must equal the r:id of the drawing element that xlsxParts writes
                         // into the sheet.
                         relationship(xml, QStringLiteral("rId1"), QStringLiteral("drawing"),
                                      QStringLiteral("../drawings/drawing%1.xml").arg(n));
                         xml.writeEndElement();
                     })});
    const QString xdr =
        QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing");
    parts.push_back(
        {QStringLiteral("xl/drawings/drawing%1.xml").arg(n), xmlPart([&](QXmlStreamWriter& xml) {
             xml.writeNamespace(xdr, QStringLiteral("xdr"));
             xml.writeStartElement(xdr, QStringLiteral("wsDr"));
             xml.writeStartElement(xdr, QStringLiteral("twoCellAnchor"));
             // Anchor columns and rows count from 0, so 1, 1 is B2 and 3, 5 is D6.
             for (const auto& [corner, column, row] :
                  {std::tuple{"from", "1", "1"}, std::tuple{"to", "3", "5"}}) {
                 xml.writeStartElement(xdr, QLatin1String(corner));
                 xml.writeTextElement(xdr, QStringLiteral("col"), QLatin1String(column));
                 xml.writeTextElement(xdr, QStringLiteral("colOff"), QStringLiteral("0"));
                 xml.writeTextElement(xdr, QStringLiteral("row"), QLatin1String(row));
                 xml.writeTextElement(xdr, QStringLiteral("rowOff"), QStringLiteral("0"));
                 xml.writeEndElement();
             }
             xml.writeStartElement(xdr, QStringLiteral("pic"));
             xml.writeStartElement(xdr, QStringLiteral("nvPicPr"));
             xml.writeEmptyElement(xdr, QStringLiteral("cNvPr"));
             xml.writeAttribute(QStringLiteral("id"), QStringLiteral("2"));
             xml.writeAttribute(QStringLiteral("name"), QStringLiteral("图片 1"));
             xml.writeEmptyElement(xdr, QStringLiteral("cNvPicPr"));
             xml.writeEndElement();
             xml.writeEndElement();
             xml.writeEmptyElement(xdr, QStringLiteral("clientData"));
             xml.writeEndElement();
             xml.writeEndElement();
         })});
}

// An OfficeArt record header: version and instance, type, length.
void artHeader(QByteArray& b, quint16 verInstance, quint16 type, quint32 length) {
    // The length leaves out these eight bytes. In the first field the low four bits are the
    // version, where 0xF marks a container, and the rest is the instance: 0x04B2 is version 2 and
    // instance 75, the picture frame.
    put16(b, verInstance);
    put16(b, type);
    put32(b, length);
}

// A picture (OBJ type 8) or a comment (0x19) on an .xls sheet: the sheet's
// drawing (an OfficeArt drawing container with one shape) in an MSODRAWING
// record, then the OBJ record of the object.
void xlsDrawnObject(QByteArray& out, quint16 objectType) {
    // Built from the inside out, as every header needs the size of its content. The shape takes 16
    // bytes, its container 24 and dg 16, so the outer header says 40 and the record body has 48
    // bytes.
    QByteArray shape; // FSP: a picture frame, shape id 1025
    artHeader(shape, 0x04B2, 0xF00A, 8);
    put32(shape, 1025);
    put32(shape, 0x0A00);
    QByteArray spContainer;
    artHeader(spContainer, 0x000F, 0xF004, quint32(shape.size()));
    spContainer += shape;
    QByteArray dg; // FDG: one shape, the last id 1025
    artHeader(dg, 0x0010, 0xF008, 8);
    put32(dg, 1);
    put32(dg, 1025);
    QByteArray drawing;
    artHeader(drawing, 0x000F, 0xF002, quint32(dg.size() + spContainer.size()));
    drawing += dg + spContainer;
    record(out, 0x00EC, drawing);

    QByteArray obj; // ftCmo: the object's type, object id 1; then ftEnd
    put16(obj, 0x0015);
    // 18 bytes follow in ftCmo: type, id and flags with two bytes each, then 12 zero bytes. The
    // last four zero bytes are ftEnd with its length of 0.
    put16(obj, 18);
    put16(obj, objectType);
    put16(obj, 1);
    put16(obj, 0x6011);
    obj += QByteArray(12, '\0');
    put32(obj, 0);
    record(out, 0x005D, obj);
}

// Lays out the stream: a globals substream with code page, formats, sheet list and shared strings,
// then one substream a sheet, each from BOF to EOF. The sheet list comes before the sheets it
// points to, so its offsets are filled in later.
QByteArray workbookStream(const std::vector<SheetSpec>& sheets, const XlsShape& shape) {
    const int biff = shape.biff;
    QByteArray globals;
    record(globals, 0x0809, bof(0x0005, biff));
    // The records that follow stay unencrypted, so this shape can show whether a reader notices
    // the password record, but not whether it can decrypt.
    if (shape.encrypted) { // RC4 CryptoAPI, as Excel 2003 saves with a password
        QByteArray pass;
        put16(pass, 0x0001);
        put16(pass, 0x0004);
        put16(pass, 0x0002);
        pass += QByteArray(40, '\x5A');
        record(globals, 0x002F, pass);
    }
    QByteArray codepage;
    // 936 is the GBK code page that byteString writes for BIFF5; 1200 stands for UTF-16.
    put16(codepage, biff == 5 ? 936 : 1200);
    record(globals, 0x0042, codepage);
    // The style XFs take indexes 0 to 15, so the cell XF after them is 16, the index that the
    // cells name. Adding or removing one here shifts it.
    for (int k = 0; k < 16; ++k) { // style XFs, then one cell XF
        QByteArray xf(biff == 5 ? 16 : 20, '\0');
        qToLittleEndian<quint16>(0xFFF5, xf.data() + 4);
        record(globals, 0x00E0, xf);
    }
    QByteArray cellXf(biff == 5 ? 16 : 20, '\0');
    qToLittleEndian<quint16>(0x0001, cellXf.data() + 4);
    record(globals, 0x00E0, cellXf);
    std::vector<int> positions;
    for (const SheetSpec& s : sheets) {
        // Taken before the record is added: the offset field starts right behind its four-byte
        // header. It holds for `out` too, because `out` begins with a copy of the globals.
        positions.push_back(int(globals.size()) + 4);
        QByteArray bound;
        put32(bound, 0); // patched below
        put16(bound, 0);
        bound += biff == 5 ? byteString(s.name, 1) : unicodeString(s.name, 1);
        record(globals, 0x0085, bound);
    }
    // Texts are kept once, in the order they are first met, and a cell later names its text by the
    // index in this list. QString cells alone are collected, so with sharedStrings every other
    // cell must be a double or a bool. The table is written in BIFF8 form whatever shape.biff
    // says.
    QStringList shared;
    if (shape.sharedStrings) {
        for (const SheetSpec& s : sheets)
            for (const auto& row : s.rows)
                for (const QVariant& v : row)
                    if (v.typeId() == QMetaType::QString && !shared.contains(v.toString()))
                        shared << v.toString();
        sharedStrings(globals, shared);
    }
    record(globals, 0x000A, {});

    QByteArray out = globals;
    for (size_t k = 0; k < sheets.size(); ++k) {
        // The sheet's BOF is about to be written at the present end of the stream, and that
        // absolute offset is what the sheet list needs.
        qToLittleEndian<quint32>(quint32(out.size()), out.data() + positions[k]);
        const SheetSpec& s = sheets[k];
        record(out, 0x0809, bof(0x0010, biff));
        quint16 columns = 0;
        for (const auto& row : s.rows)
            columns = std::max<quint16>(columns, quint16(row.size()));
        // The used range, with ends one past the last row and column: 3 rows of at most 4 cells
        // give 0, 3, 0, 4. BIFF8 has 32-bit row numbers, BIFF5 16-bit ones.
        QByteArray dim;
        if (biff == 8) {
            put32(dim, 0);
            put32(dim, quint32(s.rows.size()));
        } else {
            put16(dim, 0);
            put16(dim, quint16(s.rows.size()));
        }
        put16(dim, 0);
        put16(dim, columns);
        put16(dim, 0);
        record(out, 0x0200, dim);
        if (s.picture)
            xlsDrawnObject(out, 0x0008);
        if (s.comment)
            xlsDrawnObject(out, 0x0019);
        for (size_t r = 0; r < s.rows.size(); ++r) {
            const auto& row = s.rows[r];
            // The start shared by the single-cell records. MULRK cannot use it, as it repeats the
            // XF for each number.
            auto head = [&](size_t c) {
                QByteArray cell;
                put16(cell, quint16(r));
                put16(cell, quint16(c));
                put16(cell, 16); // the cell XF
                return cell;
            };
            for (size_t c = 0; c < row.size(); ++c) {
                const QVariant& v = row[c];
                if (!v.isValid())
                    continue;
                QByteArray cell = head(c);
                const bool isText = v.typeId() == QMetaType::QString;
                // Row 0 keeps plain values even in this shape, so a heading row is still read as
                // constants.
                if (shape.formulas && r > 0) { // formulas "=A1", with their cached results
                    QByteArray result(8, '\0');
                    if (v.typeId() == QMetaType::Double) {
                        result.clear();
                        putDouble(result, v.toDouble());
                    } else {
                        // A result that is no number is marked by 0xFF in its last two bytes. Byte
                        // 0 then gives the kind, 1 for a bool and 0 for text, and byte 2 the value
                        // of a bool; it has no meaning for text.
                        result[0] = char(v.typeId() == QMetaType::Bool ? 1 : 0);
                        result[2] = char(v.toBool());
                        result[6] = result[7] = '\xFF';
                    }
                    cell += result;
                    put16(cell, 0); // flags
                    put32(cell, 0); // chn
                    // One reference token to A1. The column takes one byte in BIFF5 and two in
                    // BIFF8, so the token has 4 or 5 bytes, and its size goes before it.
                    const QByteArray ref =
                        QByteArray::fromHex(biff == 5 ? "44000000" : "4400000000");
                    put16(cell, quint16(ref.size()));
                    record(out, 0x0006, cell + ref);
                    if (isText) // the text result follows in a STRING record
                        record(out, 0x0207, cellString(v.toString(), shape));
                    continue;
                }
                if (v.typeId() == QMetaType::Bool) {
                    cell.append(char(v.toBool()));
                    // The second byte says that the first is a bool and not an error code.
                    cell.append('\0');
                    record(out, 0x0205, cell); // BOOLERR
                } else if (v.typeId() == QMetaType::Double) {
                    const auto rk = shape.rk ? rkOf(v.toDouble()) : std::nullopt;
                    // The run ends at the first cell that is no double or has no RK form. In a row
                    // of 1, 2 and 0.29 the first two share a MULRK for columns 0 to 1, and 0.29
                    // gets a NUMBER record of its own.
                    size_t last = c; // a run of RK numbers is one MULRK
                    while (rk && last + 1 < row.size() &&
                           row[last + 1].typeId() == QMetaType::Double &&
                           rkOf(row[last + 1].toDouble()))
                        ++last;
                    if (rk && last > c) {
                        QByteArray mul;
                        put16(mul, quint16(r));
                        put16(mul, quint16(c));
                        for (size_t k2 = c; k2 <= last; ++k2) {
                            put16(mul, 16);
                            put32(mul, *rkOf(row[k2].toDouble()));
                        }
                        // The last column closes the record; with the first one it tells the
                        // reader how many pairs of XF and number lie between.
                        put16(mul, quint16(last));
                        record(out, 0x00BD, mul);
                        // The cells up to `last` are written, and the loop's own step moves on to
                        // the one behind them.
                        c = last;
                    } else if (rk) {
                        put32(cell, *rk);
                        record(out, 0x027E, cell);
                    } else {
                        putDouble(cell, v.toDouble());
                        record(out, 0x0203, cell); // NUMBER
                    }
                } else if (shape.sharedStrings) {
                    put32(cell, quint32(shared.indexOf(v.toString())));
                    record(out, 0x00FD, cell); // LABELSST
                } else {
                    cell += cellString(v.toString(), shape);
                    record(out, 0x0204, cell); // LABEL
                }
            }
        }
        record(out, 0x000A, {});
    }
    // a stream under 4096 bytes would live in the mini stream
    if (out.size() < 4096 && !shape.miniStream)
        out.append(QByteArray(4096 - out.size(), '\0'));
    return out;
}

} // namespace

// An OLE2 compound file (version 3, 512-byte sectors) holding one stream:
// the stream's sectors, one directory sector, then the FAT; a stream under
// 4096 bytes goes into the mini stream, as the format wants it.
QByteArray compoundFile(const QByteArray& stream, const QString& streamName) {
    constexpr quint32 kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSector = 0xFFFFFFFD;
    // a small stream lives in 64-byte mini sectors inside the root entry's
    // stream, chained by a mini FAT of one sector after the directory
    const bool mini = stream.size() < 4096;
    // Rounds up to whole units. A stream of 100 bytes takes 2 mini sectors, so the container has
    // 128 bytes and fills part of one 512-byte sector; the directory is then sector 1, the mini
    // FAT 2 and the first FAT sector 3.
    const quint32 miniSectors = quint32((stream.size() + 63) / 64);
    const QByteArray container =
        mini ? stream + QByteArray(int(miniSectors * 64) - stream.size(), '\0') : stream;
    const quint32 streamSectors = quint32((container.size() + 511) / 512);
    const quint32 directory = streamSectors;
    const quint32 miniFat = directory + 1;
    const quint32 firstFat = directory + (mini ? 2 : 1);
    // The FAT has 128 entries a sector and must also cover its own sectors, so it grows until it
    // does. With firstFat at 127 one sector is just enough; at 128 there are 129 sectors to
    // describe, so a second is needed.
    quint32 fatSectors = 1;
    while (fatSectors * 128 < firstFat + fatSectors)
        ++fatSectors;
    // The header has room for 109 FAT sectors, which describe 13952 sectors or about 7 MB. A
    // larger stream gives an empty result, which writeXls reports as false.
    if (fatSectors > 109)
        return {};

    QByteArray header(512, '\0');
    auto h16 = [&](int at, quint16 v) { qToLittleEndian(v, header.data() + at); };
    auto h32 = [&](int at, quint32 v) { qToLittleEndian(v, header.data() + at); };
    std::memcpy(header.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    h16(24, 0x003E);
    h16(26, 0x0003);
    h16(28, 0xFFFE);
    // Sector sizes are stored as powers of two: 9 for 512 bytes and 6 for the 64 bytes of a mini
    // sector.
    h16(30, 9);
    h16(32, 6);
    h32(44, fatSectors);
    h32(48, directory);
    // The size below which a reader looks in the mini stream; it must agree with the test for
    // `mini` above.
    h32(56, 4096);
    h32(60, mini ? miniFat : kEnd);
    h32(64, mini ? 1 : 0);
    h32(68, kEnd);
    // Lists where the FAT sectors are and marks the unused places as free.
    for (quint32 k = 0; k < 109; ++k)
        h32(76 + int(k) * 4, k < fatSectors ? firstFat + k : kFree);

    QByteArray body = container;
    body.append(QByteArray(int(streamSectors * 512) - container.size(), '\0'));

    // One sector holds exactly four entries of 128 bytes, so the two unused ones are written as
    // well.
    QByteArray dir(512, '\0');
    auto entry = [&](int index, const QString& name, quint8 type, quint32 child, quint32 start,
                     quint32 size) {
        char* e = dir.data() + index * 128;
        for (int k = 0; k < name.size(); ++k)
            qToLittleEndian<quint16>(name[k].unicode(), e + 2 * k);
        // The name's length is in bytes and includes the closing zero, which is already there in
        // the zeroed buffer: "Book" gives (4 + 1) * 2 = 10.
        qToLittleEndian<quint16>(quint16(name.isEmpty() ? 0 : (name.size() + 1) * 2), e + 64);
        e[66] = char(type);
        e[67] = 1;
        // Neither sibling exists, as the root has a single child. That child is named by its entry
        // index, not by a sector.
        qToLittleEndian<quint32>(kFree, e + 68);
        qToLittleEndian<quint32>(kFree, e + 72);
        qToLittleEndian<quint32>(child, e + 76);
        qToLittleEndian<quint32>(start, e + 116);
        qToLittleEndian<quint32>(size, e + 120);
    };
    // In the mini case the root entry owns the container with the mini sectors, from sector 0.
    // Otherwise it has no data of its own.
    if (mini)
        entry(0, QStringLiteral("Root Entry"), 5, 1, 0, quint32(container.size()));
    else
        entry(0, QStringLiteral("Root Entry"), 5, 1, kEnd, 0);
    // Start 0 means mini sector 0 or ordinary sector 0; the reader decides by the size. That is
    // the stream's true size, without the padding.
    entry(1, streamName, 2, kFree, 0, quint32(stream.size()));
    entry(2, QString(), 0, kFree, 0, 0);
    entry(3, QString(), 0, kFree, 0, 0);

    // 0xFF in every byte makes each entry free until it is set.
    QByteArray fat(int(fatSectors * 512), '\xFF');
    auto setFat = [&](quint32 sector, quint32 next) {
        qToLittleEndian(next, fat.data() + sector * 4);
    };
    // Every sector names the next one: three sectors give 0 to 1, 1 to 2, and 2 the end mark.
    for (quint32 s = 0; s < streamSectors; ++s)
        setFat(s, s + 1 < streamSectors ? s + 1 : kEnd);
    setFat(directory, kEnd);
    QByteArray miniTable;
    if (mini) {
        setFat(miniFat, kEnd);
        miniTable = QByteArray(512, '\xFF');
        for (quint32 s = 0; s < miniSectors; ++s)
            qToLittleEndian(s + 1 < miniSectors ? s + 1 : kEnd, miniTable.data() + s * 4);
    }
    for (quint32 k = 0; k < fatSectors; ++k)
        setFat(firstFat + k, kFatSector);
    // Sector n lies at byte (n + 1) * 512 behind the header, so this order must match the sector
    // numbers worked out at the top.
    return header + body + dir + miniTable + fat;
}

bool writeZip(const QString& path, const std::vector<std::pair<QString, QByteArray>>& entries) {
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const auto& [name, bytes] : entries) {
        zip_fileinfo info{};
        // After a failure `ok` stops the remaining entries from being written, but the loop still
        // runs out and the archive is closed.
        ok = ok &&
             zipOpenNewFileInZip(zip, name.toUtf8().constData(), &info, nullptr, 0, nullptr, 0,
                                 nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION) == ZIP_OK &&
             zipWriteInFileInZip(zip, bytes.constData(), unsigned(bytes.size())) == ZIP_OK &&
             zipCloseFileInZip(zip) == ZIP_OK;
    }
    // zipClose stands first so that it runs, and frees the handle, after a failure too.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// Returns the parts unpacked, so a caller can change or add one before writeZip, as
// addSharedStrings does. A reader gets from _rels/.rels to the workbook, from there by the
// relationship ids to the sheets, and from a sheet to its drawing.
std::vector<std::pair<QString, QByteArray>> xlsxParts(const std::vector<SheetSpec>& sheets) {
    std::vector<std::pair<QString, QByteArray>> parts;
    parts.push_back(
        {QStringLiteral("[Content_Types].xml"), xmlPart([&](QXmlStreamWriter& xml) {
             xml.writeStartElement(QStringLiteral("Types"));
             xml.writeDefaultNamespace(
                 QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types"));
             xml.writeEmptyElement(QStringLiteral("Default"));
             xml.writeAttribute(QStringLiteral("Extension"), QStringLiteral("rels"));
             xml.writeAttribute(
                 QStringLiteral("ContentType"),
                 QStringLiteral("application/vnd.openxmlformats-package.relationships+xml"));
             // All .xml parts share one general content type, so what a part is can be told from
             // the relationships alone.
             xml.writeEmptyElement(QStringLiteral("Default"));
             xml.writeAttribute(QStringLiteral("Extension"), QStringLiteral("xml"));
             xml.writeAttribute(QStringLiteral("ContentType"), QStringLiteral("application/xml"));
             xml.writeEndElement();
         })});
    parts.push_back({QStringLiteral("_rels/.rels"), xmlPart([&](QXmlStreamWriter& xml) {
                         xml.writeStartElement(QStringLiteral("Relationships"));
                         xml.writeDefaultNamespace(kPackageRels);
                         relationship(xml, QStringLiteral("rId1"), QStringLiteral("officeDocument"),
                                      QStringLiteral("xl/workbook.xml"));
                         xml.writeEndElement();
                     })});
    parts.push_back({QStringLiteral("xl/workbook.xml"), xmlPart([&](QXmlStreamWriter& xml) {
                         xml.writeStartElement(QStringLiteral("workbook"));
                         xml.writeDefaultNamespace(kMain);
                         xml.writeNamespace(kRelNs, QStringLiteral("r"));
                         xml.writeStartElement(QStringLiteral("sheets"));
                         for (size_t k = 0; k < sheets.size(); ++k) {
                             xml.writeEmptyElement(QStringLiteral("sheet"));
                             xml.writeAttribute(QStringLiteral("name"), sheets[k].name);
                             xml.writeAttribute(QStringLiteral("sheetId"), QString::number(k + 1));
                             // The id must match the one given to the same sheet in
                             // workbook.xml.rels below; both loops count from rId1.
                             xml.writeAttribute(kRelNs, QStringLiteral("id"),
                                                QStringLiteral("rId%1").arg(k + 1));
                         }
                         xml.writeEndElement();
                         xml.writeEndElement();
                     })});
    parts.push_back(
        {QStringLiteral("xl/_rels/workbook.xml.rels"), xmlPart([&](QXmlStreamWriter& xml) {
             xml.writeStartElement(QStringLiteral("Relationships"));
             xml.writeDefaultNamespace(kPackageRels);
             for (size_t k = 0; k < sheets.size(); ++k)
                 relationship(xml, QStringLiteral("rId%1").arg(k + 1), QStringLiteral("worksheet"),
                              QStringLiteral("worksheets/sheet%1.xml").arg(k + 1));
             xml.writeEndElement();
         })});
    for (size_t k = 0; k < sheets.size(); ++k) {
        parts.push_back(
            {QStringLiteral("xl/worksheets/sheet%1.xml").arg(k + 1),
             xmlPart([&](QXmlStreamWriter& xml) {
                 xml.writeStartElement(QStringLiteral("worksheet"));
                 xml.writeDefaultNamespace(kMain);
                 xml.writeStartElement(QStringLiteral("sheetData"));
                 const auto& rows = sheets[k].rows;
                 for (size_t r = 0; r < rows.size(); ++r) {
                     xml.writeStartElement(QStringLiteral("row"));
                     xml.writeAttribute(QStringLiteral("r"), QString::number(r + 1));
                     for (size_t c = 0; c < rows[r].size(); ++c) {
                         const QVariant& v = rows[r][c];
                         // A gap writes no element, so the reader has to place the next cell by
                         // its r attribute and not by counting.
                         if (!v.isValid())
                             continue;
                         xml.writeStartElement(QStringLiteral("c"));
                         xml.writeAttribute(QStringLiteral("r"),
                                            columnName(int(c)) + QString::number(r + 1));
                         if (v.typeId() == QMetaType::Double) {
                             xml.writeTextElement(QStringLiteral("v"), numberText(v.toDouble()));
                         } else {
                             // Texts stand in the cell itself, so the package needs no shared
                             // string table. A bool has no form of its own here and is written as
                             // the text "true" or "false".
                             xml.writeAttribute(QStringLiteral("t"), QStringLiteral("inlineStr"));
                             xml.writeStartElement(QStringLiteral("is"));
                             xml.writeStartElement(QStringLiteral("t"));
                             // Without this a reader may drop spaces at the ends of the text.
                             xml.writeAttribute(QStringLiteral("xml:space"),
                                                QStringLiteral("preserve"));
                             xml.writeCharacters(v.toString());
                             xml.writeEndElement();
                             xml.writeEndElement();
                         }
                         xml.writeEndElement();
                     }
                     xml.writeEndElement();
                 }
                 xml.writeEndElement();
                 // The schema wants drawing after sheetData and before legacyDrawing. rId1 is
                 // defined in the relationships part that addPicture adds.
                 if (sheets[k].picture) {
                     xml.writeEmptyElement(QStringLiteral("drawing"));
                     xml.writeAttribute(kRelNs, QStringLiteral("id"), QStringLiteral("rId1"));
                 }
                 if (sheets[k].comment) { // its VML part is left out: no reader opens it
                     xml.writeEmptyElement(QStringLiteral("legacyDrawing"));
                     xml.writeAttribute(kRelNs, QStringLiteral("id"), QStringLiteral("rId2"));
                 }
                 xml.writeEndElement();
             })});
        if (sheets[k].picture)
            addPicture(parts, int(k) + 1);
    }
    return parts;
}

void addSharedStrings(std::vector<std::pair<QString, QByteArray>>& parts, const QByteArray& xml) {
    // The id has a word in it, so it cannot clash with the numbered ids of the sheets.
    const QByteArray rel = "<Relationship Id=\"rIdStrings\" Type=\"" + kRelNs.toUtf8() +
                           "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    // The new relationship goes in just before the closing tag. The cells from xlsxParts stay
    // inline, so the caller must also supply sheet XML that names strings by index for the table
    // to be used.
    for (auto& [name, bytes] : parts)
        if (name == QLatin1String("xl/_rels/workbook.xml.rels"))
            bytes.insert(bytes.lastIndexOf("</Relationships>"), rel);
    // Added after the loop, since growing the vector would invalidate the references the loop
    // holds.
    parts.push_back({QStringLiteral("xl/sharedStrings.xml"), xml});
}

bool writeXlsx(const QString& path, const std::vector<SheetSpec>& sheets) {
    return writeZip(path, xlsxParts(sheets));
}

bool writeXls(const QString& path, const std::vector<SheetSpec>& sheets, const XlsShape& shape) {
    const QByteArray stream = workbookStream(sheets, shape);
    // A reader finds the records by the stream's name, which is "Book" for BIFF5 and "Workbook"
    // for BIFF8.
    const QByteArray bytes =
        compoundFile(stream, shape.biff == 5 ? QStringLiteral("Book") : QStringLiteral("Workbook"));
    QFile f(path);
    // The empty result is checked before the file is opened, so a stream that is too large leaves
    // an existing file as it was.
    return !bytes.isEmpty() && f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           f.write(bytes) == bytes.size();
}

// Writes a bare run of records for one sheet, with no compound file and no globals around it: BOF,
// the cells, EOF. Doubles become NUMBER records, and any other valid value becomes a LABEL with
// its text in GBK; a bool is thus written as a word.
bool writeExcel4Sheet(const QString& path, const SheetSpec& sheet) {
    QByteArray out;
    QByteArray b;
    put16(b, 0x0000);
    put16(b, 0x0010); // a worksheet
    put16(b, 0x0DBB);
    record(out, 0x0409, b);
    for (size_t r = 0; r < sheet.rows.size(); ++r) {
        for (size_t c = 0; c < sheet.rows[r].size(); ++c) {
            const QVariant& v = sheet.rows[r][c];
            QByteArray cell;
            put16(cell, quint16(r));
            put16(cell, quint16(c));
            put16(cell, 15);
            if (v.typeId() == QMetaType::Double) {
                putDouble(cell, v.toDouble());
                record(out, 0x0203, cell);
            } else if (v.isValid()) {
                cell += byteString(v.toString(), 2);
                record(out, 0x0204, cell);
            }
        }
    }
    record(out, 0x000A, {});
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(out) == out.size();
}

// Copies at most `size` bytes; a size beyond the end copies the whole file. The two paths must
// differ, because opening `to` empties it before `from` is read. If `from` cannot be opened, `to`
// is not touched.
bool writeTruncated(const QString& from, const QString& to, qint64 size) {
    QFile in(from);
    QFile out(to);
    return in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           out.write(in.read(size)) >= 0;
}

} // namespace velmora::test
