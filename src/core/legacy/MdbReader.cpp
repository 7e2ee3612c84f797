// The old program's Access files, read through mdbtools (libmdb). libmdb is C,
// trusts the file it reads in places and keeps some process-wide state, so
// every call into it holds one lock, the file's header and size are checked
// before libmdb sees it, and every offset it hands back is checked against
// the page before a value is read from there.
#include "core/legacy/LegacyReader.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstring>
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
        }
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
