/*
 * Reads the BIFF5 and BIFF8 record stream of an .xls workbook into sheet names and rows of text.
 * kindOf() and isEncrypted() look at a stream without building anything, and open() makes the
 * BiffBook. Its constructor reads the globals once: code page, sheet list and shared strings,
 * which later sheet reads depend on. Each sheet read then walks that sheet's own records from its
 * BOF to the matching EOF. Records steps over whole records, while Cursor reads values and strings
 * inside a record and across its CONTINUE records.
 */
#include "core/import/XlsBiff.h"

#include "core/db/ValueText.h"

#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <vector>

namespace velmora::XlsBiff {

namespace {

// The record numbers handled here. Other types are stepped over by their length, so a stream with
// unfamiliar records still reads.
enum RecordType : quint16 {
    kFormula = 0x0006,
    kEof = 0x000A,
    kFilePass = 0x002F,
    kContinue = 0x003C,
    kCodePage = 0x0042,
    kObj = 0x005D,
    kBoundSheet = 0x0085,
    kMulRk = 0x00BD,
    kRString = 0x00D6,
    kMsoDrawing = 0x00EC,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kArray = 0x0221,
    kTable = 0x0236,
    kRk = 0x027E,
    kSharedFormula = 0x04BC,
    kBof = 0x0809,
};

// The BOF record types of BIFF2, BIFF3, BIFF4 and BIFF5/8.
bool isBof(quint16 type) {
    return type == 0x0009 || type == 0x0209 || type == 0x0409 || type == kBof;
}

constexpr quint16 kWorksheetOnly = 0x0010; // BOF substream type of a lone worksheet
constexpr quint16 kCommentObject = 0x0019; // OBJ type of a cell comment

// Holds an offset and not a pointer, so it has meaning only together with the stream it was read
// from.
struct Record {
    quint16 type = 0;
    qsizetype body = 0; // offset of the body in the stream
    quint16 length = 0;
};

// Walks the records of a stream. next() is false at the end and when a
// record would run past it.
class Records {
public:
    Records(const QByteArray& stream, qsizetype at) : m_stream(stream), m_at(at) {}

    // A record is a 16-bit type, a 16-bit body length and the body. One at offset 100 with length
    // 8 has its body at 104 and the next record at 112. On failure the position does not move,
    // which continues() relies on.
    bool next(Record& r) {
        if (m_at < 0 || m_at + 4 > m_stream.size())
            return false;
        const auto* b = reinterpret_cast<const uchar*>(m_stream.constData()) + m_at;
        r.type = qFromLittleEndian<quint16>(b);
        r.length = qFromLittleEndian<quint16>(b + 2);
        if (m_at + 4 + r.length > m_stream.size())
            return false;
        r.body = m_at + 4;
        m_at += 4 + r.length;
        return true;
    }

    // The CONTINUE records right after the current one, taken.
    std::vector<Record> continues() {
        std::vector<Record> out;
        Record r;
        // next() has already moved past the record that ends the run, so the position is put back
        // and the caller's next call returns that record.
        for (qsizetype at = m_at;; at = m_at) {
            if (!next(r) || r.type != kContinue) {
                m_at = at;
                return out;
            }
            out.push_back(r);
        }
    }

private:
    // Held by reference: the stream must outlive the walker and stay unchanged meanwhile.
    const QByteArray& m_stream;
    qsizetype m_at;
};

// Reads a record's body and the bodies of its CONTINUE records as one run of
// bytes, except within character data: a string's characters that go on in
// the next record start there with a new options byte.
class Cursor {
public:
    Cursor(const QByteArray& stream, const Record& first, std::vector<Record> more = {})
        : m_bytes(reinterpret_cast<const uchar*>(stream.constData())), m_pieces(std::move(more)) {
        // The first record goes in front, so there is always at least one piece and
        // m_pieces[m_piece] is valid from the start.
        m_pieces.insert(m_pieces.begin(), first);
    }

    bool u8(quint8& v) {
        // A loop and not a single test, because a CONTINUE record may have an empty body.
        while (m_off >= m_pieces[m_piece].length)
            if (!nextPiece())
                return false;
        v = m_bytes[m_pieces[m_piece].body + m_off++];
        return true;
    }

    // Built from single bytes, so a value split between two records is still read correctly. u32()
    // gets the same from this method.
    bool u16(quint16& v) {
        quint8 lo = 0, hi = 0;
        if (!u8(lo) || !u8(hi))
            return false;
        v = quint16(lo | (hi << 8));
        return true;
    }

    bool u32(quint32& v) {
        quint16 lo = 0, hi = 0;
        if (!u16(lo) || !u16(hi))
            return false;
        v = lo | (quint32(hi) << 16);
        return true;
    }

    // Crosses record borders without expecting an options byte, so it suits formatting data and
    // fixed fields but not the characters of a string.
    bool skip(quint64 n) {
        while (n > 0) {
            const qsizetype left = m_pieces[m_piece].length - m_off;
            if (left == 0) {
                if (!nextPiece())
                    return false;
                continue;
            }
            const qsizetype step = qsizetype(std::min<quint64>(n, quint64(left)));
            m_off += step;
            n -= quint64(step);
        }
        return true;
    }

    // `count` characters, 16-bit when `wide`, else 8-bit (the low bytes of
    // UTF-16), appended to `out`; or, with a `codec`, 8-bit text in that code
    // page.
    bool chars(quint32 count, bool wide, QString& out, QStringDecoder* codec = nullptr) {
        while (count > 0) {
            const Record& p = m_pieces[m_piece];
            // The new options byte may change the width in the middle of a string. Of 10
            // characters, 4 may end one record as 4 bytes and the other 6 follow as 12 bytes. A
            // border that falls just before the first character is treated the same way.
            if (m_off >= p.length) {
                quint8 options = 0;
                if (!nextPiece() || !u8(options))
                    return false;
                wide = (options & 0x01) != 0;
                continue;
            }
            const uchar* at = m_bytes + p.body + m_off;
            // Counted in whole characters: 7 bytes left hold 3 wide ones, and the odd byte then
            // makes the next round fail.
            const qsizetype room = (p.length - m_off) / (wide ? 2 : 1);
            if (room == 0)
                return false; // a character cut between two records
            const qsizetype n = std::min<qsizetype>(room, count);
            if (codec) {
                out += codec->decode(QByteArrayView(at, n));
            } else if (wide) {
                const qsizetype was = out.size();
                out.resize(was + n);
                for (qsizetype k = 0; k < n; ++k)
                    out[was + k] = QChar(qFromLittleEndian<quint16>(at + 2 * k));
            } else {
                // 8-bit text in BIFF8 holds the low bytes of UTF-16 units, which is exactly
                // Latin-1, so no code page is involved.
                out += QLatin1StringView(reinterpret_cast<const char*>(at), n);
            }
            m_off += n * (wide ? 2 : 1);
            count -= quint32(n);
        }
        return true;
    }

private:
    bool nextPiece() {
        if (m_piece + 1 >= m_pieces.size())
            return false;
        ++m_piece;
        m_off = 0;
        return true;
    }

    const uchar* m_bytes;
    std::vector<Record> m_pieces;
    size_t m_piece = 0;
    qsizetype m_off = 0;
};

// The text decoder for a CODEPAGE value; Windows-1252 when it names none
// this system knows.
QStringDecoder decoderFor(quint16 codePage) {
    const char* name = "windows-1252";
    switch (codePage) {
    case 936:
        name = "GB18030"; // a superset of GBK that reads every GBK text the same
        break;
    case 950:
        name = "Big5";
        break;
    case 932:
        name = "Shift_JIS";
        break;
    case 949:
        name = "EUC-KR";
        break;
    case 874:
        name = "windows-874";
        break;
    case 437:
        name = "IBM437";
        break;
    case 850:
        name = "IBM850";
        break;
    case 10000:
    case 32768:
        name = "macintosh";
        break;
    default:
        // The index follows from the number: 1251 gives entry 1, "windows-1251". Other values keep
        // windows-1252.
        if (codePage >= 1250 && codePage <= 1258) {
            static const char* const windows[] = {"windows-1250", "windows-1251", "windows-1252",
                                                  "windows-1253", "windows-1254", "windows-1255",
                                                  "windows-1256", "windows-1257", "windows-1258"};
            name = windows[codePage - 1250];
        }
        break;
    }
    // Stateless, because one decoder serves many separate strings and an incomplete character at
    // the end of one must not carry over into the next.
    QStringDecoder decoder(name, QStringDecoder::Flag::Stateless);
    // Qt may lack a converter for the chosen name, depending on how it was built; Latin-1 is built
    // in and always available.
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Latin1, QStringDecoder::Flag::Stateless);
    return decoder;
}

QString errorText(quint8 code) {
    switch (code) {
    case 0x00:
        return QStringLiteral("#NULL!");
    case 0x07:
        return QStringLiteral("#DIV/0!");
    case 0x0F:
        return QStringLiteral("#VALUE!");
    case 0x17:
        return QStringLiteral("#REF!");
    case 0x1D:
        return QStringLiteral("#NAME?");
    case 0x24:
        return QStringLiteral("#NUM!");
    // Covers 0x2A, the code of #N/A itself, and codes not listed above.
    default:
        return QStringLiteral("#N/A");
    }
}

// Owns the stream for its whole life, since sheets are parsed on demand from stored offsets. The
// shared strings are read once and used by all sheets.
class BiffBook final : public Workbook {
public:
    BiffBook(QByteArray stream, const QString& path) : m_stream(std::move(stream)), m_path(path) {
        // Comes before readGlobals(), which needs the version to read the sheet names.
        m_biff8 = kindOf(m_stream) == Kind::Biff8;
        readGlobals();
    }

    QStringList sheetNames() const override {
        QStringList names;
        for (const Sheet& s : m_sheets)
            names << s.name;
        return names;
    }

protected:
    SheetRows readSheetAt(int index) override {
        // A start of -1 marks a sheet whose BOF was not found. Such a sheet is still listed by
        // name and fails only when it is read.
        if (index < 0 || size_t(index) >= m_sheets.size() || m_sheets[size_t(index)].start < 0)
            fail();
        Records records(m_stream, m_sheets[size_t(index)].start);
        Record r;
        if (!records.next(r) || !isBof(r.type))
            fail();
        std::vector<std::array<QString, kSheetColumns>> grid;
        // Rows and columns in the file count from 0. The grid grows to the highest row seen, at
        // most 65536 because the row is 16-bit, so cells may come in any order. A second value for
        // a cell replaces the first.
        auto set = [&](quint16 row, quint16 column, QString text) {
            if (column >= kSheetColumns) {
                if (!text.isEmpty())
                    noteCellsBeyondColumns();
                return;
            }
            if (row >= grid.size())
                grid.resize(size_t(row) + 1);
            grid[row][column] = std::move(text);
        };
        // Drawn objects: an MSODRAWING record holds the shapes of the sheet,
        // an OBJ record follows each; a comment is one too, and is no picture.
        bool drawing = false;
        int objects = 0;
        int comments = 0;
        int depth = 1;       // embedded charts are substreams of their own
        int formulaRow = -1; // the formula whose text the next STRING record holds
        quint16 formulaColumn = 0;
        while (depth > 0) {
            if (!records.next(r))
                fail(); // no EOF: the sheet is cut short
            if (isBof(r.type)) {
                // From here to the matching EOF the records belong to the chart. They are skipped
                // below, as the chart's own cell records would otherwise overwrite cells of the
                // sheet.
                ++depth;
                noteDrawings(); // an embedded chart
                continue;
            }
            if (r.type == kEof) {
                --depth;
                continue;
            }
            if (depth > 1)
                continue;
            const uchar* b = bytes() + r.body;
            // Only these record types may stand between a text formula and its STRING record.
            // Another type drops the pending formula, so a later STRING is not put into the wrong
            // cell.
            if (r.type != kString && r.type != kContinue && r.type != kSharedFormula &&
                r.type != kArray && r.type != kTable)
                formulaRow = -1;
            // These read the first four bytes of the body without a check; each case below tests
            // r.length before it calls them.
            auto row = [&] { return qFromLittleEndian<quint16>(b); };
            auto column = [&] { return qFromLittleEndian<quint16>(b + 2); };
            switch (r.type) {
            case kMsoDrawing: // pictures, charts and shapes drawn on the sheet
                drawing = true;
                break;
            case kObj: // ftCmo first: its object type
                if (r.length >= 6 && qFromLittleEndian<quint16>(b) == 0x0015) {
                    ++objects;
                    if (qFromLittleEndian<quint16>(b + 4) == kCommentObject)
                        ++comments;
                }
                break;
            case kNumber:
                // Row, column and format index take six bytes, then comes the 8-byte double.
                if (r.length >= 14)
                    set(row(), column(), plainNumberTextOfBits(qFromLittleEndian<quint64>(b + 6)));
                break;
            case kRk:
                if (r.length >= 10)
                    set(row(), column(), plainNumberTextOfRk(qFromLittleEndian<quint32>(b + 6)));
                break;
            case kMulRk:
                if (r.length >= 6) {
                    // The body is row, first column, a 6-byte entry per cell (format index and RK
                    // value) and the last column: 24 bytes hold (24 - 6) / 6 = 3 cells.
                    const int cells = (r.length - 6) / 6;
                    // Starting at column 9 with 4 cells, 9 + 4 passes the 11 columns read: J and K
                    // are set, and the other two are only noted.
                    if (column() + cells > kSheetColumns)
                        noteCellsBeyondColumns();
                    for (int k = 0; k < cells && column() + k < kSheetColumns; ++k)
                        set(row(), quint16(column() + k),
                            plainNumberTextOfRk(qFromLittleEndian<quint32>(b + 6 + 6 * k)));
                }
                break;
            case kLabelSst:
                if (r.length >= 10) {
                    // The start list has one entry more than there are strings. With "ab" and "c"
                    // it is 0, 2, 3: index 1 gives the text from 2 to 3, and index 2 fails.
                    const size_t k = qFromLittleEndian<quint32>(b + 6);
                    if (k + 1 >= m_sstStart.size())
                        fail(); // a shared string that is not there
                    set(row(), column(),
                        m_sstPool.mid(m_sstStart[k], m_sstStart[k + 1] - m_sstStart[k]));
                }
                break;
            case kLabel:
            case kRString:
                if (r.length >= 8) {
                    // No CONTINUE records are passed, so the text has to end within this record.
                    Cursor c(m_stream, r);
                    QString text;
                    if (!c.skip(6) || !readString(c, text))
                        fail();
                    set(row(), column(), std::move(text));
                }
                break;
            case kBoolErr:
                // Byte 7 tells an error code from a truth value, and byte 6 holds the one or the
                // other.
                if (r.length >= 8)
                    set(row(), column(),
                        b[7] ? errorText(b[6]) : QString(QLatin1Char(b[6] ? '1' : '0')));
                break;
            case kFormula:
                if (r.length >= 20) {
                    formulaRow = -1;
                    // The result takes the 8 bytes from offset 6. 0xFFFF in the last two means it
                    // is not a number; byte 6 then gives the kind and byte 8 the truth value or
                    // error code. A kind other than 0, 1 or 2 leaves the cell empty.
                    if (qFromLittleEndian<quint16>(b + 12) != 0xFFFF) {
                        set(row(), column(),
                            plainNumberTextOfBits(qFromLittleEndian<quint64>(b + 6)));
                    } else if (b[6] == 0) { // text: in the STRING record that follows
                        formulaRow = row();
                        formulaColumn = column();
                    } else if (b[6] == 1) {
                        set(row(), column(), QString(QLatin1Char(b[8] ? '1' : '0')));
                    } else if (b[6] == 2) {
                        set(row(), column(), errorText(b[8]));
                    }
                }
                break;
            case kString:
                if (formulaRow >= 0) {
                    // A long formula text runs on in CONTINUE records, so they are taken along
                    // here.
                    Cursor c(m_stream, r, records.continues());
                    QString text;
                    if (!readString(c, text))
                        fail();
                    set(quint16(formulaRow), formulaColumn, std::move(text));
                    formulaRow = -1;
                }
                break;
            default:
                break;
            }
        }
        // Comments alone do not count as drawings: 2 objects with 2 comments note nothing, 3
        // objects with 2 comments do. With no OBJ record to judge by, the drawing record is
        // enough.
        if (drawing && (objects == 0 || comments < objects))
            noteDrawings();
        // Rows without text are dropped, yet the others keep their place in the sheet: grid[4]
        // becomes row number 5.
        SheetRows out;
        for (size_t k = 0; k < grid.size(); ++k) {
            const auto& cells = grid[k];
            if (std::any_of(cells.begin(), cells.end(),
                            [](const QString& s) { return !s.isEmpty(); }))
                out.push_back({int(k) + 1, cells});
        }
        return out;
    }

private:
    struct Sheet {
        QString name;
        qsizetype start = -1; // of the sheet's BOF; -1 when it cannot be found
    };

    const uchar* bytes() const { return reinterpret_cast<const uchar*>(m_stream.constData()); }

    [[noreturn]] void fail() const { throw WorkbookError(WorkbookError::Broken, m_path); }

    // A string with a 16-bit length: BIFF8's options byte and characters,
    // BIFF5's bytes in the workbook's code page.
    bool readString(Cursor& c, QString& text) {
        quint16 count = 0;
        if (!c.u16(count))
            return false;
        // BIFF5 strings have no options byte, so the characters follow the length directly.
        if (!m_biff8)
            return c.chars(count, false, text, &m_codec);
        // Bit 0 selects 16-bit characters. Formatting data after the text is left unread, as the
        // cursor is used for this one string.
        quint8 options = 0;
        return c.u8(options) && c.chars(count, options & 0x01, text);
    }

    void readGlobals() {
        Records records(m_stream, 0);
        Record r;
        if (!records.next(r) || r.type != kBof)
            fail();
        // The stream begins with the sheet itself, so there is no sheet list to read, and offset 0
        // is the sheet's BOF.
        if (r.length >= 4 && qFromLittleEndian<quint16>(bytes() + r.body + 2) == kWorksheetOnly) {
            m_sheets.push_back({QStringLiteral("Sheet1"), 0}); // a worksheet without a workbook
            return;
        }
        std::vector<Sheet> sheets;
        std::vector<bool> listed;
        for (bool done = false; !done;) {
            if (!records.next(r))
                fail();
            const uchar* b = bytes() + r.body;
            switch (r.type) {
            case kEof:
                done = true;
                break;
            case kCodePage:
                // Applies to the strings decoded after it. In a BIFF5 workbook that includes the
                // sheet names further on.
                if (r.length >= 2)
                    m_codec = decoderFor(qFromLittleEndian<quint16>(b));
                break;
            case kBoundSheet: {
                if (r.length < 8)
                    fail();
                Cursor c(m_stream, r);
                // The body holds the 32-bit offset of the sheet's BOF, two option bytes (the
                // second is the sheet type) and the name, whose length takes one byte here and not
                // two as in cell strings.
                quint8 length = 0;
                QString name;
                bool ok = c.skip(6) && c.u8(length);
                if (m_biff8) {
                    quint8 options = 0;
                    ok = ok && c.u8(options) && c.chars(length, options & 0x01, name);
                } else {
                    ok = ok && c.chars(length, false, name, &m_codec);
                }
                if (!ok)
                    fail();
                sheets.push_back({name, qsizetype(qFromLittleEndian<quint32>(b))});
                // Kept beside the list and not used to filter yet: chart sheets have substreams
                // too, and leaving them out now would shift the matching by position below.
                listed.push_back(b[5] == 0 || b[5] == 1); // worksheets and macro sheets
                break;
            }
            case kSst:
                readSst(Cursor(m_stream, r, records.continues()));
                break;
            default:
                break;
            }
        }
        // Where the substreams after the globals begin, for sheets whose
        // recorded offset misses their BOF.
        std::vector<qsizetype> starts;
        int depth = 0;
        // The walk goes on right after the globals' EOF. Only a BOF at depth 0 starts a sheet;
        // those nested inside belong to embedded charts. A start is the body's offset less the
        // 4-byte header.
        while (records.next(r)) {
            if (isBof(r.type) && depth++ == 0)
                starts.push_back(r.body - 4);
            else if (r.type == kEof && depth > 0)
                --depth;
        }
        for (size_t k = 0; k < sheets.size(); ++k) {
            Sheet& s = sheets[k];
            Record at;
            // The recorded offset is kept when a BOF stands there. Otherwise the k-th substream is
            // taken, but only if there are as many substreams as sheets, since with unequal counts
            // the order proves nothing.
            if (!(Records(m_stream, s.start).next(at) && at.type == kBof))
                s.start = starts.size() == sheets.size() ? starts[k] : -1;
            if (listed[k])
                m_sheets.push_back(std::move(s));
        }
    }

    // The shared strings, kept in one text with their start offsets: the
    // memory stays near the size of the record itself whatever count it
    // claims. A table cut short keeps the strings before the cut.
    void readSst(Cursor c) {
        quint32 total = 0, unique = 0;
        if (!c.u32(total) || !c.u32(unique))
            return;
        m_sstPool.clear();
        m_sstStart.assign(1, 0);
        // The claimed count only bounds the loop and reserves no memory, so a huge value ends as
        // soon as the data does.
        for (quint32 k = 0; k < unique; ++k) {
            quint16 count = 0;
            quint8 options = 0;
            quint16 runs = 0;
            quint32 extra = 0;
            // Bit 3 announces formatting runs of 4 bytes each, bit 2 a further block with its size
            // in bytes. Both counts stand before the characters, the data itself after them.
            if (!c.u16(count) || !c.u8(options) || ((options & 0x08) && !c.u16(runs)) ||
                ((options & 0x04) && !c.u32(extra)))
                return;
            const qsizetype was = m_sstPool.size();
            if (!c.chars(count, options & 0x01, m_sstPool)) {
                // chars() may have added part of the string before it failed. Cutting that off
                // keeps the pool's end equal to the last start offset.
                m_sstPool.truncate(was);
                return;
            }
            // Recorded before the formatting data is skipped, so a string whose text is complete
            // stays usable even if the table ends right after it.
            m_sstStart.push_back(m_sstPool.size());
            // Summed in 64 bits, as extra alone can be close to the 32-bit maximum.
            if (!c.skip(quint64(runs) * 4 + extra))
                return;
        }
    }

    QByteArray m_stream;
    QString m_path;
    bool m_biff8 = true;
    QStringDecoder m_codec = decoderFor(1252);
    std::vector<Sheet> m_sheets;
    QString m_sstPool;
    // The single 0 means no strings: without an SST record a shared string index fails the check
    // in readSheetAt().
    std::vector<qsizetype> m_sstStart{0};
};

} // namespace

// Needs 8 bytes: the 4-byte record header and the first 4 of the BOF body, whose first two hold
// the version. With the newest BOF type, a version other than 0x0500 counts as BIFF8.
Kind kindOf(QByteArrayView stream) {
    if (stream.size() < 8)
        return Kind::NotBiff;
    const auto* b = reinterpret_cast<const uchar*>(stream.data());
    const quint16 type = qFromLittleEndian<quint16>(b);
    const quint16 length = qFromLittleEndian<quint16>(b + 2);
    if (!isBof(type) || length < 4 || length > 20)
        return Kind::NotBiff;
    if (type != kBof)
        return Kind::OldSheet;
    const quint16 version = qFromLittleEndian<quint16>(b + 4);
    return version == 0x0500 ? Kind::Biff5 : Kind::Biff8;
}

bool isEncrypted(const QByteArray& stream) {
    Records records(stream, 0);
    Record r;
    if (!records.next(r) || !isBof(r.type))
        return false;
    // The search ends at the first EOF or second BOF, because FILEPASS belongs to the opening
    // substream. Encryption leaves the record headers readable, so the walk works on an encrypted
    // stream too.
    while (records.next(r) && r.type != kEof && !isBof(r.type)) {
        if (r.type == kFilePass)
            return true;
    }
    return false;
}

// Takes the bare record stream, not the compound file around it; `path` is used for error
// messages. The globals are parsed at once, so WorkbookError can come from here. A stream kindOf()
// calls OldSheet is reported as Broken, so a caller who wants the exact reason asks kindOf()
// first.
std::unique_ptr<Workbook> open(QByteArray stream, const QString& path) {
    return std::make_unique<BiffBook>(std::move(stream), path);
}

} // namespace velmora::XlsBiff
