#include "core/users/Login.h"

#include "core/users/Passwords.h"

namespace velmora {

LoginResult checkLogin(const QString& database, const QString& user, const QString& password,
                       const std::vector<UserRecord>& users) {
    if (database.isEmpty())
        return {LoginResult::NoDatabase, QStringLiteral("请选择一个数据库！"), {}};
    if (user.isEmpty())
        return {LoginResult::NoUser, QStringLiteral("请输入用户名！"), {}};
    if (password.isEmpty())
        return {LoginResult::NoPassword, QStringLiteral("请输入密码！"), {}};
    for (const UserRecord& u : users) {
        if (u.username != user)
            continue;
        if (!Passwords::verify(password, u.password))
            return {LoginResult::WrongPassword, QStringLiteral("密码不对！"), {}};
        return {LoginResult::Ok, QString(), u.role};
    }
    return {LoginResult::UnknownUser, QStringLiteral("用户名不存在！"), {}};
}

} // namespace velmora
