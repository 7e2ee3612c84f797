#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace velmora::test {

// A copy of an old Jet 4 .mdb in memory, with the places of its tables'
// structures, for tests that damage them. Pages are 4096 bytes.
class MdbImage {
public:
    static constexpr int kPage = 4096;

    // Reads `path`; the table pages are found through libmdb's catalogue.
    explicit MdbImage(const QString& path);

    QByteArray bytes;

    int pages() const { return int(bytes.size() / kPage); }
    // The definition page of a user table (data, data1, data_temp, rz, yh); 0
    // when the file has no such table.
    int tdefPage(const QString& table) const;
    // The user tables' names, in catalogue order.
    const std::vector<QString>& tables() const { return m_names; }
    // The data pages naming `table`'s definition.
    std::vector<int> dataPages(const QString& table) const;
    // Byte position of the 25-byte description of column `index` (definition
    // order) in the table's definition page.
    qsizetype columnEntry(const QString& table, int index) const;
    // Byte position of the usage-map row the table's definition points to.
    qsizetype usageMapRow(const QString& table) const;
    // Byte position of row `row`'s offset in the page's offset table, and of
    // the page's row count.
    static qsizetype rowOffsetAt(int page, int row) {
        return qsizetype(page) * kPage + 14 + 2 * row;
    }
    static qsizetype rowCountAt(int page) { return qsizetype(page) * kPage + 12; }
    // Byte position where row `row` of a data page begins.
    qsizetype rowStart(int page, int row) const;

    // Reads and writes outside the bytes read 0 and do nothing.
    quint32 get16(qsizetype at) const;
    quint32 get32(qsizetype at) const;
    void put16(qsizetype at, quint32 v);
    void put32(qsizetype at, quint32 v);
    void flip(qsizetype at, int bit);
    // Copies page `from` over page `to`.
    void copyPage(int from, int to);

private:
    std::vector<QString> m_names;
    std::vector<int> m_tdefs;
};

} // namespace velmora::test
