/*
 * Sends each account operation either to the server's logins or to the user store in a file,
 * depending on the connection. For a file, passwords are hashed here with the caller's function
 * before they reach the store; for a server they are passed on as given, and the hash and verify
 * functions stay unused. Only changeOwnPassword asks for the old password; setPassword replaces it
 * without.
 */
#include "core/db/UserAccounts.h"

#include "core/db/Connection.h"
#include "core/db/Refusals.h"
#include "core/db/UserStore.h"
#include "core/db/server/ServerAccount.h"

namespace velmora::UserAccounts {

// The one place the user administration's two stores are told apart.

QString roleOf(Connection& c, const QString& user) {
    if (c.isServer())
        return user == c.server().user ? ServerAccount::roleOf(c) : QString();
    const auto record = UserStore::find(c, user);
    return record ? record->role : QString();
}

bool changeOwnPassword(Connection& c, const QString& user, const QString& oldPassword,
                       const QString& newPassword, const HashPassword& hash,
                       const VerifyPassword& verify) {
    if (c.isServer()) {
        // The old password can only be checked for the connection's own login, so any other name
        // is refused before that.
        if (user != c.server().user)
            throw DbError(refusalText(RefusalCode::AdministratorsOnly));
        if (!ServerAccount::checkPassword(c, oldPassword))
            return false;
        ServerAccount::setPassword(c, QString(), newPassword);
        // the session's next connections log in with the new one
        Connection::rememberServerLogin(c.server(), newPassword);
        return true;
    }
    const QString stored = hash(newPassword);
    const auto record = UserStore::find(c, user);
    if (!record)
        throw DbError(QStringLiteral("该用户已不存在！"));
    // A wrong password is an ordinary answer, returned as false before anything is stored, whereas
    // a vanished user throws.
    if (!verify(oldPassword, record->password))
        return false;
    UserStore::setPassword(c, user, stored);
    return true;
}

// The time goes only into the file store's row; the server branch does not use it.
void create(Connection& c, const QString& name, const QString& password, const QString& role,
            const QDateTime& now, const HashPassword& hash) {
    if (c.isServer())
        ServerAccount::createLogin(c, name, password, role);
    else
        UserStore::insert(c, name, hash(password), now, role);
}

void setRole(Connection& c, const QString& name, const QString& role) {
    if (c.isServer())
        ServerAccount::setRole(c, name, role);
    else
        UserStore::setRole(c, name, role);
}

void setPassword(Connection& c, const QString& name, const QString& password,
                 const HashPassword& hash) {
    if (c.isServer())
        ServerAccount::setPassword(c, name, password);
    else
        UserStore::setPassword(c, name, hash(password));
}

void remove(Connection& c, const QString& name) {
    if (c.isServer())
        ServerAccount::dropLogin(c, name);
    else
        UserStore::remove(c, name);
}

} // namespace velmora::UserAccounts
