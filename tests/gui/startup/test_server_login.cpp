// The login window with the office's server: its ledgers listed after the
// files, the password checked by the server, what the login remembers.
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/settings/IniFile.h"
#include "core/settings/Settings.h"
#include "core/users/ServerLogin.h"
#include "gui/admin/CarryOverWindow.h"
#include "gui/startup/LoginWindow.h"
#include "support/PgCluster.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;

// Logs in to ledgers kept on a running database server and follows what this computer remembers
// from one login to the next. There is no init(), so directory, state, clock and server are shared
// and the tests must run in the order declared. initTestCase() sets up the server with one ledger,
// the first login makes it known here, the carry-over adds a second, and the last test forgets
// both to act as another computer.
class ServerLoginTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Carried from test to test: the carry-over works on the user and ledger that the login before
    // it left here.
    AppState m_state;
    test::ScriptedDialogs m_dialogs;
    FixedClock m_clock{QDateTime(QDate(2027, 1, 4), QTime(9, 0, 0))};

    static QComboBox* combo(LoginWindow& w, const char* name) {
        return w.findChild<QComboBox*>(QString::fromUtf8(name));
    }
    static QLineEdit* edit(LoginWindow& w, const char* name) {
        return w.findChild<QLineEdit*>(QString::fromUtf8(name));
    }
    static QStringList items(QComboBox* box) {
        QStringList out;
        for (int k = 0; k < box->count(); ++k)
            out << box->itemText(k);
        return out;
    }

private slots:
    // Prepares the server with one administrator and one ledger, then writes the address that
    // makes the login window offer it.
    void initTestCase() {
        VELMORA_NEED_SERVER(cluster);
        m_state.programDirectory = m_dir.path();
        // Only the host, port and database are taken from this ledger, so an empty name will do.
        const ServerLedger l = cluster->ledger(QString());
        Settings::ServerSettings server;
        server.host = l.host;
        server.port = l.port;
        server.database = l.database;
        // An empty text is the sign of success, so a failure shows its message in the test output.
        QCOMPARE(ServerLogin::initializeServer(server, test::PgCluster::owner(),
                                               cluster->password(), QStringLiteral("管理员甲"),
                                               QStringLiteral("甲的密码"),
                                               QStringLiteral("2027年专项指标")),
                 QString());
        // Neither a ledger nor a user name is written, so the first login meets a computer that
        // knows only where the server is.
        const QString ini = m_state.configPath();
        QVERIFY(IniFile::write(ini, "服务器", "主机", server.host));
        QVERIFY(IniFile::write(ini, "服务器", "端口", QString::number(server.port)));
        QVERIFY(IniFile::write(ini, "服务器", "数据库", server.database));
    }

    void firstLoginOpensTheServersOnlyLedger() {
        VELMORA_NEED_SERVER(cluster);
        LoginWindow w(m_state, m_dialogs, m_clock);
        // nothing listed by the server yet on this computer
        QCOMPARE(items(combo(w, "组合框2")), QStringList{"服务器上的账套 @ 服务器"});
        combo(w, "组合框2")->setCurrentIndex(0);
        // The name has to be typed here, as this computer has no user list to choose from.
        QVERIFY(combo(w, "组合框1")->isEditable());
        combo(w, "组合框1")->setCurrentText("管理员甲");
        edit(w, "编辑框1")->setText("错的");
        w.login();
        QVERIFY2(m_dialogs.lastMessage().contains("用户名或密码错误"),
                 qPrintable(m_dialogs.lastMessage()));
        QVERIFY(!m_state.loginSucceeded);

        // Time passes so that the second try is not refused for coming too soon after the wrong
        // password.
        m_clock.set(m_clock.now().addSecs(5));
        edit(w, "编辑框1")->setText("甲的密码");
        // Counted after the failed try, so an equal count later means that the successful login
        // said nothing.
        const int messages = m_dialogs.messages.size();
        w.login();
        // the server's only ledger, at the first press and without a word
        QVERIFY(m_state.loginSucceeded);
        QCOMPARE(m_dialogs.messages.size(), messages);
        // The general entry for the server has given way to the name of the ledger that was
        // opened.
        QCOMPARE(combo(w, "组合框2")->currentText(), QString("2027年专项指标 @ 服务器"));
        QCOMPARE(Settings::lastDatabase(m_state), QString("2027年专项指标 @ 服务器"));
        QCOMPARE(m_state.currentRole, QString("管理员"));
        // For a server ledger the database path is an address, not a file. Its schema is the
        // ledger's name without the "@ 服务器" ending seen in the box.
        QCOMPARE(ServerLedger::fromAddress(m_state.databasePath).schema, QString("2027年专项指标"));
        // no password is written anywhere
        const QByteArray ini = test::fileBytes(m_state.configPath());
        // An empty file would pass the next check without proving anything.
        QVERIFY(!ini.isEmpty());
        // Looks for the password in UTF-8 and in GBK, because a search in one encoding would miss
        // text written in the other.
        QVERIFY(!ini.contains("甲的密码") && !ini.contains(IniFile::encodeGbk("甲的密码")));
    }

    void nextStartOffersWhatTheServerListed() {
        VELMORA_NEED_SERVER(cluster);
        // Still true from the test before, so it is cleared or the last check would prove nothing.
        m_state.loginSucceeded = false;
        LoginWindow w(m_state, m_dialogs, m_clock);
        // Ledger and user are both filled in from the last login, which leaves just the password
        // to type.
        QCOMPARE(combo(w, "组合框2")->currentText(), QString("2027年专项指标 @ 服务器"));
        QCOMPARE(combo(w, "组合框1")->currentText(), QString("管理员甲"));
        edit(w, "编辑框1")->setText("甲的密码");
        w.login();
        QVERIFY(m_state.loginSucceeded);
    }

    // Next year's ledger carried over on the server is offered by the next
    // login on this computer, before the server lists it again.
    void carriedOverLedgerOfferedAtTheNextLogin() {
        VELMORA_NEED_SERVER(cluster);
        QVERIFY(m_state.loginSucceeded);
        // Of 300 the indicator has used 100, so the carry-over must report 200.00 for the one
        // indicator.
        test::addIndicator(*cluster->admin(QStringLiteral("2027年专项指标")),
                           test::indicatorRow(QStringLiteral("教育局"), 300, 100, -1));
        CarryOverWindow carry(m_state, m_dialogs, m_clock);
        // The proposed name is the current one with its year raised by one.
        QCOMPARE(carry.findChild<QLineEdit*>("编辑框1")->text(), QString("2028年专项指标"));
        carry.carryOver();
        QVERIFY2(carry.result().done, qPrintable(m_dialogs.lastMessage()));
        QCOMPARE(m_dialogs.lastMessage(),
                 QString("结转成功！共1条指标结转到新账套“2028年专项指标”，上年结转合计200.00。\n"
                         "账套：2028年专项指标 @ 服务器\n重新登录时可选择新账套。"));
        // A new window, because the one used to log in was filled before the new ledger existed.
        LoginWindow w(m_state, m_dialogs, m_clock);
        QVERIFY(items(combo(w, "组合框2")).contains("2028年专项指标 @ 服务器"));
    }

    // Another computer, with the server's two ledgers unknown to it: the
    // first login offers them, and the name typed stays for the one chosen.
    void typedNameStaysWhileALedgerIsChosen() {
        VELMORA_NEED_SERVER(cluster);
        // Clears the remembered ledgers and, next, the user. The server's address stays, as on a
        // computer that was set up but not yet used.
        QVERIFY(Settings::setServerLedgers(m_state, {}));
        QVERIFY(IniFile::write(m_state.configPath(), "服务器", "用户", QString()));
        m_state.loginSucceeded = false;
        LoginWindow w(m_state, m_dialogs, m_clock);
        // The single entry for the server, as in the first login.
        combo(w, "组合框2")->setCurrentIndex(0);
        combo(w, "组合框1")->setCurrentText("管理员甲");
        edit(w, "编辑框1")->setText("甲的密码");
        w.login();
        // two ledgers: listed, none taken for the clerk
        QCOMPARE(m_dialogs.lastMessage(),
                 QString("请选择一个数据库！服务器上有 2 个账套，已列在账套列表中，请选择其中一个"
                         "后再登录。"));
        QVERIFY(!m_state.loginSucceeded);
        // With one ledger the login opened it unasked; with two the selection is left empty for
        // the user to make.
        QCOMPARE(combo(w, "组合框2")->currentIndex(), -1);
        QVERIFY(items(combo(w, "组合框2")).contains("2027年专项指标 @ 服务器"));
        QVERIFY(items(combo(w, "组合框2")).contains("2028年专项指标 @ 服务器"));
        combo(w, "组合框2")->setCurrentText("2028年专项指标 @ 服务器");
        // Choosing another ledger must not reset the user box.
        QCOMPARE(combo(w, "组合框1")->currentText(), QString("管理员甲"));
        // The password is not typed again: it is still in its box from the first press.
        w.login();
        QVERIFY(m_state.loginSucceeded);
        QCOMPARE(ServerLedger::fromAddress(m_state.databasePath).schema, QString("2028年专项指标"));
    }
};

QTEST_MAIN(ServerLoginTest)
#include "test_server_login.moc"
