/*
 * Decides whether a login attempt may go ahead and slows down repeated wrong passwords.
 * checkLogin() tests the inputs, finds the user in the given list, asks the throttle for a
 * remaining wait, and only then verifies the password and reports the result back to the throttle.
 * The throttle works from a failure count and the time of the last failure, taken from the store
 * or from an in-memory map, whichever is newer.
 */
#include "core/users/Login.h"

#include "core/db/Connection.h"
#include "core/settings/Clock.h"
#include "core/users/Passwords.h"

#include <algorithm>

namespace velmora {

namespace {

constexpr int kLongestWait = 30;
// Failure counts are kept no higher than this; the wait stops growing long before.
constexpr qint64 kMaxCount = 1000000;

} // namespace

LoginThrottle::LoginThrottle(Connection* userStore, const Clock& clock)
    : m_store(userStore), m_clock(clock) {}

// The wait is 2^(failures - 1) seconds: 1 failure gives 1, 3 give 4, 5 give 16. From 6 on it is
// the fixed maximum, because 32 would exceed it. Returning early there also keeps the shift small,
// since counts can grow far beyond the width of an int.
int LoginThrottle::waitAfter(qint64 failures) {
    if (failures <= 0)
        return 0;
    if (failures > 5)
        return kLongestWait;
    return std::min(kLongestWait, 1 << (failures - 1));
}

LoginFailures LoginThrottle::stored(const QString& user) const {
    if (!m_store)
        return {};
    try {
        return LoginFailureStore::find(*m_store, user).value_or(LoginFailures{});
    } catch (const DbError&) {
        // a store that cannot be read must not keep anyone from logging in
        return {};
    }
}

LoginFailures LoginThrottle::latest(const QString& user) const {
    LoginFailures failures = stored(user);
    const auto unsaved = m_unsaved.find(user);
    // On equal times the entry in memory wins, as it was made because the store did not take that
    // failure.
    if (unsaved != m_unsaved.end() && unsaved->second.lastAtMs >= failures.lastAtMs)
        failures = unsaved->second;
    return failures;
}

int LoginThrottle::secondsLeft(const QString& user) const {
    const LoginFailures failures = latest(user);
    const qint64 wait = qint64(waitAfter(failures.count)) * 1000;
    const qint64 elapsed = m_clock.now().toMSecsSinceEpoch() - failures.lastAtMs;
    if (wait == 0 || elapsed < 0 || elapsed >= wait)
        return 0;
    // Adding 999 rounds up, so a user is never told 0 while still blocked. With 3 failures the
    // wait is 4000 ms; after 1500 ms, (2500 + 999) / 1000 gives 3.
    return int((wait - elapsed + 999) / 1000);
}

int LoginThrottle::recordFailure(const QString& user) {
    const qint64 now = m_clock.now().toMSecsSinceEpoch();
    if (m_store && !m_store->isReadOnly()) {
        try {
            const LoginFailures written =
                LoginFailureStore::recordFailure(*m_store, user, now, kMaxCount);
            // The stored record now speaks for this user. An entry left here with an equal or
            // later time would still be preferred by latest().
            m_unsaved.erase(user);
            return waitAfter(written.count);
        } catch (const DbError&) {
            // counted in memory below
        }
    }
    // Counting goes on from the newer of the stored and remembered failures, so the wait keeps
    // growing when the store stops taking writes. Clamping comes before the addition, which keeps
    // the sum in range.
    const qint64 before = std::clamp<qint64>(latest(user).count, 0, kMaxCount);
    m_unsaved[user] = {before + 1, now};
    return waitAfter(before + 1);
}

void LoginThrottle::recordSuccess(const QString& user) {
    // Done before the store is looked at, so the failures in memory end even when there is no
    // store or it is read-only.
    m_unsaved.erase(user);
    if (!m_store || m_store->isReadOnly())
        return;
    try {
        LoginFailureStore::clear(*m_store, user);
    } catch (const DbError&) {
        // the login goes ahead; the failures stay and are counted on from there
    }
}

LoginResult checkLogin(const QString& database, const QString& user, const QString& password,
                       const std::vector<UserRecord>& users, LoginThrottle* throttle) {
    if (database.isEmpty())
        return {LoginResult::NoDatabase, QStringLiteral("请选择一个数据库！"), {}};
    if (user.isEmpty())
        return {LoginResult::NoUser, QStringLiteral("请输入用户名！"), {}};
    if (password.isEmpty())
        return {LoginResult::NoPassword, QStringLiteral("请输入密码！"), {}};
    // A name that is not in the list falls through to the last return and leaves the throttle
    // untouched.
    for (const UserRecord& u : users) {
        if (u.username != user)
            continue;
        if (throttle) {
            if (const int left = throttle->secondsLeft(user); left > 0)
                return {LoginResult::TooSoon,
                        QStringLiteral("登录尝试过于频繁，请 %1 秒后再试。").arg(left),
                        {}};
        }
        if (!Passwords::verify(password, u.password)) {
            QString message = QStringLiteral("密码不对！");
            // recordFailure() both counts this attempt and supplies the number shown, so it must
            // run exactly once per wrong password.
            if (throttle)
                message += QStringLiteral("\n请 %1 秒后再试。").arg(throttle->recordFailure(user));
            return {LoginResult::WrongPassword, message, {}};
        }
        if (throttle)
            throttle->recordSuccess(user);
        return {LoginResult::Ok, QString(), u.role};
    }
    return {LoginResult::UnknownUser, QStringLiteral("用户名不存在！"), {}};
}

} // namespace velmora
