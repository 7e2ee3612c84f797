#include "gui/admin/ServerUploadCommand.h"

#include "core/db/DbError.h"
#include "core/ledger/ServerUpload.h"
#include "core/settings/AppState.h"
#include "core/settings/Settings.h"
#include "gui/common/Dialogs.h"
#include "gui/common/Units.h"
#include "gui/common/WaitCursor.h"

#include <QLineEdit>

namespace velmora {

using namespace units;

ServerLoginDialog::ServerLoginDialog(const QString& user, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ServerLoginDialog"));
    setWindowTitle(QStringLiteral("服务器登录"));
    setFixedSize(280, 130);
    label(this, "标签1", QStringLiteral("服务器用户名："), 16, 19, 88, 16);
    m_user = unit(new QLineEdit(user, this), "编辑框1", 104, 16, 160, 20);
    label(this, "标签2", QStringLiteral("密码："), 16, 51, 88, 16);
    m_password = unit(new QLineEdit(this), "编辑框2", 104, 48, 160, 20);
    m_password->setEchoMode(QLineEdit::Password);
    auto* ok = button(this, "按钮1", QStringLiteral("确定"), 104, 88, 72, 24);
    auto* cancel = button(this, "按钮2", QStringLiteral("取消"), 192, 88, 72, 24);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString ServerLoginDialog::user() const {
    return m_user->text().trimmed();
}

QString ServerLoginDialog::password() const {
    return m_password->text();
}

void uploadToServer(QWidget* parent, const AppState& state, Dialogs& dialogs, Connection* session) {
    try {
        if (const QString refused = ServerUpload::refusal(state, state.currentUser, session);
            !refused.isEmpty()) {
            dialogs.message(parent, refused);
            return;
        }
        // the ledger files are in the data directory
        const QString file =
            dialogs.openFile(parent, QStringLiteral("选择要上传的账套文件"),
                             QStringLiteral("账套文件 (*.db)"), state.programDirectory);
        if (file.isEmpty())
            return;
        // an empty answer keeps the name offered
        QString name = ServerUpload::defaultName(file);
        if (!dialogs.inputText(parent, QStringLiteral("上传到服务器"),
                               QStringLiteral("服务器上的账套名称："), &name))
            return;
        name = name.trimmed();
        if (name.isEmpty())
            name = ServerUpload::defaultName(file);
        std::optional<ServerUpload::Login> login = ServerUpload::sessionLogin(state.databasePath);
        if (!login) {
            const QStringList users = Settings::serverUsers(state);
            ServerLoginDialog ask(users.value(0), parent);
            if (dialogs.runModal(ask) != QDialog::Accepted || ask.user().isEmpty())
                return;
            login =
                ServerUpload::Login{ServerUpload::serverLogin(state, ask.user()), ask.password()};
        }
        WaitCursor wait;
        const QString done = ServerUpload::upload(state, file, login->store, login->password, name);
        wait.release();
        dialogs.message(parent, done);
    } catch (const DbError& e) {
        dialogs.message(parent, e.message());
    }
}

} // namespace velmora
