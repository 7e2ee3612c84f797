// .xlsx workbooks (Office Open XML): the zip package read through minizip,
// each part parsed as it is unpacked with QXmlStreamReader.
#include "core/db/ValueText.h"
#include "core/import/Workbook.h"

#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QXmlStreamReader>

#include <unzip.h>

namespace velmora {

namespace {

// ---------------------------------------------------- minizip over a QFile

voidpf openFile(voidpf opaque, const void*, int) {
    // The QFile arrives as `opaque` and doubles as minizip's stream handle, so the name and mode
    // minizip passes are ignored.
    return opaque;
}

// A failed read is given as 0 bytes, since uLong has no negative value; minizip sees a short read
// and can ask fileError for the cause.
uLong readFile(voidpf, voidpf stream, void* buf, uLong size) {
    const qint64 n = static_cast<QFile*>(stream)->read(static_cast<char*>(buf), qint64(size));
    return n < 0 ? 0 : uLong(n);
}

uLong writeFile(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T tellFile(voidpf, voidpf stream) {
    return ZPOS64_T(static_cast<QFile*>(stream)->pos());
}

// Returns 0 on success and -1 otherwise, as minizip expects. The target is compared with the
// file's size because QFile itself accepts a seek past the end; a wrong offset in the zip is then
// refused here and not by a later short read. The end itself is allowed, since minizip looks for
// the central directory from there.
long seekFile(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* f = static_cast<QFile*>(stream);
    qint64 base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = f->pos();
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = f->size();
    const qint64 to = base + qint64(offset);
    return (to >= 0 && to <= f->size() && f->seek(to)) ? 0 : -1;
}

// The QFile belongs to the XlsxWorkbook, so minizip's close leaves it open; it closes when its
// owner is destroyed.
int closeFile(voidpf, voidpf) {
    return 0;
}

int fileError(voidpf, voidpf stream) {
    return static_cast<QFile*>(stream)->error() == QFileDevice::NoError ? 0 : 1;
}

// ------------------------------------------------------------ one part

// The unpacked bytes of the current zip entry, as a sequential device. Reads
// stop with an error once the package's budget of unpacked bytes is spent or
// the entry turns out broken.
class EntryDevice final : public QIODevice {
public:
    // Once the state has left Reading it never changes again, so the first failure decides which
    // error readPart reports.
    enum State { Reading, OverBudget, Corrupt };

    EntryDevice(unzFile zip, qint64* budget) : m_zip(zip), m_budget(budget) {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    State state() const { return m_state; }

    // Reads what is left (so the checksum is checked) and closes the entry;
    // false when the entry is broken or over the budget.
    bool finish() {
        char sink[16384];
        // The bytes only have to be unpacked and counted, not kept. minizip compares the CRC on
        // closing only if the entry was read to its end, and the XML reader may stop before that.
        while (m_state == Reading && readData(sink, sizeof sink) > 0) {
        }
        const int rc = unzCloseCurrentFile(m_zip);
        if (m_state == Reading && rc != UNZ_OK)
            m_state = Corrupt;
        return m_state == Reading;
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (m_state != Reading)
            return -1;
        // minizip takes the length as unsigned and returns the count as int; the cap of 1 MiB
        // keeps both conversions exact for whatever size QIODevice asks.
        const unsigned chunk = unsigned(std::min<qint64>(maxSize, 1 << 20));
        const int n = unzReadCurrentFile(m_zip, data, chunk);
        if (n < 0) {
            m_state = Corrupt;
            return -1;
        }
        *m_budget -= n;
        // The check comes after the read, so the budget can go below zero: with 100 bytes left, a
        // read of 150 leaves -50, and those bytes are withheld from the caller.
        if (*m_budget < 0) {
            m_state = OverBudget;
            return -1;
        }
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    unzFile m_zip;
    qint64* m_budget;
    State m_state = Reading;
};

// ------------------------------------------------------------ helpers

// "xl/worksheets/sheet1.xml" from the folder of the part that names it and
// the relationship's target ("worksheets/sheet1.xml", "/xl/...", "../x.xml").
QString resolveTarget(const QString& baseFolder, const QString& target) {
    // A leading slash means the package root, so the base folder is dropped. Otherwise
    // "../sharedStrings.xml" seen from "xl/worksheets" starts with [xl, worksheets], loses the
    // last one and gives "xl/sharedStrings.xml". The result has no leading slash, as zip entry
    // names have none.
    QStringList parts;
    if (!target.startsWith(QLatin1Char('/')))
        parts = baseFolder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& p : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // A ".." above the root is ignored, so a target cannot climb out of the package.
        if (p == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
        } else if (p != QLatin1String("."))
            parts << p;
    }
    return parts.join(QLatin1Char('/'));
}

QString folderOf(const QString& part) {
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash);
}

// "_rels/.rels" for "", "xl/_rels/workbook.xml.rels" for "xl/workbook.xml"
QString relsOf(const QString& part) {
    const QString folder = folderOf(part);
    const QString name = part.mid(folder.isEmpty() ? 0 : folder.size() + 1);
    return (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + QStringLiteral("_rels/") +
           name + QStringLiteral(".rels");
}

// Column index (0 = A) of a cell reference such as "K12"; -1 when it has no
// letters.
int columnOf(QStringView ref) {
    // Base 26 with digits 1 to 26, hence the - 1 at the end: "K12" gives 11 and so index 10, "AA1"
    // gives 1 * 26 + 1 = 27 and so index 26. The digits of the row end the loop.
    int column = 0;
    int letters = 0;
    for (QChar ch : ref) {
        const char16_t u = ch.unicode();
        if (u >= u'A' && u <= u'Z')
            column = column * 26 + (u - u'A' + 1);
        else if (u >= u'a' && u <= u'z')
            column = column * 26 + (u - u'a' + 1);
        else
            break;
        if (++letters > 3)
            return -1; // beyond XFD: not a reference
    }
    return letters == 0 ? -1 : column - 1;
}

// What a text read from the package takes in memory, roughly: the string
// object and, unless empty, its heap block (header and UTF-16 data).
qint64 textCost(qsizetype length) {
    return qint64(sizeof(QString)) + (length > 0 ? 32 + 2 * qint64(length) : 0);
}

// Construction opens the zip and reads only the structure: sheet names and which part holds each
// sheet. Shared strings and cells are read on demand by readSheetAt. Every part goes through
// readPart, which charges its unpacked bytes to m_budget, while the texts and rows kept are
// charged to m_memory. minizip has one current entry at a time, so parts are read one after
// another, never nested.
class XlsxWorkbook final : public Workbook {
public:
    explicit XlsxWorkbook(const QString& path) : m_path(path) {
        openWorkbookFile(m_file, path);
        zlib_filefunc64_def io{};
        io.zopen64_file = openFile;
        io.zread_file = readFile;
        io.zwrite_file = writeFile;
        io.ztell64_file = tellFile;
        io.zseek64_file = seekFile;
        io.zclose_file = closeFile;
        io.zerror_file = fileError;
        io.opaque = &m_file;
        m_zip = unzOpen2_64("workbook", &io);
        if (!m_zip)
            throw WorkbookError(WorkbookError::Broken, path);
        // A constructor that throws gets no destructor call, so the zip handle has to be closed
        // here.
        try {
            readStructure();
        } catch (...) {
            unzClose(m_zip);
            throw;
        }
    }

    // The body runs before the members are destroyed, so m_file still exists while minizip closes
    // its handle on it.
    ~XlsxWorkbook() override { unzClose(m_zip); }

    QStringList sheetNames() const override { return m_sheetNames; }

protected:
    SheetRows readSheetAt(int index) override {
        // Shared strings are loaded at the first sheet read and then kept. They are read before
        // the two limits are noted below, so their cost stays charged to every later sheet. A
        // workbook without that part simply has an empty list.
        if (!m_stringsRead) {
            if (!m_stringsPart.isEmpty() && hasPart(m_stringsPart))
                readSharedStrings();
            m_stringsRead = true;
        }
        // Each sheet read gets what the shared parts left of the budget, so a
        // sheet can be read again after another was asked for.
        const qint64 budget = m_budget;
        const qint64 memory = m_memory;
        try {
            SheetRows rows = readSheetPart(m_sheetParts.at(index));
            m_budget = budget;
            m_memory = memory;
            return rows;
        } catch (...) {
            m_budget = budget;
            m_memory = memory;
            throw;
        }
    }

private:
    [[noreturn]] void fail(WorkbookError::Kind kind) const { throw WorkbookError(kind, m_path); }

    // Counts `bytes` against what the texts read may take in memory.
    void spend(qint64 bytes) {
        m_memory -= bytes;
        if (m_memory < 0)
            fail(WorkbookError::TooMuchContent);
    }

    // Matches the name with case and, when found, makes the entry minizip's current one. readPart
    // relies on that side effect: it opens whatever entry was located last.
    bool hasPart(const QString& name) {
        return unzLocateFile(m_zip, name.toUtf8().constData(), 1) == UNZ_OK;
    }

    // Parses one part with `parse`, which reads the XML from the device.
    template <typename Parse> void readPart(const QString& name, Parse&& parse) {
        if (!hasPart(name))
            fail(WorkbookError::Broken);
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(m_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            fail(WorkbookError::Broken);
        // The size stated in the zip gives an early refusal before anything is unpacked. It is
        // only a claim, so EntryDevice counts the real bytes as well.
        if (info.uncompressed_size > ZPOS64_T(m_budget))
            fail(WorkbookError::TooLarge);
        if (unzOpenCurrentFile(m_zip) != UNZ_OK)
            fail(WorkbookError::Broken);
        EntryDevice device(m_zip, &m_budget);
        QXmlStreamReader xml(&device);
        try {
            parse(xml);
        } catch (...) {
            // `parse` may throw a WorkbookError halfway; the entry must be closed before another
            // one can be opened. The checksum no longer matters here.
            unzCloseCurrentFile(m_zip);
            throw;
        }
        const bool parsed = !xml.hasError();
        const bool whole = device.finish();
        // Asked before the general check: a spent budget also cuts the XML short, so the parser
        // reports an error too, and the file would be called Broken when it is TooLarge.
        if (device.state() == EntryDevice::OverBudget)
            fail(WorkbookError::TooLarge);
        if (!parsed || !whole)
            fail(WorkbookError::Broken);
    }

    // id -> target part, and the targets by relationship type (last word).
    struct Relationships {
        // Ids tell the sheets apart. By type, a later relationship replaces an earlier one, so
        // byType suits only types that occur once, such as sharedStrings, and not worksheets.
        QHash<QString, QString> byId;
        QHash<QString, QString> byType;
    };

    Relationships readRelationships(const QString& part) {
        Relationships rels;
        const QString rname = relsOf(part);
        // A part without a relationships file is legal and gives empty tables; the callers decide
        // whether that matters.
        if (!hasPart(rname))
            return rels;
        const QString base = folderOf(part);
        readPart(rname, [&](QXmlStreamReader& xml) {
            while (!xml.atEnd()) {
                xml.readNext();
                if (!xml.isStartElement() || xml.name() != QLatin1String("Relationship"))
                    continue;
                const auto a = xml.attributes();
                // An external target is an address outside the package, not a zip entry, so it
                // must not be resolved as a part name.
                if (a.value(QLatin1String("TargetMode")) == QLatin1String("External"))
                    continue;
                const QString target =
                    resolveTarget(base, a.value(QLatin1String("Target")).toString());
                rels.byId.insert(a.value(QLatin1String("Id")).toString(), target);
                const QString type = a.value(QLatin1String("Type")).toString();
                rels.byType.insert(type.mid(type.lastIndexOf(QLatin1Char('/')) + 1), target);
            }
        });
        return rels;
    }

    void readStructure() {
        // The empty part name stands for the package itself, so this reads "_rels/.rels". If that
        // names no main document, the usual path is tried.
        const QString workbook = readRelationships(QString()).byType.value(
            QStringLiteral("officeDocument"), QStringLiteral("xl/workbook.xml"));
        // a zip of something else: no workbook part
        if (!hasPart(workbook))
            fail(WorkbookError::NotWorkbook);
        // The sheets' ids are collected first and resolved afterwards, because the relationships
        // are another zip entry and can be opened only once the workbook part is closed.
        QStringList ids;
        readPart(workbook, [&](QXmlStreamReader& xml) {
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isStartElement() && xml.name() == QLatin1String("sheet")) {
                    const auto a = xml.attributes();
                    m_sheetNames << a.value(QLatin1String("name")).toString();
                    // r:id, whatever prefix the relationships namespace has
                    QString id;
                    for (const QXmlStreamAttribute& attr : a)
                        if (attr.name() == QLatin1String("id"))
                            id = attr.value().toString();
                    ids << id;
                }
            }
        });
        const Relationships rels = readRelationships(workbook);
        // Keeps m_sheetParts in step with m_sheetNames: index i in both is the same sheet. An id
        // without a target therefore refuses the workbook; skipping it would shift every later
        // sheet to a wrong name.
        for (const QString& id : ids) {
            const QString part = rels.byId.value(id);
            if (part.isEmpty())
                fail(WorkbookError::Broken);
            m_sheetParts << part;
        }
        m_stringsPart = rels.byType.value(QStringLiteral("sharedStrings"));
    }

    // The text of an <si> or <is> element: its <t> texts, phonetic runs left out.
    QString richText(QXmlStreamReader& xml) {
        // Copied to a QString because name() is a view that changes with the next token. On return
        // the reader stands on this closing tag, where the callers' loops go on.
        const QString end = xml.name().toString();
        QString text;
        int phonetic = 0;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                if (xml.name() == QLatin1String("rPh"))
                    ++phonetic;
                else if (xml.name() == QLatin1String("t") && phonetic == 0) {
                    text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
                    // many runs must not build one text past what is left
                    if (textCost(text.size()) > m_memory)
                        fail(WorkbookError::TooMuchContent);
                }
            } else if (xml.isEndElement()) {
                if (xml.name() == QLatin1String("rPh"))
                    --phonetic;
                else if (xml.name() == end)
                    break;
            }
        }
        return text;
    }

    void readSharedStrings() {
        readPart(m_stringsPart, [&](QXmlStreamReader& xml) {
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isStartElement() && xml.name() == QLatin1String("si")) {
                    // The position in the list is the index that cells refer to, so empty strings
                    // are added too and none is skipped.
                    if (m_strings.size() >= WorkbookLimits::kMaxSharedStrings)
                        fail(WorkbookError::TooMuchContent);
                    m_strings << richText(xml);
                    spend(textCost(m_strings.last().size()));
                }
            }
        });
    }

    SheetRows readSheetPart(const QString& part) {
        SheetRows out;
        readPart(part, [&](QXmlStreamReader& xml) {
            int rowNumber = 0;
            int rowsSeen = 0;
            qint64 cellsSeen = 0;
            SheetRow row;
            bool any = false;
            int column = -1;
            while (!xml.atEnd()) {
                xml.readNext();
                if (!xml.isStartElement())
                    continue;
                const QStringView name = xml.name();
                if (name == QLatin1String("row")) {
                    // A row is stored when the next one starts, and only if it got a text in a
                    // kept column; empty rows leave no entry, which is why each row carries its
                    // number.
                    if (any) {
                        spend(qint64(sizeof(SheetRow)));
                        out.push_back(std::move(row));
                    }
                    if (++rowsSeen > WorkbookLimits::kMaxRows)
                        fail(WorkbookError::TooLarge);
                    bool ok = false;
                    const int r = xml.attributes().value(QLatin1String("r")).toInt(&ok);
                    // Row numbers strictly rise. After row 3, r="7" gives 7; a missing, unreadable
                    // or repeated number, such as r="3" again, gives 4.
                    rowNumber = (ok && r > rowNumber) ? r : rowNumber + 1;
                    row = SheetRow();
                    row.number = rowNumber;
                    any = false;
                    column = -1;
                } else if (name == QLatin1String("c")) {
                    // Counts every cell element, also empty ones and those beyond the kept
                    // columns, since each costs parsing time even when nothing is stored.
                    if (++cellsSeen > WorkbookLimits::kMaxCells)
                        fail(WorkbookError::TooMuchContent);
                    const auto a = xml.attributes();
                    const QStringView ref = a.value(QLatin1String("r"));
                    // A cell without a reference follows the one before it. `column` is -1 at the
                    // start of a row, so the first such cell is column 0, and after "C5" (index 2)
                    // the next is 3.
                    const int c = ref.isEmpty() ? column + 1 : columnOf(ref);
                    if (c < 0)
                        fail(WorkbookError::Broken);
                    column = c;
                    const QString type = a.value(QLatin1String("t")).toString();
                    // Must run for every cell, even one that is then dropped, because it moves the
                    // reader to the cell's end tag.
                    const QString text = cellText(xml, type);
                    if (column < kSheetColumns && !text.isEmpty()) {
                        // a shared string is shared, not copied
                        if (type != QLatin1String("s"))
                            spend(textCost(text.size()));
                        row.cells[size_t(column)] = text;
                        any = true;
                    } else if (!text.isEmpty()) {
                        noteCellsBeyondColumns();
                    }
                } else if (name == QLatin1String("drawing")) {
                    // pictures, charts and shapes live in a drawing part of their own
                    noteDrawings();
                }
            }
            // No further row element comes to store the last row, so it is done here. After an XML
            // error the row may be cut off, and readPart refuses the part anyway.
            if (any && !xml.hasError()) {
                spend(qint64(sizeof(SheetRow)));
                out.push_back(std::move(row));
            }
        });
        return out;
    }

    // Reads a <c> element to its end and gives its text.
    QString cellText(QXmlStreamReader& xml, const QString& type) {
        QString value;
        QString inlineText;
        bool hasInline = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                if (xml.name() == QLatin1String("v")) {
                    value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                } else if (xml.name() == QLatin1String("is")) {
                    inlineText = richText(xml);
                    hasInline = true;
                } else {
                    // Skips the whole subtree, so a formula's own text is ignored and the result
                    // saved in <v> is what counts.
                    xml.skipCurrentElement(); // <f>, <extLst>
                }
            } else if (xml.isEndElement() && xml.name() == QLatin1String("c")) {
                break;
            }
        }
        if (type == QLatin1String("s")) {
            if (value.isEmpty())
                return QString();
            bool ok = false;
            // The value is a zero-based index: "3" is the fourth shared string. An index outside
            // the list refuses the workbook, as the cell's text cannot be known.
            const int index = value.trimmed().toInt(&ok);
            if (!ok || index < 0 || index >= m_strings.size())
                fail(WorkbookError::Broken);
            return m_strings.at(index);
        }
        if (type == QLatin1String("inlineStr"))
            return hasInline ? inlineText : value;
        if (type.isEmpty() || type == QLatin1String("n"))
            return plainNumberFromText(value);
        return value; // "str" (a formula's text), "b", "e", "d": as written
    }

    QString m_path;
    QFile m_file;
    unzFile m_zip = nullptr;
    // Both limits count down from their maximum and going below zero is the failure: m_budget for
    // bytes unpacked from the zip, m_memory for the estimated size of what is kept.
    qint64 m_budget = WorkbookLimits::kMaxUnpackedBytes;
    qint64 m_memory = WorkbookLimits::kMaxMemoryBytes;
    QStringList m_sheetNames;
    QStringList m_sheetParts;
    QString m_stringsPart;
    QStringList m_strings;
    bool m_stringsRead = false;
};

} // namespace

std::unique_ptr<Workbook> openXlsxWorkbook(const QString& path) {
    return std::make_unique<XlsxWorkbook>(path);
}

} // namespace velmora
