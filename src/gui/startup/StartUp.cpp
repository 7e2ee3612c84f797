#include "gui/startup/StartUp.h"

#include "core/db/file/LedgerLock.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/settings/DataDirectory.h"
#include "core/settings/Settings.h"
#include "gui/common/Dialogs.h"
#include "gui/shell/Skin.h"
#include "gui/startup/FirstAdminDialog.h"
#include "gui/startup/LoginWindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

namespace velmora::StartUp {

void attachSkin(AppState& state) {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        Skin::attach(*app, state.skinEngineModule);
}

bool logIn(QWidget* parent, AppState& state, Dialogs& dialogs, const Clock& clock,
           std::unique_ptr<LedgerLock>& lock) {
    // A data directory that cannot be written is said once, here; the
    // ledgers in it are then only read.
    state.dataDirectoryWritable = isWritableDirectory(state.programDirectory);
    const bool hasUserStore = QFileInfo::exists(state.userStorePath());
    // with the office's server the users are the server's: a computer that
    // keeps no ledger files of its own needs no local administrator
    const bool serverConfigured = Settings::server(state).configured();
    if (!state.dataDirectoryWritable && !serverConfigured) {
        const QString dir = QDir::toNativeSeparators(state.programDirectory);
        if (!hasUserStore) {
            dialogs.message(parent, QStringLiteral("数据目录“%1”不能写入，其中也没有用户库"
                                                   "“data.db”，无法建立管理员。程序将退出。")
                                        .arg(dir));
            return false;
        }
        dialogs.message(parent, QStringLiteral("数据目录“%1”不能写入：账套只能以只读方式查看，"
                                               "不能录入、修改或新建账套，本次登录也不会被记下。")
                                    .arg(dir));
    }
    if (!hasUserStore && !serverConfigured) {
        FirstAdminDialog first(state, dialogs, clock);
        if (dialogs.runModal(first) != QDialog::Accepted)
            return false;
    }
    LoginWindow login(state, dialogs, clock);
    dialogs.runModal(login);
    lock = login.takeLock();
    return state.loginSucceeded;
}

} // namespace velmora::StartUp
