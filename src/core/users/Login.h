#pragma once

#include "core/db/UserStore.h"

#include <QString>
#include <vector>

namespace velmora {

// What the login window checks, in order, and what it answers.
struct LoginResult {
    enum Kind { Ok, NoDatabase, NoUser, NoPassword, WrongPassword, UnknownUser };
    Kind kind = UnknownUser;
    QString message; // the text to show; empty for Ok
    QString role;    // the user's role when Ok
};

LoginResult checkLogin(const QString& database, const QString& user, const QString& password,
                       const std::vector<UserRecord>& users);

} // namespace velmora
