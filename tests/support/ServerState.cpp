/*
 * Gives server tests a way to fill a ledger, to try SQL as some user and to write down what the
 * server holds as lines of text. rows() lists a schema's tables and state() adds the roles and
 * schema owners, so two lists taken before and after a step can be compared. replay() runs a file
 * of SQL through named PgSession logins, while writeServerFixture() goes through the program's own
 * write code.
 */
#include "support/ServerState.h"

#include "core/db/Connection.h"
#include "core/db/LedgerWrites.h"
#include "support/LedgerDump.h"
#include "support/PgCluster.h"
#include "support/PgSession.h"

#include <QFile>
#include <QRegularExpression>
#include <map>
#include <memory>

namespace velmora::test {

// Empty when the SQL ran, otherwise the message. Each call has a session of its own, so no setting
// or open transaction carries over to the next.
QString attempt(const PgCluster& cluster, const QString& user, const QString& sql) {
    PgSession session(cluster, user);
    if (!session.connected())
        return QStringLiteral("cannot connect: ") + session.error();
    return session.exec(sql).message;
}

QStringList rows(Connection& c, const QString& schema) {
    QStringList out;
    for (const char* table : {"data", "data1", "rz", "rz_chain", "rz_chain_head", "doc_counter",
                              "transfers", "yh", "login_failures"}) {
        const QString name =
            SqlDialect::identifier(schema) + QLatin1Char('.') + QLatin1String(table);
        // to_regclass() gives null for an unknown name where a plain select would fail, so a
        // schema that lacks some of these tables can still be listed.
        RecordSet present = c.query(QStringLiteral("select to_regclass(?) is not null"), {name});
        if (!present.next() || !present.value(0).toBool())
            continue;
        appendRows(c, QLatin1String(table), name, out);
    }
    return out;
}

// `c` must be a superuser's connection, as pg_authid with its password verifiers is closed to
// other roles.
QStringList state(Connection& c, const QString& schema) {
    QStringList out = rows(c, schema);
    // The backslash makes the underscore literal, so only names starting with "pg_" are left out.
    // Sorting the roles and their memberships keeps equal states equal as text.
    RecordSet roles = c.query(
        QStringLiteral("select rolname, rolsuper, rolcreaterole, rolcreatedb, rolpassword, "
                       "(select string_agg(g.rolname, ',' order by g.rolname) from "
                       "pg_auth_members m join pg_roles g on g.oid = m.roleid where m.member = "
                       "a.oid), rolconnlimit from pg_authid a where rolname not like 'pg\\_%' "
                       "order by 1"));
    while (roles.next()) {
        QStringList cells;
        for (int k = 0; k < roles.columnCount(); ++k)
            cells << roles.text(k);
        out << QStringLiteral("role:") + cells.join(QLatin1Char('|'));
    }
    // Takes in the database's other schemas too, not just `schema`, so one that was added or
    // changed hands shows up.
    RecordSet owners = c.query(QStringLiteral(
        "select n.nspname, pg_get_userbyid(n.nspowner), obj_description(n.oid, 'pg_namespace') "
        "from pg_namespace n where n.nspname not like 'pg\\_%' order by 1"));
    while (owners.next())
        out << QStringLiteral("schema:") + owners.text(0) + QLatin1Char('|') + owners.text(1) +
                   QLatin1Char('|') + owners.text(2);
    return out;
}

// Returns "" when every statement ran, else the first problem. It stops there, and what earlier
// statements committed stays in the database.
QString replay(const PgCluster& cluster, const QString& fixture) {
    QFile file(fixture);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read ") + fixture;
    struct Statement {
        QString session, login, sql;
    };
    QList<Statement> statements;
    // A line "--@ s1 office" starts a statement for session s1, logged in as office; the lines up
    // to the next marker are its SQL. Lines before the first marker are ignored.
    static const QRegularExpression marker(QStringLiteral("^--@ (\\S+) (\\S+)$"));
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = marker.match(line);
        if (m.hasMatch())
            statements.append({m.captured(1), m.captured(2), QString()});
        else if (!statements.isEmpty())
            statements.last().sql += line + QLatin1Char('\n');
    }
    if (statements.isEmpty())
        return QStringLiteral("no statements in ") + fixture;
    std::map<QString, std::unique_ptr<PgSession>> sessions;
    static const QRegularExpression verifier(QStringLiteral("@verifier:([^@]+)@"));
    for (qsizetype k = 0; k < statements.size(); ++k) {
        const Statement& s = statements[k];
        // A new name yields a null pointer here, and the session is opened on that first use. It
        // then stays open, so a transaction can span several statements; a different login on a
        // later marker has no effect.
        std::unique_ptr<PgSession>& session = sessions[s.session];
        if (!session) {
            session = std::make_unique<PgSession>(cluster, s.login);
            if (!session->connected())
                return QStringLiteral("session %1 as %2: %3")
                    .arg(s.session, s.login, session->error());
        }
        QString sql = s.sql.trimmed();
        // "@verifier:office@" becomes the SCRAM verifier of the cluster's password for office. It
        // can't stand in the file, as the password is new for each cluster. The search starts
        // afresh after each replacement because positions have moved.
        for (QRegularExpressionMatch m = verifier.match(sql); m.hasMatch();
             m = verifier.match(sql)) {
            const QString made = session->verifier(m.captured(1), cluster.password());
            if (made.isEmpty())
                return QStringLiteral("no verifier: ") + session->error();
            sql.replace(m.capturedStart(), m.capturedLength(), made);
        }
        const PgSession::Outcome outcome = session->exec(sql);
        // The SQL and the message go into one arg() call, so a "%3" inside the SQL is not taken
        // for a place to fill.
        if (!outcome.ran())
            return QStringLiteral("statement %1 (%2): %3")
                .arg(k + 1)
                .arg(sql.left(80), outcome.message);
    }
    return QString();
}

// Writes two indicators of 300.00 each and an allocation of 100.00 to the first. A refused write
// throws DbError, so a test can't go on with half a fixture.
void writeServerFixture(const PgCluster& cluster, const QString& schema, const QString& user) {
    auto clerk = Connection::openServer(cluster.ledger(schema, user), cluster.password(),
                                        QStringLiteral("fixture"));
    IndicatorWrite indicator;
    indicator.fields[LedgerGrid::Unit] = QStringLiteral("教育局");
    indicator.fields.amounts = {Money::fromCents(30'000), Money(), Money(), Money()};
    indicator.day = QDate(2026, 3, 1);
    indicator.logText = QStringLiteral("指标入库：教育局");
    if (LedgerWrites::writeIndicator(*clerk, indicator).refused())
        throw DbError(QStringLiteral("the fixture's indicator was refused"));
    // The same object is written again: amounts and day carry over, and only the unit and the log
    // text change.
    indicator.fields[LedgerGrid::Unit] = QStringLiteral("卫生局");
    indicator.logText = QStringLiteral("指标入库：卫生局");
    if (LedgerWrites::writeIndicator(*clerk, indicator).refused())
        throw DbError(QStringLiteral("the fixture's indicator was refused"));
    AllocationWrite allocation;
    allocation.fields.documentNumber = QStringLiteral("财[2026]1号");
    allocation.fields.amount = Money::fromCents(10'000);
    // Counts on the first indicator above having id 1, so the ledger must be new and empty. By the
    // rules in brokenRules() that indicator then has 100.00 allocated and 200.00 left.
    allocation.fields.indicatorId = 1;
    allocation.day = QDate(2026, 3, 9);
    allocation.logText = QStringLiteral("第一小学||||100.00|");
    if (LedgerWrites::writeAllocation(*clerk, allocation).refused())
        throw DbError(QStringLiteral("the fixture's allocation was refused"));
}

} // namespace velmora::test
