/*
 * Manages PostgreSQL login roles together with their rows in the user store yh. Membership of two
 * group roles decides what a login may do, and roleOf and hasAdministrator read it from the
 * server's catalogs. Role statements take no bound values, so the writing functions build them as
 * text: names pass through libpq's identifier quoting and passwords become a quoted SCRAM
 * verifier. They run on the caller's connection and open no transaction of their own.
 * checkPassword alone makes a second connection, to try a password by logging in with it.
 */
#include "core/db/ServerAccount.h"

#include "core/db/Connection.h"
#include "core/db/ServerSchema.h"

#include <QSqlDriver>
#include <libpq-fe.h>

namespace velmora::ServerAccount {

QString roleOf(Connection& connection) {
    const QString admin = QString::fromUtf16(ServerSchema::kAdminRole);
    const QString user = QString::fromUtf16(ServerSchema::kUserRole);
    // The comparison in order by sorts true first, so for a login in both groups the one row read
    // is the administrators'. pg_has_role also follows indirect membership and counts a superuser
    // as a member of every role.
    RecordSet rs = connection.query(
        QStringLiteral("select rolname from pg_roles where rolname in (?, ?) "
                       "and pg_has_role(current_user, oid, 'MEMBER') order by rolname = ? desc"),
        {admin, user, admin});
    return rs.next() ? rs.text(0) : QString();
}

bool hasAdministrator(Connection& connection) {
    // Looks at direct members only, and rolcanlogin leaves out a group role that was itself put
    // into the administrators' group.
    RecordSet rs = connection.query(
        QStringLiteral("select 1 from pg_auth_members m join pg_roles g on g.oid = m.roleid "
                       "join pg_roles u on u.oid = m.member where g.rolname = ? and u.rolcanlogin"),
        {QString::fromUtf16(ServerSchema::kAdminRole)});
    return rs.next();
}

namespace {

// The driver wraps its native handle in a QVariant that holds the pointer, so constData is the
// address of a PGconn* and is read through once more. The cast checks nothing itself, hence the
// test of the type name before it. The driver goes on owning the handle; callers must not finish
// it.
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
    // Both functions return the text with its surrounding quotes, so callers add none: the
    // identifier a"b comes back as "a""b". libpq allocates the result, which is copied before
    // PQfreemem releases it.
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

namespace {

// Lets just the two group roles through, so createLogin and setRole cannot hand out membership of
// another server role.
QString checkedRole(const QString& role) {
    if (role != QString::fromUtf16(ServerSchema::kAdminRole) &&
        role != QString::fromUtf16(ServerSchema::kUserRole))
        throw DbError(QStringLiteral("没有“%1”这个角色。").arg(role));
    return role;
}

QString ident(PGconn* pg, const QString& name) {
    return escaped(pg, name.toUtf8(), true);
}

// The password as the verifier the server stores, quoted as a literal.
QString verifierLiteral(PGconn* pg, const QString& name, const QString& password) {
    // Naming the algorithm spares libpq from asking the server for its password_encryption
    // setting.
    char* verifier = PQencryptPasswordConn(pg, password.toUtf8().constData(),
                                           name.toUtf8().constData(), "scram-sha-256");
    if (!verifier)
        throw DbError(
            QStringLiteral("无法生成密码校验值：%1").arg(QString::fromUtf8(PQerrorMessage(pg))));
    const QString literal = escaped(pg, QByteArray(verifier), false);
    PQfreemem(verifier);
    return literal;
}

// Administrators manage the logins: the right to do so is the login's own
// attribute, which membership of a group does not pass on.
QString manageRoles(const QString& role) {
    return role == QString::fromUtf16(ServerSchema::kAdminRole) ? QStringLiteral("CREATEROLE")
                                                                : QStringLiteral("NOCREATEROLE");
}

} // namespace

// CREATE on the database is the right that CREATE SCHEMA needs, and so what
// ServerSchema::createLedger needs when an administrator runs it.
void letAdministratorsMakeLedgers(Connection& connection) {
    PGconn* pg = pgHandle(connection);
    connection.exec(QStringLiteral("GRANT CREATE ON DATABASE %1 TO %2")
                        .arg(ident(pg, connection.server().database),
                             ident(pg, QString::fromUtf16(ServerSchema::kAdminRole))));
}

void createLogin(Connection& connection, const QString& name, const QString& password,
                 const QString& role) {
    checkedRole(role);
    if (name.trimmed().isEmpty() || name.contains(QLatin1Char(',')))
        throw DbError(QStringLiteral("用户名“%1”不能用。").arg(name));
    if (password.isEmpty())
        throw DbError(QStringLiteral("密码不能为空！"));
    PGconn* pg = pgHandle(connection);
    // Asked first so that a taken name gets its own message instead of the server's error.
    if (connection.query(QStringLiteral("select 1 from pg_roles where rolname = ?"), {name}).next())
        throw DbError(QStringLiteral("该用户已存在！"));
    // arg with several texts fills all places in one pass, so a name that itself contains %3 is
    // left as it is.
    connection.exec(QStringLiteral("CREATE ROLE %1 LOGIN %2 PASSWORD %3 IN ROLE %4")
                        .arg(ident(pg, name), manageRoles(role),
                             verifierLiteral(pg, name, password), ident(pg, role)));
    connection.exec(QStringLiteral("insert into yh (username, password, a) values (?, '', ?)"),
                    {name, role});
}

void setRole(Connection& connection, const QString& name, const QString& role) {
    checkedRole(role);
    PGconn* pg = pgHandle(connection);
    const QString other = role == QString::fromUtf16(ServerSchema::kAdminRole)
                              ? QString::fromUtf16(ServerSchema::kUserRole)
                              : QString::fromUtf16(ServerSchema::kAdminRole);
    // The login ends in exactly one of the two groups. Revoking a membership it does not have
    // draws just a warning from PostgreSQL, so setting the role a login already has goes through.
    connection.exec(QStringLiteral("GRANT %1 TO %2").arg(ident(pg, role), ident(pg, name)));
    connection.exec(QStringLiteral("REVOKE %1 FROM %2").arg(ident(pg, other), ident(pg, name)));
    connection.exec(QStringLiteral("ALTER ROLE %1 %2").arg(ident(pg, name), manageRoles(role)));
    connection.exec(QStringLiteral("update yh set a = ? where username = ?"), {role, name});
}

void setPassword(Connection& connection, const QString& name, const QString& password) {
    if (password.isEmpty())
        throw DbError(QStringLiteral("密码不能为空！"));
    PGconn* pg = pgHandle(connection);
    // An empty name means the connection's own login. The statement then says CURRENT_USER, but
    // the verifier call still needs a user name, taken from the connection's settings.
    const QString who = name.isEmpty() ? connection.server().user : name;
    connection.exec(QStringLiteral("ALTER ROLE %1 PASSWORD %2")
                        .arg(name.isEmpty() ? QStringLiteral("CURRENT_USER") : ident(pg, name),
                             verifierLiteral(pg, who, password)));
}

void dropLogin(Connection& connection, const QString& name) {
    PGconn* pg = pgHandle(connection);
    connection.exec(QStringLiteral("delete from yh where username = ?"), {name});
    // IF EXISTS lets a name be removed that the user store lists but the server has no role for.
    connection.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(ident(pg, name)));
}

bool checkPassword(Connection& connection, const QString& password) {
    ServerLedger login = connection.server();
    // Without a schema the attempt tests the login alone and not access to one ledger.
    login.schema.clear();
    // A rejected password is recognised by the wording of the DbError, so the text searched for
    // below must stay the same as the one openServer reports.
    try {
        Connection::openServer(login, password, QStringLiteral("PasswordCheck"), false);
    } catch (const DbError& e) {
        // only the server's "no" is an answer; a lost server is a failure
        if (e.message().contains(QStringLiteral("用户名或密码错误")))
            return false;
        throw;
    }
    return true;
}

} // namespace velmora::ServerAccount
