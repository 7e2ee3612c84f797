#pragma once

#include <QStringList>

namespace velmora {

class Connection;

namespace ServerSchema {

// Brings the program's logins on the connection's server to the rules the
// user store's routines keep: a login that is a member (directly or through
// another role) of the group role 管理员 or 普通用户 - not the database's
// owner, not the login preparing the database, not a superuser, not the
// owner role - ends with
//   - no CREATEROLE, CREATEDB, REPLICATION or BYPASSRLS;
//   - exactly one membership, in one of the two groups, without ADMIN
//     OPTION: every other one (the owner role, a pg_* role, another login)
//     is revoked; a login in both groups stays an administrator, as the
//     program has always shown it (ServerAccount::roleOf), and leaves
//     普通用户;
//   - CONNECTION LIMIT kLoginConnectionLimit.
// An older version gave administrators CREATEROLE, with which they could
// join any role and change any login; this takes that away from a server
// that version prepared. Rows and logs are not touched.
//
// Runs inside the caller's transaction on the connection of the one who
// prepares the database (the database owner, or a superuser); without
// CREATEROLE of its own it acts as the owner role (SET LOCAL ROLE) and
// returns to itself after. What only a superuser may change (a superuser in
// a group, REPLICATION or BYPASSRLS, a membership of a superuser role) is
// reported instead when the connection is not a superuser's.
//
// Returns one line per change or finding, in Chinese; none when every login
// already keeps the rules.
QStringList tidyLogins(Connection& connection);

} // namespace ServerSchema

} // namespace velmora
