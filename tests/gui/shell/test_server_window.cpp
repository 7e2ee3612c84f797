// The main window with the office's server: "上传到服务器" from a server
// ledger and from a file, who may use it, and a window whose server
// connection is cut.
#include "core/db/Connection.h"
#include "core/db/LedgerCopy.h"
#include "core/db/LedgerWrites.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/db/server/LedgerChanges.h"
#include "core/settings/IniFile.h"
#include "core/settings/Settings.h"
#include "core/users/ServerLogin.h"
#include "core/users/UserAdmin.h"
#include "gui/admin/ServerUploadCommand.h"
#include "gui/grid/GridControl.h"
#include "gui/overview/ExecutionOverviewWindow.h"
#include "gui/shell/MainWindow.h"
#include "gui/startup/LoginWindow.h"
#include "support/MainWindowFixture.h"
#include "support/PgCluster.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

using namespace velmora;

namespace {

const QString kAdmin = QStringLiteral("管理员甲");
const QString kAdminPassword = QStringLiteral("甲的密码");
const QString kLedger = QStringLiteral("2027年专项指标");

} // namespace

class ServerWindowTest : public test::MainWindowTestCase {
    Q_OBJECT

    QString m_file; // a ledger file of this computer, with rows

    QAction* uploadItem(MainWindow& w) {
        return w.supportMenu()->findChild<QAction*>(QStringLiteral("上传到服务器"));
    }

    // The login asked for an upload from a file, answered with `user` and
    // `password`.
    void answerServerLogin(const QString& user, const QString& password) {
        m_dialogs.onModal = [=](QDialog& d) {
            if (d.objectName() != QStringLiteral("ServerLoginDialog"))
                return int(QDialog::Rejected);
            test::unit<QLineEdit>(&d, "编辑框1")->setText(user);
            test::unit<QLineEdit>(&d, "编辑框2")->setText(password);
            d.accept();
            return d.result();
        };
    }

    bool onServer(const QString& name) {
        RecordSet rs = test::PgCluster::shared()->admin()->query(
            QStringLiteral("select 1 from pg_namespace where nspname = ?"), {name});
        return rs.next();
    }

private slots:
    void initTestCase() {
        VELMORA_NEED_SERVER(cluster);
        QCOMPARE(prepareServer(*cluster, kAdmin, kAdminPassword, kLedger), QString());
        auto c = cluster->admin(kLedger);
        test::addIndicator(*c, test::indicatorRow(QStringLiteral("教育局"), 300, 0, -1));
    }

    void init() {
        freshOffice();
        auto users = Connection::open(m_state->userStorePath(), "setup");
        users->insert("yh", {{"username", "张会计"}, {"password", "888"}, {"a", "普通用户"}});
        auto db = test::makeLedger(m_dir->path(), "2010年指标");
        test::addIndicator(*db, test::indicatorRow(QStringLiteral("县教育局"), 7654321.5, 0, -1));
        test::addIndicator(*db, test::indicatorRow(QStringLiteral("县卫生局"), 0.01, 0, -1));
        m_file = db->path();
        QVERIFY(useServer({kLedger}));
    }

    // The open 执行情况 reads again by itself when another clerk's commit
    // arrives.
    void overviewFollowsAnotherClerk() {
        VELMORA_NEED_SERVER(cluster);
        auto w = startMain(LoginWindow::serverEntry(kLedger), kAdmin, kAdminPassword);
        QVERIFY(w);
        test::unit<QPushButton>(w.get(), "执行情况")->click();
        auto* o = w->findChild<ExecutionOverviewWindow*>("ExecutionOverviewWindow");
        QVERIFY(o);
        const auto units = [o] {
            QStringList names;
            for (int r = 0; r < o->table()->rowCount(); ++r)
                names << o->table()->item(r, 0)->text();
            return names;
        };
        QVERIFY(!units().contains(QStringLiteral("县文旅局")));
        {
            auto other = cluster->admin(kLedger);
            Transaction tx(*other);
            const qint64 id = test::addIndicator(
                *other, test::indicatorRow(QStringLiteral("县文旅局"), 80, 80, -1));
            LedgerChanges::announce(*other, ChangedRows{{id}, {}});
            tx.commit();
        }
        QTRY_VERIFY_WITH_TIMEOUT(units().contains(QStringLiteral("县文旅局")), 5000);
        QCOMPARE(units().first(), QStringLiteral("县文旅局"));
        auto cleanup = cluster->admin(kLedger);
        cleanup->exec(QStringLiteral("delete from data where a = ?"), {QStringLiteral("县文旅局")});
    }

    // From a server ledger: the session's login and password, the file's
    // name unless another is typed; the server's list remembers it.
    void uploadFromAServerLedger() {
        VELMORA_NEED_SERVER(cluster);
        auto w = startMain(LoginWindow::serverEntry(kLedger), kAdmin, kAdminPassword);
        QVERIFY(w);
        QVERIFY(uploadItem(*w)->isVisible());
        m_dialogs.files = {m_file};
        m_dialogs.inputs = {QString()}; // the name offered
        uploadItem(*w)->trigger();
        QCOMPARE(m_dialogs.lastMessage(),
                 QStringLiteral("已上传：服务器上的账套“2010年指标”与文件逐行相同。"));
        // the file was chosen starting in the data directory
        QCOMPARE(m_dialogs.openedIn, QStringList{m_state->programDirectory});
        auto file = Connection::open(m_file, "file");
        QCOMPARE(LedgerCopy::firstDifference(*file, *cluster->admin("2010年指标")), QString());
        QCOMPARE(Settings::serverLedgers(*m_state), (QStringList{kLedger, "2010年指标"}));

        // the same name again: refused, the ledger there left alone
        m_dialogs.files = {m_file};
        m_dialogs.inputs = {QStringLiteral("2010年指标")};
        uploadItem(*w)->trigger();
        QVERIFY2(m_dialogs.lastMessage().contains(QStringLiteral("已有账套")),
                 qPrintable(m_dialogs.lastMessage()));
        QCOMPARE(LedgerCopy::firstDifference(*file, *cluster->admin("2010年指标")), QString());
    }

    // From a file, the server's login is asked for each upload: a wrong
    // password leaves nothing on the server, the right one uploads.
    void uploadFromAFile() {
        VELMORA_NEED_SERVER(cluster);
        auto w = startMain("2010年指标.db", "admin", "secret");
        QVERIFY(w);
        m_dialogs.files = {m_file};
        m_dialogs.inputs = {QStringLiteral("文件上传")};
        answerServerLogin(kAdmin, QStringLiteral("错的"));
        uploadItem(*w)->trigger();
        QVERIFY2(m_dialogs.lastMessage().contains(QStringLiteral("用户名或密码错误")),
                 qPrintable(m_dialogs.lastMessage()));
        QVERIFY(!onServer(QStringLiteral("文件上传")));

        m_dialogs.files = {m_file};
        m_dialogs.inputs = {QStringLiteral("文件上传")};
        answerServerLogin(kAdmin, kAdminPassword);
        uploadItem(*w)->trigger();
        QCOMPARE(m_dialogs.lastMessage(),
                 QStringLiteral("已上传：服务器上的账套“文件上传”与文件逐行相同。"));
        QVERIFY(onServer(QStringLiteral("文件上传")));
        // the password went nowhere
        QVERIFY(
            !test::fileBytes(m_state->configPath()).contains(IniFile::encodeGbk(kAdminPassword)));
    }

    // Hidden for a clerk and without a server; asked anyway, refused before
    // any file is asked for.
    void uploadRefused_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("message");
        QTest::newRow("a clerk") << "张会计"
                                 << "888" << true << UserAdmin::kAdministratorsOnly;
        QTest::newRow("no server")
            << "admin"
            << "secret" << false << "config.ini 的 [服务器] 节没有写明服务器，不能上传到服务器。";
    }
    void uploadRefused() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, server);
        QFETCH(QString, message);
        if (!server)
            QVERIFY(IniFile::write(m_state->configPath(), "服务器", "主机", QString()));
        auto w = startMain("2010年指标.db", user, password);
        QVERIFY(w);
        QVERIFY(!uploadItem(*w)->isVisible());
        m_dialogs.files = {m_file};
        uploadItem(*w)->trigger();
        QCOMPARE(m_dialogs.lastMessage(), message);
        QCOMPARE(m_dialogs.files.size(), size_t(1)); // never asked
    }

    // The window's connection cut while idle: the next query reads at once
    // on the connection opened again, without a word. Both of its
    // connections cut (a server restart): the
    // listener connects again by itself and the ledger is read whole, with
    // the rows written meanwhile, without a message.
    void connectionCut() {
        VELMORA_NEED_SERVER(cluster);
        auto w = startMain(LoginWindow::serverEntry(kLedger), kAdmin, kAdminPassword);
        QVERIFY(w);
        const int rows = w->grid()->rowCount();
        const qsizetype said = m_dialogs.messages.size();
        cluster->terminate(*w->connection());
        w->runQuery();
        QCOMPARE(m_dialogs.messages.size(), said);
        QCOMPARE(w->grid()->rowCount(), rows);

        cluster->terminateSessionsOf(kAdmin);
        // written without a notification: only a whole read shows it
        test::addIndicator(*cluster->admin(kLedger),
                           test::indicatorRow(QStringLiteral("断线时"), 5, 0, -1));
        QTRY_COMPARE_WITH_TIMEOUT(w->grid()->rowCount(), rows + 1, 5000);
        QCOMPARE(m_dialogs.messages.size(), said);
    }

    // After a commit, the clerk's own or another program's, the window reads
    // again only the rows the commit changed (once for its own refresh and
    // once for the announcement), never the whole ledger.
    void aCommitReadsOnlyItsRows() {
        VELMORA_NEED_SERVER(cluster);
        auto c = cluster->admin(kLedger);
        // enough rows that a whole read shows
        std::vector<qint64> ids;
        for (int k = 0; k < 40; ++k)
            ids.push_back(test::addIndicator(
                *c, test::indicatorRow(QStringLiteral("读行%1").arg(k), 100, 0, -1)));
        const auto removeRows = qScopeGuard([&] {
            for (const qint64 id : ids)
                c->exec(QStringLiteral("delete from data where id = ?"), {id});
        });
        auto w = startMain(LoginWindow::serverEntry(kLedger), kAdmin, kAdminPassword);
        QVERIFY(w);
        QVERIFY(w->ledgerRowsRead() >= 41);
        const auto allocate = [&](Connection& on, qint64 indicator) {
            AllocationWrite a;
            a.fields.documentNumber = QStringLiteral("读行号");
            a.fields.amount = Money::fromCents(100);
            a.fields.indicatorId = indicator;
            a.day = QDate(2027, 3, 9);
            a.logText = QStringLiteral("读行||||1.00|");
            QVERIFY(!LedgerWrites::writeAllocation(on, a).refused());
        };
        // his own: a window's connection writes, the main window refreshes
        // the rows it wrote, then hears the announcement of them
        qint64 before = w->ledgerRowsRead();
        {
            auto own = Connection::open(m_state->databasePath, QStringLiteral("own"));
            allocate(*own, ids[3]);
        }
        w->refreshChangedRows({ids[3]});
        QCOMPARE(w->ledgerRowsRead() - before, 1);
        QTRY_COMPARE_WITH_TIMEOUT(w->ledgerRowsRead() - before, 2, 5000);
        QTest::qWait(300);
        QCOMPARE(w->ledgerRowsRead() - before, 2);
        // another program's, heard and read in place
        before = w->ledgerRowsRead();
        allocate(*c, ids[7]);
        QTRY_COMPARE_WITH_TIMEOUT(w->ledgerRowsRead() - before, 1, 5000);
        QTest::qWait(300);
        QCOMPARE(w->ledgerRowsRead() - before, 1);
        c->exec(QStringLiteral("delete from data1 where a = '读行号'"));
    }

    // The next start on this computer reads only the rows written since the
    // last one, and shows what a whole read shows.
    void nextStartReadsOnlyRowsWrittenSince() {
        VELMORA_NEED_SERVER(cluster);
        auto c = cluster->admin(kLedger);
        std::vector<qint64> ids;
        for (int k = 0; k < 20; ++k)
            ids.push_back(test::addIndicator(
                *c, test::indicatorRow(QStringLiteral("再启%1").arg(k), 100, 0, -1)));
        const auto removeRows =
            qScopeGuard([&] { c->exec(QStringLiteral("delete from data where a like '再启%'")); });
        const auto cells = [](MainWindow& w) {
            QStringList out;
            for (int r = LedgerGrid::kHeaderRows; r < w.grid()->rowCount(); ++r)
                for (int col = 0; col < w.grid()->columnCount(); ++col)
                    out << w.grid()->cellText(r, col);
            return out;
        };
        auto w = startMain(LoginWindow::serverEntry(kLedger), kAdmin, kAdminPassword);
        QVERIFY(w);
        QVERIFY(w->ledgerRowsRead() >= 21);
        w.reset(); // its close waits until the rows are kept
        c->exec(QStringLiteral("update data set b = '改了' where id = ?"), {ids[2]});
        c->exec(QStringLiteral("delete from data where id = ?"), {ids[5]});
        test::addIndicator(*c, test::indicatorRow(QStringLiteral("再启新"), 1, 0, -1));
        w = startMain(LoginWindow::serverEntry(kLedger), kAdmin, kAdminPassword);
        QVERIFY(w);
        QCOMPARE(w->ledgerRowsRead(), 2);
        const QStringList kept = cells(*w);
        w->runQuery(); // 查询: the whole ledger
        QCOMPARE(kept, cells(*w));
    }
};

QTEST_MAIN(ServerWindowTest)
#include "test_server_window.moc"
