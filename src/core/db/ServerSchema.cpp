/*
 * Lays out the program's data on a PostgreSQL server: two group roles, a schema for the user store
 * and one schema per ledger with its tables, log chain, document counter and grants. One
 * createLedger builds an empty ledger in a single transaction; the other calls it, fills the
 * ledger over a second connection and drops it again when filling fails. Each ledger schema
 * carries kLedgerMark as its comment, by which ledgers finds it, while check compares a ledger's
 * tables and columns with those expected.
 */
#include "core/db/ServerSchema.h"

#include "core/db/Connection.h"
#include "core/db/Schema.h"

#include <QSet>

namespace velmora::ServerSchema {

namespace {

// Quotes let a reserved word such as table serve as a schema name. A quote inside id is not
// doubled, so a name from outside must pass validSchemaName first, as in createLedger and
// dropLedger.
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

// Roles belong to the whole server and not to one database, so they may be there already. CREATE
// ROLE knows no IF NOT EXISTS, hence the query before it.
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
    // The create statements name their tables without a schema, so the search path decides where
    // they land. LOCAL ends the setting with the transaction, and the connection gets its own path
    // back.
    c.exec(QStringLiteral("SET LOCAL search_path TO %1").arg(s));
    // yh stands for both tables: login_failures is made in the same branch and is not looked for
    // separately.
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
    // The grants run on each call, also for a store that exists; granting a right again changes
    // nothing.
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
        // Fields are counted from 0 between single spaces: "CREATE TABLE data (" has data as field
        // 2, and "CREATE INDEX i ON data (" has it as field 4. A statement spaced differently
        // would be passed over without an error.
        const QString table = sql.section(QLatin1Char(' '), 2, 2);
        const QString indexed = sql.section(QLatin1Char(' '), 4, 4);
        if ((sql.startsWith(QLatin1String("CREATE TABLE")) && tables.contains(table)) ||
            (sql.startsWith(QLatin1String("CREATE INDEX")) && tables.contains(indexed)))
            c.exec(sql);
    }
    // the log's hash chain, started at the ledger's first record
    for (const QString& sql : schema::chainCreateStatements())
        c.exec(sql);
    // last_id 0 lies just before start_id 1: the chain has no record yet.
    c.exec(QStringLiteral("INSERT INTO rz_chain_head (k, start_id, last_id, hash) "
                          "VALUES (1, 1, 0, '')"));
    // the document counter of the ledger, advanced by each allocation commit
    c.exec(QStringLiteral("CREATE TABLE doc_counter (id INTEGER PRIMARY KEY CHECK (id = 1), "
                          "serial BIGINT NOT NULL)"));
    // The primary key and CHECK (id = 1) together make this the one row the table can hold.
    c.exec(QStringLiteral("INSERT INTO doc_counter (id, serial) VALUES (1, 0)"));
    // Set in the same transaction as the tables, so a ledger is never listed half made.
    c.exec(QStringLiteral("COMMENT ON SCHEMA %1 IS '%2'").arg(s, QLatin1String(kLedgerMark)));
    const QString both = role(kAdminRole) + QStringLiteral(", ") + role(kUserRole);
    c.exec(QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(s, both));
    c.exec(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON data, data1, data_temp, "
                          "doc_counter TO %1")
               .arg(both));
    // the log is written and read, never changed
    c.exec(QStringLiteral("GRANT SELECT, INSERT ON rz, rz_chain TO %1").arg(both));
    // each append moves the chain's head on
    c.exec(QStringLiteral("GRANT SELECT, UPDATE ON rz_chain_head TO %1").arg(both));
    // Covers the sequences that exist at this moment, so it has to follow the last CREATE TABLE.
    // Without it the group roles could not draw new ids on insert.
    c.exec(QStringLiteral("GRANT USAGE ON ALL SEQUENCES IN SCHEMA %1 TO %2").arg(s, both));
    tx.commit();
}

// Counts any schema of that name, marked as a ledger or not, just as createLedger refuses either.
bool nameTaken(Connection& c, const QString& name) {
    return exists(c, QStringLiteral("select 1 from pg_namespace where nspname = ?"), {name});
}

void createLedger(const ServerLedger& ledger, const std::function<void(Connection&)>& fill) {
    // The ledger's schema does not exist yet, so the first connection is opened without one.
    ServerLedger store = ledger;
    store.schema.clear();
    auto c = Connection::open(store.address(), QStringLiteral("ServerSchema"));
    createLedger(*c, ledger.schema);
    try {
        // The empty ledger is already committed here. That lets a second connection see it, and it
        // is also why a failed fill must drop it explicitly.
        auto made = Connection::open(ledger.address(), QStringLiteral("ServerSchema"));
        Transaction tx(*made);
        fill(*made);
        tx.commit();
    } catch (...) {
        // Unwinding has already destroyed tx and made, so the fill's locks are released and DROP
        // SCHEMA does not wait for them.
        try {
            dropLedger(*c, ledger.schema);
        } catch (const DbError&) {
            // that connection may be the one that broke: a new one; the
            // first failure is the one to tell either way
            dropLedger(ledger);
        }
        throw;
    }
}

void dropLedger(Connection& c, const QString& name) {
    // validSchemaName also refuses the user store's schema and names starting with pg_, so CASCADE
    // cannot reach those.
    if (!ServerLedger::validSchemaName(name))
        throw DbError(QStringLiteral("账套名称“%1”不能用作服务器上的账套。").arg(name));
    c.exec(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(quoted(name)));
}

// Turns each failure into false, so it can run while another exception is being handled without
// replacing it.
bool dropLedger(const ServerLedger& ledger) noexcept {
    try {
        ServerLedger store = ledger;
        store.schema.clear();
        auto c = Connection::open(store.address(), QStringLiteral("ServerSchema"));
        dropLedger(*c, ledger.schema);
        return true;
    } catch (...) {
        return false;
    }
}

void check(Connection& c) {
    QHash<QString, QSet<QString>> present;
    // information_schema.columns lists only columns the login has some right to, so a ledger
    // without grants for it is reported as lacking its tables.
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
        // PostgreSQL folds unquoted names to lower case, so both sides are compared in lower case.
        for (const QString& column : schema::columns(table))
            if (!present[table].contains(column.toLower()))
                throw DbError(
                    QStringLiteral("无法打开账套“%1”：不是Velmora账套（表 %2 缺少列 %3）。")
                        .arg(where, table, column));
    }
}

QStringList ledgers(Connection& c) {
    QStringList out;
    // obj_description is null for a schema without a comment, and the comparison then leaves that
    // schema out.
    RecordSet rs =
        c.query(QStringLiteral("select nspname from pg_namespace where "
                               "obj_description(oid, 'pg_namespace') = ? order by nspname"),
                {QString::fromLatin1(kLedgerMark)});
    while (rs.next())
        out << rs.text(0);
    return out;
}

} // namespace velmora::ServerSchema

namespace velmora {

void checkServerSchema(Connection& connection) {
    ServerSchema::check(connection);
}

} // namespace velmora
