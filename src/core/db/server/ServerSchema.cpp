#include "core/db/server/ServerSchema.h"

#include "core/db/HistoryStore.h"

#include "core/db/Connection.h"
#include "core/db/LedgerColumns.h"
#include "core/db/Refusals.h"
#include "core/db/Schema.h"
#include "core/db/Statement.h"
#include "core/db/server/ServerLogins.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace velmora::ServerSchema {

namespace {

// The version of a ledger's routines (ledgerRoutineFiles()): a ledger whose routines are of
// another one has them made again by the preparation of its database. Count
// it up with every change of a routine's arguments or rules; the text columns
// the routines write are part of the version by themselves.
constexpr int kRoutinesVersion = 15;

QString routinesVersion() {
    return QString::number(kRoutinesVersion) + QLatin1Char(' ') +
           LedgerColumns::Layout::standard().textNames().join(QLatin1Char(','));
}

QString quoted(const QString& id) {
    return SqlDialect::identifier(id);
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

bool roleExists(Connection& c, const QString& name) {
    return exists(c, QStringLiteral("select 1 from pg_roles where rolname = ?"), {name});
}

// The width limits of the texts the routines write, with the names a clerk
// knows them by, as a JSON text for checks.sql's @limits@.
QString columnLimits() {
    const LedgerColumns::Layout& layout = LedgerColumns::Layout::standard();
    const QString data = QStringLiteral("data"), data1 = QStringLiteral("data1");
    QJsonObject texts, allocation;
    for (const int key : layout.textColumns()) {
        const QString name = layout.storedName(key);
        if (const int limit = schema::columnLimit(data, name); limit > 0)
            texts[name] = QJsonArray{limit, QString::fromUtf16(layout.column(key)->label)};
    }
    for (const auto& [name, label] : schema::allocationTextFields())
        if (const int limit = schema::columnLimit(data1, name); limit > 0)
            allocation[name] = QJsonArray{limit, label};
    const QJsonObject all{{data, texts}, {data1, allocation}};
    return QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact))
        .replace(QLatin1Char('\''), QStringLiteral("''"));
}

} // namespace

QString fillRefusals(QString text, const QString& source) {
    static const QRegularExpression refusals(QStringLiteral("@refusal:([a-z_]*)@"));
    for (QRegularExpressionMatch m = refusals.match(text); m.hasMatch();
         m = refusals.match(text, m.capturedStart())) {
        const auto code = refusalByKey(m.captured(1));
        if (!code)
            throw DbError(QStringLiteral("服务器例程文件 %1 引用了程序没有的拒绝信息“%2”。")
                              .arg(source, m.captured(1)));
        text.replace(m.capturedStart(), m.capturedLength(), refusalSqlLiteral(*code));
    }
    return text;
}

namespace {

// The statements of one of the routine files, with the role names put in.
QStringList routineStatements(const QString& resource) {
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("程序缺少服务器例程文件 %1。").arg(resource));
    QString text = QString::fromUtf8(file.readAll());
    text.replace(QStringLiteral("@admin@"), QString::fromUtf16(kAdminRole));
    text.replace(QStringLiteral("@user@"), QString::fromUtf16(kUserRole));
    text.replace(QStringLiteral("@owner@"), QLatin1String(kOwnerRole));
    text.replace(QStringLiteral("@routines_version@"), routinesVersion());
    text.replace(QStringLiteral("@limits@"), columnLimits());
    text.replace(QStringLiteral("@connection_limit@"), QString::number(kLoginConnectionLimit));
    // the text columns a clerk types, as the column table lists them
    const QStringList names = LedgerColumns::Layout::standard().textNames();
    QStringList columns;
    for (const QString& name : names)
        columns << QLatin1Char('"') + name + QLatin1Char('"');
    text.replace(QStringLiteral("@texts@"), columns.join(QStringLiteral(", ")));
    QStringList literals;
    for (const QString& name : names)
        literals << QLatin1Char('\'') + name + QLatin1Char('\'');
    text.replace(QStringLiteral("@text_names@"), literals.join(QStringLiteral(", ")));
    static const QRegularExpression values(QStringLiteral("@text_values:([a-z_.]+)@"));
    for (QRegularExpressionMatch m = values.match(text); m.hasMatch(); m = values.match(text)) {
        QStringList parts;
        for (const QString& name : names)
            parts << QStringLiteral("coalesce(%1->>'%2', '')").arg(m.captured(1), name);
        text.replace(m.capturedStart(), m.capturedLength(), parts.join(QStringLiteral(", ")));
    }
    text = fillRefusals(text, resource);
    QStringList out;
    for (const QString& part : text.split(QStringLiteral("\n--;;\n"))) {
        // a part that is nothing but comments is no statement
        bool code = false;
        for (const QString& line : part.split(QLatin1Char('\n')))
            code = code || (!line.trimmed().isEmpty() && !line.trimmed().startsWith(u"--"));
        if (code)
            out << part.trimmed();
    }
    return out;
}

// A ledger's routines, one file per feature in the order they are made (a
// routine in SQL is checked against those it calls when it is made).
QStringList ledgerRoutineStatements() {
    QStringList out;
    for (const char* file : {"checks", "log", "indicators", "imports", "allocations", "transfers",
                             "batches", "recycle", "history", "sections", "grants"})
        out << routineStatements(QStringLiteral(":/sql/%1.sql").arg(QLatin1String(file)));
    return out;
}

// The indicators' row versions (indicators.sql's triggers write them), in
// the schema `prefix` names ("" for the search_path's).
QString dataVersionTable(const QString& prefix) {
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1data_version (id BIGINT PRIMARY KEY, "
                          "ver XID8 NOT NULL)")
        .arg(prefix);
}

// What makes one ledger schema, run by velmora_users.make_ledger inside the
// new schema (its search_path): the tables of a ledger file in the server's
// spelling, the log's chain started at the ledger's first record, the
// document counter, then the routines (with "@schema@" for the schema).
QStringList ledgerStatements() {
    QStringList out;
    const QStringList tables = ledgerTables();
    for (const QString& sql : schema::createStatements(SqlDialect::server())) {
        const QString table = sql.section(QLatin1Char(' '), 2, 2);
        const QString indexed = sql.section(QLatin1Char(' '), 4, 4);
        if ((sql.startsWith(QLatin1String("CREATE TABLE")) && tables.contains(table)) ||
            (sql.startsWith(QLatin1String("CREATE INDEX")) && tables.contains(indexed)))
            out << sql;
    }
    out << schema::chainCreateStatements();
    out << dataVersionTable(QString());
    out << QStringLiteral("INSERT INTO rz_chain_head (k, start_id, last_id, hash) "
                          "VALUES (1, 1, 0, '')");
    out << QStringLiteral("CREATE TABLE doc_counter (id INTEGER PRIMARY KEY CHECK (id = 1), "
                          "serial BIGINT NOT NULL)");
    out << QStringLiteral("INSERT INTO doc_counter (id, serial) VALUES (1, 0)");
    // a composed number is looked for among the allocations' numbers
    out << QStringLiteral("CREATE INDEX data1_a ON data1 (a)");
    // the transfers between indicators
    out << schema::transferCreateStatements(SqlDialect::server());
    // the batch allocations' record, written by allocation_batch alone
    out << schema::batchCreateStatements(SqlDialect::server());
    // the imports' record, written by indicators_import and import_undo alone
    out << schema::importCreateStatements(SqlDialect::server());
    // the recycle bin, written by the delete and recycle routines alone
    out << schema::recycleCreateStatements(SqlDialect::server());
    // the rows' detailed history, kept from the ledger's first record
    out << HistoryStore::createStatements(SqlDialect::server());
    out << QStringLiteral("INSERT INTO history_start (k, log_id, day) VALUES (1, 1, "
                          "to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS'))");
    // the sections, written by the administrators' routines alone
    out << schema::sectionCreateStatements(SqlDialect::server());
    out << ledgerRoutineStatements();
    return out;
}

// The ledgers an older version of the program made: owned by a login, with
// the clerks' rights to write their tables, without routines or with those
// of an older version.
QStringList ledgersWithoutRoutines(Connection& c) {
    QStringList out;
    RecordSet rs = c.query(
        QStringLiteral("select n.nspname from pg_namespace n where "
                       "obj_description(n.oid, 'pg_namespace') = ? and not exists (select 1 "
                       "from pg_proc p where p.pronamespace = n.oid and p.proname = "
                       "'routines_version' and p.prosrc = ?) order by 1"),
        {QString::fromLatin1(kLedgerMark), QStringLiteral("SELECT '%1'").arg(routinesVersion())});
    while (rs.next())
        out << rs.text(0);
    return out;
}

// Makes the owner role the owner of `schema` and of every table in it, which
// an older version left to the login that made them. The login preparing the
// database (the database owner, with CREATEROLE) joins the old owner first
// where it must, as only an owner may hand a table on.
void handOver(Connection& c, const QString& schema) {
    RecordSet rs = c.query(
        QStringLiteral("select distinct r.rolname from pg_roles r where r.rolname <> ? and "
                       "(r.oid in (select nspowner from pg_namespace where nspname = ?) or "
                       "r.oid in (select c.relowner from pg_class c join pg_namespace n on "
                       "n.oid = c.relnamespace where n.nspname = ? and c.relkind in ('r', 'p')))"),
        {QLatin1String(kOwnerRole), schema, schema});
    QStringList owners;
    while (rs.next())
        owners << rs.text(0);
    if (owners.isEmpty())
        return;
    for (const QString& owner : owners)
        if (!exists(c, QStringLiteral("select 1 where pg_has_role(current_user, ?, 'MEMBER')"),
                    {owner}))
            c.exec(QStringLiteral("GRANT %1 TO CURRENT_USER").arg(quoted(owner)));
    const QString owner = quoted(QLatin1String(kOwnerRole));
    c.exec(QStringLiteral("ALTER SCHEMA %1 OWNER TO %2").arg(quoted(schema), owner));
    RecordSet tables =
        c.query(QStringLiteral("select c.relname from pg_class c join pg_namespace n on n.oid = "
                               "c.relnamespace where n.nspname = ? and c.relkind in ('r', 'p') and "
                               "pg_get_userbyid(c.relowner) <> ? order by 1"),
                {schema, QLatin1String(kOwnerRole)});
    QStringList names;
    while (tables.next())
        names << tables.text(0);
    for (const QString& table : names)
        c.exec(QStringLiteral("ALTER TABLE %1.%2 OWNER TO %3")
                   .arg(quoted(schema), quoted(table), owner));
}

// Gives a ledger an older version made the routines and rights of one made
// now; run as the owner role.
void upgradeLedger(Connection& c, const QString& name) {
    const QString q = quoted(name);
    const QString both = role(kAdminRole) + QStringLiteral(", ") + role(kUserRole);
    c.exec(QStringLiteral("REVOKE ALL ON ALL TABLES IN SCHEMA %1 FROM %2").arg(q, both));
    c.exec(QStringLiteral("REVOKE ALL ON ALL SEQUENCES IN SCHEMA %1 FROM %2").arg(q, both));
    c.execVerbatim(QStringLiteral("CREATE INDEX IF NOT EXISTS data1_a ON %1.data1 (a)").arg(q));
    // a ledger made before transfers gets their table (owned by the owner role)
    c.exec(QStringLiteral("SET LOCAL search_path TO %1").arg(q));
    for (const QString& sql : schema::transferCreateStatements(SqlDialect::server()))
        c.exec(sql);
    // the batch allocations' tables, which a ledger made before them lacks
    for (const QString& sql :
         schema::batchCreateStatements(SqlDialect::server(), q + QLatin1Char('.')))
        c.execVerbatim(sql);
    // and the imports' record: an import made before it cannot be taken back
    for (const QString& sql :
         schema::importCreateStatements(SqlDialect::server(), q + QLatin1Char('.')))
        c.execVerbatim(sql);
    // the indicators' row versions, which a ledger made before them lacks;
    // their triggers go with the routines they run
    c.execVerbatim(dataVersionTable(q + QLatin1Char('.')));
    for (const char* trigger :
         {"data_versions_inserted", "data_versions_updated", "data_versions_deleted"})
        c.execVerbatim(
            QStringLiteral("DROP TRIGGER IF EXISTS %1 ON %2.data").arg(QLatin1String(trigger), q));
    // and the recycle bin: what was deleted before it cannot be restored
    for (const QString& sql :
         schema::recycleCreateStatements(SqlDialect::server(), q + QLatin1Char('.')))
        c.execVerbatim(sql);
    // and the rows' detailed history, which begins here for a ledger without it
    for (const QString& sql : HistoryStore::createStatements(SqlDialect::server()))
        c.exec(sql);
    c.exec(QStringLiteral("INSERT INTO history_start (k, log_id, day) SELECT 1, coalesce(max(id), "
                          "0) + 1, to_char(localtimestamp, 'YYYY-MM-DD HH24:MI:SS') FROM rz "
                          "ON CONFLICT (k) DO NOTHING"));
    // and the sections' tables
    for (const QString& sql :
         schema::sectionCreateStatements(SqlDialect::server(), q + QLatin1Char('.')))
        c.execVerbatim(sql);
    // an older version's routines go first, whatever their arguments
    RecordSet old = c.query(QStringLiteral("select p.oid::regprocedure::text from pg_proc p join "
                                           "pg_namespace n on n.oid = p.pronamespace where "
                                           "n.nspname = ?"),
                            {name});
    QStringList routines;
    while (old.next())
        routines << old.text(0);
    for (const QString& routine : routines)
        c.execVerbatim(QStringLiteral("DROP FUNCTION %1 CASCADE").arg(routine));
    for (QString sql : ledgerRoutineStatements())
        c.execVerbatim(sql.replace(QStringLiteral("@schema@"), q));
    c.execVerbatim(QStringLiteral("SELECT %1.open_to_clerks()").arg(q));
}

void ensureGroupRoles(Connection& c) {
    for (const char16_t* name : {kAdminRole, kUserRole})
        if (!roleExists(c, QString::fromUtf16(name)))
            c.exec(QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(role(name)));
}

} // namespace

QStringList createUserStore(Connection& c) {
    const QString owner = quoted(QLatin1String(kOwnerRole));
    const QString database = quoted(c.server().database);
    Transaction tx(c);
    ensureGroupRoles(c);
    if (!roleExists(c, QLatin1String(kOwnerRole)))
        c.exec(QStringLiteral("CREATE ROLE %1 NOLOGIN CREATEROLE").arg(owner));
    // the one who prepares the database acts as the owner role from now on
    if (!exists(c, QStringLiteral("select 1 where pg_has_role(current_user, ?, 'MEMBER')"),
                {QLatin1String(kOwnerRole)}))
        c.exec(QStringLiteral("GRANT %1 TO CURRENT_USER").arg(owner));
    c.exec(QStringLiteral("GRANT CREATE, TEMPORARY ON DATABASE %1 TO %2").arg(database, owner));
    // no login makes schemas or temporary objects in the office's database
    c.exec(QStringLiteral("REVOKE CREATE ON DATABASE %1 FROM %2").arg(database, role(kAdminRole)));
    c.exec(QStringLiteral("REVOKE TEMPORARY ON DATABASE %1 FROM PUBLIC").arg(database));
    // a transaction a lost program left open ends within a minute
    c.exec(QStringLiteral("ALTER DATABASE %1 SET idle_in_transaction_session_timeout = '60s'")
               .arg(database));
    // the routines end a session that holds a ledger up (which they must see
    // and may signal, a superuser's apart)
    for (const char* granted : {"pg_read_all_stats", "pg_signal_backend"})
        if (!exists(c, QStringLiteral("select 1 where pg_has_role(?, ?, 'MEMBER')"),
                    {QLatin1String(kOwnerRole), QLatin1String(granted)}))
            c.exec(QStringLiteral("GRANT %1 TO %2").arg(QLatin1String(granted), owner));
    // the logins an older version made lose what the routines never give;
    // first, as a login of theirs may be a member of this one, which the
    // hand-over below would make a circle of
    const QStringList tidied = tidyLogins(c);
    // what an older version made passes to the owner role
    const QStringList oldLedgers = ledgersWithoutRoutines(c);
    for (const QString& schema : QStringList{ServerLedger::userSchema()} + oldLedgers)
        handOver(c, schema);
    c.exec(QStringLiteral("SET LOCAL ROLE %1").arg(owner));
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
    c.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS ledger_sql (ord INTEGER PRIMARY KEY, "
                          "body TEXT NOT NULL)"));
    // the server's time limits that an office may set (velmora_users.stall_seconds)
    c.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS limits (name TEXT PRIMARY KEY, "
                          "seconds INTEGER NOT NULL CHECK (seconds > 0))"));
    c.exec(QStringLiteral("INSERT INTO limits (name, seconds) VALUES ('stall', %1) "
                          "ON CONFLICT (name) DO NOTHING")
               .arg(kStallSeconds));
    c.exec(QStringLiteral("DELETE FROM ledger_sql"));
    const QStringList ledger = ledgerStatements();
    for (qsizetype k = 0; k < ledger.size(); ++k)
        c.exec(QStringLiteral("INSERT INTO ledger_sql (ord, body) VALUES (?, ?)"),
               {int(k), ledger[k]});
    for (const QString& sql : routineStatements(QStringLiteral(":/sql/store.sql")))
        c.execVerbatim(sql);
    const QString admin = role(kAdminRole), user = role(kUserRole);
    c.exec(QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2, %3").arg(s, admin, user));
    // everyone reads the user store to log in; only its routines change it
    c.exec(QStringLiteral("REVOKE ALL ON ALL TABLES IN SCHEMA %1 FROM %2, %3").arg(s, admin, user));
    c.exec(QStringLiteral("GRANT SELECT ON yh TO %1, %2").arg(admin, user));
    for (const QString& old : oldLedgers)
        upgradeLedger(c, old);
    tx.commit();
    return tidied;
}

void createLedger(Connection& c, const QString& name) {
    if (!ServerLedger::validSchemaName(name))
        throw DbError(refusalText(RefusalCode::LedgerNameUnusable, name));
    c.call(QStringLiteral("select velmora_users.ledger_create(?)"), {name});
}

bool nameTaken(Connection& c, const QString& name) {
    return exists(c, QStringLiteral("select 1 from pg_namespace where nspname = ?"), {name});
}

void createLedger(const ServerLedger& ledger, const std::function<void(Connection&)>& fill,
                  const std::function<void()>& beforeCommit) {
    if (!ServerLedger::validSchemaName(ledger.schema))
        throw DbError(refusalText(RefusalCode::LedgerNameUnusable, ledger.schema));
    auto c = Connection::open(ledger.userStore().address(), QStringLiteral("ServerSchema"));
    c->call(QStringLiteral("select velmora_users.ledger_begin(?)"), {ledger.schema});
    try {
        auto made = Connection::open(ledger.address(), QStringLiteral("ServerSchema"));
        Transaction tx(*made);
        fill(*made);
        made->call(QStringLiteral("select velmora_users.ledger_seal(?)"), {ledger.schema});
        if (beforeCommit)
            beforeCommit();
        tx.commit();
    } catch (...) {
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

void beginLedger(Connection& c, const QString& name) {
    if (!ServerLedger::validSchemaName(name))
        throw DbError(refusalText(RefusalCode::LedgerNameUnusable, name));
    c.call(QStringLiteral("select velmora_users.ledger_begin(?)"), {name});
}

void sealLedger(Connection& c, const QString& name) {
    c.call(QStringLiteral("select velmora_users.ledger_seal(?)"), {name});
}

void dropLedger(Connection& c, const QString& name) {
    if (!ServerLedger::validSchemaName(name))
        throw DbError(refusalText(RefusalCode::LedgerNameUnusable, name));
    c.call(QStringLiteral("select velmora_users.ledger_discard(?)"), {name});
}

bool dropLedger(const ServerLedger& ledger) noexcept {
    try {
        auto c = Connection::open(ledger.userStore().address(), QStringLiteral("ServerSchema"));
        dropLedger(*c, ledger.schema);
        return true;
    } catch (...) {
        return false;
    }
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

Statement ledgersStatement() {
    return {QStringLiteral("select nspname from pg_namespace where "
                           "obj_description(oid, 'pg_namespace') = ? order by nspname"),
            {QString::fromLatin1(kLedgerMark)}};
}

QStringList ledgersOf(RecordSet& rs) {
    QStringList out;
    while (rs.next())
        out << rs.text(0);
    return out;
}

QStringList ledgers(Connection& c) {
    const Statement st = ledgersStatement();
    RecordSet rs = c.query(st.sql, st.params);
    return ledgersOf(rs);
}

} // namespace velmora::ServerSchema

namespace velmora {

void checkServerSchema(Connection& connection) {
    ServerSchema::check(connection);
}

} // namespace velmora
