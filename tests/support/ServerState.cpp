#include "support/ServerState.h"

#include "core/db/Connection.h"
#include "support/LedgerDump.h"
#include "support/PgCluster.h"
#include "support/PgSession.h"

#include <QFile>
#include <QRegularExpression>
#include <map>
#include <memory>

namespace velmora::test {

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
        RecordSet present = c.query(QStringLiteral("select to_regclass(?) is not null"), {name});
        if (!present.next() || !present.value(0).toBool())
            continue;
        appendRows(c, QLatin1String(table), name, out);
    }
    return out;
}

QStringList state(Connection& c, const QString& schema) {
    QStringList out = rows(c, schema);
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
    RecordSet owners = c.query(QStringLiteral(
        "select n.nspname, pg_get_userbyid(n.nspowner), obj_description(n.oid, 'pg_namespace') "
        "from pg_namespace n where n.nspname not like 'pg\\_%' order by 1"));
    while (owners.next())
        out << QStringLiteral("schema:") + owners.text(0) + QLatin1Char('|') + owners.text(1) +
                   QLatin1Char('|') + owners.text(2);
    return out;
}

QString replay(const PgCluster& cluster, const QString& fixture) {
    QFile file(fixture);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read ") + fixture;
    struct Statement {
        QString session, login, sql;
    };
    QList<Statement> statements;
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
        std::unique_ptr<PgSession>& session = sessions[s.session];
        if (!session) {
            session = std::make_unique<PgSession>(cluster, s.login);
            if (!session->connected())
                return QStringLiteral("session %1 as %2: %3")
                    .arg(s.session, s.login, session->error());
        }
        QString sql = s.sql.trimmed();
        for (QRegularExpressionMatch m = verifier.match(sql); m.hasMatch();
             m = verifier.match(sql)) {
            const QString made = session->verifier(m.captured(1), cluster.password());
            if (made.isEmpty())
                return QStringLiteral("no verifier: ") + session->error();
            sql.replace(m.capturedStart(), m.capturedLength(), made);
        }
        const PgSession::Outcome outcome = session->exec(sql);
        if (!outcome.ran())
            return QStringLiteral("statement %1 (%2): %3")
                .arg(k + 1)
                .arg(sql.left(80), outcome.message);
    }
    return QString();
}

} // namespace velmora::test
