/*
 * Runs SQL over a bare libpq connection and reports failures as values, not exceptions. exec() is
 * send() followed by finish(); a test can call the two apart to act while a statement is under
 * way. After send(), finish() has to read the results before the next send(), since libpq takes no
 * new query until then. brokenRules() stands apart: it checks a ledger's contents over the
 * program's own Connection.
 */
#include "support/PgSession.h"

#include "support/PgCluster.h"

#include "core/db/Connection.h"
#include "core/db/OperationLog.h"

#include <libpq-fe.h>

namespace velmora::test {

namespace {

// Reads `r` without freeing it; the caller clears it.
PgSession::Outcome outcomeOf(PGresult* r) {
    PgSession::Outcome out;
    const ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        // A failure that libpq itself reports can lack an SQLSTATE. The "?" keeps state from being
        // empty, which ran() would take for success.
        const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        out.state = state ? QString::fromUtf8(state) : QStringLiteral("?");
        out.message = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
    }
    return out;
}

} // namespace

PgSession::PgSession(const PgCluster& cluster, const QString& user) {
    const ServerLedger l = cluster.ledger(QString(), user);
    // Named variables, because values[] below holds bare pointers into them that must last through
    // the connect call.
    const QByteArray host = l.host.toUtf8(), port = QByteArray::number(l.port),
                     db = l.database.toUtf8(), name = user.toUtf8(),
                     password = cluster.password().toUtf8();
    const char* keys[] = {"host", "port", "dbname", "user", "password", nullptr};
    const char* values[] = {host.constData(), port.constData(),     db.constData(),
                            name.constData(), password.constData(), nullptr};
    // Waits until the connection stands or has failed. The handle is kept either way: error()
    // reads the reason from it and the destructor frees it.
    m_pg = PQconnectdbParams(keys, values, 0);
    // the server's notices ("already a member") are no news for a test
    PQsetNoticeProcessor(
        m_pg, [](void*, const char*) {}, nullptr);
}

PgSession::~PgSession() {
    PQfinish(m_pg);
}

bool PgSession::connected() const {
    return PQstatus(m_pg) == CONNECTION_OK;
}

QString PgSession::error() const {
    return QString::fromUtf8(PQerrorMessage(m_pg)).trimmed();
}

PgSession::Outcome PgSession::exec(const QString& sql) {
    // Nothing was sent, so there is no result to read a state from; 08006 is the SQLSTATE for a
    // connection failure.
    if (!send(sql))
        return {QStringLiteral("08006"), error()};
    return finish();
}

// An SQL error or a NULL also gives "". Of several statements, the last one's result counts.
QString PgSession::value(const QString& sql) {
    PGresult* r = PQexec(m_pg, sql.toUtf8().constData());
    QString out;
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 && PQnfields(r) > 0)
        out = QString::fromUtf8(PQgetvalue(r, 0, 0));
    PQclear(r);
    return out;
}

// True means only that the query was handed over; whether it ran is known after finish().
bool PgSession::send(const QString& sql) {
    return PQsendQuery(m_pg, sql.toUtf8().constData()) == 1;
}

PgSession::Outcome PgSession::finish() {
    Outcome last;
    bool any = false;
    // Read until null, or the connection stays busy. With results ok, error, the first is stored
    // and then replaced by the error, which nothing later replaces; if all succeed, the last one
    // stays.
    while (PGresult* r = PQgetResult(m_pg)) {
        const Outcome one = outcomeOf(r);
        PQclear(r);
        // the first failure ends the query string
        if (!any || last.ran())
            last = one;
        any = true;
    }
    if (!any)
        return {QStringLiteral("08006"), error()};
    return last;
}

bool PgSession::alive() {
    if (!connected())
        return false;
    // connected() only tells what libpq last noticed, so a session ended by the server can still
    // look open until a query is tried.
    PGresult* r = PQexec(m_pg, "select 1");
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
    return ok;
}

// Made on the client with a random salt, so two calls for the same password differ.
QString PgSession::verifier(const QString& login, const QString& password) {
    char* made = PQencryptPasswordConn(m_pg, password.toUtf8().constData(),
                                       login.toUtf8().constData(), "scram-sha-256");
    if (!made)
        return QString();
    const QString out = QString::fromUtf8(made);
    PQfreemem(made);
    return out;
}

int PgSession::backendPid() const {
    return PQbackendPID(m_pg);
}

// O'Neil becomes 'O''Neil'. Backslashes stay as they are; the server reads them literally with
// standard_conforming_strings on, its default.
QString sqlLiteral(const QString& text) {
    QString doubled = text;
    doubled.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

QStringList brokenRules(Connection& c) {
    QStringList out;
    // Selects only the rows that break a rule. The null tests are needed because a comparison with
    // null is never true and would let the row through. Amounts 300, 0, 0, 0 with [5] = 300, [6] =
    // 100, [7] = 200 and allocations of 100 pass; with [7] = 250 the row is listed.
    RecordSet rows = c.query(QStringLiteral(
        "select d.id, d.\"1\", d.\"2\", d.\"3\", d.\"4\", d.\"5\", d.\"6\", d.\"7\", a.total "
        "from data d, lateral (select coalesce(sum(x.\"1\"), 0) as total from data1 x where "
        "x.\"2\" = d.id or (x.\"3\" >= 1 and x.\"3\" = d.id)) a where d.\"1\" is null or "
        "d.\"2\" is null or d.\"3\" is null or d.\"4\" is null or d.\"5\" is null or "
        "d.\"6\" is null or d.\"7\" is null or d.\"5\" <> d.\"1\" + d.\"2\" + d.\"3\" + d.\"4\" "
        "or d.\"7\" <> d.\"5\" - d.\"6\" or d.\"6\" <> a.total order by d.id"));
    while (rows.next()) {
        QStringList cells;
        // Column 0 is the id, 1 to 7 the amounts and 8 the allocated total, so cells[7] is that
        // total.
        for (int k = 1; k <= 8; ++k)
            cells << (rows.value(k).isNull() ? QStringLiteral("NULL") : rows.text(k));
        out << QStringLiteral("indicator %1: [1..7] %2, allocated %3")
                   .arg(rows.text(0), cells.mid(0, 7).join(QLatin1Char(' ')), cells[7]);
    }
    RecordSet counter = c.query(QStringLiteral("select serial from doc_counter"));
    while (counter.next())
        if (counter.value(0).toLongLong() > 999999999999999LL || counter.value(0).toLongLong() < 0)
            out << QStringLiteral("counter out of range: ") + counter.text(0);
    const OperationLog::LogCheck log = OperationLog::check(c);
    if (log.finding != OperationLog::LogCheck::Finding::Intact)
        out << QStringLiteral("log: ") + log.message;
    return out;
}

} // namespace velmora::test
