#include "core/db/Connection.h"

#include "core/db/Schema.h"
#include "core/db/ValueText.h"

#include <QAtomicInt>
#include <QDir>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <sqlite3.h>

namespace velmora {

// ---------------------------------------------------------------- RecordSet

RecordSet::RecordSet(QSqlQuery query) : m_query(std::move(query)) {}

bool RecordSet::next() {
    return m_query.next();
}

int RecordSet::columnCount() const {
    return m_query.record().count();
}

QVariant RecordSet::value(int column) const {
    return m_query.value(column);
}

QVariant RecordSet::value(const QString& name) const {
    return m_query.value(name);
}

QString RecordSet::text(int column) const {
    return valueText(m_query.value(column));
}

QString RecordSet::text(const QString& name) const {
    return valueText(m_query.value(name));
}

QDateTime RecordSet::dateTime(int column) const {
    return parseStoredDateTime(m_query.value(column).toString());
}

QDateTime RecordSet::dateTime(const QString& name) const {
    return parseStoredDateTime(m_query.value(name).toString());
}

double RecordSet::number(int column) const {
    return m_query.value(column).toDouble();
}

Money RecordSet::amount(int column) const {
    const QVariant v = m_query.value(column);
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int:
        return Money::fromStored(v.toDouble());
    default:
        return ParseAmount(valueText(v));
    }
}

// --------------------------------------------------------------- Connection

namespace {
QAtomicInt g_connectionCounter;
}

Connection::Connection(QString path, QString name)
    : m_path(std::move(path)), m_name(std::move(name)) {}

std::unique_ptr<Connection> Connection::open(const QString& path, const QString& owner) {
    checkFileHeader(path);
    const QString name =
        QStringLiteral("%1#%2").arg(owner).arg(g_connectionCounter.fetchAndAddRelaxed(1));
    std::unique_ptr<Connection> conn(new Connection(path, name));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        throw DbError(QStringLiteral("无法打开数据库文件“%1”：%2")
                          .arg(QDir::toNativeSeparators(path), db.lastError().text()));
    }
    // Reads only until the file has proved to be ours.
    checkSchema(db, path);
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    q.exec(QStringLiteral("PRAGMA busy_timeout=5000"));
    // Room for a whole ledger table (about 25 MB at 100,000 indicators), so a
    // re-query reads it from memory rather than again from the file system.
    q.exec(QStringLiteral("PRAGMA cache_size=-32768"));
    return conn;
}

Connection::~Connection() {
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase Connection::database() const {
    return QSqlDatabase::database(m_name, false);
}

sqlite3* Connection::handle() const {
    const QVariant v = database().driver()->handle();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3* const*>(v.constData());
    return nullptr;
}

void Connection::fail(const QSqlQuery& q, const QString& sql) const {
    QString why = q.lastError().databaseText();
    if (why.isEmpty())
        why = q.lastError().text();
    Q_UNUSED(sql);
    throw DbError(
        QStringLiteral("数据库操作失败（%1）：%2").arg(QDir::toNativeSeparators(m_path), why));
}

QSqlQuery Connection::prepare(const QString& sql, const QVariantList& params) {
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        fail(q, sql);
    for (int i = 0; i < params.size(); ++i)
        q.bindValue(i, params.at(i));
    return q;
}

RecordSet Connection::query(const QString& sql, const QVariantList& params) {
    QSqlQuery q = prepare(sql, params);
    if (!q.exec())
        fail(q, sql);
    return RecordSet(std::move(q));
}

int Connection::exec(const QString& sql, const QVariantList& params) {
    QSqlQuery q = prepare(sql, params);
    if (!q.exec())
        fail(q, sql);
    return q.numRowsAffected();
}

namespace {
QString sqlColumn(const QString& column) {
    return (!column.isEmpty() && column[0].isDigit()) ? QLatin1Char('[') + column + QLatin1Char(']')
                                                      : column;
}
} // namespace

qint64 Connection::insert(const QString& table, const Fields& fields) {
    QStringList cols, marks;
    QVariantList params;
    for (const auto& [column, value] : fields) {
        cols << sqlColumn(column);
        marks << QStringLiteral("?");
        params << value;
    }
    const QString sql =
        fields.empty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table)
                       : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                             .arg(table, cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    QSqlQuery q = prepare(sql, params);
    if (!q.exec())
        fail(q, sql);
    return q.lastInsertId().toLongLong();
}

bool Connection::updateById(const QString& table, qint64 id, const Fields& fields) {
    if (fields.empty())
        return false;
    QStringList sets;
    QVariantList params;
    for (const auto& [column, value] : fields) {
        sets << sqlColumn(column) + QStringLiteral(" = ?");
        params << value;
    }
    params << id;
    return exec(QStringLiteral("UPDATE %1 SET %2 WHERE ID = ?")
                    .arg(table, sets.join(QStringLiteral(", "))),
                params) > 0;
}

bool Connection::deleteById(const QString& table, qint64 id) {
    return exec(QStringLiteral("DELETE FROM %1 WHERE ID = ?").arg(table), {id}) > 0;
}

// -------------------------------------------------------------- Transaction

Transaction::Transaction(Connection& connection) : m_connection(connection) {
    m_connection.exec(QStringLiteral("BEGIN IMMEDIATE"));
}

Transaction::~Transaction() {
    if (!m_done) {
        try {
            m_connection.exec(QStringLiteral("ROLLBACK"));
        } catch (const DbError&) {
            // nothing more can be done here; the transaction was already gone
        }
    }
}

void Transaction::commit() {
    m_connection.exec(QStringLiteral("COMMIT"));
    m_done = true;
}

} // namespace velmora
