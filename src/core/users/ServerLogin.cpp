/*
 * Logs a user in to a ledger on the server and prepares a server database for use. logIn()
 * connects first without a ledger to learn the role and the list of ledgers, settles which ledger
 * is meant, opens it, and only then remembers the login. Each refusal returns the partly filled
 * result with `ok` still false, so a caller can use the ledger list even after a failed choice.
 * initializeServer() reports failure as text and not as an exception.
 */
#include "core/users/ServerLogin.h"

#include "core/db/Connection.h"
#include "core/db/server/ServerAccount.h"
#include "core/db/server/ServerSchema.h"
#include "core/users/Login.h"

namespace velmora::ServerLogin {

// `schema` is not set here: the description names the database and the user but no ledger. logIn()
// fills it in once a ledger is chosen.
ServerLedger userStoreOf(const Settings::ServerSettings& server, const QString& user) {
    ServerLedger store;
    store.host = server.host;
    store.port = server.port;
    store.database = server.database;
    store.sslmode = server.sslmode;
    store.sslrootcert = server.sslrootcert;
    store.channelBinding = server.channelBinding;
    store.user = user;
    return store;
}

Result logIn(const Settings::ServerSettings& server, const QString& ledgerName, const QString& user,
             const QString& password, LoginThrottle* throttle) {
    Result result;
    if (user.isEmpty()) {
        result.message = QStringLiteral("请输入用户名！");
        return result;
    }
    if (password.isEmpty()) {
        result.message = QStringLiteral("请输入密码！");
        return result;
    }
    // Asked before connecting, so an attempt made too soon never reaches the server.
    if (throttle) {
        if (const int left = throttle->secondsLeft(user); left > 0) {
            result.message = QStringLiteral("登录尝试过于频繁，请 %1 秒后再试。").arg(left);
            return result;
        }
    }
    ServerLedger ledger = userStoreOf(server, user);
    try {
        // the server checks the password on a session of its own; the
        // ledger is then opened on the same session
        auto store = Connection::openServer(ledger, password, QStringLiteral("ServerLogin"), false);
        const ServerAccount::LoginFacts facts = ServerAccount::loginFacts(*store);
        result.ledgers = facts.ledgers;
        // Tells a server that has no ledgers from one whose list was never read; `ledgers` is
        // empty in both cases.
        result.ledgersRead = true;
        result.role = facts.role;
    } catch (const DbError& e) {
        // Failures are told apart by the wording of the message. Only one that contains this text
        // counts towards the wait, so an unreachable server does not slow the user down. The text
        // here must stay in step with the message the connection code produces.
        result.message = e.message();
        // the server says no more than that the name or the password is wrong
        if (throttle && result.message.contains(QStringLiteral("用户名或密码错误")))
            result.message +=
                QStringLiteral("\n请 %1 秒后再试。").arg(throttle->recordFailure(user));
        return result;
    }
    // The server has accepted the password by now, so the failures end even if the role or the
    // choice of ledger stops the login below.
    if (throttle)
        throttle->recordSuccess(user);
    if (result.role.isEmpty()) {
        result.message =
            QStringLiteral("用户“%1”不是本程序的用户，请管理员在用户管理中添加。").arg(user);
        return result;
    }
    // none chosen: before the server has listed its ledgers on this computer
    // the login offers none by name; a server with one ledger has only it
    const QString chosen =
        ledgerName.isEmpty() && result.ledgers.size() == 1 ? result.ledgers[0] : ledgerName;
    // An empty `chosen` gets here when no name was given and the server has no ledger or several.
    // With three ledgers and no name, the message asks for a choice among 3; a name that is not
    // listed is reported as missing.
    if (!result.ledgers.contains(chosen)) {
        if (!chosen.isEmpty())
            result.message = QStringLiteral("服务器上没有账套“%1”，请重新选择。").arg(chosen);
        else if (result.ledgers.isEmpty())
            result.message = QStringLiteral("服务器上还没有账套，请管理员先上传或建立一个账套。");
        else
            result.message = QStringLiteral("请选择一个数据库！服务器上有 %1 个账套，已列在"
                                            "账套列表中，请选择其中一个后再登录。")
                                 .arg(result.ledgers.size());
        return result;
    }
    ledger.schema = chosen;
    // the ledger must open as every window will open it
    try {
        Connection::openServer(ledger, password, QStringLiteral("ServerLogin"), true,
                               Connection::Session::Reuse);
    } catch (const DbError& e) {
        result.message = e.message();
        return result;
    }
    // Comes after the trial opening, so a ledger that fails to open leaves no remembered login
    // behind.
    Connection::rememberServerLogin(ledger, password);
    result.ledger = ledger;
    result.ok = true;
    return result;
}

QString initializeServer(const Settings::ServerSettings& server, const QString& owner,
                         const QString& ownerPassword, const QString& admin,
                         const QString& adminPassword, const QString& ledger,
                         QStringList* changed) {
    const ServerLedger store = userStoreOf(server, owner);
    try {
        auto c = Connection::openServer(store, ownerPassword, QStringLiteral("ServerInit"), false);
        const QStringList tidied = ServerSchema::createUserStore(*c);
        // Handed over before the later steps, so the caller has the list even if creating the
        // administrator or the ledger then fails.
        if (changed)
            *changed = tidied;
        // Looked up after the user store has been set up. When an administrator exists, `admin`
        // and `adminPassword` are not used at all, which lets the preparation be run again on the
        // same database.
        if (!ServerAccount::hasAdministrator(*c)) {
            Transaction tx(*c);
            ServerAccount::createLogin(*c, admin, adminPassword,
                                       QString::fromUtf16(ServerSchema::kAdminRole));
            tx.commit();
        }
        if (!ledger.isEmpty())
            ServerSchema::createLedger(*c, ledger);
    } catch (const DbError& e) {
        return e.message();
    }
    return QString();
}

} // namespace velmora::ServerLogin
