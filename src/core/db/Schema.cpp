/*
 * Spells out the ledger's tables as column lists, width limits and CREATE statements, writes new
 * database files from them and checks existing files against them. columnDefinition turns each
 * listed column into SQL for createStatements, which createDatabaseFile runs in one transaction on
 * a temporary file before moving it into place. checkSchema reads the same lists back, so a change
 * to the five main tables alters both what new files hold and which old files are accepted.
 * checkDatabaseFile looks at the raw header bytes first and lets SQLite open the file after that.
 * Problems with a file leave as DbError with the path in the text.
 */
#include "core/db/Schema.h"

#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/HistoryStore.h"
#include "core/db/OperationLog.h"
#include "core/db/Refusals.h"
#include "core/db/SqlDialect.h"
#include "core/db/file/SafeFiles.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QtEndian>
#include <algorithm>
#include <exception>
#include <optional>

namespace velmora {

namespace {

const char kLetters[] = "abcdefghijklmnopqrstuvwxyz";

// data, data1 and data_temp share one shape: ID, a..z, [1]..[9], day1..day6
QStringList ledgerColumns() {
    // The order gives 1 + 26 + 9 + 6 = 42 columns, and the CREATE TABLE statement lists them in
    // this order.
    QStringList cols{QStringLiteral("ID")};
    for (int i = 0; i < 26; ++i)
        cols << QString(QLatin1Char(kLetters[i]));
    for (int i = 1; i <= 9; ++i)
        cols << QString::number(i);
    for (int i = 1; i <= 6; ++i)
        cols << QStringLiteral("day%1").arg(i);
    return cols;
}

// The comparison is exact, case included: "DATA" is not a ledger table here and would get no
// columns from columns().
bool isLedgerTable(const QString& t) {
    return t == QLatin1String("data") || t == QLatin1String("data1") ||
           t == QLatin1String("data_temp");
}

// The tests run from the special names to the general ones. ID is matched in either case because
// rz spells it "id". Dates and amounts return early, so what reaches the limit lookup is plain
// text. For example, data.a becomes TEXT with a check of length <= 255, and data.day3 plain TEXT.
QString columnDefinition(const SqlDialect& dialect, const QString& table, const QString& column) {
    const QString name = dialect.column(column);
    if (column.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0)
        return name + QLatin1Char(' ') + dialect.idColumn();
    if (isLedgerTable(table)) {
        // The whole prefix "day" is tested, as the ledger also has a text column "d" that must go
        // on to its width check.
        if (column.startsWith(QLatin1String("day")))
            return name + QStringLiteral(" TEXT");
        if (column[0].isDigit())
            return name + QLatin1Char(' ') + dialect.amountType();
    } else if (column == QLatin1String("day1") || column == QLatin1String("day")) {
        return name + QStringLiteral(" TEXT");
    }
    const int limit = schema::columnLimit(table, column);
    QString def = name + QStringLiteral(" TEXT");
    // NOT NULL is spelled out because SQLite lets NULL into a primary key that is not an INTEGER
    // one.
    if (table == QLatin1String("yh") && column == QLatin1String("username"))
        def += QStringLiteral(" PRIMARY KEY NOT NULL");
    // A limit of 0 means no limit, so it must not reach the CHECK: length <= 0 would refuse every
    // text but the empty one.
    if (limit > 0)
        def += QStringLiteral(" CHECK (length(%1) <= %2)").arg(name).arg(limit);
    return def;
}

// Both arguments go in with one arg() call, which fills the marks in a single pass; a path that
// itself contains "%2" therefore stays as it is.
QString fileError(const QString& path, const QString& why) {
    return QStringLiteral("无法打开数据库文件“%1”：%2").arg(QDir::toNativeSeparators(path), why);
}

} // namespace

namespace schema {

QStringList tableNames() {
    return {QStringLiteral("data"), QStringLiteral("data1"), QStringLiteral("data_temp"),
            QStringLiteral("rz"), QStringLiteral("yh")};
}

// An unknown table gives an empty list rather than an error. The transfers table is answered here
// although tableNames() leaves it out, so checkSchema does not ask for it.
QStringList columns(const QString& table) {
    if (isLedgerTable(table))
        return ledgerColumns();
    if (table == QLatin1String("rz"))
        return {QStringLiteral("id"), QStringLiteral("username"), QStringLiteral("bz"),
                QStringLiteral("day1")};
    if (table == QLatin1String("yh"))
        return {QStringLiteral("username"), QStringLiteral("password"), QStringLiteral("day"),
                QStringLiteral("a")};
    if (table == transfersTable())
        return transferColumns();
    return {};
}

// Used both for the CHECK in the table and for the message a clerk gets from widthProblem, so the
// two share one set of numbers. A CHECK is written when the table is made; a limit changed here
// does not alter the tables of existing files.
int columnLimit(const QString& table, const QString& column) {
    if (isLedgerTable(table)) {
        // Text columns of the ledger have one lowercase letter as their name. "ID" and "day1" fail
        // on length, "5" on not being a letter.
        if (column.size() != 1 || !column[0].isLower())
            return 0; // ID, amounts and dates
        if (table == QLatin1String("data_temp"))
            return 0; // the report's scratch rows hold whole grid texts
        const char c = column[0].toLatin1();
        // data1 has limits of its own for the same letters: y and z hold 20 here and 255 in data,
        // while d and i are unlimited here and hold 20 and 50 there.
        if (table == QLatin1String("data1")) {
            if (c == 'd' || c == 'i')
                return 0; // memo
            if (c == 'y' || c == 'z')
                return 20;
            return 255;
        }
        if (c == 'd' || c == 'g' || c == 'h' || c == 'j')
            return 20;
        if (c == 'i')
            return table == QLatin1String("data") ? 50 : 20;
        return 255;
    }
    if (table == QLatin1String("yh")) {
        if (column == QLatin1String("username"))
            return 10;
        if (column == QLatin1String("a"))
            return 50;
    }
    // rz.username and rz.bz, yh.password: no limit, a required write must not fail
    return 0;
}

// The list is built once and handed out by reference, which stays valid while the program runs. By
// columnLimit, a, b and c hold 255 and y and z 20; data1's d and i have no limit and so are not
// listed.
const std::vector<std::pair<QString, QString>>& allocationTextFields() {
    static const std::vector<std::pair<QString, QString>> fields{
        {QStringLiteral("a"), QStringLiteral("指示批文")},
        {QStringLiteral("b"), QStringLiteral("单位名称")},
        {QStringLiteral("c"), QStringLiteral("分类科目名称")},
        {QStringLiteral("y"), QStringLiteral("分类科目ID")},
        {QStringLiteral("z"), QStringLiteral("操作人员")}};
    return fields;
}

// Size counts UTF-16 units, while SQLite's length() counts characters, so a character outside the
// basic plane counts as two here and one there. This test is therefore at least as strict as the
// file's CHECK.
QString widthProblem(const QString& table, const QString& column, const QString& fieldName,
                     const QString& text) {
    const int limit = columnLimit(table, column);
    const int length = int(text.size());
    // A text exactly at the limit passes, so the excess worked out below is at least 1.
    if (limit <= 0 || length <= limit)
        return QString();
    // The arguments fill %1 to %4 in this order. A text of 23 characters for data1.z gives the
    // limit 20, the length 23 and the excess 3.
    return refusalText(RefusalCode::TextTooLong, fieldName, limit, length, length - limit);
}

// The five main tables are made without IF NOT EXISTS, so running this on a database that already
// has them fails instead of passing quietly over a different table.
QStringList createStatements(const SqlDialect& dialect) {
    QStringList out;
    for (const QString& table : tableNames()) {
        QStringList defs;
        for (const QString& column : columns(table))
            defs << columnDefinition(dialect, table, column);
        out << QStringLiteral("CREATE TABLE %1 (\n    %2\n)").arg(table, defs.join(",\n    "));
        if (isLedgerTable(table)) {
            // SQLite keeps index names unique across the whole database, not per table, hence the
            // table's name in front: data_d, data1_d, data_temp_d. Eight letters on three tables
            // make 24 indexes.
            for (const char* c : {"d", "h", "k", "n", "q", "t", "w", "z"})
                out << QStringLiteral("CREATE INDEX %1_%2 ON %1 (%2)").arg(table, QLatin1String(c));
        }
    }
    // The side tables come from the same statements that can be added to an older file, so a new
    // file and an upgraded one get the same definitions.
    out += chainCreateStatements();
    out += transferCreateStatements(dialect);
    out += batchCreateStatements(dialect);
    out += importCreateStatements(dialect);
    out += recycleCreateStatements(dialect);
    out += sectionCreateStatements(dialect);
    return out;
}

QStringList chainTableNames() {
    return {QStringLiteral("rz_chain"), QStringLiteral("rz_chain_head")};
}

// The primary key and CHECK (k = 1) together hold the head to one row: a second row would have to
// repeat k = 1 or break the check.
QStringList chainCreateStatements() {
    // rz_chain: the id of an rz row, the hash of the record before it in the
    // chain ("" for the first) and its own. rz_chain_head, one row (k = 1):
    // the first rz id the chain covers, the newest chained record and its hash.
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS rz_chain (\n"
                           "    id INTEGER PRIMARY KEY,\n"
                           "    prev TEXT NOT NULL,\n"
                           "    hash TEXT NOT NULL\n"
                           ")"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS rz_chain_head (\n"
                           "    k INTEGER PRIMARY KEY CHECK (k = 1),\n"
                           "    start_id INTEGER NOT NULL,\n"
                           "    last_id INTEGER NOT NULL,\n"
                           "    hash TEXT NOT NULL\n"
                           ")")};
}

QString transfersTable() {
    return QStringLiteral("transfers");
}

// This list and the CREATE TABLE text in transferCreateStatements are separate, so a column added
// to one must be added to the other by hand, in the same place.
QStringList transferColumns() {
    return {QStringLiteral("ID"),
            QStringLiteral("number"),
            QStringLiteral("source_id"),
            QStringLiteral("target_id"),
            QStringLiteral("amount"),
            QStringLiteral("reason"),
            QStringLiteral("day"),
            QStringLiteral("username"),
            QStringLiteral("made_at"),
            QStringLiteral("reverses"),
            QStringLiteral("reversed_by"),
            QStringLiteral("source_unit"),
            QStringLiteral("source_project"),
            QStringLiteral("target_unit"),
            QStringLiteral("target_project")};
}

// UNIQUE lets any number of NULLs stand side by side, so ordinary transfers leave reverses and
// reversed_by empty without clashing. No foreign key ties source_id and target_id to data; the
// units and projects of both sides are kept as text in the row itself.
QStringList transferCreateStatements(const SqlDialect& dialect) {
    // the amount moved is positive; a transfer is reversed at most once
    const QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS transfers (\n"
                                       "    ID %1,\n"
                                       "    number TEXT NOT NULL,\n"
                                       "    source_id BIGINT NOT NULL,\n"
                                       "    target_id BIGINT NOT NULL,\n"
                                       "    amount %2 NOT NULL CHECK (amount > 0),\n"
                                       "    reason TEXT NOT NULL,\n"
                                       "    day TEXT NOT NULL,\n"
                                       "    username TEXT NOT NULL,\n"
                                       "    made_at TEXT NOT NULL,\n"
                                       "    reverses BIGINT UNIQUE,\n"
                                       "    reversed_by BIGINT UNIQUE,\n"
                                       "    source_unit TEXT NOT NULL,\n"
                                       "    source_project TEXT NOT NULL,\n"
                                       "    target_unit TEXT NOT NULL,\n"
                                       "    target_project TEXT NOT NULL,\n"
                                       "    CHECK (source_id <> target_id)\n"
                                       ")")
                            .arg(dialect.idColumn(), dialect.amountType());
    // The index on number is not unique, so the table itself accepts two transfers with the same
    // number.
    return {sql,
            QStringLiteral("CREATE INDEX IF NOT EXISTS transfers_number ON transfers (number)")};
}

QStringList batchTableNames() {
    return {QStringLiteral("batches"), QStringLiteral("batch_rows")};
}

QStringList batchColumns(const QString& table) {
    if (table == QLatin1String("batches"))
        return {QStringLiteral("ID"),        QStringLiteral("number"), QStringLiteral("per_row"),
                QStringLiteral("row_count"), QStringLiteral("total"),  QStringLiteral("username"),
                QStringLiteral("at")};
    if (table == QLatin1String("batch_rows"))
        return {QStringLiteral("batch_id"), QStringLiteral("row_no"),
                QStringLiteral("allocation_id")};
    return {};
}

// The qualifier is put straight before the name and must bring its own dot; empty, it leaves the
// plain table name. The key of batch_rows keeps a row number from occurring twice in one batch,
// but the table does not stop an allocation from being listed in two batches.
QStringList batchCreateStatements(const SqlDialect& dialect, const QString& qualifier) {
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS %1batches (\n"
                           "    ID %2,\n"
                           "    number TEXT NOT NULL,\n"
                           "    per_row INTEGER NOT NULL,\n"
                           "    row_count INTEGER NOT NULL,\n"
                           "    total %3 NOT NULL,\n"
                           "    username TEXT NOT NULL,\n"
                           "    at TEXT NOT NULL\n"
                           ")")
                .arg(qualifier, dialect.idColumn(), dialect.amountType()),
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1batch_rows (\n"
                           "    batch_id BIGINT NOT NULL,\n"
                           "    row_no INTEGER NOT NULL,\n"
                           "    allocation_id BIGINT NOT NULL,\n"
                           "    PRIMARY KEY (batch_id, row_no)\n"
                           ")")
                .arg(qualifier)};
}

QStringList sectionTableNames() {
    return {QStringLiteral("sections"), QStringLiteral("section_users"),
            QStringLiteral("section_units")};
}

// The dialect is unused because each column is plain TEXT. The paired keys let a user or a unit
// belong to several sections but not twice to the same one. No foreign key links them to sections,
// so renaming or deleting a section does not touch these rows by itself.
QStringList sectionCreateStatements(const SqlDialect&, const QString& qualifier) {
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS %1sections (\n"
                           "    name TEXT PRIMARY KEY NOT NULL\n"
                           ")")
                .arg(qualifier),
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1section_users (\n"
                           "    section TEXT NOT NULL,\n"
                           "    user_name TEXT NOT NULL,\n"
                           "    PRIMARY KEY (section, user_name)\n"
                           ")")
                .arg(qualifier),
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1section_units (\n"
                           "    section TEXT NOT NULL,\n"
                           "    unit TEXT NOT NULL,\n"
                           "    PRIMARY KEY (section, unit)\n"
                           ")")
                .arg(qualifier)};
}

QStringList importTableNames() {
    return {QStringLiteral("imports"), QStringLiteral("import_rows")};
}

QStringList importColumns(const QString& table) {
    if (table == QLatin1String("imports"))
        return {QStringLiteral("ID"),        QStringLiteral("log_id"),
                QStringLiteral("row_count"), QStringLiteral("total"),
                QStringLiteral("username"),  QStringLiteral("at"),
                QStringLiteral("undone_by"), QStringLiteral("undone_at")};
    if (table == QLatin1String("import_rows"))
        return {QStringLiteral("import_id"), QStringLiteral("row_no"),
                QStringLiteral("indicator_id"), QStringLiteral("content")};
    return {};
}

// log_id is NOT NULL, so the import's log record must have its id before this row is inserted. The
// two undone columns may be NULL, which leaves them empty for an import that has not been taken
// back.
QStringList importCreateStatements(const SqlDialect& dialect, const QString& qualifier) {
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS %1imports (\n"
                           "    ID %2,\n"
                           "    log_id BIGINT NOT NULL,\n"
                           "    row_count INTEGER NOT NULL,\n"
                           "    total %3 NOT NULL,\n"
                           "    username TEXT NOT NULL,\n"
                           "    at TEXT NOT NULL,\n"
                           "    undone_by TEXT,\n"
                           "    undone_at TEXT\n"
                           ")")
                .arg(qualifier, dialect.idColumn(), dialect.amountType()),
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1import_rows (\n"
                           "    import_id BIGINT NOT NULL,\n"
                           "    row_no INTEGER NOT NULL,\n"
                           "    indicator_id BIGINT NOT NULL,\n"
                           "    content TEXT NOT NULL,\n"
                           "    PRIMARY KEY (import_id, row_no)\n"
                           ")")
                .arg(qualifier)};
}

QStringList recycleTableNames() {
    return {QStringLiteral("recycle")};
}

QStringList recycleColumns() {
    return {
        QStringLiteral("ID"),          QStringLiteral("kind"),       QStringLiteral("original_id"),
        QStringLiteral("row_data"),    QStringLiteral("log_id"),     QStringLiteral("what"),
        QStringLiteral("username"),    QStringLiteral("at"),         QStringLiteral("restored_by"),
        QStringLiteral("restored_at"), QStringLiteral("emptied_by"), QStringLiteral("emptied_at")};
}

// original_id is deliberately not a key: a row that is deleted, restored and deleted again can
// have two entries with the same id. Unlike in imports, log_id may be NULL here.
QStringList recycleCreateStatements(const SqlDialect& dialect, const QString& qualifier) {
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS %1recycle (\n"
                           "    ID %2,\n"
                           "    kind TEXT NOT NULL,\n"
                           "    original_id BIGINT NOT NULL,\n"
                           "    row_data TEXT NOT NULL,\n"
                           "    log_id BIGINT,\n"
                           "    what TEXT NOT NULL,\n"
                           "    username TEXT NOT NULL,\n"
                           "    at TEXT NOT NULL,\n"
                           "    restored_by TEXT,\n"
                           "    restored_at TEXT,\n"
                           "    emptied_by TEXT,\n"
                           "    emptied_at TEXT\n"
                           ")")
                .arg(qualifier, dialect.idColumn())};
}

// One missing table is enough to run all the statements, so each must carry IF NOT EXISTS to pass
// over the tables already there. When all are present nothing is executed and no transaction is
// begun.
void addMissingTables(Connection& c, const QStringList& tables, const QStringList& statements) {
    if (c.isServer() ||
        std::all_of(tables.begin(), tables.end(), [&c](const QString& t) { return c.hasTable(t); }))
        return;
    // SQLite does not nest transactions. If one is open the statements join it, and committing is
    // left to whoever began it; otherwise this one covers them all, so the tables appear together.
    std::optional<Transaction> own;
    if (!c.inTransaction())
        own.emplace(c);
    for (const QString& sql : statements)
        c.exec(sql);
    if (own)
        own->commit();
}

} // namespace schema

// Failures after the temporary file exists are gathered in `error` instead of leaving at once, so
// that a single place at the end removes the file and throws.
void createDatabaseFile(const QString& requested, const std::function<void(Connection&)>& fill) {
    const QString path = SafeFiles::absolute(requested);
    // Builds the exception but does not throw it. The message names the path the caller asked for,
    // not the temporary one.
    const auto failure = [&path](const QString& why) {
        return DbError(
            QStringLiteral("无法创建数据库文件“%1”：%2").arg(QDir::toNativeSeparators(path), why));
    };
    // Links are tested first so that they get their own message rather than the one for an
    // existing file.
    if (SafeFiles::isSymLink(path))
        throw DbError(SafeFiles::symLinkMessage(path));
    if (SafeFiles::entryExists(path))
        throw DbError(QStringLiteral("数据库文件“%1”已存在。").arg(QDir::toNativeSeparators(path)));
    // SQLite opens the empty file made here (mode 600) and gives its
    // journal and log files the same rights
    QString error;
    // The temporary file lies beside the target, so placing it needs no copy from one file system
    // to another.
    const QString tmp = SafeFiles::createTemporaryBeside(path, QStringLiteral("new"), &error);
    if (tmp.isEmpty())
        throw failure(error);
    // The connection is local to this block and is gone before the file is placed or removed
    // below.
    try {
        auto connection = Connection::openNew(tmp, QStringLiteral("create"));
        {
            Transaction transaction(*connection);
            for (const QString& sql : schema::createStatements())
                connection->exec(sql);
            connection->exec(QStringLiteral("PRAGMA user_version = %1").arg(schema::kVersion));
            connection->exec(
                QStringLiteral("PRAGMA application_id = %1").arg(schema::kApplicationId));
            // Runs once the tables exist, so it can insert rows directly. If it throws, the whole
            // new file is dropped.
            if (fill)
                fill(*connection);
            // after `fill`: the chain covers the records written from now on
            OperationLog::prepareChain(*connection);
            // and so does the rows' history, unless `fill` began it itself
            HistoryStore::prepare(*connection);
            // The commit has to come before the switch to WAL below, because SQLite cannot change
            // into that mode inside a transaction.
            transaction.commit();
        }
        // WAL is a property of the file: set once here, so opening the file
        // later changes nothing in it.
        connection->exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    } catch (const DbError& e) {
        error = e.message();
    } catch (const std::exception& e) {
        // any failure of `fill` must still remove the temporary file
        error = QString::fromLocal8Bit(e.what());
    }
    // The file is placed under its real name when every step before has succeeded. An empty text
    // from place() counts as success.
    if (error.isEmpty())
        error = SafeFiles::place(tmp, path);
    if (!error.isEmpty()) {
        // SQLite names its side files after the database, so each one is the temporary name plus a
        // suffix; the empty suffix stands for the file itself.
        for (const char* side : {"", "-journal", "-wal", "-shm"})
            SafeFiles::removeEntry(tmp + QLatin1String(side));
        throw failure(error);
    }
}

// QSqlDatabase is a shared handle, so the copy works on the same connection and inside the same
// open transaction. Unlike in the other overload, `fill` is called without a test and must hold a
// function.
void createDatabaseFile(const QString& path, const std::function<void(QSqlDatabase&)>& fill) {
    createDatabaseFile(path, [&](Connection& connection) {
        QSqlDatabase db = connection.database();
        fill(db);
    });
}

// The tests go from coarse to fine, so each failure gets the most exact message and later ones can
// rely on the bytes being there.
void checkFileHeader(const QString& path) {
    QFileInfo info(path);
    if (!info.exists())
        throw DbError(fileError(path, QStringLiteral("文件不存在。")));
    if (!info.isFile())
        throw DbError(fileError(path, QStringLiteral("不是文件。")));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw DbError(fileError(path, QStringLiteral("无法读取文件（%1）。").arg(f.errorString())));
    const qint64 size = f.size();
    // SQLite itself opens an empty file as a new, empty database, so this case needs its own test.
    if (size == 0)
        throw DbError(fileError(path, QStringLiteral("文件是空的，不是Velmora数据库。")));
    const QByteArray head = f.read(100);
    // The signature is 16 bytes, the closing zero included. A shorter file cannot be told to be
    // SQLite at all; one of 16 to 99 bytes that starts correctly is reported as cut off.
    if (head.size() < 16 || !head.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        throw DbError(fileError(path, QStringLiteral("不是Velmora数据库文件。")));
    if (head.size() < 100)
        throw DbError(fileError(path, QStringLiteral("文件不完整（已截断）。")));
    const uchar* h = reinterpret_cast<const uchar*>(head.constData());
    // Header numbers are big-endian. The page size has two bytes, too few for 65536, which the
    // format stores as 1.
    quint32 pageSize = qFromBigEndian<quint16>(h + 16);
    if (pageSize == 1)
        pageSize = 65536;
    const quint32 changeCounter = qFromBigEndian<quint32>(h + 24);
    const quint32 pageCount = qFromBigEndian<quint32>(h + 28);
    // SQLite counts the page count in the header as valid when this number equals the change
    // counter; older writers could leave the count stale.
    const quint32 validFor = qFromBigEndian<quint32>(h + 92);
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0, but 4100 & 4099 is
    // 4096. The lower bound also stops a page size of 0 before the division below.
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
        throw DbError(fileError(path, QStringLiteral("文件头已损坏。")));
    // With a write-ahead log beside it, another connection may be checkpointing:
    // page 1 already holds the new page count while later pages are still being
    // written. SQLite compares that count itself, counting the log, on opening.
    const bool walInUse = h[18] == 2 && QFileInfo::exists(path + QStringLiteral("-wal"));
    // With pages of 4096 and a count of 10, 40960 bytes are needed; a file of 36864 is nine whole
    // pages and is caught by the count alone. A longer file passes. The product is taken in 64
    // bits since a 32-bit count times the page size can overflow. With a log in use the count is
    // skipped, but the size must still be whole pages.
    if (size % pageSize != 0 || (!walInUse && pageCount != 0 && validFor == changeCounter &&
                                 qint64(pageCount) * pageSize > size))
        throw DbError(fileError(path, QStringLiteral("文件不完整（已截断）。")));
}

void checkSchema(QSqlDatabase& db, const QString& path) {
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        throw DbError(fileError(path, q.lastError().text()));
    const int version = q.value(0).toInt();
    // Lower numbers go on to the table checks: with kVersion at 1, a file marked 0 is still
    // accepted if its tables fit, and one marked 2 is refused.
    if (version > schema::kVersion)
        throw DbError(fileError(
            path,
            QStringLiteral("文件由更新版本的程序写入（版本 %1），请升级程序。").arg(version)));
    for (const QString& table : schema::tableNames()) {
        if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
            throw DbError(fileError(path, q.lastError().text()));
        QStringList present;
        // Field 1 of each row is the column's name. Both sides are lowered because SQLite ignores
        // case in names, so "ID" and "id" match.
        while (q.next())
            present << q.value(1).toString().toLower();
        if (present.isEmpty())
            throw DbError(
                fileError(path, QStringLiteral("不是Velmora数据库（缺少表 %1）。").arg(table)));
        // Extra columns, their order and their types are not looked at; a missing column is what
        // refuses the file.
        for (const QString& column : schema::columns(table)) {
            if (!present.contains(column.toLower()))
                throw DbError(fileError(
                    path,
                    QStringLiteral("不是Velmora数据库（表 %1 缺少列 %2）。").arg(table, column)));
        }
    }
}

void checkDatabaseFile(const QString& path) {
    checkFileHeader(path);
    // Each check gets a connection name of its own (check#0, check#1), since adding a connection
    // under a name in use replaces the old one. The atomic counter keeps names apart between
    // threads too.
    static QAtomicInt counter;
    const QString connName = QStringLiteral("check#%1").arg(counter.fetchAndAddRelaxed(1));
    // Declared outside the block so that the message outlives the connection; throwing from inside
    // would skip removeDatabase below.
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connName);
        Connection::readOnlySource(db, path);
        if (!db.open()) {
            error = fileError(path, db.lastError().text());
        } else {
            try {
                checkSchema(db, path);
            } catch (const DbError& e) {
                error = e.message();
            }
            db.close();
        }
    }
    // Qt wants no QSqlDatabase or query still alive on a connection when it is removed. The block
    // above has ended `db`, and checkSchema's query ended with that call.
    QSqlDatabase::removeDatabase(connName);
    if (!error.isEmpty())
        throw DbError(error);
}

} // namespace velmora
