/*
 * Finds the workbook stream in a compound file held in memory and returns its bytes, or a status
 * that tells why there are none. workbookStream fills up a short last sector, then has
 * CompoundFile parse the result before it looks up a name, since the lookups use the FAT and
 * directory that parse loads. The FAT is read first because the directory is itself a chain
 * through it. A stream is joined from whole sectors through the FAT or, when it is small, from
 * 64-byte blocks through the mini FAT.
 */
#include "core/import/XlsCheck.h"

#include <QtEndian>

#include <algorithm>
#include <optional>
#include <vector>

namespace velmora::XlsCheck {

namespace {

// Marks the end of a chain in the FAT; kLastSector is the highest value that can number a real
// sector, and those above it are markers.
constexpr quint32 kEnd = 0xFFFFFFFE;
constexpr quint32 kLastSector = 0xFFFFFFFA;

class CompoundFile {
public:
    explicit CompoundFile(const QByteArray& file)
        : m_file(file), m_bytes(reinterpret_cast<const uchar*>(file.constData())) {}

    // Reads the header, the FAT and the directory; false when any is unsound.
    bool parse() {
        if (m_file.size() < 512)
            return false;
        // The sector size is stored as a power of two: 9 gives 512 bytes, 12 gives 4096. The mini
        // sector shift must be 6, because miniStream cuts blocks of a fixed 64 bytes.
        const quint16 shift = u16(30);
        if ((shift != 9 && shift != 12) || u16(32) != 6)
            return false;
        m_sectorSize = qsizetype(1) << shift;
        // With 512-byte sectors, a file of 5120 bytes has 10 - 1 = 9 sectors, numbered 0 to 8, and
        // sector 0 starts at byte 512.
        m_sectors = m_file.size() / m_sectorSize - 1; // after the header sector
        if (m_sectors <= 0)
            return false;
        return readFat() && readDirectory();
    }

    // Whether the directory has a stream named `name`.
    bool hasStream(QStringView name) const { return entryOf(name) != nullptr; }

    // The bytes of the stream named `name`; nothing when its sector chain is
    // unsound.
    std::optional<QByteArray> stream(QStringView name) const {
        const uchar* entry = entryOf(name);
        if (!entry)
            return std::nullopt;
        const quint32 start = qFromLittleEndian<quint32>(entry + 116);
        const quint32 size = qFromLittleEndian<quint32>(entry + 120);
        // A stream cannot be larger than the file that holds it, so an absurd size is refused
        // before any block is joined.
        if (qsizetype(size) > m_file.size())
            return std::nullopt;
        // Streams below the cutoff in the header live in mini sectors, and their start number
        // counts those, not file sectors.
        if (size < u32(56))
            return miniStream(start, size);
        return chain(start, size, m_fat, [&](quint32 id) { return sector(id); });
    }

private:
    quint16 u16(qsizetype at) const { return qFromLittleEndian<quint16>(m_bytes + at); }
    quint32 u32(qsizetype at) const { return qFromLittleEndian<quint32>(m_bytes + at); }
    qsizetype sectorAt(quint32 id) const { return (qsizetype(id) + 1) * m_sectorSize; }
    bool isSector(quint32 id) const { return id <= kLastSector && qsizetype(id) < m_sectors; }

    // An empty result stands for a number outside the file; chain takes it as a failure.
    QByteArray sector(quint32 id) const {
        return isSector(id) ? m_file.mid(sectorAt(id), m_sectorSize) : QByteArray();
    }

    const uchar* entryOf(QStringView name) const {
        for (qsizetype e = 0; e < m_directory.size(); e += 128) {
            const uchar* entry = reinterpret_cast<const uchar*>(m_directory.constData()) + e;
            // Type 2 is a stream, so a storage of the same name is passed over. Entries are
            // scanned in stored order, without using the directory's tree links.
            if (entry[66] == 2 && nameOf(entry).compare(name, Qt::CaseInsensitive) == 0)
                return entry;
        }
        return nullptr;
    }

    static QString nameOf(const uchar* entry) {
        // The stored length counts the closing null: "Book" has 10 bytes, and k runs over 0, 2, 4
        // and 6. readDirectory has already limited the length to the 64 bytes of the field.
        const int bytes = qFromLittleEndian<quint16>(entry + 64);
        QString name;
        for (int k = 0; k + 2 < bytes; k += 2)
            name += QChar(qFromLittleEndian<quint16>(entry + k));
        return name;
    }

    // Follows a chain from `first` through `table`, joining the blocks
    // `block(id)` gives, and cuts the result to `size`; nothing when the
    // chain leaves the table, loops or ends short.
    template <typename Block>
    std::optional<QByteArray> chain(quint32 first, quint32 size, const std::vector<quint32>& table,
                                    Block&& block) const {
        QByteArray out;
        quint32 id = first;
        // The size ends the walk, not the end marker: 1000 bytes in 512-byte blocks take two
        // blocks, cut from 1024. A marker met too early is no valid index and gives nothing; size
        // 0 gives empty bytes whatever `first` is.
        for (size_t hops = 0; out.size() < qsizetype(size); ++hops) {
            if (id >= table.size() || hops > table.size())
                return std::nullopt;
            const QByteArray piece = block(id);
            if (piece.isEmpty())
                return std::nullopt;
            out += piece;
            id = table[id];
        }
        out.truncate(size);
        return out;
    }

    bool readFat() {
        const qsizetype perSector = m_sectorSize / 4;
        const quint32 count = u32(44);
        // Bounding the count by the file's sectors also bounds the memory reserved for the table
        // below.
        if (count == 0 || qsizetype(count) > m_sectors)
            return false;
        std::vector<quint32> sectors;
        // The header has room for 109 FAT sector numbers, from byte 76 to its end at 512; further
        // ones come from the DIFAT sectors.
        for (int k = 0; k < 109 && sectors.size() < count; ++k)
            sectors.push_back(u32(76 + k * 4));
        quint32 difat = u32(68);
        for (qsizetype hops = 0; sectors.size() < count; ++hops) {
            if (!isSector(difat) || hops > m_sectors)
                return false;
            const qsizetype at = sectorAt(difat);
            for (qsizetype k = 0; k < perSector - 1 && sectors.size() < count; ++k)
                sectors.push_back(u32(at + k * 4));
            // The last number in a DIFAT sector links to the next one, so a 512-byte sector lists
            // 127 FAT sectors.
            difat = u32(at + (perSector - 1) * 4);
        }
        m_fat.reserve(size_t(count) * size_t(perSector));
        // The order must be kept, as an entry's position is the sector it describes: with 128
        // entries per sector, sector 128 is the first entry of the second FAT sector.
        for (quint32 id : sectors) {
            if (!isSector(id))
                return false;
            for (qsizetype k = 0; k < perSector; ++k)
                m_fat.push_back(u32(sectorAt(id) + k * 4));
        }
        return true;
    }

    bool readDirectory() {
        quint32 id = u32(48);
        for (qsizetype hops = 0; id != kEnd; ++hops) {
            // A sector may exist in the file without having a FAT entry, so both are checked
            // before m_fat[id]. The hop limit stops a chain that never reaches kEnd.
            if (!isSector(id) || id >= m_fat.size() || hops > m_sectors)
                return false;
            for (qsizetype at = sectorAt(id); at < sectorAt(id) + m_sectorSize; at += 128) {
                const quint16 nameBytes = u16(at + 64);
                if (nameBytes > 64 || nameBytes % 2 != 0 || m_bytes[at + 66] > 5)
                    return false;
            }
            m_directory += m_file.mid(sectorAt(id), m_sectorSize);
            id = m_fat[id];
        }
        // miniStream reads the first entry without a check, so an empty directory must fail here.
        return !m_directory.isEmpty();
    }

    std::optional<QByteArray> miniStream(quint32 start, quint32 size) const {
        // the mini FAT, and the mini sectors' container: the root entry's stream
        std::vector<quint32> miniFat;
        const qsizetype miniFatSectors = u32(64);
        if (miniFatSectors > m_sectors)
            return std::nullopt;
        const auto table = chain(u32(60), quint32(miniFatSectors * m_sectorSize), m_fat,
                                 [&](quint32 id) { return sector(id); });
        if (!table)
            return std::nullopt;
        for (qsizetype k = 0; k + 4 <= table->size(); k += 4)
            miniFat.push_back(qFromLittleEndian<quint32>(table->constData() + k));
        // The root is the first directory entry; its start and size describe the container of the
        // mini sectors.
        const uchar* root = reinterpret_cast<const uchar*>(m_directory.constData());
        const quint32 containerSize = qFromLittleEndian<quint32>(root + 120);
        if (qsizetype(containerSize) > m_file.size())
            return std::nullopt;
        const auto container = chain(qFromLittleEndian<quint32>(root + 116), containerSize, m_fat,
                                     [&](quint32 id) { return sector(id); });
        if (!container)
            return std::nullopt;
        return chain(start, size, miniFat, [&](quint32 id) {
            // Mini sector 3 is bytes 192 to 255 of the container; a block that does not fit whole
            // comes back empty and ends the chain.
            const qsizetype at = qsizetype(id) * 64;
            return at + 64 <= container->size() ? container->mid(at, 64) : QByteArray();
        });
    }

    // Only a reference, and m_bytes points into the same data, so the array must outlive this
    // object and stay unchanged.
    const QByteArray& m_file;
    const uchar* m_bytes;
    qsizetype m_sectorSize = 512;
    qsizetype m_sectors = 0;
    std::vector<quint32> m_fat;
    QByteArray m_directory;
};

} // namespace

Container workbookStream(const QByteArray& file) {
    // Declared out here because the CompoundFile below refers to it until the function returns.
    QByteArray padded;
    const QByteArray* bytes = &file;
    // Byte 30 is the low byte of the sector shift, read ahead of parse because the padding depends
    // on it. A file of 1300 bytes with 512-byte sectors gets 236 zeros and becomes 1536.
    const qsizetype unit = file.size() >= 32 && file.at(30) == 12 ? 4096 : 512;
    if (file.size() > unit && file.size() % unit != 0) { // a last sector written short
        padded = file;
        padded.append(QByteArray(unit - file.size() % unit, '\0'));
        bytes = &padded;
    }
    CompoundFile cf(*bytes);
    if (!cf.parse())
        return {Container::Damaged, {}};
    // "Workbook" wins when both are there. If its chain is broken the file is Damaged, with no
    // second try at "Book".
    for (QStringView name : {QStringView(u"Workbook"), QStringView(u"Book")}) {
        if (!cf.hasStream(name))
            continue;
        auto stream = cf.stream(name);
        if (!stream)
            return {Container::Damaged, {}};
        return {Container::Found, std::move(*stream)};
    }
    // an .xlsx saved with a password is a compound file holding "EncryptedPackage"
    if (cf.hasStream(u"EncryptedPackage"))
        return {Container::EncryptedPackage, {}};
    return {Container::NoWorkbook, {}};
}

} // namespace velmora::XlsCheck
