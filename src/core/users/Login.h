#pragma once

#include "core/db/LoginFailureStore.h"
#include "core/db/UserStore.h"

#include <QString>
#include <map>
#include <vector>

namespace velmora {

class Clock;
class Connection;

// The wait between login attempts after wrong passwords, per user name. Each
// wrong password in a row doubles it (1, 2, 4, 8, 16 seconds), up to 30
// seconds; a right one ends it. The failures are kept in the user store, so
// they outlast the program; a store that cannot be written (read-only, or a
// write that fails) keeps them in memory for as long as this object lives,
// and a store that cannot be read counts as one without failures. Nothing
// here waits: an attempt made too soon is refused.
class LoginThrottle {
public:
    // `userStore` may be null (no user store) and must outlive this object.
    LoginThrottle(Connection* userStore, const Clock& clock);

    // The wait that `failures` wrong passwords in a row start, in seconds.
    static int waitAfter(qint64 failures);

    // Whole seconds, rounded up, before `user` may try again; 0 when now.
    // A last failure stamped later than now (the clock was set back) starts
    // no wait.
    int secondsLeft(const QString& user) const;
    // Counts a wrong password now; returns the wait it starts, in seconds.
    int recordFailure(const QString& user);
    // A right password: the failures of `user` are forgotten.
    void recordSuccess(const QString& user);

private:
    LoginFailures stored(const QString& user) const;
    LoginFailures latest(const QString& user) const;

    Connection* m_store;
    const Clock& m_clock;
    std::map<QString, LoginFailures> m_unsaved; // failures the store could not take
};

// What the login window checks, in order, and what it answers.
struct LoginResult {
    enum Kind { Ok, NoDatabase, NoUser, NoPassword, WrongPassword, UnknownUser, TooSoon };
    Kind kind = UnknownUser;
    QString message; // the text to show; empty for Ok
    QString role;    // the user's role when Ok
};

// With a throttle, an attempt for a user who must still wait is refused
// before the password is checked, a wrong password counts as a failure and
// its message says how long the next wait is, and a right one ends the
// failures.
LoginResult checkLogin(const QString& database, const QString& user, const QString& password,
                       const std::vector<UserRecord>& users, LoginThrottle* throttle = nullptr);

} // namespace velmora
