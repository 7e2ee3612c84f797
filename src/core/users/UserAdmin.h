#pragma once

#include "core/db/Refusals.h"

#include <QDateTime>
#include <QString>

namespace velmora {

class Connection;

// The user operations of the user administration. Each one checks its input,
// then works on the user store inside one transaction: the acting user's role
// and the user it acts on are read from `yh` there, not taken from a list
// shown earlier. Every password that is set is stored in hash form; no
// password is ever part of a message. Database failures come as DbError with
// nothing written.
namespace UserAdmin {

inline const QString kAdministrator = QStringLiteral("管理员");
inline const QString kOrdinaryUser = QStringLiteral("普通用户");
// The answer to anyone else who tries an administrator's operation.
inline const QString kAdministratorsOnly = refusalText(RefusalCode::AdministratorsOnly);

// The message to show, whether the store changed, and whether the user acted
// on was found gone (in both cases a list shown earlier is out of date).
struct Outcome {
    bool changed = false;
    QString message;
    bool userGone = false;
};

// Creates the user store `dir`/data.db with its first administrator `user`
// (the password stored as its hash); returns its path. DbError when it
// cannot be made (it exists, the folder cannot be written).
QString createUserStore(const QString& dir, const QString& user, const QString& password,
                        const QDateTime& now);

// Whether `user` is, in the store, a user whose role is exactly "管理员".
bool isAdministrator(Connection& connection, const QString& user);

// Any user changes their own password; the old one is checked against the
// stored value (hash or plain).
Outcome changeOwnPassword(Connection& connection, const QString& user, const QString& oldPassword,
                          const QString& newPassword, const QString& repeat);

// The operations below are for administrators only: `actor` is the logged-in
// user, and an actor who is not "管理员" in the store is refused with
// kAdministratorsOnly before anything is written.
Outcome addUser(Connection& connection, const QString& actor, const QString& name,
                const QString& password, const QString& repeat, bool administrator,
                const QDateTime& now);
// The last administrator can be neither demoted nor deleted.
Outcome changeRole(Connection& connection, const QString& actor, const QString& name,
                   bool administrator);
Outcome deleteUser(Connection& connection, const QString& actor, const QString& name);
// Stores `resetPassword` (the setting) as the user's password.
Outcome resetPassword(Connection& connection, const QString& actor, const QString& name,
                      const QString& resetPassword);

} // namespace UserAdmin

} // namespace velmora
