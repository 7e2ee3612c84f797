#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

class Connection;

// The server login behind a connection.
namespace ServerAccount {

// The program's role of the connection's user as the server grants it:
// "管理员" or "普通用户" by membership of the group role of that name, the
// administrators' first; "" for a login in neither.
QString roleOf(Connection& connection);

// What a login needs of the user store, in one message flight: the ledgers
// on the server (ServerSchema::ledgers) and the user's role (roleOf).
struct LoginFacts {
    QStringList ledgers;
    QString role;
};
LoginFacts loginFacts(Connection& connection);

// Lets the administrators' group make ledgers (schemas) in the connection's
// database; on the database owner's connection.

// Whether any login is in the administrators' group role.
bool hasAdministrator(Connection& connection);

// The statements below run inside the caller's transaction on a connection
// allowed to manage roles (an administrator's: administrators' logins have
// CREATEROLE). The server gets a password only as a SCRAM-SHA-256 verifier
// made here, never in the clear; the user store's password column stays
// empty, the server checks logins. DbError when the server refuses.

// Makes `name` a login in the group role `role` ("管理员" or "普通用户")
// with `password`, and lists it in the user store. DbError when the name is
// taken or the role is not one of the program's.
void createLogin(Connection& connection, const QString& name, const QString& password,
                 const QString& role);
// Moves the login `name` to the group role `role`.
void setRole(Connection& connection, const QString& name, const QString& role);
// Sets the password of `name` ("" for the connection's own login).
void setPassword(Connection& connection, const QString& name, const QString& password);
// Drops the login `name` and its line in the user store.
void dropLogin(Connection& connection, const QString& name);
// Whether `password` is the password of the connection's login: a second
// connection is opened with it.
bool checkPassword(Connection& connection, const QString& password);

} // namespace ServerAccount

} // namespace velmora
