// The old program's Access files, read through mdbtools (libmdb). libmdb is C,
// trusts the file it reads in places and keeps some process-wide state, so
// every call into it holds one lock, the file's header and size are checked
// before libmdb sees it, and every offset it hands back is checked against
// the page before a value is read from there.
//
// libmdb reads what a damaged table definition says without question: a page
// of another table is skipped, a column whose description points elsewhere in
// the row comes out NULL. So before any row is read, every table's definition
// and pages are checked here the way Access relies on them (see checkTable),
// from the file's own bytes, and every row's layout is checked as it is read;
// anything that does not hold refuses the file.
#include "core/legacy/LegacyReader.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

extern "C" {
#include <mdbtools.h>
}

namespace velmora::legacy {

namespace {

std::recursive_mutex& libmdbLock() {
    static std::recursive_mutex m;
    return m;
}

// Room for the longest memo Access keeps (65,535 characters, 3 bytes each in
// UTF-8) with a margin; a text that fills it would have been cut, and is
// refused rather than kept short.
constexpr size_t kBindSize = 256 * 1024;

QString fileMessage(const QString& path, const QString& why) {
    return QStringLiteral("旧版数据库“%1”无法读取：%2").arg(QFileInfo(path).fileName(), why);
}

QString typeName(int type) {
    switch (type) {
    case MDB_BOOL:
        return QStringLiteral("是/否");
    case MDB_BYTE:
        return QStringLiteral("字节");
    case MDB_INT:
        return QStringLiteral("整型");
    case MDB_LONGINT:
        return QStringLiteral("长整型");
    case MDB_MONEY:
        return QStringLiteral("货币");
    case MDB_FLOAT:
        return QStringLiteral("单精度");
    case MDB_DOUBLE:
        return QStringLiteral("双精度");
    case MDB_DATETIME:
        return QStringLiteral("日期/时间");
    case MDB_TEXT:
        return QStringLiteral("文本");
    case MDB_MEMO:
        return QStringLiteral("备注");
    case MDB_BINARY:
        return QStringLiteral("二进制");
    case MDB_OLE:
        return QStringLiteral("OLE 对象");
    case MDB_REPID:
        return QStringLiteral("同步复制 ID");
    case MDB_NUMERIC:
        return QStringLiteral("小数");
    default:
        return QStringLiteral("类型 %1").arg(type);
    }
}

ValueKind kindOf(int type) {
    switch (type) {
    case MDB_BOOL:
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
    case MDB_MONEY:
    case MDB_FLOAT:
    case MDB_DOUBLE:
        return ValueKind::Number;
    case MDB_DATETIME:
        return ValueKind::DateTime;
    case MDB_TEXT:
    case MDB_MEMO:
        return ValueKind::Text;
    default:
        return ValueKind::Null;
    }
}

// What the first page says about the file: an Access database of a version
// libmdb reads, with whole pages, and enough of them to hold a catalogue.
void checkHeader(const QString& path) {
    QFile f(path);
    if (!f.exists())
        throw LegacyError(fileMessage(path, QStringLiteral("文件不存在。")));
    if (!f.open(QIODevice::ReadOnly))
        throw LegacyError(fileMessage(path, f.errorString()));
    const QByteArray head = f.read(0x20);
    const qint64 size = f.size();
    if (head.size() < 0x20 || head.mid(4, 15) != QByteArrayLiteral("Standard Jet DB"))
        throw LegacyError(fileMessage(
            path, head.mid(4, 15) == QByteArrayLiteral("Standard ACE DB")
                      ? QStringLiteral("这是 Access 2007 以后的格式，不是旧版程序的文件。")
                      : QStringLiteral("不是 Access 数据库文件。")));
    const uchar version = uchar(head[0x14]);
    if (version > MDB_VER_JET4)
        throw LegacyError(fileMessage(path, QStringLiteral("不支持的 Access 版本。")));
    const qint64 pageSize = version == MDB_VER_JET3 ? 2048 : 4096;
    if (size % pageSize != 0 || size < pageSize * 3)
        throw LegacyError(fileMessage(path, QStringLiteral("文件不完整（已截断）。")));
}

const QString& repairHint() {
    static const QString hint =
        QStringLiteral("文件已损坏，可先用 Access 的“压缩和修复数据库”修复后再迁移。");
    return hint;
}

// The size a fixed column of each type takes in a row; -1 for a type that is
// never fixed, 0 for Yes/No (kept in the null mask only).
int fixedSize(int type) {
    switch (type) {
    case MDB_BOOL:
        return 0;
    case MDB_BYTE:
        return 1;
    case MDB_INT:
        return 2;
    case MDB_LONGINT:
    case MDB_FLOAT:
        return 4;
    case MDB_MONEY:
    case MDB_DOUBLE:
    case MDB_DATETIME:
        return 8;
    case MDB_REPID:
        return 16;
    case MDB_NUMERIC:
        return 17;
    default:
        return -1;
    }
}

// The file's pages read directly, apart from libmdb's page buffer; every read
// is of one whole page inside the file.
class PageFile {
public:
    PageFile(const QString& path, qint64 pageSize) : m_file(path), m_pageSize(pageSize) {
        if (m_file.open(QIODevice::ReadOnly))
            m_pages = m_file.size() / pageSize;
    }
    qint64 pages() const { return m_pages; }
    qint64 pageSize() const { return m_pageSize; }
    bool read(qint64 page, QByteArray& out) {
        if (page < 0 || page >= m_pages || !m_file.seek(page * m_pageSize))
            return false;
        out = m_file.read(m_pageSize);
        return out.size() == m_pageSize;
    }

private:
    QFile m_file;
    qint64 m_pageSize;
    qint64 m_pages = 0;
};

quint32 le16(const QByteArray& b, qsizetype at) {
    return quint32(uchar(b[at])) | quint32(uchar(b[at + 1])) << 8;
}
quint32 le32(const QByteArray& b, qsizetype at) {
    return le16(b, at) | le16(b, at + 2) << 16;
}

// What the checks learnt of one table: the rows of its data pages, by page.
struct TableLayout {
    QString name;
    quint32 tdefPage = 0;
    quint32 usageMap = 0; // the usage map's row and page, as the definition stores them
    std::vector<quint32> pages;
};

// The columns of a table definition as libmdb read them, checked: numbers
// unique and within the count, the row's positions unique, fixed columns of
// their type's size inside a row and apart, variable columns numbered 0..n-1
// without a gap. `why` gets the reason when false.
bool columnsSound(MdbHandle* mdb, MdbTableDef* t, QString& why) {
    const unsigned n = t->num_cols;
    if (!t->columns || t->columns->len != n || n == 0 || n > MDB_MAX_COLS) {
        why = QStringLiteral("列定义无法读取");
        return false;
    }
    std::vector<bool> colNum(n, false), rowCol(MDB_MAX_COLS, false), varNum(n, false);
    std::vector<std::pair<int, int>> fixed; // [offset, end) of every fixed column
    QSet<QString> names;
    unsigned vars = 0;
    for (unsigned i = 0; i < n; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i));
        const QString name = QString::fromUtf8(col->name);
        if (name.isEmpty() || names.contains(name.toCaseFolded())) {
            why = QStringLiteral("列名“%1”为空或重复").arg(name);
            return false;
        }
        names.insert(name.toCaseFolded());
        if (col->col_num < 0 || unsigned(col->col_num) >= n || colNum[size_t(col->col_num)]) {
            why = QStringLiteral("列 %1 的列号 %2 重复或超出列数 %3")
                      .arg(name)
                      .arg(col->col_num)
                      .arg(n);
            return false;
        }
        colNum[size_t(col->col_num)] = true;
        if (col->row_col_num < 0 || col->row_col_num >= MDB_MAX_COLS ||
            rowCol[size_t(col->row_col_num)]) {
            why =
                QStringLiteral("列 %1 在行中的位置 %2 重复或无效").arg(name).arg(col->row_col_num);
            return false;
        }
        rowCol[size_t(col->row_col_num)] = true;
        const int size = fixedSize(col->col_type);
        if (bool(col->is_fixed) != (size >= 0)) {
            why = QStringLiteral("列 %1 的定长标志与类型%2不符").arg(name, typeName(col->col_type));
            return false;
        }
        if (col->is_fixed) {
            if (size > 0 && col->col_size != size) {
                why = QStringLiteral("列 %1 的长度 %2 与类型%3不符")
                          .arg(name)
                          .arg(col->col_size)
                          .arg(typeName(col->col_type));
                return false;
            }
            if (size > 0) {
                if (col->fixed_offset < 0 || col->fixed_offset + size > int(mdb->fmt->pg_size)) {
                    why = QStringLiteral("列 %1 的位置 %2 超出行").arg(name).arg(col->fixed_offset);
                    return false;
                }
                fixed.emplace_back(col->fixed_offset, col->fixed_offset + size);
            }
        } else {
            if (col->var_col_num >= n || varNum[col->var_col_num]) {
                why = QStringLiteral("列 %1 的变长列序号 %2 重复或无效")
                          .arg(name)
                          .arg(col->var_col_num);
                return false;
            }
            varNum[col->var_col_num] = true;
            ++vars;
            if (col->col_type == MDB_TEXT &&
                (col->col_size <= 0 || col->col_size > 510 ||
                 (mdb->f->jet_version != MDB_VER_JET3 && col->col_size % 2 != 0))) {
                why = QStringLiteral("列 %1 的文本长度 %2 无效").arg(name).arg(col->col_size);
                return false;
            }
        }
    }
    for (unsigned v = 0; v < vars; ++v)
        if (!varNum[v]) {
            why = QStringLiteral("变长列序号缺少 %1").arg(v);
            return false;
        }
    if (vars != t->num_var_cols) {
        why = QStringLiteral("变长列有 %1 个，表定义记录 %2 个").arg(vars).arg(t->num_var_cols);
        return false;
    }
    std::sort(fixed.begin(), fixed.end());
    for (size_t k = 1; k < fixed.size(); ++k)
        if (fixed[k].first < fixed[k - 1].second) {
            why = QStringLiteral("定长列在行中重叠（位置 %1）").arg(fixed[k].first);
            return false;
        }
    return true;
}

// The row offsets of one data page: inside the page, after the offset table,
// each row ending where the one before it begins. Returns the rows that are
// not deleted, or -1 (with `why`) when the offsets do not hold.
int liveRows(const QByteArray& page, const MdbFormatConstants* fmt, QString& why) {
    const qsizetype countAt = fmt->row_count_offset;
    const quint32 rows = le16(page, countAt);
    const qsizetype tableEnd = countAt + 2 + 2 * qsizetype(rows);
    if (tableEnd > page.size()) {
        why = QStringLiteral("页面记录的行数 %1 放不下").arg(rows);
        return -1;
    }
    int live = 0;
    quint32 end = quint32(page.size());
    for (quint32 r = 0; r < rows; ++r) {
        const quint32 raw = le16(page, countAt + 2 + 2 * qsizetype(r));
        const quint32 start = raw & 0x1fff;
        if (start < quint32(tableEnd) || start > end) {
            why = QStringLiteral("第 %1 行的位置 %2 超出页面或与其他行重叠").arg(r + 1).arg(start);
            return -1;
        }
        end = start;
        if (!(raw & 0x8000))
            ++live;
    }
    return live;
}

// Checks one table before any of its rows is read: its definition (columns
// as above, a definition page of its own) and its pages (each one the usage
// map lists is a data page naming this table's definition, with sound row
// offsets, and together they hold the row count the definition records).
// The lock is held.
TableLayout checkTable(MdbHandle* mdb, MdbCatalogEntry* entry, PageFile& pages,
                       const QString& path) {
    TableLayout layout;
    layout.name = QString::fromUtf8(entry->object_name);
    layout.tdefPage = quint32(entry->table_pg);
    const auto fail = [&](const QString& why) {
        throw LegacyError(
            fileMessage(path, QStringLiteral("表 %1：%2，%3").arg(layout.name, why, repairHint())));
    };
    QByteArray page;
    if (!pages.read(layout.tdefPage, page) || uchar(page[0]) != MDB_PAGE_TABLE)
        fail(QStringLiteral("表定义页 %1 不是表定义").arg(layout.tdefPage));
    const qsizetype mapAt = mdb->fmt->tab_usage_map_offset;
    layout.usageMap = le32(page, mapAt);

    MdbTableDef* t = mdb_read_table(entry);
    if (!t)
        fail(QStringLiteral("表定义无法读取"));
    const std::unique_ptr<MdbTableDef, void (*)(MdbTableDef*)> owner(t, mdb_free_tabledef);
    if (!mdb_read_columns(t))
        fail(QStringLiteral("列定义无法读取"));
    QString why;
    if (!columnsSound(mdb, t, why))
        fail(why);

    if (!t->usage_map || t->map_sz == 0)
        fail(QStringLiteral("页面表无法读取"));
    qint64 live = 0;
    gint32 pg = 0;
    while ((pg = mdb_map_find_next(mdb, t->usage_map, unsigned(t->map_sz), guint32(pg))) > 0) {
        if (qint64(layout.pages.size()) >= pages.pages() ||
            (!layout.pages.empty() && quint32(pg) <= layout.pages.back()))
            fail(QStringLiteral("页面表无效"));
        if (!pages.read(pg, page))
            fail(QStringLiteral("页面表列出文件之外的第 %1 页").arg(pg));
        if (uchar(page[0]) != MDB_PAGE_DATA || le32(page, 4) != layout.tdefPage)
            fail(QStringLiteral("页面表列出的第 %1 页不属于该表").arg(pg));
        const int rows = liveRows(page, mdb->fmt, why);
        if (rows < 0)
            fail(QStringLiteral("第 %1 页%2").arg(pg).arg(why));
        live += rows;
        layout.pages.push_back(quint32(pg));
    }
    if (pg < 0)
        fail(QStringLiteral("页面表无法读取"));
    if (live != qint64(t->num_rows))
        fail(QStringLiteral("数据页中有 %1 行，表定义记录 %2 行").arg(live).arg(t->num_rows));
    return layout;
}

// Checks what the tables share: no two with one definition page, usage map or
// data page, and no data page naming a table's definition that the table's
// usage map leaves out while it holds rows.
void checkTablesApart(const std::vector<TableLayout>& layouts, PageFile& pages,
                      const MdbFormatConstants* fmt, const QString& path) {
    const auto fail = [&](const QString& table, const QString& why) {
        throw LegacyError(
            fileMessage(path, QStringLiteral("表 %1：%2，%3").arg(table, why, repairHint())));
    };
    std::map<quint32, const TableLayout*> byTdef, byMap, byPage;
    for (const TableLayout& l : layouts) {
        if (!byTdef.emplace(l.tdefPage, &l).second)
            fail(l.name, QStringLiteral("与表 %1 共用表定义页").arg(byTdef[l.tdefPage]->name));
        if (!byMap.emplace(l.usageMap, &l).second)
            fail(l.name, QStringLiteral("与表 %1 共用页面表").arg(byMap[l.usageMap]->name));
        for (quint32 p : l.pages)
            if (!byPage.emplace(p, &l).second)
                fail(l.name,
                     QStringLiteral("第 %1 页同时列在表 %2 中").arg(p).arg(byPage[p]->name));
    }
    QByteArray page;
    QString why;
    for (qint64 p = 1; p < pages.pages(); ++p) {
        if (!pages.read(p, page))
            fail(layouts.empty() ? QString() : layouts.front().name,
                 QStringLiteral("第 %1 页无法读取").arg(p));
        if (uchar(page[0]) != MDB_PAGE_DATA)
            continue;
        const auto owner = byTdef.find(le32(page, 4));
        if (owner == byTdef.end() || byPage.count(quint32(p)))
            continue;
        if (liveRows(page, fmt, why) != 0)
            fail(owner->second->name,
                 QStringLiteral("第 %1 页存有该表的行，却不在该表的页面表中").arg(p));
    }
}

// The handle of one open file; closed when the last table reading it goes.
struct Handle {
    MdbHandle* mdb = nullptr;
    QString path;
    ~Handle() {
        if (mdb) {
            std::lock_guard lock(libmdbLock());
            mdb_close(mdb);
        }
    }
};

class MdbTable final : public LegacyTable {
public:
    MdbTable(std::shared_ptr<Handle> handle, MdbTableDef* table, QString name)
        : m_handle(std::move(handle)), m_table(table), m_name(std::move(name)) {}
    ~MdbTable() override {
        std::lock_guard lock(libmdbLock());
        mdb_free_tabledef(m_table);
    }

    // Reads the columns and the table's own counters; the lock is held.
    void prepare() {
        MdbHandle* mdb = m_handle->mdb;
        if (!mdb_read_columns(m_table) || !m_table->columns ||
            m_table->columns->len != m_table->num_cols || m_table->num_cols == 0 ||
            m_table->num_cols > MDB_MAX_COLS)
            fail(QStringLiteral("列定义无法读取。"));
        const bool jet3 = mdb->f->jet_version == MDB_VER_JET3;
        for (unsigned i = 0; i < m_table->num_cols; ++i) {
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(m_table->columns, i));
            LegacyColumn c;
            c.name = QString::fromUtf8(col->name);
            c.kind = kindOf(col->col_type);
            c.typeName = typeName(col->col_type);
            if (col->col_type == MDB_TEXT)
                c.textSize = jet3 ? col->col_size : col->col_size / 2;
            m_columns.push_back(c);
            m_rowColumns = std::max(m_rowColumns, col->row_col_num + 1);
            if (!col->is_fixed)
                ++m_varColumns;
            else
                m_fixedEnd =
                    std::max(m_fixedEnd, col->fixed_offset + std::max(0, fixedSize(col->col_type)));
        }
        m_jet4 = !jet3;
        m_recorded = m_table->num_rows;
        // The table definition page keeps the last AutoNumber after the row
        // count.
        if (mdb_read_pg(mdb, m_table->entry->table_pg) == mdb->fmt->pg_size &&
            mdb->pg_buf[0] == MDB_PAGE_TABLE) {
            const long last = mdb_get_int32(mdb->pg_buf, mdb->fmt->tab_num_rows_offset + 4);
            m_lastAuto = last > 0 ? last : 0;
        }
        mdb_rewind_table(m_table);
        m_fields.resize(m_table->num_cols);
    }

    const QString& name() const override { return m_name; }
    const std::vector<LegacyColumn>& columns() const override { return m_columns; }
    qint64 recordedRows() const override { return m_recorded; }
    qint64 lastAutoNumber() const override { return m_lastAuto; }

    bool next(std::vector<LegacyValue>& row) override {
        std::lock_guard lock(libmdbLock());
        if (m_done)
            return false;
        if (!mdb_fetch_row(m_table)) {
            m_done = true;
            if (m_read != m_recorded)
                fail(QStringLiteral("读出 %1 行，文件记录有 %2 行，文件可能已损坏"
                                    "（可先用 Access 的“压缩和修复数据库”修复）。")
                         .arg(m_read)
                         .arg(m_recorded));
            return false;
        }
        ++m_read;
        if (m_read > m_recorded)
            fail(QStringLiteral("行数多于文件记录的 %1 行，文件可能已损坏。").arg(m_recorded));
        MdbHandle* mdb = m_handle->mdb;
        int start = 0;
        size_t size = 0;
        if (m_table->cur_row == 0 ||
            mdb_find_row(mdb, int(m_table->cur_row) - 1, &start, &size) != 0)
            fail(QStringLiteral("第 %1 行无法定位。").arg(m_read));
        start &= 0x1fff;
        if (m_jet4)
            checkRowLayout(mdb->pg_buf, start, int(size), int(mdb->fmt->pg_size));
        const int n = mdb_crack_row(m_table, start, size, m_fields.data());
        if (n != int(m_table->num_cols))
            fail(QStringLiteral("第 %1 行无法解析。").arg(m_read));
        row.resize(m_columns.size());
        for (int i = 0; i < n; ++i) {
            const MdbField& f = m_fields[size_t(i)];
            if (f.colnum < 0 || f.colnum >= n)
                fail(QStringLiteral("第 %1 行无法解析。").arg(m_read));
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(m_table->columns, f.colnum));
            read(mdb, col, f, row[size_t(f.colnum)]);
        }
        return true;
    }

private:
    [[noreturn]] void fail(const QString& why) const {
        throw LegacyError(
            fileMessage(m_handle->path, QStringLiteral("表 %1：%2").arg(m_name, why)));
    }

    // A Jet 4 row: its column count, the fixed columns, the variable columns'
    // offsets and the null mask, all inside the row and in order. A row
    // written with fewer or more columns than the definition holds would have
    // a column read as NULL or from the wrong place.
    void checkRowLayout(const unsigned char* page, int start, int size, int pageSize) const {
        const auto bad = [&](const QString& why) {
            fail(QStringLiteral("第 %1 行%2，%3").arg(m_read).arg(why, repairHint()));
        };
        if (start < 0 || size < 2 || start + size > pageSize)
            bad(QStringLiteral("超出页面"));
        const int cols = mdb_get_int16(const_cast<unsigned char*>(page), start);
        if (cols != m_rowColumns)
            bad(QStringLiteral("记有 %1 列，表定义有 %2 列").arg(cols).arg(m_rowColumns));
        const int mask = (cols + 7) / 8;
        const int fixedEnd = 2 + m_fixedEnd;
        if (m_varColumns == 0) {
            if (size < fixedEnd + mask)
                bad(QStringLiteral("短于表定义的定长列"));
            return;
        }
        const int varCountAt = size - mask - 2;
        if (varCountAt < fixedEnd)
            bad(QStringLiteral("短于表定义的定长列"));
        const int vars = mdb_get_int16(const_cast<unsigned char*>(page), start + varCountAt);
        if (vars != m_varColumns)
            bad(QStringLiteral("记有 %1 个变长列，表定义有 %2 个").arg(vars).arg(m_varColumns));
        const int tableAt = varCountAt - 2 * (vars + 1);
        if (tableAt < fixedEnd)
            bad(QStringLiteral("变长列表超出行"));
        int previous = fixedEnd;
        for (int v = 0; v <= vars; ++v) {
            const int at =
                mdb_get_int16(const_cast<unsigned char*>(page), start + varCountAt - 2 * (v + 1));
            if (at < previous || at > tableAt)
                bad(QStringLiteral("变长列 %1 的位置 %2 超出行或与前一列重叠").arg(v).arg(at));
            previous = at;
        }
    }

    void need(const MdbField& f, int bytes, const MdbColumn* col) const {
        if (f.start < 0 || f.siz < bytes || f.start + f.siz > int(m_handle->mdb->fmt->pg_size))
            fail(QStringLiteral("第 %1 行的列 %2 超出页面，文件已损坏。")
                     .arg(m_read)
                     .arg(QString::fromUtf8(col->name)));
    }

    void read(MdbHandle* mdb, MdbColumn* col, const MdbField& f, LegacyValue& v) const {
        v.text.clear();
        v.number = 0;
        if (col->col_type == MDB_BOOL) { // the null bit is the value
            v.kind = ValueKind::Number;
            v.number = f.is_null ? 0 : 1;
            return;
        }
        if (f.is_null) {
            v.kind = ValueKind::Null;
            return;
        }
        const unsigned char* p = mdb->pg_buf;
        v.kind = kindOf(col->col_type);
        switch (col->col_type) {
        case MDB_BYTE:
            need(f, 1, col);
            v.number = p[f.start];
            return;
        case MDB_INT:
            need(f, 2, col);
            v.number = qint16(mdb_get_int16(mdb->pg_buf, f.start));
            return;
        case MDB_LONGINT:
            need(f, 4, col);
            v.number = qint32(mdb_get_int32(mdb->pg_buf, f.start));
            return;
        case MDB_FLOAT:
            need(f, 4, col);
            v.number = mdb_get_single(mdb->pg_buf, f.start);
            return;
        case MDB_DOUBLE:
            need(f, 8, col);
            v.number = mdb_get_double(mdb->pg_buf, f.start);
            return;
        case MDB_MONEY: {
            need(f, 8, col);
            qint64 units = 0;
            std::memcpy(&units, p + f.start, 8); // little-endian ten-thousandths
            v.number = StoredNumber::fromScaled(units, 4);
            return;
        }
        case MDB_DATETIME: {
            need(f, 8, col);
            v.text = jetDateText(mdb_get_double(mdb->pg_buf, f.start));
            if (v.text.isEmpty())
                fail(QStringLiteral("第 %1 行的列 %2 不是有效日期。")
                         .arg(m_read)
                         .arg(QString::fromUtf8(col->name)));
            return;
        }
        case MDB_TEXT:
        case MDB_MEMO: {
            need(f, 0, col);
            char* s = mdb_col_to_string(mdb, mdb->pg_buf, f.start, col->col_type, f.siz);
            if (!s)
                fail(QStringLiteral("第 %1 行的列 %2 无法读取。")
                         .arg(m_read)
                         .arg(QString::fromUtf8(col->name)));
            const size_t len = std::strlen(s);
            v.text = QString::fromUtf8(s, qsizetype(len));
            g_free(s);
            if (len + 8 >= kBindSize)
                fail(QStringLiteral("第 %1 行的列 %2 文本过长，无法完整读取。")
                         .arg(m_read)
                         .arg(QString::fromUtf8(col->name)));
            return;
        }
        default:
            v.kind = ValueKind::Null;
            v.text = typeName(col->col_type);
            return;
        }
    }

    std::shared_ptr<Handle> m_handle;
    MdbTableDef* m_table;
    QString m_name;
    std::vector<LegacyColumn> m_columns;
    std::vector<MdbField> m_fields;
    qint64 m_recorded = 0;
    qint64 m_lastAuto = 0;
    qint64 m_read = 0;
    bool m_done = false;
    bool m_jet4 = true;
    int m_rowColumns = 0; // the column count a row of this definition records
    int m_varColumns = 0;
    int m_fixedEnd = 0; // end of the fixed columns after the row's column count
};

class MdbDatabase final : public LegacyDatabase {
public:
    explicit MdbDatabase(std::shared_ptr<Handle> handle) : m_handle(std::move(handle)) {}

    // Lists the user tables; the lock is held.
    void prepare() {
        MdbHandle* mdb = m_handle->mdb;
        if (!mdb_read_catalog(mdb, MDB_TABLE) || !mdb->catalog)
            throw LegacyError(
                fileMessage(m_handle->path, QStringLiteral("目录无法读取，文件已损坏。")));
        for (unsigned i = 0; i < mdb->num_catalog && i < mdb->catalog->len; ++i) {
            auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
            if (entry && entry->object_type == MDB_TABLE && !mdb_is_system_table(entry))
                m_names << QString::fromUtf8(entry->object_name);
        }
        PageFile pages(m_handle->path, mdb->fmt->pg_size);
        std::vector<TableLayout> layouts;
        for (unsigned i = 0; i < mdb->num_catalog && i < mdb->catalog->len; ++i) {
            auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
            if (entry && entry->object_type == MDB_TABLE && !mdb_is_system_table(entry))
                layouts.push_back(checkTable(mdb, entry, pages, m_handle->path));
        }
        checkTablesApart(layouts, pages, mdb->fmt, m_handle->path);
    }

    QStringList tableNames() const override { return m_names; }

    std::unique_ptr<LegacyTable> table(const QString& name) override {
        std::lock_guard lock(libmdbLock());
        MdbHandle* mdb = m_handle->mdb;
        MdbCatalogEntry* found = nullptr;
        for (unsigned i = 0; i < mdb->num_catalog && i < mdb->catalog->len && !found; ++i) {
            auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
            if (entry && entry->object_type == MDB_TABLE &&
                QString::fromUtf8(entry->object_name).compare(name, Qt::CaseInsensitive) == 0)
                found = entry;
        }
        if (!found)
            throw LegacyError(fileMessage(m_handle->path, QStringLiteral("缺少表 %1。").arg(name)));
        MdbTableDef* def = mdb_read_table(found);
        if (!def)
            throw LegacyError(fileMessage(
                m_handle->path, QStringLiteral("表 %1 的定义无法读取，文件已损坏。").arg(name)));
        auto t = std::make_unique<MdbTable>(m_handle, def, name);
        t->prepare();
        return t;
    }

private:
    std::shared_ptr<Handle> m_handle;
    QStringList m_names;
};

} // namespace

std::unique_ptr<LegacyDatabase> openMdb(const QString& path) {
    checkHeader(path);
    auto handle = std::make_shared<Handle>();
    handle->path = path;
    std::lock_guard lock(libmdbLock());
    handle->mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    if (!handle->mdb)
        throw LegacyError(fileMessage(path, QStringLiteral("mdbtools 无法打开该文件。")));
    mdb_set_bind_size(handle->mdb, kBindSize);
    auto db = std::make_unique<MdbDatabase>(handle);
    db->prepare();
    return db;
}

} // namespace velmora::legacy
