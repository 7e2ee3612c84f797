/*
 * Brings the program's logins back to one group membership and plain attributes, and returns a
 * line for each change made or left to a superuser. tidyLogins first reads what the current role
 * may do, then collects the logins, and for each one revokes memberships before it alters
 * attributes. It must run inside an open transaction, because the switch to the owner role uses
 * SET LOCAL, which has no effect outside one.
 */
#include "core/db/server/ServerLogins.h"

#include "core/db/Connection.h"
#include "core/db/SqlDialect.h"
#include "core/db/server/ServerSchema.h"

namespace velmora::ServerSchema {

namespace {

// Role names cannot be bound as parameters in REVOKE, ALTER ROLE or SET ROLE, so they go into the
// statement text as quoted identifiers.
QString quoted(const QString& name) {
    return SqlDialect::identifier(name);
}

// A login's attributes as pg_roles shows them; a connectionLimit of -1 is PostgreSQL's value for
// no limit.
struct Login {
    QString name;
    bool superuser = false;
    bool createRole = false;
    bool createDb = false;
    bool replication = false;
    bool bypassRls = false;
    int connectionLimit = -1;
};

// One direct membership. superuserRole tells whether the role joined is itself a superuser, and
// adminOption whether the login may grant that role to others.
struct Membership {
    QString role;
    bool superuserRole = false;
    bool adminOption = false;
};

// The logins the rules are for: members of either group, at any depth.
QList<Login> programLogins(Connection& c) {
    // the memberships at every depth, walked (pg_has_role says yes to a
    // superuser for every role)
    RecordSet rs = c.query(
        QStringLiteral(
            "with recursive m(member, roleid) as (select member, roleid from pg_auth_members "
            "union select a.member, m.roleid from pg_auth_members a join m on a.roleid = "
            "m.member) "
            "select u.rolname, u.rolsuper::int, u.rolcreaterole::int, u.rolcreatedb::int, "
            "u.rolreplication::int, u.rolbypassrls::int, u.rolconnlimit from pg_roles u "
            "where u.rolcanlogin and u.rolname <> ? and u.rolname <> session_user "
            "and u.oid <> (select datdba from pg_database where datname = current_database()) "
            "and exists (select 1 from m join pg_roles g on g.oid = m.roleid where m.member = "
            "u.oid and g.rolname in (?, ?)) order by 1"),
        {QLatin1String(kOwnerRole), QString::fromUtf16(kAdminRole), QString::fromUtf16(kUserRole)});
    QList<Login> out;
    // The query leaves out the owner role, the session's own login and the owner of the current
    // database, so tidyLogins does not alter them. A login in role r, where r is in a group, is
    // found as well: the walk joins (login, r) with (r, group) into (login, group). Plain union
    // drops repeated pairs.
    while (rs.next()) {
        Login l;
        l.name = rs.text(0);
        l.superuser = rs.value(1).toInt() != 0;
        l.createRole = rs.value(2).toInt() != 0;
        l.createDb = rs.value(3).toInt() != 0;
        l.replication = rs.value(4).toInt() != 0;
        l.bypassRls = rs.value(5).toInt() != 0;
        l.connectionLimit = rs.value(6).toInt();
        out << l;
    }
    return out;
}

// The roles `login` is a direct member of.
QList<Membership> membershipsOf(Connection& c, const QString& login) {
    RecordSet rs = c.query(QStringLiteral("select g.rolname, g.rolsuper::int, m.admin_option::int "
                                          "from pg_auth_members m join pg_roles g on g.oid = "
                                          "m.roleid join pg_roles u on u.oid = m.member where "
                                          "u.rolname = ? order by 1"),
                           {login});
    QList<Membership> out;
    while (rs.next())
        out << Membership{rs.text(0), rs.value(1).toInt() != 0, rs.value(2).toInt() != 0};
    return out;
}

// The group the login keeps: 管理员 before 普通用户; "" for neither (a login
// that is in a group only through another role keeps none).
QString keptGroup(const QList<Membership>& memberships) {
    const QString admin = QString::fromUtf16(kAdminRole);
    const QString user = QString::fromUtf16(kUserRole);
    bool isUser = false;
    for (const Membership& m : memberships) {
        // The administrators' group wins wherever it stands in the list, so the ordinary group is
        // only remembered until the loop ends. A login in both keeps the first and has the second
        // revoked.
        if (m.role == admin)
            return admin;
        isUser = isUser || m.role == user;
    }
    return isUser ? user : QString();
}

QString who(const QString& login) {
    return QStringLiteral("用户“%1”").arg(login);
}

} // namespace

QStringList tidyLogins(Connection& c) {
    RecordSet self = c.query(
        QStringLiteral("select current_user::text, rolsuper::int, rolcreaterole::int from pg_roles "
                       "where rolname = current_user"));
    if (!self.next())
        throw DbError(QStringLiteral("无法读取当前登录的属性。"));
    // Read before any SET ROLE, since current_user changes with it; the name is needed at the end
    // to switch back.
    const QString me = self.text(0);
    const bool superuser = self.value(1).toInt() != 0;
    const bool createRole = self.value(2).toInt() != 0;
    const QList<Login> logins = programLogins(c);
    // Leaves before the role is switched, so there is nothing to restore on this path.
    if (logins.isEmpty())
        return {};
    // the owner role has CREATEROLE: what a login with it may change
    const bool asOwner = !superuser && !createRole;
    if (asOwner)
        c.execVerbatim(QStringLiteral("SET LOCAL ROLE %1").arg(quoted(QLatin1String(kOwnerRole))));
    QStringList out;
    for (const Login& l : logins) {
        const QString name = quoted(l.name);
        // A superuser login is only reported: its memberships, attributes and connection limit all
        // stay as they are.
        if (l.superuser) {
            out << QStringLiteral("%1是超级用户，须由数据库的超级用户取消其 SUPERUSER 属性")
                       .arg(who(l.name));
            continue;
        }
        const QList<Membership> memberships = membershipsOf(c, l.name);
        const QString kept = keptGroup(memberships);
        for (const Membership& m : memberships) {
            // The kept group stays and loses at most its ADMIN OPTION. When keptGroup returned an
            // empty string no role matches here, and each direct membership goes on to the revoke
            // below.
            if (m.role == kept) {
                if (m.adminOption) {
                    c.execVerbatim(QStringLiteral("REVOKE ADMIN OPTION FOR %1 FROM %2")
                                       .arg(quoted(m.role), name));
                    out << QStringLiteral("%1：取消对 %2 的 ADMIN OPTION").arg(who(l.name), m.role);
                }
                continue;
            }
            // PostgreSQL lets only a superuser revoke membership in a superuser role; trying it
            // here would raise an error and abort the transaction, so it is reported instead.
            if (m.superuserRole && !superuser) {
                out << QStringLiteral("%1：成员资格 %2 须由数据库的超级用户取消")
                           .arg(who(l.name), m.role);
                continue;
            }
            c.execVerbatim(QStringLiteral("REVOKE %1 FROM %2").arg(quoted(m.role), name));
            out << QStringLiteral("%1：取消成员资格 %2").arg(who(l.name), m.role);
        }
        // a login with REPLICATION is changed by a superuser alone, and so
        // is BYPASSRLS
        if (l.replication && !superuser) {
            out << QStringLiteral(
                       "%1有 REPLICATION 属性，须由数据库的超级用户取消该属性后再运行一次")
                       .arg(who(l.name));
            continue;
        }
        // Options are collected for a single ALTER ROLE, and the matching messages are held in
        // `changes` until that statement has gone through.
        QStringList options, changes;
        // Adds an attribute only when the login has it: with CREATEROLE and CREATEDB set the
        // options become "NOCREATEROLE NOCREATEDB".
        const auto take = [&](bool has, const char* attribute) {
            if (!has)
                return;
            options << QStringLiteral("NO") + QLatin1String(attribute);
            changes << QStringLiteral("%1：取消 %2").arg(who(l.name), QLatin1String(attribute));
        };
        take(l.createRole, "CREATEROLE");
        take(l.createDb, "CREATEDB");
        take(l.replication, "REPLICATION");
        // Without superuser rights BYPASSRLS yields only a message and no option, so the other
        // options can still be applied in the same run.
        if (superuser)
            take(l.bypassRls, "BYPASSRLS");
        else if (l.bypassRls)
            changes
                << QStringLiteral("%1有 BYPASSRLS 属性，须由数据库的超级用户取消").arg(who(l.name));
        if (l.connectionLimit != kLoginConnectionLimit) {
            options << QStringLiteral("CONNECTION LIMIT %1").arg(kLoginConnectionLimit);
            changes << QStringLiteral("%1：连接数上限设为 %2")
                           .arg(who(l.name), QString::number(kLoginConnectionLimit));
        }
        // With no options there is nothing to alter, and ALTER ROLE is not sent; `changes` may
        // still hold the BYPASSRLS message, which is added either way.
        if (!options.isEmpty())
            c.execVerbatim(
                QStringLiteral("ALTER ROLE %1 %2").arg(name, options.join(QLatin1Char(' '))));
        out << changes;
    }
    // Returns to the role found at the start, which need not be the session's login. If a
    // statement above throws, this line is skipped and the SET LOCAL ends with the transaction.
    if (asOwner)
        c.execVerbatim(QStringLiteral("SET LOCAL ROLE %1").arg(quoted(me)));
    return out;
}

} // namespace velmora::ServerSchema
