/*
 * Loads old rows into a new SQLite file through the raw SQLite handle behind the Qt connection,
 * and does the index and id work around that load with ordinary Qt queries. The expected order is
 * prepareBulkLoad, dropIndexes, the rows through a TableWriter, then rebuildIndexes with the
 * statements dropIndexes returned. Both ways use the same connection, so they take part in the
 * same transaction. Any failure is thrown as DbError, which leaves the rollback to the caller.
 */
#include "core/db/LegacyStore.h"

#include "core/db/SqlDialect.h"

#include "core/db/DbError.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <sqlite3.h>

namespace velmora::LegacyStore {

namespace {

// The type name is checked before the cast because the driver hands its handle over in an untyped
// variant; another driver's handle gives nullptr, which the constructor turns into an error.
sqlite3* handleOf(QSqlDatabase& db) {
    const QVariant v = db.driver()->handle();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3* const*>(v.constData());
    return nullptr;
}

} // namespace

TableWriter::TableWriter(QSqlDatabase& db, const QString& table, const QStringList& columns)
    : m_db(handleOf(db)), m_table(table) {
    if (!m_db)
        throw DbError(QStringLiteral("数据库连接不可用。"));
    QStringList names;
    QStringList marks;
    for (const QString& c : columns) {
        names << SqlDialect::file().column(c);
        marks << QStringLiteral("?");
    }
    const QByteArray sql =
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))
            .toUtf8();
    // The destructor does not run when a constructor throws, but a failed prepare leaves m_stmt
    // null, so nothing is left to finalize.
    if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &m_stmt, nullptr) != SQLITE_OK)
        fail(QStringLiteral("准备写入"));
}

TableWriter::~TableWriter() {
    sqlite3_finalize(m_stmt);
}

void TableWriter::bindNull(int column) {
    // SQLite numbers parameters from 1, so column 0 is the first "?".
    sqlite3_bind_null(m_stmt, column + 1);
}

void TableWriter::bindText(int column, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since utf8 is gone when this method returns. A
    // null QString is stored as an empty text; a NULL needs bindNull.
    sqlite3_bind_text(m_stmt, column + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void TableWriter::bindNumber(int column, double value) {
    sqlite3_bind_double(m_stmt, column + 1, value);
}

void TableWriter::bindInteger(int column, qint64 value) {
    sqlite3_bind_int64(m_stmt, column + 1, value);
}

void TableWriter::insert() {
    // The result is kept while the statement is reset, so it is ready again even after a failed
    // row. Clearing the bindings makes a column not bound for the next row NULL instead of
    // repeating this row's value.
    const int rc = sqlite3_step(m_stmt);
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("写入"));
}

void TableWriter::fail(const QString& what) const {
    throw DbError(QStringLiteral("表 %1 %2失败：%3")
                      .arg(m_table, what, QString::fromUtf8(sqlite3_errmsg(m_db))));
}

namespace {

void run(QSqlQuery& q, const QString& sql) {
    if (!q.exec(sql))
        throw DbError(q.lastError().text());
}

} // namespace

void prepareBulkLoad(QSqlDatabase& db) {
    QSqlQuery q(db);
    // A negative cache_size counts KiB rather than pages; the setting belongs to the connection
    // and is not stored in the file.
    run(q, QStringLiteral("PRAGMA cache_size=-131072")); // 128 MB
}

QStringList dropIndexes(QSqlDatabase& db, const QString& table) {
    QSqlQuery q(db);
    // Indexes SQLite makes itself for UNIQUE and PRIMARY KEY have no sql and cannot be dropped, so
    // they stay.
    q.prepare(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND "
                             "tbl_name = ? AND sql IS NOT NULL"));
    q.addBindValue(table);
    if (!q.exec())
        throw DbError(q.lastError().text());
    QStringList names;
    QStringList creates;
    // Everything is read before the first drop, because SQLite refuses to drop an index while a
    // select is still running on the connection.
    while (q.next()) {
        names << q.value(0).toString();
        creates << q.value(1).toString();
    }
    for (const QString& name : names) // names of the program's own schema
        run(q, QStringLiteral("DROP INDEX \"%1\"").arg(name));
    return creates;
}

void rebuildIndexes(QSqlDatabase& db, const QStringList& createStatements) {
    QSqlQuery q(db);
    for (const QString& sql : createStatements)
        run(q, sql);
}

void continueIdsAfter(QSqlDatabase& db, const QString& table, qint64 lastId) {
    QSqlQuery q(db);
    // AUTOINCREMENT keeps the highest id handed out in sqlite_sequence; the
    // table's own rows raised it already, a higher last id of the old file
    // raises it further.
    q.prepare(QStringLiteral("UPDATE sqlite_sequence SET seq = ? WHERE name = ? AND seq < ?"));
    // With seq 40 and lastId 57 the counter becomes 57 and the next id is 58; with seq 60 nothing
    // changes.
    q.addBindValue(lastId);
    q.addBindValue(table);
    q.addBindValue(lastId);
    if (!q.exec())
        throw DbError(q.lastError().text());
    // A table that never had a row has no entry in sqlite_sequence, so the update above found
    // nothing and the entry is added here.
    q.prepare(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) SELECT ?, ? "
                             "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = ?)"));
    q.addBindValue(table);
    q.addBindValue(lastId);
    q.addBindValue(table);
    if (!q.exec())
        throw DbError(q.lastError().text());
}

qint64 idSequence(QSqlDatabase& db, const QString& table) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"));
    q.addBindValue(table);
    if (!q.exec())
        throw DbError(q.lastError().text());
    return q.next() ? q.value(0).toLongLong() : 0;
}

} // namespace velmora::LegacyStore
