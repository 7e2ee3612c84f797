// Login window, first administrator and new database.
#include "core/db/Connection.h"
#include "core/db/UserStore.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/settings/IniFile.h"
#include "core/users/Login.h"
#include "core/users/Passwords.h"
#include "core/users/UserAdmin.h"
#include "gui/shell/Skin.h"
#include "gui/startup/FirstAdminDialog.h"
#include "gui/startup/LoginWindow.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;

// Exercises the login rules, the login window and the first-administrator dialog on real files in
// a temporary directory, with scripted dialogs taking the messages and a clock that moves when a
// test sets it. Before every test function and every data row QtTest runs init(), which rebuilds
// the directory, the state, the dialogs and the clock, so no case leans on an earlier one. The
// windows get references to these shared members, and a test writes its settings before building a
// window, because the constructor reads them. The tests then fill widgets found by object name,
// call the window's action, and compare the state, the last message and the stored files.
class LoginTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Handed to the windows by reference: their constructor fills userNames and a login fills the
    // user, role and database path, so the tests read the outcome here.
    AppState m_state;
    test::ScriptedDialogs m_dialogs;
    // The wait after a wrong password and the stored login time both come from this clock, so the
    // tests need no real waiting and can compare exact times.
    FixedClock m_clock{QDateTime(QDate(2026, 12, 13), QTime(9, 30, 0))};

    // The object names are Chinese text in a UTF-8 source, hence fromUtf8. findChild returns null
    // for a name that does not exist, and the callers use the result at once, so the names here
    // must follow those the window sets.
    QComboBox* combo(LoginWindow& w, const char* name) {
        return w.findChild<QComboBox*>(QString::fromUtf8(name));
    }
    // Takes a plain QWidget so that it serves FirstAdminDialog as well as LoginWindow.
    QLineEdit* edit(QWidget& w, const char* name) {
        return w.findChild<QLineEdit*>(QString::fromUtf8(name));
    }

private slots:
    // Replacing the pointer deletes the previous temporary directory with all its files. The state
    // is reset field by field because the object itself lives as long as the test class.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_state.programDirectory = m_dir->path();
        m_state.loginSucceeded = false;
        m_state.currentUser.clear();
        m_state.currentRole.clear();
        m_state.userNames.clear();
        // A fresh object drops the messages and the scripted inputs of the previous test; several
        // tests compare the whole message list.
        m_dialogs = test::ScriptedDialogs();
        // successfulLogin() moves the clock on, so it is put back for whatever runs next.
        m_clock.set(QDateTime(QDate(2026, 12, 13), QTime(9, 30, 0)));
        // The administrator's last login is January 2026 and the clerk's below is June 2026, which
        // puts the clerk first in a list ordered by newest login.
        UserAdmin::createUserStore(m_dir->path(), "admin", "secret",
                                   QDateTime(QDate(2026, 1, 1), QTime(8, 0)));
        auto users = Connection::open(m_state.userStorePath(), "setup");
        // Inserted straight into the table instead of through UserAdmin, so that the password
        // stays in the old plain form.
        users->insert("yh", {{"username", "张会计"},
                             {"password", "888"},
                             {"day", "2026-06-01 10:00:00"},
                             {"a", "普通用户"}});
        // The two ledgers lie in the same directory as the user store. Tests that expect exactly
        // two entries in the ledger box therefore also check that the user store is not offered as
        // a ledger.
        DatabaseFiles::createLedger(m_dir->path(), "2010年指标");
        DatabaseFiles::createLedger(m_dir->path(), "2011年指标");
    }

    // An empty message means that the login is accepted. The three rows for missing input leave
    // one field blank each, so they fix the message for that field and say nothing about which
    // check comes first.
    void checks_data() {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::newRow("no database") << ""
                                     << "admin"
                                     << "secret"
                                     << "请选择一个数据库！";
        QTest::newRow("no user") << "a.db"
                                 << ""
                                 << "secret"
                                 << "请输入用户名！";
        QTest::newRow("no password") << "a.db"
                                     << "admin"
                                     << ""
                                     << "请输入密码！";
        // Differs from the right password in the case of one letter only, so the comparison must
        // be case-sensitive.
        QTest::newRow("wrong password") << "a.db"
                                        << "admin"
                                        << "Secret"
                                        << "密码不对！";
        QTest::newRow("unknown user") << "a.db"
                                      << "nobody"
                                      << "x"
                                      << "用户名不存在！";
        // User names are case-sensitive too: "ADMIN" is reported as an unknown user, not as a
        // wrong password.
        QTest::newRow("name differs in case") << "a.db"
                                              << "ADMIN"
                                              << "secret"
                                              << "用户名不存在！";
        QTest::newRow("hashed password") << "a.db"
                                         << "admin"
                                         << "secret"
                                         << "";
        // The stored value is the plain text "888", not a hash, and must still be accepted.
        QTest::newRow("legacy plain password") << "a.db"
                                               << "张会计"
                                               << "888"
                                               << "";
    }

    void checks() {
        QFETCH(QString, database);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, message);
        // The users are passed in as a list, so no store is opened. Nor does "a.db" exist:
        // checkLogin() accepts the name, and opening the ledger is a later step of the window's
        // login.
        const std::vector<UserRecord> users{{"admin", Passwords::hash("secret"), {}, "管理员"},
                                            {"张会计", "888", {}, "普通用户"}};
        const LoginResult r = checkLogin(database, user, password, users);
        QCOMPARE(r.message, message);
        // Ties the two results together in both directions: an accepted login carries no message,
        // and a refused one has to carry one.
        QCOMPARE(r.kind == LoginResult::Ok, message.isEmpty());
    }

    void listsAndPreselects() {
        // The remembered name is the second ledger, so a window that simply selected its first
        // entry would fail the test.
        IniFile::write(m_state.configPath(), "数据库", "文件名", "2011年指标.db");
        LoginWindow w(m_state, m_dialogs, m_clock);
        QComboBox* dbs = combo(w, "组合框2");
        QCOMPARE(dbs->count(), 2);
        QCOMPARE(dbs->itemText(0), QString("2010年指标.db"));
        QCOMPARE(dbs->currentText(), QString("2011年指标.db"));
        // users newest login first; item data is the 1-based row
        QComboBox* users = combo(w, "组合框1");
        QCOMPARE(users->itemText(0), QString("张会计"));
        QCOMPARE(users->itemData(1).toInt(), 2);
        // The constructor also leaves the names in the state, in the same order as the box shows
        // them.
        QCOMPARE(m_state.userNames, (QStringList{"张会计", "admin"}));
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    // A config.ini over 1 MB is told about once and left as it is: no
    // preselection, and the login does not replace it.
    void oversizedSettingsFile() {
        // The file first gets a valid name and is then grown to one byte over the limit. The
        // missing preselection can thus only come from the file not being read.
        IniFile::write(m_state.configPath(), "数据库", "文件名", "2011年指标.db");
        QVERIFY(QFile::resize(m_state.configPath(), IniFile::kMaxBytes + 1));
        LoginWindow w(m_state, m_dialogs, m_clock);
        // Comparing the whole list proves that the warning appears once, not once for each setting
        // looked up.
        QCOMPARE(m_dialogs.messages,
                 QStringList{"配置文件“config.ini”超过 1 MB，未读取，使用默认设置。"});
        QCOMPARE(combo(w, "组合框2")->currentIndex(), -1);
        combo(w, "组合框2")->setCurrentText("2010年指标.db");
        combo(w, "组合框1")->setCurrentText("admin");
        edit(w, "编辑框1")->setText("secret");
        w.login();
        // Failing to remember the ledger does not undo the login; the user is told and goes on.
        QVERIFY(m_state.loginSucceeded);
        QVERIFY(m_dialogs.lastMessage().startsWith("无法写入设置文件"));
        QCOMPARE(QFileInfo(m_state.configPath()).size(), IniFile::kMaxBytes + 1);
    }

    // A remembered ledger that is gone leaves the box without a selection, so the user has to
    // choose and does not land in another ledger unnoticed.
    void noPreselectionForUnknownName() {
        IniFile::write(m_state.configPath(), "数据库", "文件名", "gone.db");
        LoginWindow w(m_state, m_dialogs, m_clock);
        QCOMPARE(combo(w, "组合框2")->currentIndex(), -1);
    }

    // One window goes through three tries: a wrong password at 09:30:00, the right one at the same
    // moment, and the right one again at 09:30:01.
    void successfulLogin() {
        LoginWindow w(m_state, m_dialogs, m_clock);
        combo(w, "组合框2")->setCurrentText("2010年指标.db");
        combo(w, "组合框1")->setCurrentText("admin");
        edit(w, "编辑框1")->setText("wrong");
        w.login();
        QCOMPARE(m_dialogs.lastMessage(), QString("密码不对！\n请 1 秒后再试。"));
        QVERIFY(!m_state.loginSucceeded);
        // Rejected is also the result a QDialog starts with, so this shows that the window has not
        // been accepted.
        QCOMPARE(w.result(), int(QDialog::Rejected));

        // within the wait even the right password is refused
        edit(w, "编辑框1")->setText("secret");
        // The clock still stands at the moment of the failure. The message differs from the one
        // for a wrong password, which shows that the wait is what refused this try.
        w.login();
        QCOMPARE(m_dialogs.lastMessage(), QString("登录尝试过于频繁，请 1 秒后再试。"));
        QVERIFY(!m_state.loginSucceeded);

        // Exactly the announced second, so a try made just as the wait ends must be let through.
        m_clock.set(m_clock.now().addSecs(1));
        // Enter in the password box is the login button
        QTest::keyClick(edit(w, "编辑框1"), Qt::Key_Return);
        QVERIFY(m_state.loginSucceeded);
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QCOMPARE(m_state.currentUser, QString("admin"));
        QCOMPARE(m_state.currentRole, QString("管理员"));
        // The state holds the full path, while the settings file below keeps the file name alone,
        // the form in which the box lists it.
        QCOMPARE(m_state.databasePath, m_state.filePath("2010年指标.db"));
        QCOMPARE(IniFile::read(m_state.configPath(), "数据库", "文件名"), QString("2010年指标.db"));

        // the login time is stamped: next start lists this user first
        auto users = Connection::open(m_state.userStorePath(), "check");
        // Read through a connection of its own, so the stamp must have reached the file and not
        // just the window's memory.
        const auto list = UserStore::listByLastLogin(*users);
        QCOMPARE(list.front().username, QString("admin"));
        // The start time 09:30:00 plus the one second waited.
        QCOMPARE(list.front().day, QString("2026-12-13 09:30:01"));
        // the right password ended the failures
        QCOMPARE(test::rowCount(*users, "login_failures"), 0);
    }

    // Name and password are right, so the refusal can only come from opening the ledger. The
    // message has to name the file.
    void ledgerThatCannotBeOpenedKeepsTheWindow() {
        QFile bad(m_state.filePath("坏的.db"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not a database");
        // Closed so that the bytes are on disk before the window tries to open the file.
        bad.close();
        LoginWindow w(m_state, m_dialogs, m_clock);
        combo(w, "组合框2")->setCurrentText("坏的.db");
        combo(w, "组合框1")->setCurrentText("admin");
        edit(w, "编辑框1")->setText("secret");
        w.login();
        QVERIFY(!m_state.loginSucceeded);
        QVERIFY(m_dialogs.lastMessage().contains("坏的.db"));
        // A file that is no database must come through the failed attempt unchanged, not be filled
        // with new tables.
        QCOMPARE(test::fileBytes(m_state.filePath("坏的.db")), QByteArray("not a database"));
    }

    void newDatabase_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message"); // "" = created
        QTest::newRow("new") << "2012年指标"
                             << "";
        QTest::newRow("existing") << "2010年指标"
                                  << "该数据库已存在！";
        // The user store is a file beside the ledgers, so its name is taken although the ledger
        // box does not show it.
        QTest::newRow("the user store") << "data"
                                        << "该数据库已存在！";
        // "*" accepts any message but the prompt: these rows require a refusal, not a certain
        // wording.
        QTest::newRow("path outside") << "../elsewhere"
                                      << "*";
        QTest::newRow("separator") << "a/b"
                                   << "*";
    }

    void newDatabase() {
        QFETCH(QString, name);
        QFETCH(QString, message);
        // Taken before the attempt, because the "existing" row asks for this very name and must
        // not overwrite the ledger.
        const QByteArray before = test::fileBytes(m_state.filePath("2010年指标.db"));
        LoginWindow w(m_state, m_dialogs, m_clock);
        // Answers the prompt for the name; it has to be queued first, since newDatabase() asks
        // while it runs.
        m_dialogs.inputs = {name};
        w.newDatabase();
        QStringList listed;
        for (int k = 0; k < combo(w, "组合框2")->count(); ++k)
            listed << combo(w, "组合框2")->itemText(k);
        if (message.isEmpty()) {
            QVERIFY(listed.contains(name + ".db"));
            QCOMPARE(m_dialogs.messages.size(), 1); // the prompt only
        } else {
            // Still the two ledgers from init(), so a refused name adds nothing to the box.
            QCOMPARE(listed.size(), 2);
            if (message != "*")
                QCOMPARE(m_dialogs.lastMessage(), message);
            else
                QVERIFY(m_dialogs.lastMessage() != "请输入新建数据库的名字");
        }
        // Where "../elsewhere" would have ended up: next to the temporary directory, not in it.
        QVERIFY(!QFileInfo::exists(QDir(m_dir->path()).filePath("../elsewhere.db")));
        QCOMPARE(test::fileBytes(m_state.filePath("2010年指标.db")), before);
    }

    void firstAdministrator_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<QString>("message");
        QTest::newRow("created") << "王主任"
                                 << "pw1"
                                 << "pw1"
                                 << "";
        QTest::newRow("no name") << ""
                                 << "pw1"
                                 << "pw1"
                                 << "用户名不能为空！";
        // Both password boxes are empty and therefore equal, so it is the check for an empty
        // password that must speak.
        QTest::newRow("no password") << "王主任"
                                     << ""
                                     << ""
                                     << "密码不能为空！";
        QTest::newRow("different") << "王主任"
                                   << "pw1"
                                   << "pw2"
                                   << "两次输入的密码不相同！";
    }

    void firstAdministrator() {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, repeat);
        QFETCH(QString, message);
        QTemporaryDir fresh;
        // init() has already made a user store in the shared directory, so this test needs an
        // empty one. The path ends with this function, and the next init() sets it anew.
        m_state.programDirectory = fresh.path();
        FirstAdminDialog d(m_state, m_dialogs, m_clock);
        QCOMPARE(edit(d, "用户名")->maxLength(), 10);
        edit(d, "用户名")->setText(name);
        edit(d, "密码")->setText(password);
        edit(d, "重复密码")->setText(repeat);
        d.create();
        if (!message.isEmpty()) {
            QCOMPARE(m_dialogs.lastMessage(), message);
            // A refused entry must leave no user store behind, not even an empty one.
            QVERIFY(!QFileInfo::exists(m_state.userStorePath()));
            return;
        }
        QCOMPARE(d.result(), int(QDialog::Accepted));
        auto users = Connection::open(m_state.userStorePath(), "check");
        const auto list = UserStore::listByLastLogin(*users);
        // size_t(1) because QCOMPARE wants both sides to have the same type.
        QCOMPARE(list.size(), size_t(1));
        QCOMPARE(list[0].username, name);
        QCOMPARE(list[0].role, QString("管理员"));
        // The password has to be stored as a hash, so it is checked with verify() and not by
        // comparing texts.
        QVERIFY(Passwords::isHashForm(list[0].password));
        QVERIFY(Passwords::verify(password, list[0].password));
    }

    // Produces a picture of the styled window for a person to look at. What it checks is that the
    // window appears and that the picture can be saved.
    void render() {
        Skin::installFontSubstitutes();
        qApp->setStyleSheet(Skin::load());
        IniFile::write(m_state.configPath(), "数据库", "文件名", "2010年指标.db");
        LoginWindow w(m_state, m_dialogs, m_clock);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.grab().save(
            QDir(QCoreApplication::applicationDirPath()).filePath("LoginWindow.png")));
        // The style sheet belongs to the application, not to the window, so it is taken off again
        // before other tests run.
        qApp->setStyleSheet(QString());
    }
};

// Supplies main() with a QApplication. The moc file is included after it because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(LoginTest)
#include "test_login.moc"
