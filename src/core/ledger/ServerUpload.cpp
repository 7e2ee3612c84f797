/*
 * Decides whether an upload may run, finds the login for it and carries it out. A session on a
 * server ledger takes its rights and password from that server's side; one on a file is judged by
 * the program directory and names its login through serverLogin(). Failures of the copy leave
 * upload() as exceptions, so a returned text means success.
 */
#include "core/ledger/ServerUpload.h"
#include "core/db/LedgerEngine.h"

#include "core/db/Connection.h"
#include "core/db/LedgerCopy.h"
#include "core/settings/AppState.h"
#include "core/settings/Settings.h"
#include "core/users/AdminTasks.h"
#include "core/users/ServerLogin.h"
#include "core/users/UserAdmin.h"

#include <QFileInfo>

namespace velmora::ServerUpload {

QString refusal(const AppState& state, const QString& actor, Connection* session) {
    if (!Settings::server(state).configured())
        return QStringLiteral("config.ini 的 [服务器] 节没有写明服务器，不能上传到服务器。");
    // a session on a server ledger: that server says who the actor is
    if (session && session->engine().knowsItsUsers())
        return UserAdmin::isAdministrator(*session, actor) ? QString()
                                                           : UserAdmin::kAdministratorsOnly;
    return AdminTasks::refusal(state.programDirectory, actor);
}

std::optional<Login> sessionLogin(const QString& ledgerPath) {
    if (!LedgerEngine::of(ledgerPath).knowsItsUsers())
        return std::nullopt;
    const ServerLedger store = ServerLedger::fromAddress(ledgerPath).userStore();
    // Tests whether a password is held at all, not whether it has characters: an empty one that is
    // held still gives a Login.
    const std::optional<QString> password = Connection::rememberedPassword(store);
    if (!password)
        return std::nullopt;
    return Login{store, *password};
}

ServerLedger serverLogin(const AppState& state, const QString& user) {
    return ServerLogin::userStoreOf(Settings::server(state), user);
}

QString defaultName(const QString& file) {
    // Only the last suffix goes: "office.2023.db" gives "office.2023".
    return QFileInfo(file).completeBaseName();
}

QString upload(const AppState& state, const QString& file, const ServerLedger& login,
               const QString& password, const QString& name) {
    // The copy comes first, so a failed upload adds no name to the settings. A data directory that
    // cannot be written skips only the remembering.
    LedgerCopy::upload(QFileInfo(file).absoluteFilePath(), login, password, name);
    if (state.dataDirectoryWritable)
        Settings::addServerLedger(state, name);
    return doneMessage(name);
}

QString doneMessage(const QString& name) {
    return QStringLiteral("已上传：服务器上的账套“%1”与文件逐行相同。").arg(name);
}

} // namespace velmora::ServerUpload
