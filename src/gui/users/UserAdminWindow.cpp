#include "gui/users/UserAdminWindow.h"

#include "core/db/Connection.h"
#include "core/db/UserStore.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/settings/Settings.h"
#include "core/users/UserAdmin.h"
#include "gui/common/Dialogs.h"
#include "gui/common/MainButton.h"
#include "gui/common/Units.h"

#include <QEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>

namespace velmora {

using namespace units;

namespace {

// Where a page unit belongs, in the tab control's coordinates.
const char* const kDesigned = "designedGeometry";

template <typename W> W* pageUnit(W* w, const char* name, int x, int y, int width, int height) {
    unit(w, name, x, y, width, height);
    w->setProperty(kDesigned, QRect(x, y, width, height));
    return w;
}

QLabel* pageLabel(QWidget* page, const char* name, const QString& text, int x, int y, int w,
                  int h) {
    return pageUnit(new QLabel(text, page), name, x, y, w, h);
}

QLineEdit* pageEdit(QWidget* page, const char* name, int x, int y, int w, int h,
                    bool password = false) {
    auto* e = pageUnit(new QLineEdit(page), name, x, y, w, h);
    e->setMaxLength(10);
    if (password)
        e->setEchoMode(QLineEdit::Password);
    return e;
}

QPushButton* pageButton(QWidget* page, const char* name, const QString& text, int x, int y, int w,
                        int h) {
    auto* b = pageUnit(new QPushButton(text, page), name, x, y, w, h);
    b->setAutoDefault(false);
    return b;
}

} // namespace

UserAdminWindow::UserAdminWindow(const AppState& state, Dialogs& dialogs, const Clock& clock,
                                 QWidget* parent)
    : QDialog(parent), m_state(state), m_dialogs(dialogs), m_clock(clock) {
    setObjectName(QStringLiteral("UserAdminWindow"));
    setWindowTitle(QStringLiteral("用户管理"));
    setGeometry(50, 50, 364, 247);
    setFixedSize(364, 247);
    setModal(true);

    m_tabs = unit(new QTabWidget(this), "选择夹1", 8, 8, 344, 200);
    auto* own = new QWidget;
    auto* add = new QWidget;
    auto* edit = new QWidget;
    m_tabs->addTab(own, QStringLiteral(" 修改密码 "));
    m_tabs->addTab(add, QStringLiteral(" 添加用户 "));
    m_tabs->addTab(edit, QStringLiteral(" 编辑用户 "));

    pageLabel(own, "标签1", QStringLiteral("用户名："), 72, 40, 48, 16);
    m_ownName = pageEdit(own, "编辑框8", 120, 40, 128, 20);
    m_ownName->setEnabled(false);
    pageLabel(own, "标签2", QStringLiteral("原密码："), 72, 72, 48, 16);
    m_oldPassword = pageEdit(own, "编辑框1", 120, 72, 128, 20, true);
    pageLabel(own, "标签3", QStringLiteral("新密码："), 72, 104, 48, 16);
    m_newPassword = pageEdit(own, "编辑框2", 120, 104, 128, 20, true);
    pageLabel(own, "标签4", QStringLiteral("重复新密码："), 48, 136, 72, 16);
    m_repeat = pageEdit(own, "编辑框3", 120, 136, 128, 20, true);
    auto* change = pageButton(own, "按钮1", QStringLiteral("修 改"), 64, 168, 80, 24);
    auto* close = pageButton(own, "按钮2", QStringLiteral("取 消"), 176, 168, 80, 24);

    pageLabel(add, "标签7", QStringLiteral("用户名："), 72, 40, 48, 16);
    m_addName = pageEdit(add, "编辑框5", 120, 40, 128, 20);
    pageLabel(add, "标签8", QStringLiteral("密码："), 84, 72, 32, 16);
    m_addPassword = pageEdit(add, "编辑框6", 120, 72, 128, 20, true);
    pageLabel(add, "标签9", QStringLiteral("重复密码："), 60, 104, 56, 16);
    m_addRepeat = pageEdit(add, "编辑框7", 120, 104, 128, 20, true);
    m_addOrdinary =
        pageUnit(new QRadioButton(QStringLiteral("普通用户"), add), "单选框1", 64, 136, 80, 16);
    pageUnit(new QRadioButton(QStringLiteral("管理员"), add), "单选框2", 152, 136, 80, 16);
    m_addOrdinary->setChecked(true);
    auto* addButton = pageButton(add, "按钮3", QStringLiteral("添 加"), 64, 168, 80, 24);
    pageButton(add, "按钮4", QStringLiteral("取 消"), 176, 168, 80, 24); // does nothing

    m_users = pageUnit(new QListWidget(edit), "列表框1", 8, 32, 112, 144);
    pageLabel(edit, "标签5", QStringLiteral("用户名："), 160, 48, 48, 16);
    m_selected = pageEdit(edit, "编辑框4", 216, 48, 104, 20);
    m_selected->setEnabled(false);
    auto* group =
        pageUnit(new QGroupBox(QStringLiteral("用户组"), edit), "分组框1", 152, 80, 168, 48);
    m_editOrdinary =
        unit(new QRadioButton(QStringLiteral("普通员工"), group), "单选框4", 16, 24, 72, 16);
    m_editAdmin =
        unit(new QRadioButton(QStringLiteral("管理员"), group), "单选框3", 88, 24, 64, 16);
    m_editOrdinary->setChecked(true);
    auto* roleButton = pageButton(edit, "按钮5", QStringLiteral("修改权限"), 136, 152, 64, 24);
    auto* deleteButton = pageButton(edit, "按钮6", QStringLiteral("删除用户"), 208, 152, 64, 24);
    auto* resetButton = pageButton(edit, "按钮8", QStringLiteral("重置密码"), 280, 152, 56, 24);

    for (QWidget* page : {own, add, edit})
        page->installEventFilter(this);
    placeUnits();

    connect(change, &QPushButton::clicked, this, &UserAdminWindow::changeOwnPassword);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(addButton, &QPushButton::clicked, this, &UserAdminWindow::addUser);
    connect(roleButton, &QPushButton::clicked, this, &UserAdminWindow::changeRole);
    connect(deleteButton, &QPushButton::clicked, this, &UserAdminWindow::deleteUser);
    connect(resetButton, &QPushButton::clicked, this, &UserAdminWindow::resetPassword);
    // each page's button takes Enter as a click
    for (QPushButton* b : {change, addButton, roleButton, deleteButton, resetButton})
        new MainButton(b);
    connect(m_users, &QListWidget::itemDoubleClicked, this, &UserAdminWindow::selectUser);
    // Every way of changing tabs (mouse, keyboard, code) ends here.
    connect(m_tabs, &QTabWidget::currentChanged, this, &UserAdminWindow::tabChanged);

    m_connection = Connection::open(m_state.userStoreSource(), QStringLiteral("UserAdminWindow"));
    if (readOnly()) {
        // the users are listed; nothing is written
        for (QPushButton* b : {change, addButton, roleButton, deleteButton, resetButton})
            b->setEnabled(false);
    }
    m_tabs->setCurrentIndex(0);
    refreshUsers();
}

UserAdminWindow::~UserAdminWindow() = default;

bool UserAdminWindow::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show)
        placeUnits();
    return QDialog::eventFilter(watched, event);
}

void UserAdminWindow::placeUnits() {
    // The tab control lays out every page, shown or not; a hidden page only
    // hears of it when it is shown, so all pages are placed at once.
    for (int k = 0; k < m_tabs->count(); ++k) {
        QWidget* page = m_tabs->widget(k);
        const QPoint offset = page->mapTo(m_tabs, QPoint(0, 0));
        for (QWidget* child : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            const QVariant designed = child->property(kDesigned);
            if (designed.isValid())
                child->setGeometry(designed.toRect().translated(-offset));
        }
    }
}

void UserAdminWindow::tabChanged(int index) {
    if (index == 0 || m_state.isAdministrator())
        return;
    {
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(0);
    }
    m_dialogs.message(this, QStringLiteral("此操作需管理员权限！"));
}

void UserAdminWindow::refreshUsers() {
    m_users->clear();
    try {
        for (const UserRecord& u : UserStore::listByDay(*m_connection)) {
            auto* item = new QListWidgetItem(u.username, m_users);
            item->setData(Qt::UserRole, u.role);
        }
    } catch (const DbError& e) {
        m_dialogs.message(this, e.message());
    }
    m_ownName->setText(m_state.currentUser);
}

void UserAdminWindow::selectUser(QListWidgetItem* item) {
    if (!item)
        return;
    m_selected->setText(item->text());
    const bool admin = item->data(Qt::UserRole).toString() == UserAdmin::kAdministrator;
    (admin ? m_editAdmin : m_editOrdinary)->setChecked(true);
}

bool UserAdminWindow::readOnly() const {
    return m_state.readOnly || m_connection->isReadOnly();
}

template <typename Run> void UserAdminWindow::run(Run&& operation) {
    if (readOnly()) {
        m_dialogs.message(
            this, (m_state.readOnly ? m_state.readOnlyReason : QStringLiteral("用户库不能写入。")) +
                      QStringLiteral("\n只读方式下不能修改用户。"));
        return;
    }
    UserAdmin::Outcome outcome;
    try {
        outcome = operation();
    } catch (const DbError& e) {
        m_dialogs.message(this, e.message());
        return;
    }
    m_dialogs.message(this, outcome.message);
    if (outcome.changed || outcome.userGone)
        refreshUsers();
}

void UserAdminWindow::changeOwnPassword() {
    run([this] {
        const auto outcome =
            UserAdmin::changeOwnPassword(*m_connection, m_state.currentUser, m_oldPassword->text(),
                                         m_newPassword->text(), m_repeat->text());
        if (outcome.changed) {
            m_oldPassword->clear();
            m_newPassword->clear();
            m_repeat->clear();
        }
        return outcome;
    });
}

void UserAdminWindow::addUser() {
    run([this] {
        const auto outcome = UserAdmin::addUser(
            *m_connection, m_state.currentUser, m_addName->text().trimmed(), m_addPassword->text(),
            m_addRepeat->text(), !m_addOrdinary->isChecked(), m_clock.now());
        if (outcome.changed) {
            m_addPassword->clear();
            m_addRepeat->clear();
        }
        return outcome;
    });
}

void UserAdminWindow::changeRole() {
    run([this] {
        return UserAdmin::changeRole(*m_connection, m_state.currentUser, m_selected->text(),
                                     m_editAdmin->isChecked());
    });
}

void UserAdminWindow::deleteUser() {
    run([this] {
        const auto outcome =
            UserAdmin::deleteUser(*m_connection, m_state.currentUser, m_selected->text());
        if (outcome.changed)
            m_selected->clear();
        return outcome;
    });
}

void UserAdminWindow::resetPassword() {
    run([this] {
        return UserAdmin::resetPassword(*m_connection, m_state.currentUser, m_selected->text(),
                                        Settings::resetPassword(m_state));
    });
}

} // namespace velmora
