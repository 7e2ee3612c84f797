#include "core/db/ServerAccount.h"

#include "core/db/Connection.h"
#include "core/db/ServerSchema.h"

#include <QSqlDriver>
#include <libpq-fe.h>

namespace velmora::ServerAccount {

QString roleOf(Connection& connection) {
    const QString admin = QString::fromUtf16(ServerSchema::kAdminRole);
    const QString user = QString::fromUtf16(ServerSchema::kUserRole);
    RecordSet rs = connection.query(
        QStringLiteral("select rolname from pg_roles where rolname in (?, ?) "
                       "and pg_has_role(current_user, oid, 'MEMBER') order by rolname = ? desc"),
        {admin, user, admin});
    return rs.next() ? rs.text(0) : QString();
}

bool hasAdministrator(Connection& connection) {
    RecordSet rs = connection.query(
        QStringLiteral("select 1 from pg_auth_members m join pg_roles g on g.oid = m.roleid "
                       "join pg_roles u on u.oid = m.member where g.rolname = ? and u.rolcanlogin"),
        {QString::fromUtf16(ServerSchema::kAdminRole)});
    return rs.next();
}

namespace {

PGconn* pgHandle(Connection& connection) {
    const QVariant h = connection.database().driver()->handle();
    if (!h.isValid() ||
        (qstrcmp(h.typeName(), "PGconn*") != 0 && qstrcmp(h.typeName(), "pg_conn*") != 0))
        throw DbError(QStringLiteral("数据库服务器的连接已断开。"));
    return *static_cast<PGconn* const*>(h.constData());
}

// libpq's quoting of an identifier or a literal, for the statements that
// take no bound values (CREATE ROLE)
QString escaped(PGconn* pg, const QByteArray& text, bool identifier) {
    char* out = identifier ? PQescapeIdentifier(pg, text.constData(), size_t(text.size()))
                           : PQescapeLiteral(pg, text.constData(), size_t(text.size()));
    if (!out)
        throw DbError(
            QStringLiteral("无法处理名称：%1").arg(QString::fromUtf8(PQerrorMessage(pg))));
    const QString result = QString::fromUtf8(out);
    PQfreemem(out);
    return result;
}

} // namespace

void createLogin(Connection& connection, const QString& name, const QString& password,
                 const QString& role) {
    const QString admin = QString::fromUtf16(ServerSchema::kAdminRole);
    const QString user = QString::fromUtf16(ServerSchema::kUserRole);
    if (role != admin && role != user)
        throw DbError(QStringLiteral("没有“%1”这个角色。").arg(role));
    if (name.trimmed().isEmpty() || name.size() > 10 || name.contains(QLatin1Char(',')))
        throw DbError(QStringLiteral("用户名“%1”不能用（1到10个字符，不含逗号）。").arg(name));
    if (password.isEmpty())
        throw DbError(QStringLiteral("请输入密码！"));
    PGconn* pg = pgHandle(connection);
    const QByteArray nameUtf8 = name.toUtf8();
    char* verifier = PQencryptPasswordConn(pg, password.toUtf8().constData(), nameUtf8.constData(),
                                           "scram-sha-256");
    if (!verifier)
        throw DbError(
            QStringLiteral("无法生成密码校验值：%1").arg(QString::fromUtf8(PQerrorMessage(pg))));
    const QString literal = escaped(pg, QByteArray(verifier), false);
    PQfreemem(verifier);
    Transaction tx(connection);
    if (connection.query(QStringLiteral("select 1 from pg_roles where rolname = ?"), {name}).next())
        throw DbError(QStringLiteral("用户名“%1”已存在！").arg(name));
    connection.exec(
        QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD %2 IN ROLE %3")
            .arg(escaped(pg, nameUtf8, true), literal, escaped(pg, role.toUtf8(), true)));
    connection.exec(QStringLiteral("insert into yh (username, password, a) values (?, '', ?)"),
                    {name, role});
    tx.commit();
}

} // namespace velmora::ServerAccount
