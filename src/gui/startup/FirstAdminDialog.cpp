/*
 * Asks for the first administrator's name and password and creates the user store from them. The
 * constructor builds the form and wires its OK button to create(), which checks the fields, writes
 * the store and closes the dialog with Accepted. A failed check or a database error shows a
 * message and leaves the dialog open with what was typed. StartUp::logIn opens the login window
 * after this dialog only when it ends with Accepted.
 */
#include "gui/startup/FirstAdminDialog.h"

#include "core/db/DbError.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/users/UserAdmin.h"
#include "gui/common/Dialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

FirstAdminDialog::FirstAdminDialog(AppState& state, Dialogs& dialogs, const Clock& clock,
                                   QWidget* parent)
    : QDialog(parent), m_state(state), m_dialogs(dialogs), m_clock(clock) {
    setObjectName(QStringLiteral("FirstAdminDialog"));
    setWindowTitle(QStringLiteral("创建管理员"));
    auto* intro =
        new QLabel(QStringLiteral("首次使用Velmora管理系统，请设置管理员的用户名和密码。"), this);
    intro->setWordWrap(true);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("用户名"));
    m_name->setMaxLength(10);
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("密码"));
    m_password->setEchoMode(QLineEdit::Password);
    m_repeat = new QLineEdit(this);
    m_repeat->setObjectName(QStringLiteral("重复密码"));
    m_repeat->setEchoMode(QLineEdit::Password);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("用户名："), m_name);
    form->addRow(QStringLiteral("密码："), m_password);
    form->addRow(QStringLiteral("重复密码："), m_repeat);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    // OK goes to create() and not straight to accept(), so the dialog cannot close with Accepted
    // before the store exists.
    connect(buttons, &QDialogButtonBox::accepted, this, &FirstAdminDialog::create);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(320);
}

void FirstAdminDialog::create() {
    // The name loses its outer blanks, so " admin " becomes "admin" and a name of blanks counts as
    // empty. The passwords below are compared and stored as typed, blanks included.
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        m_dialogs.message(this, QStringLiteral("用户名不能为空！"));
        return;
    }
    if (m_password->text().isEmpty() || m_repeat->text().isEmpty()) {
        m_dialogs.message(this, QStringLiteral("密码不能为空！"));
        return;
    }
    if (m_password->text() != m_repeat->text()) {
        m_dialogs.message(this, QStringLiteral("两次输入的密码不相同！"));
        return;
    }
    try {
        // Must come before accept(): the caller takes Accepted to mean that the store can be read.
        UserAdmin::createUserStore(m_state.programDirectory, name, m_password->text(),
                                   m_clock.now());
    } catch (const DbError& e) {
        m_dialogs.message(this, e.message());
        return;
    }
    accept();
}

} // namespace velmora
