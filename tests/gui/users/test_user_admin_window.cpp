// The user administration window: its units, the administrator-only tabs,
// a clerk's life from being added to logging in with a reset password, and
// the administrator's sections page.
#include "core/db/Connection.h"
#include "core/db/SectionStore.h"
#include "core/db/UserStore.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/settings/IniFile.h"
#include "core/users/Passwords.h"
#include "core/users/UserAdmin.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/Skin.h"
#include "gui/users/UserAdminWindow.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;
using velmora::test::unit;

// Works the user administration window as a clerk and as an administrator, and checks each action
// by its message, by the window's lists and by the user store or ledger behind them. init() gives
// each test a new program directory with an administrator, a clerk and a ledger. Most tests set
// the current user in the state directly and build the window on it; the last one logs in through
// the main window. The window shares that state, so the acting user can change while it is open.
// The small static helpers reach the units by object name, also on tabs that are not in front.
class UserAdminWindowTest : public test::WindowTestCase {
    Q_OBJECT

    void logInAs(const QString& user, const QString& role) {
        // Skips the login and writes the state only. The user store is not touched, so a test can
        // claim a role here that the store does not confirm.
        m_state->currentUser = user;
        m_state->currentRole = role;
    }
    // Replaces the whole text at once, without key events.
    static void type(QWidget* w, const char* name, const QString& text) {
        unit<QLineEdit>(w, name)->setText(text);
    }
    // click() needs the button to be enabled but not visible, so it also reaches the buttons of a
    // tab that is not in front.
    static void press(QWidget* w, const char* name) { unit<QPushButton>(w, name)->click(); }
    // Returns the users in the order shown, so a comparison checks the sorting as well.
    static QStringList listed(UserAdminWindow& w) {
        QStringList out;
        auto* list = unit<QListWidget>(&w, "列表框1");
        for (int k = 0; k < list->count(); ++k)
            out << list->item(k)->text();
        return out;
    }
    static void pick(UserAdminWindow& w, const QString& name) {
        auto* list = unit<QListWidget>(&w, "列表框1");
        const auto items = list->findItems(name, Qt::MatchExactly);
        QVERIFY(!items.isEmpty());
        // Emits the signal itself instead of double-clicking with the mouse, which would need the
        // list to be on screen.
        emit list->itemDoubleClicked(items.first());
    }
    // Checks the items of the checkable list `name` whose texts are in `texts`
    // and unchecks the others.
    static void check(QWidget* w, const char* name, const QStringList& texts) {
        // Sets every item, so nothing checked earlier is left over from another section.
        auto* list = unit<QListWidget>(w, name);
        for (int k = 0; k < list->count(); ++k)
            list->item(k)->setCheckState(texts.contains(list->item(k)->text()) ? Qt::Checked
                                                                               : Qt::Unchecked);
    }
    // Gives all the entries, or with checkedOnly just the checked ones; for the section page those
    // are what belongs to the section.
    static QStringList texts(QWidget* w, const char* name, bool checkedOnly = false) {
        QStringList out;
        auto* list = unit<QListWidget>(w, name);
        for (int k = 0; k < list->count(); ++k)
            if (!checkedOnly || list->item(k)->checkState() == Qt::Checked)
                out << list->item(k)->text();
        return out;
    }
    static void choose(QWidget* w, const QString& section) {
        auto* list = unit<QListWidget>(w, "科室列表");
        const auto items = list->findItems(section, Qt::MatchExactly);
        QVERIFY(!items.isEmpty());
        // Making the entry current is what loads the section into the page.
        list->setCurrentItem(items.first());
    }
    // The ledger with indicators of three units, as the program's ledger.
    void ledgerWithUnits() {
        // Must run before the window is built, as the page takes its units from this ledger.
        m_state->databasePath = QDir(m_dir->path()).filePath("2010年指标.db");
        auto c = Connection::open(m_state->databasePath, "setup");
        // 农业局 is entered twice, so the page has to reduce four indicators to three units.
        for (const char* u : {"卫生局", "农业局", "教育局", "农业局"})
            test::addIndicator(*c, test::indicatorRow(QString::fromUtf8(u), 100, 0, 0));
    }
    // Opens its own connection to read what was really saved, not what the page shows.
    std::vector<Section> stored() {
        auto c = Connection::open(m_state->databasePath, "check");
        return SectionStore::all(*c);
    }
    QString storedPassword(const QString& name) {
        auto c = Connection::open(m_state->userStorePath(), "check");
        const auto user = UserStore::find(*c, name);
        // An unknown user gives an empty text, which no password check in these tests expects.
        return user ? user->password : QString();
    }

private slots:
    void init() {
        // Comes first, because the lines below use the directory and the state it prepares.
        freshProgram();
        UserAdmin::createUserStore(m_dir->path(), "admin", "secret",
                                   QDateTime(QDate(2026, 1, 1), QTime(8, 0)));
        auto users = Connection::open(m_state->userStorePath(), "setup");
        // The clerk's date lies before the administrator's, so the clerk stands first in a list
        // that starts with the oldest. The plain "888" shows that old entries work here too.
        users->insert("yh", {{"username", "张会计"},
                             {"password", "888"},
                             {"day", "2025-06-01 10:00:00"},
                             {"a", "普通用户"}});
        DatabaseFiles::createLedger(m_dir->path(), "2010年指标");
    }

    void units() {
        logInAs("张会计", "普通用户");
        UserAdminWindow w(*m_state, m_dialogs, m_clock);
        QCOMPARE(w.windowTitle(), QString("用户管理"));
        QCOMPARE(w.size(), QSize(364, 247));
        QTabWidget* tabs = unit<QTabWidget>(&w, "选择夹1");
        QCOMPARE(tabs->geometry(), QRect(8, 8, 344, 200));
        QCOMPARE(tabs->tabText(0), QString(" 修改密码 "));
        QCOMPARE(tabs->tabText(1), QString(" 添加用户 "));
        QCOMPARE(tabs->tabText(2), QString(" 编辑用户 "));
        QCOMPARE(tabs->currentIndex(), 0);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // page units sit where designed, in the tab control's coordinates
        const std::pair<const char*, QRect> placed[] = {
            {"编辑框8", {120, 40, 128, 20}}, {"标签4", {48, 136, 72, 16}},
            {"按钮2", {176, 168, 80, 24}},   {"单选框2", {152, 136, 80, 16}},
            {"列表框1", {8, 32, 112, 144}},  {"分组框1", {152, 80, 168, 48}},
            {"按钮8", {280, 152, 56, 24}}};
        // The positions are fixed by the design, so a unit that has moved by even one pixel fails
        // here.
        for (const auto& [name, rect] : placed) {
            QWidget* u = unit<QWidget>(&w, name);
            QVERIFY2(u, name);
            // A unit's own position counts from the page it sits on; mapTo() converts it to the
            // tab control's coordinates, in which the table above is given.
            QCOMPARE(QRect(u->mapTo(tabs, QPoint(0, 0)), u->size()), rect);
        }
        // Every box that takes a password hides its text and stops at ten characters, the same
        // limit as for the user name below.
        for (const char* name : {"编辑框1", "编辑框2", "编辑框3", "编辑框6", "编辑框7"}) {
            QCOMPARE(unit<QLineEdit>(&w, name)->echoMode(), QLineEdit::Password);
            QCOMPARE(unit<QLineEdit>(&w, name)->maxLength(), 10);
        }
        QCOMPARE(unit<QLineEdit>(&w, "编辑框5")->maxLength(), 10);
        // The clerk's own name is filled in and locked, so this tab can change no one else's
        // password.
        QCOMPARE(unit<QLineEdit>(&w, "编辑框8")->text(), QString("张会计"));
        QVERIFY(!unit<QLineEdit>(&w, "编辑框8")->isEnabled());
        QVERIFY(unit<QRadioButton>(&w, "单选框1")->isChecked());
        QCOMPARE(unit<QRadioButton>(&w, "单选框4")->text(), QString("普通员工"));
        // the list: oldest day first
        QCOMPARE(listed(w), (QStringList{"张会计", "admin"}));
    }

    void ordinaryUserStaysOnOwnTab() {
        logInAs("张会计", "普通用户");
        UserAdminWindow w(*m_state, m_dialogs, m_clock);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTabWidget* tabs = w.tabs();
        const QString refused = "此操作需管理员权限！";

        // The switch comes from code and not from a click, and must be refused all the same. The
        // jump back to tab 0 must not bring a second message.
        tabs->setCurrentIndex(2);
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(m_dialogs.messages, QStringList{refused});

        // Ctrl+Tab moves through the tabs without touching the tab bar, so it needs its own check.
        QTest::keyClick(tabs, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), 0);

        QTabBar* bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        QCOMPARE(tabs->currentIndex(), 0);
        // One message for each of the three ways tried: by code, by keyboard and by mouse.
        QCOMPARE(m_dialogs.messages, (QStringList{refused, refused, refused}));

        // the buttons behind the tabs are refused by the core as well
        pick(w, "admin");
        press(&w, "按钮8");
        press(&w, "按钮6");
        // Skips the three refusals from the tabs, leaving one for the password reset and one for
        // the deletion.
        QCOMPARE(m_dialogs.messages.mid(3), (QStringList{refused, refused}));
        // The old password still fits, so the refused reset has changed nothing in the store.
        QVERIFY(Passwords::verify("secret", storedPassword("admin")));

        // an administrator moves freely
        logInAs("admin", "管理员");
        m_dialogs.messages.clear();
        // The same window as before: the right to switch is decided at the moment of switching,
        // not when the window is built.
        tabs->setCurrentIndex(2);
        QCOMPARE(tabs->currentIndex(), 2);
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    void administratorEditsUsers() {
        logInAs("admin", "管理员");
        UserAdminWindow w(*m_state, m_dialogs, m_clock);
        // add a clerk with a quote in the name, as an administrator
        type(&w, "编辑框5", "O'Brien");
        type(&w, "编辑框6", "pw");
        type(&w, "编辑框7", "pw");
        // Makes the new user an administrator; on the edit tab the same role shows as 单选框3.
        unit<QRadioButton>(&w, "单选框2")->setChecked(true);
        press(&w, "按钮3");
        QCOMPARE(m_dialogs.lastMessage(), QString("用户添加成功！"));
        QCOMPARE(listed(w), (QStringList{"张会计", "admin", "O'Brien"}));
        // The password boxes are emptied after a success, so the next user does not get the same
        // password by mistake.
        QVERIFY(unit<QLineEdit>(&w, "编辑框6")->text().isEmpty());

        // the edit tab acts on the double-clicked user
        press(&w, "按钮5");
        // No user has been double-clicked yet, so there is nobody to change.
        QCOMPARE(m_dialogs.lastMessage(), QString("请双击列表选择一个用户！"));
        pick(w, "O'Brien");
        QCOMPARE(unit<QLineEdit>(&w, "编辑框4")->text(), QString("O'Brien"));
        // Picking a user also sets the role buttons, so saving without a change keeps the role.
        QVERIFY(unit<QRadioButton>(&w, "单选框3")->isChecked());
        pick(w, "张会计");
        QVERIFY(unit<QRadioButton>(&w, "单选框4")->isChecked());
        unit<QRadioButton>(&w, "单选框3")->setChecked(true);
        press(&w, "按钮5");
        QCOMPARE(m_dialogs.lastMessage(), QString("权限修改成功！"));

        // Written while the window is already open, so the reset has to read the setting when the
        // button is pressed.
        IniFile::write(m_state->configPath(), "用户", "重置密码", "2468");
        press(&w, "按钮8");
        QCOMPARE(m_dialogs.lastMessage(), QString("密码已重置为‘2468’，请尽快登录修改！"));
        QVERIFY(Passwords::verify("2468", storedPassword("张会计")));

        press(&w, "按钮6");
        QCOMPARE(m_dialogs.lastMessage(), QString("用户删除成功！"));
        // The name is cleared with the deletion, so the next press cannot act on a user who is
        // gone.
        QVERIFY(unit<QLineEdit>(&w, "编辑框4")->text().isEmpty());
        QCOMPARE(listed(w), (QStringList{"admin", "O'Brien"}));

        // a user deleted elsewhere after the list was shown
        pick(w, "O'Brien");
        {
            // The block closes this connection before the window goes back to the store.
            auto other = Connection::open(m_state->userStorePath(), "other");
            UserStore::remove(*other, "O'Brien");
        }
        press(&w, "按钮8");
        QCOMPARE(m_dialogs.lastMessage(), QString("该用户已不存在！"));
        // The failed reset also reloads the list, which drops the user who no longer exists.
        QCOMPARE(listed(w), QStringList{"admin"});
        // the last administrator cannot leave
        pick(w, "admin");
        press(&w, "按钮6");
        // O'Brien was the other administrator and is gone, so deleting admin would leave nobody
        // able to manage users.
        QVERIFY(m_dialogs.lastMessage().contains("最后一个管理员"));
        QCOMPARE(listed(w), QStringList{"admin"});
    }

    // An administrator adds, fills, renames and deletes sections; the page
    // offers the user store's users and the ledger's units.
    void administratorKeepsSections() {
        ledgerWithUnits();
        logInAs("张会计", "普通用户");
        {
            UserAdminWindow clerk(*m_state, m_dialogs, m_clock);
            // The sections tab is not merely blocked for a clerk, it is missing. The role at
            // construction decides this, so a second window is built for the administrator.
            QCOMPARE(clerk.tabs()->count(), 3);
        }
        logInAs("admin", "管理员");
        UserAdminWindow w(*m_state, m_dialogs, m_clock);
        QCOMPARE(w.tabs()->count(), 4);
        QCOMPARE(w.tabs()->tabText(3), QString(" 科室设置 "));
        w.tabs()->setCurrentIndex(3);
        QCOMPARE(texts(&w, "科室用户"), (QStringList{"张会计", "admin"}));
        // Each unit once, in pinyin order (jiao, nong, wei) and not in the order in which the
        // indicators were added.
        QCOMPARE(texts(&w, "科室单位"), (QStringList{"教育局", "农业局", "卫生局"}));
        QVERIFY(texts(&w, "科室单位", true).isEmpty());

        press(&w, "保存科室");
        QCOMPARE(m_dialogs.lastMessage(), QString("科室名称不能为空！"));
        // The spaces around the name must be trimmed: the list below shows it without them.
        type(&w, "科室名称", " 农业科 ");
        check(&w, "科室用户", {"张会计"});
        check(&w, "科室单位", {"农业局", "卫生局"});
        press(&w, "保存科室");
        QCOMPARE(m_dialogs.lastMessage(), QString("科室保存成功！"));
        QCOMPARE(texts(&w, "科室列表"), QStringList{"农业科"});
        // The saved section stays selected, so further changes go to it and do not start another
        // one.
        QCOMPARE(unit<QListWidget>(&w, "科室列表")->currentItem()->text(), QString("农业科"));
        QCOMPARE(texts(&w, "科室单位", true), (QStringList{"农业局", "卫生局"}));

        // a second one may not take the first one's name
        press(&w, "新建科室");
        // Starting a new section clears the name and the checks, or it would take over the first
        // one's users.
        QVERIFY(unit<QLineEdit>(&w, "科室名称")->text().isEmpty());
        QVERIFY(texts(&w, "科室用户", true).isEmpty());
        type(&w, "科室名称", "农业科");
        press(&w, "保存科室");
        QCOMPARE(m_dialogs.lastMessage(), QString("科室“农业科”已存在！"));
        // After the refusal the page still holds the new section, so a free name is enough to save
        // it.
        type(&w, "科室名称", "教科");
        check(&w, "科室单位", {"教育局"});
        press(&w, "保存科室");
        QCOMPARE(texts(&w, "科室列表"), (QStringList{"农业科", "教科"}));

        // renaming keeps the users and units it is saved with
        choose(&w, "农业科");
        QCOMPARE(unit<QLineEdit>(&w, "科室名称")->text(), QString("农业科"));
        QCOMPARE(texts(&w, "科室用户", true), QStringList{"张会计"});
        // Only the name and the units are changed here. The page must remember which section it
        // loaded, because the typed name no longer matches the stored one.
        type(&w, "科室名称", "农林科");
        check(&w, "科室单位", {"农业局"});
        press(&w, "保存科室");
        auto sections = stored();
        // Still two: the renamed section replaces the old one and is not added beside it.
        QCOMPARE(sections.size(), size_t(2));
        QCOMPARE(sections[0].name, QString("农林科"));
        QCOMPARE(sections[0].users, QStringList{"张会计"});
        QCOMPARE(sections[0].units, QStringList{"农业局"});
        QCOMPARE(sections[1].name, QString("教科"));
        QCOMPARE(sections[1].units, QStringList{"教育局"});

        // a unit no indicator carries any more is still shown, checked
        {
            auto c = Connection::open(m_state->databasePath, "other");
            // Saved past the window, with a unit that none of the ledger's indicators has.
            SectionStore::save(*c, {"教科", {}, {"教育局", "文化局"}});
        }
        // Another section is selected and the tab left and entered again, so that the page reads
        // the ledger anew before 教科 is chosen.
        choose(&w, "农林科");
        w.tabs()->setCurrentIndex(0);
        w.tabs()->setCurrentIndex(3);
        choose(&w, "教科");
        // If 文化局 were left out of the list, the next save of this section would drop it without a
        // word.
        QCOMPARE(texts(&w, "科室单位", true), (QStringList{"教育局", "文化局"}));

        press(&w, "删除科室");
        QCOMPARE(m_dialogs.lastMessage(), QString("科室删除成功！"));
        QCOMPARE(texts(&w, "科室列表"), QStringList{"农林科"});
        // The deletion leaves no section selected, so a second press must ask for one and not
        // remove the next in the list.
        press(&w, "删除科室");
        QCOMPARE(m_dialogs.lastMessage(), QString("请在列表中选择一个科室！"));
        QCOMPARE(stored().size(), size_t(1));

        // the core asks the user store, not the window, who is acting
        logInAs("张会计", "管理员");
        // A section is selected first, so the refusal cannot be the one for a missing choice. The
        // state claims the administrator's role, but the store lists this user as an ordinary one.
        choose(&w, "农林科");
        press(&w, "删除科室");
        QCOMPARE(m_dialogs.lastMessage(), QString("此操作需管理员权限！"));
        QCOMPARE(stored().size(), size_t(1));
    }

    void renderSections() {
        ledgerWithUnits();
        {
            auto c = Connection::open(m_state->databasePath, "setup");
            // Saved beforehand so that the picture shows a section with its users and units
            // checked.
            SectionStore::save(*c, {"农业科", {"张会计"}, {"农业局", "卫生局"}});
        }
        logInAs("admin", "管理员");
        Skin::installFontSubstitutes();
        qApp->setStyleSheet(Skin::load());
        UserAdminWindow w(*m_state, m_dialogs, m_clock);
        w.tabs()->setCurrentIndex(3);
        choose(&w, "农业科");
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QString dir = QCoreApplication::applicationDirPath();
        QVERIFY(w.grab().save(QDir(dir).filePath("UserAdminWindow-sections.png")));
        // Taken off again, as the style sheet applies to every window of the application.
        qApp->setStyleSheet(QString());
    }

    // An administrator adds a clerk from the toolbar; the clerk logs in,
    // changes the password; the administrator resets it; the clerk logs in
    // with the reset password.
    void clerkFromAddingToReset() {
        // Starts the program as the given user and returns its main window, or null if the login
        // fails. The callback does its work later, when the user administration window is opened
        // from the toolbar.
        auto startAs = [&](const QString& user, const QString& password,
                           const std::function<void(UserAdminWindow&)>& admin) {
            // User, password and callback are captured by value, because the handler stays in use
            // after startAs() has returned and its parameters are gone.
            m_dialogs.onModal = [&, user, password, admin](QDialog& d) {
                // The login window is recognised and answered here; a dialog of another kind falls
                // through to the checks below.
                if (test::answerLogin(d, "2010年指标.db", user, password))
                    return d.result();
                if (auto* w = qobject_cast<UserAdminWindow*>(&d))
                    admin(*w);
                // Closes the dialog once the callback has done its work; a dialog of an unexpected
                // kind is closed unanswered.
                return int(QDialog::Rejected);
            };
            auto main = std::make_unique<MainWindow>(*m_state, m_dialogs, m_clock);
            return main->start() ? std::move(main) : nullptr;
        };

        auto main = startAs("admin", "secret", [&](UserAdminWindow& w) {
            w.tabs()->setCurrentIndex(1);
            type(&w, "编辑框5", "李出纳");
            type(&w, "编辑框6", "start1");
            type(&w, "编辑框7", "start1");
            // No role is chosen, so the new user gets the ordinary one, as the clerk's login
            // confirms further down.
            press(&w, "按钮3");
        });
        QVERIFY(main);
        press(main.get(), "用户管理");
        QCOMPARE(m_dialogs.lastMessage(), QString("用户添加成功！"));

        main.reset(); // one program ends before the next starts on the ledger
        main = startAs("李出纳", "start1", [&](UserAdminWindow& w) {
            // The clerk tries the administrator's tab first and is sent back, which gives the
            // first of the two messages compared below.
            w.tabs()->setCurrentIndex(1);
            QCOMPARE(w.tabs()->currentIndex(), 0);
            type(&w, "编辑框1", "start1");
            type(&w, "编辑框2", "mine22");
            type(&w, "编辑框3", "mine22");
            press(&w, "按钮1");
        });
        QVERIFY(main);
        QCOMPARE(m_state->currentRole, QString("普通用户"));
        press(main.get(), "用户管理");
        // Only the last two messages count here, since the list still holds those of the first
        // start.
        QCOMPARE(m_dialogs.messages.mid(m_dialogs.messages.size() - 2),
                 (QStringList{"此操作需管理员权限！", "密码修改成功！"}));

        main.reset(); // one program ends before the next starts on the ledger
        main = startAs("admin", "secret", [&](UserAdminWindow& w) {
            pick(w, "李出纳");
            press(&w, "按钮8");
        });
        QVERIFY(main);
        press(main.get(), "用户管理");
        // This test sets no reset password, so the built-in one applies; administratorEditsUsers()
        // covers the configured one.
        QCOMPARE(m_dialogs.lastMessage(), QString("密码已重置为‘586’，请尽快登录修改！"));

        // The password the clerk chose must stop working with the reset. The login fails, so the
        // empty callback is not used.
        QVERIFY(!startAs("李出纳", "mine22", [](UserAdminWindow&) {}));
        QCOMPARE(m_dialogs.lastMessage(), QString("密码不对！\n请 1 秒后再试。"));
        m_clock.set(m_clock.now().addSecs(1)); // the wait a wrong password starts
        QVERIFY(startAs("李出纳", "586", [](UserAdminWindow&) {}));
        QCOMPARE(m_state->currentUser, QString("李出纳"));
        // The reset password is stored as a hash as well, not as plain text.
        QVERIFY(Passwords::isHashForm(storedPassword("李出纳")));
    }
};

// Provides main() and the QApplication; the moc code for the class follows it because the class is
// defined in this source file.
QTEST_MAIN(UserAdminWindowTest)
#include "test_user_admin_window.moc"
