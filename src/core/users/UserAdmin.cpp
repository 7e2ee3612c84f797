/*
 * Runs the user administration's operations against the user store. Each administrator operation
 * is a lambda passed to asAdministrator(), directly or through onSelectedUser(), which opens the
 * transaction, checks the actor's role and commits according to the Outcome the lambda returns.
 * Changing one's own password needs no administrator and handles its transaction itself. Hashing
 * and verifying are passed to UserAccounts as functions, so the account code receives the typed
 * passwords together with the means to treat them.
 */
#include "core/users/UserAdmin.h"

#include "core/db/Connection.h"
#include "core/db/Refusals.h"
#include "core/db/Schema.h"
#include "core/db/UserAccounts.h"
#include "core/db/UserStore.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/users/Passwords.h"

namespace velmora::UserAdmin {

namespace {

Outcome said(const QString& message) {
    return {false, message};
}

Outcome done(const QString& message) {
    return {true, message};
}

// The third field sets `userGone`, which lets the caller tell a vanished user from an ordinary
// refusal; `changed` stays false, so nothing is committed.
Outcome gone() {
    return {false, QStringLiteral("该用户已不存在！"), true};
}
const QString kNoSelection = QStringLiteral("请双击列表选择一个用户！");

// Runs `body` in one transaction after checking, inside it, that the actor is
// an administrator; commits only when the body changed something.
template <typename Body> Outcome asAdministrator(Connection& c, const QString& actor, Body&& body) {
    // The transaction begins before the role is read, so the check and the change belong to the
    // same unit of work.
    Transaction tx(c);
    if (!isAdministrator(c, actor))
        return said(kAdministratorsOnly);
    const Outcome outcome = body();
    // `changed` doubles as the signal to commit: a body that writes must return done(), because
    // after said() or gone() its work would not be committed.
    if (outcome.changed)
        tx.commit();
    return outcome;
}

// An administrator's operation on the user selected in the list: the user is
// looked up in the store, inside the transaction, and handed to `body`.
template <typename Body>
Outcome onSelectedUser(Connection& c, const QString& actor, const QString& name, Body&& body) {
    // The role check runs before this lambda, so someone who is not an administrator does not
    // learn whether the selected user exists.
    return asAdministrator(c, actor, [&] {
        if (name.isEmpty())
            return said(kNoSelection);
        const auto user = UserStore::find(c, name);
        if (!user)
            return gone();
        return body(*user);
    });
}

// Whether taking the administrator role away from `user` would leave none.
bool isLastAdministrator(Connection& c, const UserRecord& user) {
    // The role is tested first, so ordinary users are never held back and need no count. With two
    // administrators either may go; with one, the count of 1 makes this true.
    return user.role == kAdministrator && UserStore::countWithRole(c, kAdministrator) <= 1;
}

} // namespace

QString createUserStore(const QString& dir, const QString& user, const QString& password,
                        const QDateTime& now) {
    return DatabaseFiles::createUserStore(dir, user, Passwords::hash(password), now);
}

bool isAdministrator(Connection& c, const QString& user) {
    return UserAccounts::roleOf(c, user) == kAdministrator;
}

Outcome changeOwnPassword(Connection& c, const QString& user, const QString& oldPassword,
                          const QString& newPassword, const QString& repeat) {
    // These tests need nothing from the store, so they come before the transaction is opened.
    if (oldPassword.isEmpty() || newPassword.isEmpty() || repeat.isEmpty())
        return said(QStringLiteral("密码不能为空！"));
    if (newPassword != repeat)
        return said(QStringLiteral("两次输入的新密码不相同！"));
    Transaction tx(c);
    // a user the store does not know (on a server: any login but one's own)
    if (UserAccounts::roleOf(c, user).isEmpty())
        return gone();
    // False means the old password did not match. Returning then skips the commit.
    if (!UserAccounts::changeOwnPassword(c, user, oldPassword, newPassword, Passwords::hash,
                                         Passwords::verify))
        return said(QStringLiteral("原密码不对！"));
    tx.commit();
    return done(QStringLiteral("密码修改成功！"));
}

Outcome addUser(Connection& c, const QString& actor, const QString& name, const QString& password,
                const QString& repeat, bool administrator, const QDateTime& now) {
    return asAdministrator(c, actor, [&] {
        if (name.isEmpty())
            return said(QStringLiteral("用户名不能为空！"));
        // The width is checked against the schema's `username` column of `yh`, so a name that is
        // too long gets a readable message before any write is tried.
        const QString tooLong = schema::widthProblem(
            QStringLiteral("yh"), QStringLiteral("username"), QStringLiteral("用户名"), name);
        if (!tooLong.isEmpty())
            return said(tooLong);
        if (UserStore::find(c, name))
            return said(refusalText(RefusalCode::UserExists));
        // an empty password could never log in
        if (password.isEmpty() || repeat.isEmpty())
            return said(QStringLiteral("密码不能为空！"));
        if (password != repeat)
            return said(QStringLiteral("两次输入的新密码不相同！"));
        const QString role = administrator ? kAdministrator : kOrdinaryUser;
        UserAccounts::create(c, name, password, role, now, Passwords::hash);
        return done(QStringLiteral("用户添加成功！"));
    });
}

Outcome changeRole(Connection& c, const QString& actor, const QString& name, bool administrator) {
    return onSelectedUser(c, actor, name, [&](const UserRecord& user) {
        // The test applies only when the role is being taken away; granting it to someone who
        // already has it is harmless to the count.
        if (!administrator && isLastAdministrator(c, user))
            return said(refusalText(RefusalCode::LastAdministratorDemote, name));
        const QString role = administrator ? kAdministrator : kOrdinaryUser;
        UserAccounts::setRole(c, name, role);
        return done(QStringLiteral("权限修改成功！"));
    });
}

Outcome deleteUser(Connection& c, const QString& actor, const QString& name) {
    return onSelectedUser(c, actor, name, [&](const UserRecord& user) {
        // The count is read in the same transaction as the removal. An administrator may delete
        // their own account here as long as another one remains.
        if (isLastAdministrator(c, user))
            return said(refusalText(RefusalCode::LastAdministratorDelete, name));
        UserAccounts::remove(c, name);
        return done(QStringLiteral("用户删除成功！"));
    });
}

Outcome resetPassword(Connection& c, const QString& actor, const QString& name,
                      const QString& resetPassword) {
    // The record itself is not needed, but going through the lookup means that a user deleted in
    // the meantime is answered with gone().
    return onSelectedUser(c, actor, name, [&](const UserRecord&) {
        UserAccounts::setPassword(c, name, resetPassword, Passwords::hash);
        return done(QStringLiteral("密码已重置为‘%1’，请尽快登录修改！").arg(resetPassword));
    });
}

} // namespace velmora::UserAdmin
