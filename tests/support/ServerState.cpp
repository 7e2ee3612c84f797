#include "support/ServerState.h"

#include "core/db/Connection.h"
#include "support/PgCluster.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <libpq-fe.h>

namespace velmora::test {

namespace {

PGconn* connect(const PgCluster& cluster, const QString& user) {
    const ServerLedger l = cluster.ledger(QString(), user);
    const QByteArray host = l.host.toUtf8(), port = QByteArray::number(l.port),
                     db = l.database.toUtf8(), name = user.toUtf8(),
                     password = cluster.password().toUtf8();
    const char* keys[] = {"host", "port", "dbname", "user", "password", nullptr};
    const char* values[] = {host.constData(), port.constData(),     db.constData(),
                            name.constData(), password.constData(), nullptr};
    return PQconnectdbParams(keys, values, 0);
}

// The error of the last result of `sql`, "" when it ran.
QString run(PGconn* pg, const QByteArray& sql) {
    PGresult* r = PQexec(pg, sql.constData());
    const ExecStatusType status = PQresultStatus(r);
    QString error;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        error = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
    PQclear(r);
    return error;
}

} // namespace

QString attempt(const PgCluster& cluster, const QString& user, const QString& sql) {
    PGconn* pg = connect(cluster, user);
    if (PQstatus(pg) != CONNECTION_OK) {
        const QString why = QString::fromUtf8(PQerrorMessage(pg));
        PQfinish(pg);
        return QStringLiteral("cannot connect: ") + why;
    }
    const QString error = run(pg, sql.toUtf8());
    PQfinish(pg);
    return error;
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
        RecordSet rs = c.query(QStringLiteral("select * from %1 order by 1").arg(name));
        while (rs.next()) {
            QStringList cells;
            for (int k = 0; k < rs.columnCount(); ++k)
                cells << rs.text(k);
            out << QLatin1String(table) + QLatin1Char(':') + cells.join(QLatin1Char('|'));
        }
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
    QMap<QString, PGconn*> sessions;
    QString failure;
    static const QRegularExpression verifier(QStringLiteral("@verifier:([^@]+)@"));
    for (qsizetype k = 0; k < statements.size() && failure.isEmpty(); ++k) {
        const Statement& s = statements[k];
        PGconn*& pg = sessions[s.session];
        if (!pg) {
            pg = connect(cluster, s.login);
            if (PQstatus(pg) != CONNECTION_OK) {
                failure = QStringLiteral("session %1 as %2: %3")
                              .arg(s.session, s.login, QString::fromUtf8(PQerrorMessage(pg)));
                break;
            }
        }
        QString sql = s.sql.trimmed();
        for (QRegularExpressionMatch m = verifier.match(sql); m.hasMatch();
             m = verifier.match(sql)) {
            char* made = PQencryptPasswordConn(pg, cluster.password().toUtf8().constData(),
                                               m.captured(1).toUtf8().constData(), "scram-sha-256");
            if (!made) {
                failure = QStringLiteral("no verifier: ") + QString::fromUtf8(PQerrorMessage(pg));
                break;
            }
            sql.replace(m.capturedStart(), m.capturedLength(), QString::fromUtf8(made));
            PQfreemem(made);
        }
        if (!failure.isEmpty())
            break;
        const QString error = run(pg, sql.toUtf8());
        if (!error.isEmpty())
            failure = QStringLiteral("statement %1 (%2): %3").arg(k + 1).arg(sql.left(80), error);
    }
    for (PGconn* pg : std::as_const(sessions))
        if (pg)
            PQfinish(pg);
    return failure;
}

} // namespace velmora::test
