#include "ledger/LedgerFill.h"

#include "data/Connection.h"
#include "data/ValueText.h"
#include "ledger/Formats.h"

#include <QDir>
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

// One result value, read straight from the SQLite statement: the grid's read
// loop for 100,000 rows stays close to the cost of stepping the statement.
struct Cell {
    sqlite3_stmt* st;
    int col;

    int type() const { return sqlite3_column_type(st, col); }
    QString text() const {
        switch (type()) {
        case SQLITE_NULL:
            return QString();
        case SQLITE_INTEGER:
            return QString::number(sqlite3_column_int64(st, col));
        case SQLITE_FLOAT:
            return plainNumberText(sqlite3_column_double(st, col));
        default: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
            return QString::fromUtf8(p, sqlite3_column_bytes(st, col));
        }
        }
    }
    // The amount conversion of the value's text, without the text round trip
    // for numbers (the plain text of a double reads back to the same double).
    double number() const {
        switch (type()) {
        case SQLITE_NULL:
            return 0.0;
        case SQLITE_INTEGER:
            return double(sqlite3_column_int64(st, col));
        case SQLITE_FLOAT:
            return sqlite3_column_double(st, col);
        default:
            return ParseAmount(text());
        }
    }
};

void bind(sqlite3_stmt* st, const QVariantList& params) {
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& v = params.at(i);
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            sqlite3_bind_int64(st, i + 1, v.toLongLong());
            break;
        case QMetaType::Double:
            sqlite3_bind_double(st, i + 1, v.toDouble());
            break;
        default: {
            const QByteArray utf8 = v.toString().toUtf8();
            sqlite3_bind_text(st, i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        }
    }
}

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
    explicit RowReader(sqlite3_stmt* st) : m_st(st) {}

    // Cell{st, col}.text(), shared through `cache`.
    QString text(int col, SharedTexts& cache) const {
        if (type(col) != SQLITE_TEXT)
            return Cell{m_st, col}.text();
        const char* p = utf8(col);
        const int n = sqlite3_column_bytes(m_st, col);
        return cache.get(p, n, [&] { return QString::fromUtf8(p, n); });
    }
    // FormatAmount(Cell{st, col}.number())
    QString amount(int col) const {
        const double v = Cell{m_st, col}.number();
        return v == 0.0 ? m_zeroAmount : FormatAmount(v);
    }
    // FormatWhole(Cell{st, col}.number())
    QString whole(int col) {
        const double v = Cell{m_st, col}.number();
        if (v >= -kWholeOffset && v < double(m_wholes.size()) - kWholeOffset &&
            v == std::trunc(v)) {
            QString& s = m_wholes[size_t(int(v) + kWholeOffset)];
            if (s.isNull())
                s = FormatWhole(v);
            return s;
        }
        return FormatWhole(v);
    }
    // FormatDate(Cell{st, col}.text())
    QString date(int col) {
        if (type(col) == SQLITE_TEXT) {
            const char* p = utf8(col);
            if (isPlainStoredDate(p, sqlite3_column_bytes(m_st, col)))
                return m_days.get(p, 10, [&] { return FormatDate(QString::fromLatin1(p, 10)); });
        }
        return FormatDate(Cell{m_st, col}.text());
    }
    // Cell{st, codeCol}.text() + Cell{st, nameCol}.text()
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
        return Cell{m_st, codeCol}.text() + Cell{m_st, nameCol}.text();
    }

    SharedTexts units, sources, economic, remarks, codes;

private:
    static constexpr int kWholeOffset = 8;

    int type(int col) const { return sqlite3_column_type(m_st, col); }
    const char* utf8(int col) const {
        return reinterpret_cast<const char*>(sqlite3_column_text(m_st, col));
    }

    sqlite3_stmt* m_st;
    SharedTexts m_days, m_subjects;
    QString m_zeroAmount = FormatAmount(0.0);
    std::array<QString, 64> m_wholes; // FormatWhole(-8..55), each made on first use
};

void appendRow(RowReader& r, sqlite3_stmt* st, std::vector<QString>& out, bool subRecord) {
    const size_t base = out.size();
    out.resize(base + kColumns);
    QString* c = out.data() + base;
    c[Id] = Cell{st, 0}.text();
    c[Unit] = r.text(1, r.units);
    c[Project] = Cell{st, 2}.text();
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

std::vector<QString> read(Connection& connection, const Statement& statement, bool subRecord) {
    sqlite3* db = connection.handle();
    if (!db)
        throw DbError(QStringLiteral("数据库连接不可用。"));
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = statement.sql.toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK) {
        const QString why = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(st);
        throw DbError(QStringLiteral("数据库操作失败（%1）：%2")
                          .arg(QDir::toNativeSeparators(connection.path()), why));
    }
    bind(st, statement.params);
    // Rows gather in blocks that never move, and then move once into a vector
    // of the exact size: growing one vector would move every text again at
    // each doubling.
    std::vector<std::vector<QString>> blocks(1);
    blocks.back().reserve(size_t(kFirstBlockRows) * kColumns);
    RowReader reader(st);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::vector<QString>& block = blocks.back();
        if (block.size() == block.capacity()) {
            const size_t rows = std::min(block.size() / kColumns * 2, size_t(kMaxBlockRows));
            blocks.emplace_back().reserve(rows * kColumns);
        }
        appendRow(reader, st, blocks.back(), subRecord);
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        throw DbError(QStringLiteral("数据库操作失败（%1）：%2")
                          .arg(QDir::toNativeSeparators(connection.path()),
                               QString::fromUtf8(sqlite3_errstr(rc))));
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

std::vector<QString> readRows(Connection& connection, const Statement& statement) {
    return read(connection, statement, false);
}

std::vector<QString> readSubRecordRows(Connection& connection, const QString& parentId) {
    return read(connection, LedgerQuery::subRecords(parentId), true);
}

QStringList totalsLabels() {
    return {QStringLiteral("上年结转："), QStringLiteral("年初预算安排："),
            QStringLiteral("调整预算："), QStringLiteral("本年追加："),
            QStringLiteral("合计："),     QStringLiteral("累计已下达指标："),
            QStringLiteral("指标结余：")};
}

std::array<double, 7> sumAmounts(const std::function<QString(int, int)>& cell, int firstRow,
                                 int endRow) {
    std::array<double, 7> sums{};
    for (int r = firstRow; r < endRow; ++r)
        for (int k = 0; k < 7; ++k)
            sums[size_t(k)] += ParseAmount(cell(r, LastYear + k));
    return sums;
}

QStringList totalsTexts(const std::array<double, 7>& sums) {
    const QStringList labels = totalsLabels();
    QStringList out;
    for (int k = 0; k < 7; ++k)
        out << labels[k] + FormatAmount(NormaliseSum(sums[size_t(k)]));
    return out;
}

} // namespace velmora::LedgerGrid
