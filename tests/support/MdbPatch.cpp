/*
 * Loads a whole .mdb into memory and works out where its structures lie, so that a test can damage
 * a chosen one. libmdb is used once, in the constructor, to map table names to definition pages;
 * all other positions are computed from the bytes themselves. Edits change only the bytes in
 * memory.
 */
#include "support/MdbPatch.h"

#include <QFile>

extern "C" {
#include <mdbtools.h>
}

namespace velmora::test {

// Failures are not reported: an unreadable file leaves bytes empty, and one that libmdb cannot
// open leaves the table lists empty.
MdbImage::MdbImage(const QString& path) {
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        bytes = f.readAll();
    MdbHandle* mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    if (!mdb)
        return;
    if (mdb_read_catalog(mdb, MDB_TABLE))
        for (unsigned i = 0; i < mdb->num_catalog; ++i) {
            auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
            if (e->object_type == MDB_TABLE && !mdb_is_system_table(e)) {
                // The two lists grow together; tdefPage() relies on equal indexes.
                m_names.push_back(QString::fromUtf8(e->object_name));
                m_tdefs.push_back(int(e->table_pg));
            }
        }
    mdb_close(mdb);
}

int MdbImage::tdefPage(const QString& table) const {
    for (size_t i = 0; i < m_names.size(); ++i)
        if (m_names[i] == table)
            return m_tdefs[i];
    return 0;
}

std::vector<int> MdbImage::dataPages(const QString& table) const {
    std::vector<int> out;
    const int tdef = tdefPage(table);
    // A data page starts with 0x01 and holds its table's definition page at offset 4; for page 2
    // those are bytes 8192 and 8196. An unknown table has tdef 0 and gives no pages.
    for (int p = 1; p < pages() && tdef > 0; ++p)
        if (bytes[qsizetype(p) * kPage] == 0x01 && get32(qsizetype(p) * kPage + 4) == quint32(tdef))
            out.push_back(p);
    return out;
}

qsizetype MdbImage::columnEntry(const QString& table, int index) const {
    const qsizetype base = qsizetype(tdefPage(table)) * kPage;
    const quint32 realIndexes = get32(base + 51);
    // The column entries follow 12 bytes per real index. With 2 of those, column 3 is at 63 + 24 +
    // 75 = 162 from the start of the page.
    return base + 63 + 12 * qsizetype(realIndexes) + 25 * qsizetype(index);
}

qsizetype MdbImage::usageMapRow(const QString& table) const {
    const qsizetype ref = qsizetype(tdefPage(table)) * kPage + 55;
    const int row = uchar(bytes[ref]);
    // The low byte is the row and the upper three the page: 0x00000501 means row 1 of page 5.
    const int page = int(get32(ref) >> 8);
    return rowStart(page, row);
}

qsizetype MdbImage::rowStart(int page, int row) const {
    // Only the low 13 bits are the position in the page; the upper bits of the entry are flags.
    return qsizetype(page) * kPage + (get16(rowOffsetAt(page, row)) & 0x1fff);
}

quint32 MdbImage::get16(qsizetype at) const {
    if (at < 0 || at + 2 > bytes.size())
        return 0;
    return quint32(uchar(bytes[at])) | quint32(uchar(bytes[at + 1])) << 8;
}

quint32 MdbImage::get32(qsizetype at) const {
    return get16(at) | get16(at + 2) << 16;
}

void MdbImage::put16(qsizetype at, quint32 v) {
    if (at < 0 || at + 2 > bytes.size())
        return;
    bytes[at] = char(v & 0xff);
    bytes[at + 1] = char((v >> 8) & 0xff);
}

void MdbImage::put32(qsizetype at, quint32 v) {
    // Each half has its own bounds check, so a write that straddles the end of the data can store
    // the low half alone.
    put16(at, v & 0xffff);
    put16(at + 2, v >> 16);
}

void MdbImage::flip(qsizetype at, int bit) {
    if (at >= 0 && at < bytes.size())
        bytes[at] = char(bytes[at] ^ char(1 << (bit & 7)));
}

void MdbImage::copyPage(int from, int to) {
    if (from < 0 || to < 0 || from >= pages() || to >= pages())
        return;
    bytes.replace(qsizetype(to) * kPage, kPage, bytes.mid(qsizetype(from) * kPage, kPage));
}

} // namespace velmora::test
