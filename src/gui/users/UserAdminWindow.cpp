/*
 * Manages the program's users and, for administrators, the sections of the open ledger, on the
 * tabs of one fixed-size dialog. The buttons that change data wrap their work in a lambda for
 * run() or runOnSections(); both pass it to applyChange(), which refuses it on a read-only store,
 * turns a DbError into a message and shows the outcome. The lists are then read again if something
 * changed. m_connection serves the user store from the constructor on, while m_ledger is opened
 * when the sections are first needed. Users who are not administrators are sent back to the first
 * tab by tabChanged().
 */
#include "gui/users/UserAdminWindow.h"

#include "core/db/Connection.h"
#include "core/db/UserStore.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/settings/Settings.h"
#include "core/users/SectionAdmin.h"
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

// Places a unit and also stores its rectangle as a property, from which placeUnits() works out the
// position on the page. A child made with unit() alone has no such property and is left where it
// is.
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
    // Holds for names and passwords alike on the pages that use this helper; the section name is
    // built without it because it may be longer.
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

// Order matters here: the pages and their buttons come first, then the connection, then the
// read-only test, which needs both. refreshUsers() ends it by filling the list and the user's own
// name.
UserAdminWindow::UserAdminWindow(const AppState& state, Dialogs& dialogs, const Clock& clock,
                                 QWidget* parent)
    : QDialog(parent), m_state(state), m_dialogs(dialogs), m_clock(clock) {
    setObjectName(QStringLiteral("UserAdminWindow"));
    setWindowTitle(QStringLiteral("用户管理"));
    setGeometry(50, 50, 364, 247);
    setFixedSize(364, 247);
    setModal(true);

    m_tabs = unit(new QTabWidget(this), "选择夹1", 8, 8, 344, 200);
    // Made without a parent: addTab() hands each page to the tab control, which then owns it.
    auto* own = new QWidget;
    auto* add = new QWidget;
    auto* edit = new QWidget;
    m_tabs->addTab(own, QStringLiteral(" 修改密码 "));
    m_tabs->addTab(add, QStringLiteral(" 添加用户 "));
    m_tabs->addTab(edit, QStringLiteral(" 编辑用户 "));

    pageLabel(own, "标签1", QStringLiteral("用户名："), 72, 40, 48, 16);
    m_ownName = pageEdit(own, "编辑框8", 120, 40, 128, 20);
    // Only shown: refreshUsers() writes the current user's name here, and the password change
    // takes the name from the state, not from this box.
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
    // Only this button of the pair is kept in a member. Radio buttons with the same parent exclude
    // each other, so addUser() reads "not ordinary" as administrator.
    m_addOrdinary =
        pageUnit(new QRadioButton(QStringLiteral("普通用户"), add), "单选框1", 64, 136, 80, 16);
    pageUnit(new QRadioButton(QStringLiteral("管理员"), add), "单选框2", 152, 136, 80, 16);
    m_addOrdinary->setChecked(true);
    auto* addButton = pageButton(add, "按钮3", QStringLiteral("添 加"), 64, 168, 80, 24);
    pageButton(add, "按钮4", QStringLiteral("取 消"), 176, 168, 80, 24); // does nothing

    m_users = pageUnit(new QListWidget(edit), "列表框1", 8, 32, 112, 144);
    pageLabel(edit, "标签5", QStringLiteral("用户名："), 160, 48, 48, 16);
    m_selected = pageEdit(edit, "编辑框4", 216, 48, 104, 20);
    // Filled by a double click on the list; the three buttons of this page act on this name, not
    // on the row marked in the list.
    m_selected->setEnabled(false);
    auto* group =
        pageUnit(new QGroupBox(QStringLiteral("用户组"), edit), "分组框1", 152, 80, 168, 48);
    // Placed by unit(), not pageUnit(): its position is relative to the group box, which
    // placeUnits() moves as a whole.
    m_editOrdinary =
        unit(new QRadioButton(QStringLiteral("普通员工"), group), "单选框4", 16, 24, 72, 16);
    m_editAdmin =
        unit(new QRadioButton(QStringLiteral("管理员"), group), "单选框3", 88, 24, 64, 16);
    m_editOrdinary->setChecked(true);
    auto* roleButton = pageButton(edit, "按钮5", QStringLiteral("修改权限"), 136, 152, 64, 24);
    auto* deleteButton = pageButton(edit, "按钮6", QStringLiteral("删除用户"), 208, 152, 64, 24);
    auto* resetButton = pageButton(edit, "按钮8", QStringLiteral("重置密码"), 280, 152, 56, 24);

    // A page that moves, resizes or is shown makes eventFilter() place the units again.
    for (QWidget* page : {own, add, edit})
        page->installEventFilter(this);
    // For other users m_sectionsPage stays null and m_sectionButtons empty; the code that uses
    // them allows for both.
    if (m_state.isAdministrator())
        buildSectionsPage();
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
    // readOnly() reads m_connection, so this cannot come before the connection is opened.
    if (readOnly()) {
        // the users are listed; nothing is written
        for (QPushButton* b : {change, addButton, roleButton, deleteButton, resetButton})
            b->setEnabled(false);
        // The section buttons are switched off as well when the user store cannot be written, even
        // if the ledger could be.
        for (QPushButton* b : std::as_const(m_sectionButtons))
            b->setEnabled(false);
    }
    m_tabs->setCurrentIndex(0);
    refreshUsers();
}

UserAdminWindow::~UserAdminWindow() = default;

// Only listens: the event is always passed on, so the pages still handle it themselves.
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
        // The designed rectangles count from the tab control's corner, but a child is placed from
        // its page's corner. With a page lying at (2, 22), a label designed at (72, 40) goes to
        // (70, 18).
        const QPoint offset = page->mapTo(m_tabs, QPoint(0, 0));
        // Direct children only: units deeper down, such as the radio buttons in the group box,
        // move along with their parent.
        for (QWidget* child : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            const QVariant designed = child->property(kDesigned);
            if (designed.isValid())
                child->setGeometry(designed.toRect().translated(-offset));
        }
    }
}

// Lets administrators go to any tab and sends others back to the first one with a message.
void UserAdminWindow::tabChanged(int index) {
    if (m_state.isAdministrator()) {
        // Read on each visit, so the page shows the sections, users and units as they are now. The
        // first visit also opens the ledger.
        if (m_sectionsPage && m_tabs->widget(index) == m_sectionsPage)
            refreshSections();
        return;
    }
    if (index == 0)
        return;
    {
        // Keeps the way back to tab 0 from being signalled as another change of tabs. The block
        // ends before the message, so the tabs signal again while it is open.
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(0);
    }
    m_dialogs.message(this, QStringLiteral("此操作需管理员权限！"));
}

// The role travels with each item under Qt::UserRole, where selectUser() looks for it. After a
// database error the list holds only what was added before it, and the user's own name is still
// set.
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
    // Any role other than kAdministrator is shown as ordinary.
    const bool admin = item->data(Qt::UserRole).toString() == UserAdmin::kAdministrator;
    (admin ? m_editAdmin : m_editOrdinary)->setChecked(true);
}

// Either is enough: the whole program may be in read-only state, or just this store may not accept
// writing.
bool UserAdminWindow::readOnly() const {
    return m_state.readOnly || m_connection->isReadOnly();
}

// A change the window asks of the core: refused on a store that cannot be
// written (`store` names it, `what` what cannot change), its failure or its
// outcome said; the outcome when there was one.
template <typename Run>
std::optional<UserAdmin::Outcome> UserAdminWindow::applyChange(bool readOnly, const QString& store,
                                                               const QString& what,
                                                               Run&& operation) {
    // Tested before the operation runs, so nothing of it happens on a read-only store. The state's
    // own reason comes before the text in `store`, which is used when only the store is closed to
    // writing.
    if (readOnly) {
        m_dialogs.message(this, (m_state.readOnly ? m_state.readOnlyReason : store) +
                                    QStringLiteral("\n只读方式下不能修改") + what +
                                    QStringLiteral("。"));
        return std::nullopt;
    }
    UserAdmin::Outcome outcome;
    try {
        // Whatever the operation does to the boxes, such as clearing passwords, is done before the
        // message below appears.
        outcome = operation();
    } catch (const DbError& e) {
        m_dialogs.message(this, e.message());
        return std::nullopt;
    }
    // Refusals and successes are both told here, so callers show nothing more and look only at the
    // flags of the outcome.
    m_dialogs.message(this, outcome.message);
    return outcome;
}

template <typename Run> void UserAdminWindow::run(Run&& operation) {
    const auto outcome = applyChange(readOnly(), QStringLiteral("用户库不能写入。"),
                                     QStringLiteral("用户"), std::forward<Run>(operation));
    // userGone counts too: nothing was changed, but the list still shows a user who no longer
    // exists. An empty optional means that nothing ran or that it failed.
    if (outcome && (outcome->changed || outcome->userGone))
        refreshUsers();
}

void UserAdminWindow::changeOwnPassword() {
    run([this] {
        const auto outcome =
            UserAdmin::changeOwnPassword(*m_connection, m_state.currentUser, m_oldPassword->text(),
                                         m_newPassword->text(), m_repeat->text());
        // The boxes are emptied only after success; a refused change leaves them for another try.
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
        // The name loses its outer blanks, while both passwords are passed exactly as typed. The
        // name box also keeps its text after success; only the passwords are cleared.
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
        // Sends the group chosen in the radio buttons, which selectUser() had set to the user's
        // present role.
        return UserAdmin::changeRole(*m_connection, m_state.currentUser, m_selected->text(),
                                     m_editAdmin->isChecked());
    });
}

void UserAdminWindow::deleteUser() {
    run([this] {
        const auto outcome =
            UserAdmin::deleteUser(*m_connection, m_state.currentUser, m_selected->text());
        // Otherwise the page would still name the deleted user, and the next click would act on
        // that name.
        if (outcome.changed)
            m_selected->clear();
        return outcome;
    });
}

void UserAdminWindow::resetPassword() {
    run([this] {
        // The new password is taken from the settings at each click, not kept in the window.
        return UserAdmin::resetPassword(*m_connection, m_state.currentUser, m_selected->text(),
                                        Settings::resetPassword(m_state));
    });
}

// Only builds the page. The constructor calls it before any connection is open, so its lists stay
// empty until tabChanged() runs refreshSections().
void UserAdminWindow::buildSectionsPage() {
    auto* page = new QWidget;
    m_sectionsPage = page;
    m_tabs->addTab(page, QStringLiteral(" 科室设置 "));
    pageLabel(page, "标签10", QStringLiteral("科室："), 8, 30, 88, 16);
    m_sectionList = pageUnit(new QListWidget(page), "科室列表", 8, 48, 88, 142);
    pageLabel(page, "标签11", QStringLiteral("名称："), 104, 30, 36, 16);
    // Built with pageUnit() instead of pageEdit(), whose limit of 10 characters would be too short
    // here.
    m_sectionName = pageUnit(new QLineEdit(page), "科室名称", 140, 28, 196, 20);
    m_sectionName->setMaxLength(50);
    pageLabel(page, "标签12", QStringLiteral("用户："), 104, 52, 104, 16);
    m_sectionUsers = pageUnit(new QListWidget(page), "科室用户", 104, 68, 100, 92);
    pageLabel(page, "标签13", QStringLiteral("单位（可多选）："), 212, 52, 124, 16);
    m_sectionUnits = pageUnit(new QListWidget(page), "科室单位", 212, 68, 124, 92);
    auto* fresh = pageButton(page, "新建科室", QStringLiteral("新 建"), 104, 166, 72, 24);
    auto* save = pageButton(page, "保存科室", QStringLiteral("保 存"), 184, 166, 72, 24);
    auto* remove = pageButton(page, "删除科室", QStringLiteral("删 除"), 264, 166, 72, 24);
    // Kept together so that the constructor and refreshSections() can switch them off at once.
    m_sectionButtons = {fresh, save, remove};
    page->installEventFilter(this);

    // Only the newly current item is taken from the signal; it is null when no section is current,
    // and selectSection() then empties the boxes.
    connect(m_sectionList, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* item) { selectSection(item); });
    connect(fresh, &QPushButton::clicked, this, &UserAdminWindow::newSection);
    connect(save, &QPushButton::clicked, this, &UserAdminWindow::saveSection);
    connect(remove, &QPushButton::clicked, this, &UserAdminWindow::deleteSection);
    new MainButton(save);
}

void UserAdminWindow::fillChecks(QListWidget* list, const QStringList& offered,
                                 const QStringList& checked) {
    list->clear();
    // Offered texts come first, in their order, followed by checked ones that are no longer
    // offered. With A and B offered and B and C checked, the list reads A, B, C with B and C
    // ticked.
    QStringList all = offered;
    for (const QString& text : checked)
        if (!all.contains(text))
            all << text; // kept, so saving does not drop it unseen
    for (const QString& text : std::as_const(all)) {
        auto* item = new QListWidgetItem(text, list);
        // Without the selectable flag a row can be ticked but not marked, so the ticks are the
        // only choice the list shows.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(checked.contains(text) ? Qt::Checked : Qt::Unchecked);
    }
}

QStringList UserAdminWindow::checkedTexts(const QListWidget* list) {
    QStringList out;
    for (int k = 0; k < list->count(); ++k)
        if (list->item(k)->checkState() == Qt::Checked)
            out << list->item(k)->text();
    return out;
}

// Reads sections, users and units again and puts the former section back. False when there is no
// page, no ledger path or a database error; only the last of these is told.
bool UserAdminWindow::refreshSections() {
    if (!m_sectionsPage || m_state.databasePath.isEmpty())
        return false;
    try {
        // Opened once and kept. If opening fails, m_ledger stays null and the next call tries
        // again.
        if (!m_ledger)
            m_ledger =
                Connection::open(m_state.databasePath, QStringLiteral("UserAdminWindow.sections"));
        const SectionAdmin::Choices choices = SectionAdmin::read(*m_ledger, *m_connection);
        // The name is copied, because clear() below deletes the item it comes from.
        const QString current =
            m_sectionList->currentItem() ? m_sectionList->currentItem()->text() : QString();
        // Clearing and refilling would otherwise run selectSection() on half-filled lists; it is
        // called once by hand at the end instead.
        const QSignalBlocker block(m_sectionList);
        m_sectionList->clear();
        for (const Section& s : choices.sections) {
            auto* item = new QListWidgetItem(s.name, m_sectionList);
            item->setData(Qt::UserRole, s.users);
            item->setData(Qt::UserRole + 1, s.units);
        }
        // The offered texts are kept on the list widget itself, and selectSection() reads them
        // there, so they must be set before it is called.
        m_sectionList->setProperty("offeredUsers", choices.users);
        m_sectionList->setProperty("offeredUnits", choices.units);
        // Looked up by exact name. A section since renamed or removed is not found; no item is
        // then current and the boxes come out empty.
        const auto again = m_sectionList->findItems(current, Qt::MatchExactly);
        if (!current.isEmpty() && !again.isEmpty())
            m_sectionList->setCurrentItem(again.first());
        selectSection(m_sectionList->currentItem());
    } catch (const DbError& e) {
        m_dialogs.message(this, e.message());
        return false;
    }
    // Only switches the buttons off, never on, so it cannot undo what the constructor did for a
    // read-only user store.
    if (m_ledger->isReadOnly())
        for (QPushButton* b : std::as_const(m_sectionButtons))
            b->setEnabled(false);
    return true;
}

// Without an item it empties the name and offers every user and unit unticked, which is the start
// of a new section.
void UserAdminWindow::selectSection(QListWidgetItem* item) {
    const QStringList users = m_sectionList->property("offeredUsers").toStringList();
    const QStringList units = m_sectionList->property("offeredUnits").toStringList();
    m_sectionName->setText(item ? item->text() : QString());
    fillChecks(m_sectionUsers, users,
               item ? item->data(Qt::UserRole).toStringList() : QStringList());
    fillChecks(m_sectionUnits, units,
               item ? item->data(Qt::UserRole + 1).toStringList() : QStringList());
}

void UserAdminWindow::newSection() {
    {
        // Signals are held back and selectSection() is called directly, so the boxes are emptied
        // once, and also when no section was current, where no signal would come.
        const QSignalBlocker block(m_sectionList);
        m_sectionList->setCurrentItem(nullptr);
    }
    selectSection(nullptr);
    m_sectionName->setFocus();
}

// The read-only test below needs m_ledger, so a ledger not yet open is opened through
// refreshSections(), and the operation is dropped if that fails.
template <typename Run> void UserAdminWindow::runOnSections(Run&& operation) {
    if (!m_ledger && !refreshSections())
        return;
    const auto outcome =
        applyChange(m_state.readOnly || m_ledger->isReadOnly(), QStringLiteral("账套不能写入。"),
                    QStringLiteral("科室"), std::forward<Run>(operation));
    // Runs after the operation's lambda has set the current item, whose name tells
    // refreshSections() what to select.
    if (outcome && outcome->changed)
        refreshSections();
}

void UserAdminWindow::saveSection() {
    runOnSections([this] {
        SectionAdmin::SaveRequest request;
        // The current item's name is sent beside the typed one: with A current and B typed,
        // previous is A and the section's name B. After newSection() no item is current and
        // previous stays unset.
        if (QListWidgetItem* item = m_sectionList->currentItem())
            request.previous = item->text();
        request.section = {m_sectionName->text(), checkedTexts(m_sectionUsers),
                           checkedTexts(m_sectionUnits)};
        const auto outcome =
            SectionAdmin::save(*m_ledger, *m_connection, m_state.currentUser, request);
        if (outcome.changed) {
            // the saved section stays selected, under its new name
            const QSignalBlocker block(m_sectionList);
            m_sectionList->setCurrentItem(nullptr);
            m_sectionList->addItem(request.section.name.trimmed());
            m_sectionList->setCurrentRow(m_sectionList->count() - 1);
        }
        return outcome;
    });
}

void UserAdminWindow::deleteSection() {
    runOnSections([this] {
        // With no section current an empty name is passed on, and SectionAdmin's outcome is shown
        // like any other.
        QListWidgetItem* item = m_sectionList->currentItem();
        const auto outcome = SectionAdmin::remove(*m_ledger, *m_connection, m_state.currentUser,
                                                  item ? item->text() : QString());
        if (outcome.changed) {
            const QSignalBlocker block(m_sectionList);
            // Leaves refreshSections() no name to look for, so the boxes are emptied instead of
            // showing the deleted section.
            m_sectionList->setCurrentItem(nullptr);
        }
        return outcome;
    });
}

} // namespace velmora
