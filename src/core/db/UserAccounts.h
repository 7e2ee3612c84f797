#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

namespace velmora {

class Connection;

// The accounts of the program's users as the store behind a connection keeps
// them: table yh of a user store file, where this program hashes and checks
// the passwords; or the logins of a server, which check the passwords
// themselves and are changed only through the server's routines. The user
// administration works through these alone.
namespace UserAccounts {

// How a file's store keeps a password (Argon2id) and checks one against the
// stored form; handed in by the caller, unused on a server.
using HashPassword = std::function<QString(const QString& password)>;
using VerifyPassword = std::function<bool(const QString& password, const QString& stored)>;

// The role of `user` ("管理员" or "普通用户" as stored), "" when there is no
// such user. On a server only the connection's own login is known this way.
QString roleOf(Connection& connection, const QString& user);

// Changes `user`'s own password after checking `oldPassword`: false when the
// old password is wrong. DbError when `user` is gone (file) or not the
// connection's login (server).
bool changeOwnPassword(Connection& connection, const QString& user, const QString& oldPassword,
                       const QString& newPassword, const HashPassword& hash,
                       const VerifyPassword& verify);

// An administrator's changes; DbError with the reason when the store refuses.
void create(Connection& connection, const QString& name, const QString& password,
            const QString& role, const QDateTime& now, const HashPassword& hash);
void setRole(Connection& connection, const QString& name, const QString& role);
void setPassword(Connection& connection, const QString& name, const QString& password,
                 const HashPassword& hash);
void remove(Connection& connection, const QString& name);

} // namespace UserAccounts

} // namespace velmora
