#include "core/db/ServerSchema.h"

#include "core/db/Connection.h"
#include "core/db/Schema.h"

#include <QSet>
#include <QSqlDriver>
#include <libpq-fe.h>

namespace velmora::ServerSchema {

namespace {

QString quoted(const QString& id) {
    return QLatin1Char('"') + id + QLatin1Char('"');
}

QString role(const char16_t* name) {
    return quoted(QString::fromUtf16(name));
}

// The tables a ledger schema holds: those of a ledger file but the user store.
QStringList ledgerTables() {
    QStringList tables = schema::tableNames();
    tables.removeAll(QStringLiteral("yh"));
    return tables;
}

bool exists(Connection& c, const QString& sql, const QVariantList& params) {
    RecordSet rs = c.query(sql, params);
    return rs.next();
}

void ensureGroupRoles(Connection& c) {
    for (const char16_t* name : {kAdminRole, kUserRole}) {
        if (!exists(c, QStringLiteral("select 1 from pg_roles where rolname = ?"),
                    {QString::fromUtf16(name)}))
            c.exec(QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(role(name)));
    }
}

} // namespace

void createUserStore(Connection& c) {
    Transaction tx(c);
    ensureGroupRoles(c);
    const QString s = quoted(ServerLedger::userSchema());
    c.exec(QStringLiteral("CREATE SCHEMA IF NOT EXISTS %1").arg(s));
    c.exec(QStringLiteral("SET LOCAL search_path TO %1").arg(s));
    if (!exists(c,
                QStringLiteral("select 1 from pg_tables where schemaname = ? and tablename = 'yh'"),
                {ServerLedger::userSchema()})) {
        for (const QString& sql : schema::createStatements(SqlDialect::server()))
            if (sql.startsWith(QLatin1String("CREATE TABLE yh ")))
                c.exec(sql);
        c.exec(QStringLiteral("CREATE TABLE login_failures (username TEXT PRIMARY KEY NOT NULL, "
                              "failures BIGINT NOT NULL, last_failure_ms BIGINT NOT NULL)"));
    }
    const QString admin = role(kAdminRole), user = role(kUserRole);
    c.exec(QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2, %3").arg(s, admin, user));
    // the user store is the administrators'; everyone reads it to log in
    c.exec(QStringLiteral("GRANT SELECT ON yh TO %1").arg(user));
    c.exec(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON yh TO %1").arg(admin));
    c.exec(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON login_failures TO %1, %2")
               .arg(admin, user));
    tx.commit();
}

void createLedger(Connection& c, const QString& name) {
    if (!ServerLedger::validSchemaName(name))
        throw DbError(QStringLiteral("账套名称“%1”不能用作服务器上的账套。").arg(name));
    Transaction tx(c);
    ensureGroupRoles(c);
    if (exists(c, QStringLiteral("select 1 from pg_namespace where nspname = ?"), {name}))
        throw DbError(QStringLiteral("服务器上已有账套“%1”。").arg(name));
    const QString s = quoted(name);
    c.exec(QStringLiteral("CREATE SCHEMA %1").arg(s));
    c.exec(QStringLiteral("SET LOCAL search_path TO %1").arg(s));
    const QStringList tables = ledgerTables();
    for (const QString& sql : schema::createStatements(SqlDialect::server())) {
        const QString table = sql.section(QLatin1Char(' '), 2, 2);
        const QString indexed = sql.section(QLatin1Char(' '), 4, 4);
        if ((sql.startsWith(QLatin1String("CREATE TABLE")) && tables.contains(table)) ||
            (sql.startsWith(QLatin1String("CREATE INDEX")) && tables.contains(indexed)))
            c.exec(sql);
    }
    // the document counter of the ledger, advanced by each allocation commit
    c.exec(QStringLiteral("CREATE TABLE doc_counter (id INTEGER PRIMARY KEY CHECK (id = 1), "
                          "serial BIGINT NOT NULL)"));
    c.exec(QStringLiteral("INSERT INTO doc_counter (id, serial) VALUES (1, 0)"));
    c.exec(QStringLiteral("COMMENT ON SCHEMA %1 IS '%2'").arg(s, QLatin1String(kLedgerMark)));
    const QString both = role(kAdminRole) + QStringLiteral(", ") + role(kUserRole);
    c.exec(QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(s, both));
    c.exec(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON data, data1, data_temp, "
                          "doc_counter TO %1")
               .arg(both));
    // the log is written and read, never changed
    c.exec(QStringLiteral("GRANT SELECT, INSERT ON rz TO %1").arg(both));
    c.exec(QStringLiteral("GRANT USAGE ON ALL SEQUENCES IN SCHEMA %1 TO %2").arg(s, both));
    tx.commit();
}

void check(Connection& c) {
    QHash<QString, QSet<QString>> present;
    RecordSet rs = c.query(QStringLiteral("select table_name, column_name from "
                                          "information_schema.columns where table_schema = ?"),
                           {c.server().schema});
    while (rs.next())
        present[rs.text(0)].insert(rs.text(1).toLower());
    const QString where = c.path();
    for (const QString& table : ledgerTables() + QStringList{QStringLiteral("doc_counter")}) {
        if (!present.contains(table))
            throw DbError(QStringLiteral("无法打开账套“%1”：不是Velmora账套（缺少表 %2）。")
                              .arg(where, table));
        for (const QString& column : schema::columns(table))
            if (!present[table].contains(column.toLower()))
                throw DbError(
                    QStringLiteral("无法打开账套“%1”：不是Velmora账套（表 %2 缺少列 %3）。")
                        .arg(where, table, column));
    }
}

QStringList ledgers(Connection& c) {
    QStringList out;
    RecordSet rs =
        c.query(QStringLiteral("select nspname from pg_namespace where "
                               "obj_description(oid, 'pg_namespace') = ? order by nspname"),
                {QString::fromLatin1(kLedgerMark)});
    while (rs.next())
        out << rs.text(0);
    return out;
}

namespace {

// The SCRAM-SHA-256 verifier of `password` for `user`, made by libpq.
QString verifier(Connection& c, const QString& user, const QString& password) {
    const QVariant h = c.database().driver()->handle();
    PGconn* pg = h.isValid() && (qstrcmp(h.typeName(), "PGconn*") == 0 ||
                                 qstrcmp(h.typeName(), "pg_conn*") == 0)
                     ? *static_cast<PGconn* const*>(h.constData())
                     : nullptr;
    if (!pg)
        throw DbError(QStringLiteral("数据库连接不可用。"));
    char* made = PQencryptPasswordConn(pg, password.toUtf8().constData(), user.toUtf8().constData(),
                                       "scram-sha-256");
    if (!made)
        throw DbError(QStringLiteral("无法设置密码：%1")
                          .arg(QString::fromUtf8(PQerrorMessage(pg)).trimmed()));
    const QString out = QString::fromUtf8(made);
    PQfreemem(made);
    return out;
}

// Runs a role statement whose names and literals the server itself quotes
// (format's %I and %L) from bound values.
void runFormatted(Connection& c, const QString& pattern, const QVariantList& params) {
    RecordSet rs =
        c.query(QStringLiteral("select format('%1'%2)")
                    .arg(pattern, QStringLiteral(", cast(? as text)").repeated(int(params.size()))),
                params);
    if (!rs.next())
        throw DbError(QStringLiteral("数据库操作失败（%1）").arg(c.path()));
    c.exec(rs.text(0));
}

} // namespace

void createLogin(Connection& c, const QString& user, const QString& password,
                 const QString& roleName) {
    const bool admin = roleName == QString::fromUtf16(kAdminRole);
    if (!admin && roleName != QString::fromUtf16(kUserRole))
        throw DbError(QStringLiteral("没有“%1”这种用户类型。").arg(roleName));
    runFormatted(c,
                 admin ? QStringLiteral("CREATE ROLE %I LOGIN CREATEROLE PASSWORD %L IN ROLE %I")
                       : QStringLiteral("CREATE ROLE %I LOGIN PASSWORD %L IN ROLE %I"),
                 {user, verifier(c, user, password), roleName});
}

void setPassword(Connection& c, const QString& user, const QString& password) {
    runFormatted(c, QStringLiteral("ALTER ROLE %I PASSWORD %L"),
                 {user, verifier(c, user, password)});
}

void dropLogin(Connection& c, const QString& user) {
    runFormatted(c, QStringLiteral("DROP ROLE %I"), {user});
}

} // namespace velmora::ServerSchema

namespace velmora {

void checkServerSchema(Connection& connection) {
    ServerSchema::check(connection);
}

} // namespace velmora
