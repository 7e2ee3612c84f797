/*
 * Reads the role and ledgers of a login, and creates, changes, drops and checks logins on a
 * PostgreSQL server. Changes go through routines of the velmora_users schema, except that a login
 * sets its own password with ALTER ROLE. Either way libpq first turns a new password into a
 * verifier here, which needs the raw handle under the Connection. Refusals from the store's
 * routines are passed on as DbError.
 */
#include "core/db/server/ServerAccount.h"

#include "core/db/Connection.h"
#include "core/db/Refusals.h"
#include "core/db/Statement.h"
#include "core/db/server/LibPq.h"
#include "core/db/server/ServerSchema.h"

#include <QSqlDriver>

namespace velmora::ServerAccount {

namespace {

// false sorts before true, so `desc` puts the administrators' role first. A login in both groups
// yields two rows, and callers read just the first.
Statement roleStatement() {
    const QString admin = QString::fromUtf16(ServerSchema::kAdminRole);
    const QString user = QString::fromUtf16(ServerSchema::kUserRole);
    return {
        QStringLiteral("select rolname from pg_roles where rolname in (?, ?) "
                       "and pg_has_role(current_user, oid, 'MEMBER') order by rolname = ? desc"),
        {admin, user, admin}};
}

} // namespace

QString roleOf(Connection& connection) {
    const Statement st = roleStatement();
    RecordSet rs = connection.query(st.sql, st.params);
    return rs.next() ? rs.text(0) : QString();
}

LoginFacts loginFacts(Connection& connection) {
    std::vector<RecordSet> rs =
        connection.queries({ServerSchema::ledgersStatement(), roleStatement()});
    // The record sets come in the order of the statements above: ledgers at 0, role at 1.
    LoginFacts facts;
    facts.ledgers = ServerSchema::ledgersOf(rs[0]);
    facts.role = rs[1].next() ? rs[1].text(0) : QString();
    return facts;
}

bool hasAdministrator(Connection& connection) {
    // rolcanlogin leaves out members that are themselves group roles and cannot log in.
    RecordSet rs = connection.query(
        QStringLiteral("select 1 from pg_auth_members m join pg_roles g on g.oid = m.roleid "
                       "join pg_roles u on u.oid = m.member where g.rolname = ? and u.rolcanlogin"),
        {QString::fromUtf16(ServerSchema::kAdminRole)});
    return rs.next();
}

namespace {

PGconn* pgHandle(Connection& connection) {
    PGconn* pg = connection.serverHandle();
    if (!pg)
        throw DbError(QStringLiteral("数据库服务器的连接已断开。"));
    return pg;
}

// Called before any statement is sent, so an unknown role changes nothing on the server.
QString checkedRole(const QString& role) {
    if (role != QString::fromUtf16(ServerSchema::kAdminRole) &&
        role != QString::fromUtf16(ServerSchema::kUserRole))
        throw DbError(refusalText(RefusalCode::RoleUnknown, role));
    return role;
}

// The verifier of `password` for the login `name`, made here: the server
// never sees the password itself.
QString verifier(PGconn* pg, const QString& name, const QString& password) {
    // The temporary UTF-8 buffers live until the end of this statement, long enough for the call.
    // The result belongs to libpq's allocator, so it is copied and then released with PQfreemem.
    char* made = libpq().PQencryptPasswordConn(pg, password.toUtf8().constData(),
                                               name.toUtf8().constData(), "scram-sha-256");
    if (!made)
        throw DbError(QStringLiteral("无法生成密码校验值：%1")
                          .arg(QString::fromUtf8(libpq().PQerrorMessage(pg))));
    const QString out = QString::fromUtf8(made);
    libpq().PQfreemem(made);
    return out;
}

// A routine of the user store; its refusal is the clerk's message.
void callStore(Connection& connection, const QString& sql, const QVariantList& params) {
    try {
        connection.call(sql, params);
    } catch (const Refusal& r) {
        throw DbError(r.message());
    }
}

} // namespace

void createLogin(Connection& connection, const QString& name, const QString& password,
                 const QString& role) {
    checkedRole(role);
    if (password.isEmpty())
        throw DbError(QStringLiteral("密码不能为空！"));
    PGconn* pg = pgHandle(connection);
    callStore(connection, QStringLiteral("select velmora_users.user_create(?, ?, ?)"),
              {name, verifier(pg, name, password), role});
}

void setRole(Connection& connection, const QString& name, const QString& role) {
    checkedRole(role);
    callStore(connection, QStringLiteral("select velmora_users.user_set_role(?, ?)"), {name, role});
}

void setPassword(Connection& connection, const QString& name, const QString& password) {
    if (password.isEmpty())
        throw DbError(QStringLiteral("密码不能为空！"));
    PGconn* pg = pgHandle(connection);
    if (name.isEmpty() || name == connection.server().user) {
        // a login may always change its own password, and only that
        // (ALTER ROLE takes no bound values: the verifier quoted by libpq)
        const QString made = verifier(pg, connection.server().user, password);
        char* literal =
            libpq().PQescapeLiteral(pg, made.toUtf8().constData(), size_t(made.toUtf8().size()));
        if (!literal)
            throw DbError(QStringLiteral("无法生成密码校验值：%1")
                              .arg(QString::fromUtf8(libpq().PQerrorMessage(pg))));
        // PQescapeLiteral includes the surrounding quotes, so the text is appended to the
        // statement as it is.
        const QString quoted = QString::fromUtf8(literal);
        libpq().PQfreemem(literal);
        connection.exec(QStringLiteral("ALTER ROLE CURRENT_USER PASSWORD ") + quoted);
        return;
    }
    callStore(connection, QStringLiteral("select velmora_users.user_set_password(?, ?)"),
              {name, verifier(pg, name, password)});
}

void dropLogin(Connection& connection, const QString& name) {
    callStore(connection, QStringLiteral("select velmora_users.user_drop(?)"), {name});
}

// A wrong password is recognised by the text of the error. If that wording changes where the
// connection is opened, a wrong password is thrown as an error here instead of giving false.
bool checkPassword(Connection& connection, const QString& password) {
    const ServerLedger login = connection.server().userStore();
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
