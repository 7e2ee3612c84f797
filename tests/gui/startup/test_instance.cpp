// One program per ledger: the lock beside the ledger, the read-only mode a
// second program is offered, a stale lock taken over, and a start on a data
// directory or a ledger file that cannot be written.
#include "core/db/Connection.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/db/file/LedgerLock.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/settings/IniFile.h"
#include "core/users/UserAdmin.h"
#include "gui/details/AllocationDetailsWindow.h"
#include "gui/grid/GridControl.h"
#include "gui/shell/MainWindow.h"
#include "gui/startup/LoginWindow.h"
#include "gui/users/UserAdminWindow.h"
#include "support/RecordingFileOpener.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"
#include "support/XlsxReader.h"

#include <QFile>
#include <QLockFile>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;
using velmora::test::unit;

namespace {

const QString kLedger = QStringLiteral("2026年指标.db");
const QString kOther = QStringLiteral("2025年指标.db");
const QString kReadOnlyNote = QStringLiteral("只读方式下不能修改数据。");

Fields indicator(const QString& unitName, double amount) {
    return {{"a", unitName},   {"b", "义务教育"}, {"c", "本级安排"},
            {"d", "小学教育"}, {"i", "2050202"},  {"h", "专项业务费"},
            {"2", amount},     {"5", amount},     {"7", amount},
            {"8", -1.0},       {"9", 0.0},        {"day1", "2026-03-05 00:00:00"}};
}

// One program's run: its own state, dialogs and clock, as a second process
// would have them.
struct Program {
    AppState state;
    test::ScriptedDialogs dialogs;
    test::RecordingFileOpener opener;
    FixedClock clock{QDateTime(QDate(2026, 12, 14), QTime(9, 30, 0))};
    std::unique_ptr<MainWindow> window;
    QStringList shown; // the modal windows, in order

    explicit Program(const QString& dir) { state.programDirectory = dir; }

    // Starts and logs `user` in to each ledger of `ledgers` in turn (a later
    // one after the clerk declined the earlier). Whether it started.
    bool start(const QString& user, const QString& password, const QStringList& ledgers) {
        dialogs.onModal = [this, user, password, ledgers](QDialog& d) {
            shown << d.objectName();
            for (const QString& ledger : ledgers)
                if (d.result() != QDialog::Accepted)
                    test::answerLogin(d, ledger, user, password);
            return d.result();
        };
        window = std::make_unique<MainWindow>(state, dialogs, clock);
        window->setFileOpener(opener);
        return window->start();
    }
    bool start(const QString& user = "admin", const QString& password = "secret") {
        return start(user, password, {kLedger});
    }
    QAction* menuItem(const char* name) const {
        return window->ledgerMenu()->findChild<QAction*>(QString::fromUtf8(name));
    }
};

} // namespace

class InstanceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    bool m_permissionsBind = false;

    QString dataFile(const QString& name) const { return m_dir->filePath(name); }
    void makeReadOnly(const QString& path, bool folder) {
        QFile::setPermissions(path, folder ? QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                           : QFileDevice::ReadOwner);
    }

private slots:
    void initTestCase() {
        // the read-only cases need file permissions to mean something
        m_permissionsBind = test::obeyFilePermissions();
    }

    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        const QDateTime day(QDate(2026, 1, 1), QTime(8, 0));
        UserAdmin::createUserStore(m_dir->path(), "admin", "secret", day);
        {
            auto users = Connection::open(dataFile("data.db"), "setup");
            users->insert("yh", {{"username", "张会计"},
                                 {"password", "888"},
                                 {"day", "2026-06-01 10:00:00"},
                                 {"a", "普通用户"}});
        }
        auto db = test::makeLedger(m_dir->path(), "2026年指标");
        test::addIndicator(*db, indicator("县教育局", 7654321.5));
        test::addIndicator(*db, indicator("县卫生局", 1500000));
        DatabaseFiles::createLedger(m_dir->path(), "2025年指标");
    }

    void cleanup() {
        // permissions back, so the folder can go
        for (const QString& name : test::entryNames(m_dir->path()))
            QFile::setPermissions(dataFile(name), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner);
        m_dir.reset();
    }

    void secondProgramSeesTheHolderAndReadsOnly() {
        Program first(m_dir->path());
        QVERIFY(first.start("张会计", "888"));
        QVERIFY(!first.state.readOnly);
        QVERIFY(QFileInfo::exists(LedgerLock::lockPath(dataFile(kLedger))));
        QVERIFY(first.dialogs.messages.isEmpty());

        Program second(m_dir->path());
        second.dialogs.confirms = {true}; // open it read-only
        QVERIFY(second.start());
        QCOMPARE(second.dialogs.messages.size(), 1);
        const QString offer = second.dialogs.messages.first();
        QVERIFY2(offer.contains(QStringLiteral("账套“%1”正由用户“张会计”在计算机“%2”上（自 "
                                               "2026-12-14 09:30:00 起）使用")
                                    .arg(kLedger, QSysInfo::machineHostName())),
                 qPrintable(offer));
        QVERIFY(offer.contains("只读"));
        QVERIFY(second.state.readOnly);
        QVERIFY(second.window->connection()->isReadOnly());
        QCOMPARE(second.window->windowTitle(), QString("Velmora管理系统（只读）"));
        QCOMPARE(second.window->grid()->rowCount(), 2 + 2); // the ledger is read
        QCOMPARE(first.window->windowTitle(), QString("Velmora管理系统"));

        // every command that writes is off, and says why when reached anyway
        QVERIFY(!unit<QPushButton>(second.window.get(), "进货入库")->isEnabled());
        for (const char* name : {"下达指标", "指标录入", "修改指标", "删除指标", "从Excel导入"})
            QVERIFY2(!second.menuItem(name)->isEnabled(), name);
        QVERIFY(second.menuItem("打印")->isEnabled());
        second.dialogs.messages.clear();
        second.window->modifyIndicator();
        second.window->deleteIndicator();
        second.window->allocateFromCurrentRow();
        test::doubleClickCell(*second.window->grid(), 2, 3);
        QCOMPARE(second.dialogs.messages.size(), 4);
        for (const QString& m : second.dialogs.messages)
            QVERIFY(m.contains("正由用户“张会计”") && m.endsWith(kReadOnlyNote));
        QVERIFY(!second.window->entryWindow());
        QVERIFY(!second.window->allocationWindow());

        // the windows it opens list but do not write
        AllocationDetailsWindow details(second.state, second.dialogs, second.clock);
        QMenu* detailsMenu = details.findChild<QMenu*>("菜单");
        for (const char* name : {"修改下达记录", "删除下达记录"})
            QVERIFY(!detailsMenu->findChild<QAction*>(QString::fromUtf8(name))->isEnabled());
        UserAdminWindow users(second.state, second.dialogs, second.clock);
        QVERIFY(!unit<QPushButton>(&users, "按钮3")->isEnabled());
        second.dialogs.messages.clear();
        users.addUser();
        QCOMPARE(second.dialogs.messages.size(), 1);
        QVERIFY(second.dialogs.lastMessage().contains("只读"));

        // the ledger report comes from the grid, not from data_temp
        second.menuItem("导出到Excel")->trigger();
        QCOMPARE(second.opener.opened, QStringList{dataFile("ZhanXiangZhiBiaoBao.xlsx")});
        const test::XlsxSheet sheet = test::readXlsx(second.opener.opened.first());
        QVERIFY2(sheet.ok, qPrintable(sheet.error));
        QCOMPARE(sheet.cell("A4"), QString("县卫生局"));
        QCOMPARE(sheet.cell("E5"), QString("小学教育"));
        QCOMPARE(sheet.cell("G5"), QString("7654321.5"));
        QCOMPARE(sheet.cell("G6"), QString("9154321.5"));

        // nothing of the second program reached the ledger
        second.window.reset();
        auto db = Connection::open(dataFile(kLedger), "check");
        QCOMPARE(test::rowCount(*db, "data_temp"), 0);
        QCOMPARE(test::rowCount(*db, "rz"), 0);
        QVERIFY(QFileInfo::exists(LedgerLock::lockPath(dataFile(kLedger))));

        // once the first program has closed the ledger, the next one writes it
        first.window.reset();
        QVERIFY(!QFileInfo::exists(LedgerLock::lockPath(dataFile(kLedger))));
        Program third(m_dir->path());
        QVERIFY(third.start());
        QVERIFY(!third.state.readOnly);
        QVERIFY(third.dialogs.messages.isEmpty());
    }

    void declinedOfferChoosesAnotherLedger() {
        Program first(m_dir->path());
        QVERIFY(first.start());
        Program second(m_dir->path());
        second.dialogs.confirms = {false}; // Cancel: another ledger
        QVERIFY(second.start("张会计", "888", {kLedger, kOther}));
        QCOMPARE(second.shown, QStringList{"LoginWindow"}); // the same login window
        QCOMPARE(second.dialogs.messages.size(), 1);
        QCOMPARE(second.state.databasePath, dataFile(kOther));
        QVERIFY(!second.state.readOnly);
        QCOMPARE(second.window->windowTitle(), QString("Velmora管理系统"));
        QVERIFY(QFileInfo::exists(LedgerLock::lockPath(dataFile(kOther))));
        // the remembered ledger is the one opened
        QCOMPARE(IniFile::read(dataFile("config.ini"), "数据库", "文件名"), kOther);
    }

    void staleLockIsTakenOver() {
        // a lock as a program leaves it when it ends without closing: its
        // process is gone
        QProcess gone;
        gone.start("true", QStringList());
        QVERIFY(gone.waitForStarted());
        const qint64 deadPid = gone.processId();
        QVERIFY(gone.waitForFinished());
        const QString lockPath = LedgerLock::lockPath(dataFile(kLedger));
        QByteArray lock;
        {
            QLockFile live(lockPath);
            QVERIFY(live.tryLock(0));
            lock = test::fileBytes(lockPath);
        }
        lock = QByteArray::number(deadPid) + lock.mid(lock.indexOf('\n'));
        QVERIFY(test::writeFile(lockPath, lock));
        QVERIFY(test::writeFile(LedgerLock::holderPath(dataFile(kLedger)),
                                "王会计\n2026-12-01 08:00:00\n"));

        Program next(m_dir->path());
        QVERIFY(next.start());
        QVERIFY(next.dialogs.messages.isEmpty()); // nobody asked
        QVERIFY(!next.state.readOnly);
        LedgerLock probe(dataFile(kLedger));
        QVERIFY(probe.take("x", next.clock.now()) == LedgerLock::Outcome::Held);
        QCOMPARE(probe.holder().user, QString("admin"));
        QCOMPARE(probe.holder().pid, QCoreApplication::applicationPid());
    }

    void readOnlyLedgerFileOpensReadOnly() {
        if (!m_permissionsBind)
            QSKIP("file permissions do not bind this process");
        makeReadOnly(dataFile(kLedger), false);
        const QByteArray before = test::fileBytes(dataFile(kLedger));
        Program p(m_dir->path());
        QVERIFY(p.start());
        QCOMPARE(p.dialogs.messages,
                 QStringList{QString("账套文件“%1”不能写入，以只读方式打开。").arg(kLedger)});
        QVERIFY(p.state.readOnly);
        QVERIFY(p.window->connection()->isReadOnly());
        QCOMPARE(p.window->grid()->rowCount(), 4);
        QCOMPARE(p.window->windowTitle(), QString("Velmora管理系统（只读）"));
        // the rest of the login is as always
        QCOMPARE(IniFile::read(dataFile("config.ini"), "数据库", "文件名"), kLedger);
        p.window.reset();
        QCOMPARE(test::fileBytes(dataFile(kLedger)), before);
    }

    void readOnlyDataDirectoryStartsReadOnly() {
        if (!m_permissionsBind)
            QSKIP("file permissions do not bind this process");
        makeReadOnly(m_dir->path(), true);
        const QStringList files = test::entryNames(m_dir->path());
        const QByteArray users = test::fileBytes(dataFile("data.db"));
        bool newLedgerOffered = true;
        Program p(m_dir->path());
        p.dialogs.onModal = [&](QDialog& d) {
            newLedgerOffered = unit<QPushButton>(&d, "按钮3")->isEnabled();
            test::answerLogin(d, kLedger, "admin", "secret");
            return d.result();
        };
        p.window = std::make_unique<MainWindow>(p.state, p.dialogs, p.clock);
        QVERIFY2(p.window->start(), qPrintable(p.dialogs.messages.join(" | ")));
        // said once, at the start; the login went on without a word
        QCOMPARE(p.dialogs.messages.size(), 1);
        QVERIFY(p.dialogs.messages.first().startsWith(
            QString("数据目录“%1”不能写入").arg(QDir::toNativeSeparators(m_dir->path()))));
        QVERIFY(!newLedgerOffered);
        QVERIFY(p.state.loginSucceeded);
        QVERIFY(p.state.readOnly);
        QCOMPARE(p.window->grid()->rowCount(), 4);
        QCOMPARE(p.window->windowTitle(), QString("Velmora管理系统（只读）"));
        p.window->openIndicatorEntry();
        QVERIFY(p.dialogs.lastMessage().endsWith(kReadOnlyNote));
        p.window.reset();
        // nothing was written: no lock, no config.ini, no login time
        QCOMPARE(test::entryNames(m_dir->path()), files);
        QCOMPARE(test::fileBytes(dataFile("data.db")), users);
    }

    void readOnlyDataDirectoryWithoutUsersEnds() {
        if (!m_permissionsBind)
            QSKIP("file permissions do not bind this process");
        QTemporaryDir empty;
        makeReadOnly(empty.path(), true);
        Program p(empty.path());
        QVERIFY(!p.start());
        QCOMPARE(p.shown, QStringList()); // no first administrator asked for
        QCOMPARE(p.dialogs.messages.size(), 1);
        QVERIFY(p.dialogs.lastMessage().contains("无法建立管理员"));
        QFile::setPermissions(empty.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner);
    }
};

QTEST_MAIN(InstanceTest)
#include "test_instance.moc"
