#pragma once

#include <QString>

namespace velmora {

class Connection;

// The server login behind a connection.
namespace ServerAccount {

// The program's role of the connection's user as the server grants it:
// "管理员" or "普通用户" by membership of the group role of that name, the
// administrators' first; "" for a login in neither.
QString roleOf(Connection& connection);

// Whether any login is in the administrators' group role.
bool hasAdministrator(Connection& connection);

// Makes `name` a login of the server in the group role `role` ("管理员" or
// "普通用户") with `password`, and lists it in the user store, in one
// transaction on `connection` (one allowed to create roles). The server gets
// the password only as a SCRAM-SHA-256 verifier made here; the user store's
// password column stays empty, the server checks logins. DbError when the
// name is taken, too long (10 characters, as in a ledger file) or the role is
// not one of the program's.
void createLogin(Connection& connection, const QString& name, const QString& password,
                 const QString& role);

} // namespace ServerAccount

} // namespace velmora
