#include "core/ledger/LedgerFill.h"

#include "core/db/Connection.h"
#include "core/db/DirectRead.h"
#include "core/db/ValueText.h"
#include "core/ledger/Formats.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sqlite3.h>
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace velmora::LedgerGrid {

namespace {

// Converts each distinct value once per read and shares the text between the
// cells that hold it: the values that repeat from row to row (units, sources,
// economic classes, subjects, remarks, entry days) then cost a lookup instead
// of an allocation. Holds at most kLimit texts, so a column of distinct values
// costs little more than converting each.
class SharedTexts {
public:
    // The text for the value whose bytes are `key`; `make()` gives it the
    // first time.
    template <class Make> QString get(const char* key, int size, Make make) {
        const auto it = m_texts.constFind(QByteArray::fromRawData(key, size));
        if (it != m_texts.cend())
            return it.value();
        QString text = make();
        if (m_texts.size() < kLimit)
            m_texts.insert(QByteArray(key, size), text);
        return text;
    }

private:
    static constexpr qsizetype kLimit = 4096;
    QHash<QByteArray, QString> m_texts;
};

// Rows of the first block of a read, and the most rows of any block: 256
// rows of texts (117 KB) stay below the size from which malloc maps fresh
// memory (128 KB by default), so blocks reuse memory the heap already has.
constexpr int kFirstBlockRows = 16;
constexpr int kMaxBlockRows = 256;

// A large result is memory the process has not touched yet: the kernel maps
// it page by page on first write, 4 KiB at a time, which costs more than the
// moves that fill it. Asking for huge pages cuts those faults by a factor of
// up to 512. Advice only; without it the result is the same.
void adviseHugePages(void* data, size_t bytes) {
#ifdef __linux__
    constexpr size_t kHugePage = size_t(2) << 20;
    if (bytes < 2 * kHugePage)
        return; // too small to hold a whole aligned huge page worth asking for
    const auto begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHugePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

// Whether the first ten bytes are "YYYY-MM-DD" in ASCII, followed by nothing,
// a space or "T": the stored forms whose FormatDate depends on those ten
// characters alone.
bool isPlainStoredDate(const char* p, int n) {
    if (n < 10 || p[4] != '-' || p[7] != '-')
        return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (p[i] < '0' || p[i] > '9')
            return false;
    return n == 10 || p[10] == ' ' || p[10] == 'T';
}

// The conversions of one read, with the texts they share.
class RowReader {
public:
    explicit RowReader(const DirectRead& read) : m_read(read), m_st(read.handle()) {}

    // read.text(col), shared through `cache`.
    QString text(int col, SharedTexts& cache) const {
        if (type(col) != SQLITE_TEXT)
            return m_read.text(col);
        const char* p = utf8(col);
        const int n = sqlite3_column_bytes(m_st, col);
        return cache.get(p, n, [&] { return QString::fromUtf8(p, n); });
    }
    // FormatAmount(read.number(col))
    // Also adds the amount, in shown cents, to its column's total.
    QString amount(int col) {
        const double v = m_read.number(col);
        if (v == 0.0)
            return m_zeroAmount;
        long long cents = 0;
        QString text = FormatAmount(v, &cents);
        m_cents[size_t(col - kFirstAmount)] += cents;
        return text;
    }
    std::array<double, 7> totals() const {
        std::array<double, 7> out{};
        for (size_t k = 0; k < 7; ++k)
            out[k] = double(m_cents[k]) / 100.0;
        return out;
    }
    // FormatWhole(read.number(col))
    QString whole(int col) {
        const double v = m_read.number(col);
        if (v >= -kWholeOffset && v < double(m_wholes.size()) - kWholeOffset &&
            v == std::trunc(v)) {
            QString& s = m_wholes[size_t(int(v) + kWholeOffset)];
            if (s.isNull())
                s = FormatWhole(v);
            return s;
        }
        return FormatWhole(v);
    }
    // FormatDate(read.text(col))
    QString date(int col) {
        if (type(col) == SQLITE_TEXT) {
            const char* p = utf8(col);
            if (isPlainStoredDate(p, sqlite3_column_bytes(m_st, col)))
                return m_days.get(p, 10, [&] { return FormatDate(QString::fromLatin1(p, 10)); });
        }
        return FormatDate(m_read.text(col));
    }
    // read.text(codeCol) + read.text(nameCol)
    QString subject(int codeCol, int nameCol) {
        if (type(codeCol) == SQLITE_TEXT && type(nameCol) == SQLITE_TEXT) {
            const char* code = utf8(codeCol);
            const int codeSize = sqlite3_column_bytes(m_st, codeCol);
            const char* name = utf8(nameCol);
            const int nameSize = sqlite3_column_bytes(m_st, nameCol);
            // key: the code's length, then both texts, so no two pairs share a key
            char key[256];
            const int keySize = int(sizeof(int)) + codeSize + nameSize;
            if (keySize <= int(sizeof key)) {
                std::memcpy(key, &codeSize, sizeof(int));
                std::memcpy(key + sizeof(int), code, size_t(codeSize));
                std::memcpy(key + sizeof(int) + codeSize, name, size_t(nameSize));
                return m_subjects.get(key, keySize, [&] {
                    return QString::fromUtf8(code, codeSize) + QString::fromUtf8(name, nameSize);
                });
            }
        }
        return m_read.text(codeCol) + m_read.text(nameCol);
    }

    SharedTexts units, sources, economic, remarks, codes;

private:
    static constexpr int kWholeOffset = 8;
    static constexpr int kFirstAmount = 5; // result column of [1]

    int type(int col) const { return sqlite3_column_type(m_st, col); }
    const char* utf8(int col) const {
        return reinterpret_cast<const char*>(sqlite3_column_text(m_st, col));
    }

    const DirectRead& m_read;
    sqlite3_stmt* m_st;
    SharedTexts m_days, m_subjects;
    QString m_zeroAmount = FormatAmount(0.0);
    std::array<QString, 64> m_wholes; // FormatWhole(-8..55), each made on first use
    std::array<long long, 7> m_cents{};
};

void appendRow(RowReader& r, const DirectRead& read, std::vector<QString>& out, bool subRecord) {
    const size_t base = out.size();
    out.resize(base + kColumns);
    QString* c = out.data() + base;
    c[Id] = read.text(0);
    c[Unit] = r.text(1, r.units);
    c[Project] = read.text(2);
    c[Source] = r.text(3, r.sources);
    for (int k = 0; k < 7; ++k)
        c[LastYear + k] = r.amount(5 + k);
    c[Economic] = r.text(16, r.economic);
    c[EntryDate] = r.date(15);
    c[ParentMarker] = r.whole(12);
    c[SubCount] = r.whole(13);
    c[Remark] = r.text(14, r.remarks);
    c[SubjectCode] = r.text(17, r.codes);
    c[Subject] = r.subject(17, 4);
    if (subRecord)
        c[Marker] = kSubRecord;
    else if (!c[ParentMarker].isEmpty() && WholeValue(c[ParentMarker]) == 0)
        c[Marker] = kCollapsed;
}

std::vector<QString> read(Connection& connection, const Statement& statement, bool subRecord,
                          std::array<double, 7>* totals) {
    DirectRead read(connection, statement.sql, statement.params);
    // Rows gather in blocks that never move, and then move once into a vector
    // of the exact size: growing one vector would move every text again at
    // each doubling.
    std::vector<std::vector<QString>> blocks(1);
    blocks.back().reserve(size_t(kFirstBlockRows) * kColumns);
    RowReader reader(read);
    while (read.next()) {
        std::vector<QString>& block = blocks.back();
        if (block.size() == block.capacity()) {
            const size_t rows = std::min(block.size() / kColumns * 2, size_t(kMaxBlockRows));
            blocks.emplace_back().reserve(rows * kColumns);
        }
        appendRow(reader, read, blocks.back(), subRecord);
    }
    if (totals)
        *totals = reader.totals();
    if (blocks.size() == 1) {
        blocks.front().shrink_to_fit(); // at most kFirstBlockRows rows
        return std::move(blocks.front());
    }
    size_t cells = 0;
    for (const auto& block : blocks)
        cells += block.size();
    std::vector<QString> out;
    out.reserve(cells);
    adviseHugePages(out.data(), cells * sizeof(QString));
    for (auto& block : blocks) {
        out.insert(out.end(), std::make_move_iterator(block.begin()),
                   std::make_move_iterator(block.end()));
        std::vector<QString>().swap(block);
    }
    return out;
}

} // namespace

std::vector<QString> readRows(Connection& connection, const Statement& statement,
                              std::array<double, 7>* totals) {
    return read(connection, statement, false, totals);
}

std::vector<QString> readSubRecordRows(Connection& connection, const QString& parentId) {
    return read(connection, LedgerQuery::subRecords(parentId), true, nullptr);
}

QStringList totalsLabels() {
    return {QStringLiteral("上年结转："), QStringLiteral("年初预算安排："),
            QStringLiteral("调整预算："), QStringLiteral("本年追加："),
            QStringLiteral("合计："),     QStringLiteral("累计已下达指标："),
            QStringLiteral("指标结余：")};
}

namespace {
long long shownCents(const QString& amountText) {
    return ParseAmount(amountText).cents();
}
std::array<double, 7> inYuan(const std::array<long long, 7>& cents) {
    std::array<double, 7> out{};
    for (size_t k = 0; k < 7; ++k)
        out[k] = double(cents[k]) / 100.0;
    return out;
}
} // namespace

std::array<double, 7> sumAmounts(const std::function<QString(int, int)>& cell, int firstRow,
                                 int endRow) {
    std::array<long long, 7> cents{};
    for (int r = firstRow; r < endRow; ++r)
        for (int k = 0; k < 7; ++k)
            cents[size_t(k)] += shownCents(cell(r, LastYear + k));
    return inYuan(cents);
}

std::array<double, 7> sumAmounts(const std::vector<QString>& rows) {
    std::array<long long, 7> cents{};
    for (size_t base = 0; base + kColumns <= rows.size(); base += kColumns)
        for (int k = 0; k < 7; ++k)
            cents[size_t(k)] += shownCents(rows[base + size_t(LastYear + k)]);
    return inYuan(cents);
}

QStringList totalsTexts(const std::array<double, 7>& sums) {
    const QStringList labels = totalsLabels();
    QStringList out;
    for (int k = 0; k < 7; ++k)
        out << labels[k] + FormatAmount(NormaliseSum(sums[size_t(k)]));
    return out;
}

} // namespace velmora::LedgerGrid
