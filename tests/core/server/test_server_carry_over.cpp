// Year-end carry-over of a ledger on the server: the new ledger is made on
// the same server and holds what the carry-over of the same ledger as a file
// gives, row for row.

#include "core/db/Connection.h"
#include "core/db/LedgerCopy.h"
#include "core/db/LedgerWrites.h"
#include "core/db/OperationLog.h"
#include "core/db/server/ServerAccount.h"
#include "core/db/server/ServerSchema.h"
#include "core/ledger/CarryOver.h"
#include "core/legacy/Migration.h"
#include "core/settings/Clock.h"
#include "core/users/AdminTasks.h"
#include "core/users/UserAdmin.h"
#include "support/LegacyFixtures.h"
#include "support/PgCluster.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

using namespace velmora;

namespace {

const QString kOld = QStringLiteral("2010年指标");
const QString kNew = QStringLiteral("2011年指标");
const QString kAdmin = QStringLiteral("admin"); // an administrator in the file's user store too
const QString kClerk = QStringLiteral("会计小张");
const QString kPassword = QStringLiteral("结转'密码");
// another copy of the fixture on the server, for the refusals
const QString kUntouched = QStringLiteral("2010年指标_副本");
const QString kExisting = QStringLiteral("已有账套");

// The sum of one amount column over the rows the ledger lists (top level).
Money topLevelSum(Connection& c, int column) {
    RecordSet rs = c.query(QStringLiteral("select [%1], [8] from data").arg(column));
    Money sum;
    while (rs.next())
        if (rs.number(1) < 1)
            sum += rs.amount(0);
    return sum;
}

} // namespace

class ServerCarryOverTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir; // the legacy fixtures migrated: data.db and the ledger file
    FixedClock m_clock{QDateTime(QDate(2011, 1, 4), QTime(8, 30, 0))};

    QString ledgerFile() const { return m_dir.filePath(kOld + QStringLiteral(".db")); }

    // The server ledger `schema` as `user` sees it, with the login remembered
    // for the session as the login window leaves it.
    static QString address(test::PgCluster& cluster, const QString& schema, const QString& user) {
        const ServerLedger ledger = cluster.ledger(schema, user);
        Connection::rememberServerLogin(ledger, kPassword);
        return ledger.address();
    }

    static bool onServer(Connection& c, const QString& name) {
        return ServerSchema::nameTaken(c, name);
    }

private slots:
    void initTestCase() {
        QString report;
        QTextStream stream(&report);
        QCOMPARE(legacy::runMigrateCommand(test::legacyFixtureDir(), m_dir.path(), stream), 0);
        VELMORA_NEED_SERVER(cluster);
        for (const QString& name : {kOld, kUntouched})
            LedgerCopy::upload(ledgerFile(), cluster->ledger(QString()), cluster->password(),
                                   name);
        auto store = cluster->admin();
        ServerAccount::createLogin(*store, kAdmin, kPassword, QStringLiteral("管理员"));
        ServerAccount::createLogin(*store, kClerk, kPassword, QStringLiteral("普通用户"));
        ServerSchema::createLedger(*store, kExisting);
        test::addIndicator(*cluster->admin(kExisting),
                           test::indicatorRow(QStringLiteral("教育局"), 300, 0, -1));
    }

    // The old program's ledger, uploaded, carried over on the server by an
    // administrator: the same rows, parents, amounts, remarks and log records
    // as the carry-over of the file, and the totals to the cent.
    void carriedOverOnTheServer() {
        VELMORA_NEED_SERVER(cluster);
        // the file's carry-over, in a copy of the data directory
        QTemporaryDir files;
        for (const QString& name : {QStringLiteral("data.db"), kOld + QStringLiteral(".db")})
            QVERIFY(QFile::copy(m_dir.filePath(name), files.filePath(name)));
        const CarryOverResult fromFile = CarryOver::run(
            {files.path(), files.filePath(kOld + QStringLiteral(".db")), kNew, kAdmin}, m_clock);
        QVERIFY2(fromFile.done, qPrintable(fromFile.message));

        const CarryOverResult r =
            CarryOver::run({m_dir.path(), address(*cluster, kOld, kAdmin), kNew, kAdmin}, m_clock);
        QVERIFY2(r.done, qPrintable(r.message));
        const ServerLedger made = ServerLedger::fromAddress(r.path);
        QVERIFY(made.sameLogin(cluster->ledger(kOld, kAdmin)));
        QCOMPARE(made.schema, kNew);
        QCOMPARE(r.count, fromFile.count);
        QCOMPARE(r.total, fromFile.total);

        auto fileNew = Connection::open(fromFile.path, QStringLiteral("file-new"));
        auto fileOld = Connection::open(files.filePath(kOld + QStringLiteral(".db")),
                                        QStringLiteral("file-old"));
        auto serverNew = cluster->admin(kNew);
        auto serverOld = cluster->admin(kOld);
        // rows, parents and log records (ids, texts, amounts, dates) alike
        QCOMPARE(LedgerCopy::firstDifference(*fileNew, *serverNew), QString());
        // the old ledger: its log record, and nothing else changed; the
        // server's routine writes that record at the server's own time
        QVERIFY(OperationLog::readAll(*serverOld)
                    .front()
                    .when.startsWith(QDate::currentDate().toString(Qt::ISODate)));
        fileOld->exec(QStringLiteral("update rz set day1 = ? where id = (select max(id) from rz)"),
                      {OperationLog::readAll(*serverOld).front().when});
        QCOMPARE(LedgerCopy::firstDifference(*fileOld, *serverOld), QString());
        QCOMPARE(OperationLog::readAll(*serverNew).size(), size_t(1));
        QVERIFY(OperationLog::readAll(*serverOld).front().text.contains(kNew));

        QCOMPARE(topLevelSum(*serverNew, 1), topLevelSum(*serverOld, 7));
        QCOMPARE(topLevelSum(*serverNew, 1), r.total);
        QCOMPARE(QStringLiteral("指标结余：") + FormatAmount(r.total),
                 test::legacyLedgerTotals().at(6));
        for (Connection* c : {serverNew.get(), serverOld.get()}) {
            const OperationLog::LogCheck log = OperationLog::check(*c);
            QVERIFY2(log.finding == OperationLog::LogCheck::Finding::Intact,
                     qPrintable(log.message));
        }

        // the log window's check, asked by the server's administrator; a
        // clerk is refused by the server's word (this computer knows neither)
        const QTemporaryDir elsewhere;
        const QString checked = AdminTasks::checkOperationLog(
            elsewhere.path(), address(*cluster, kNew, kAdmin), kAdmin);
        QVERIFY2(checked.contains(QStringLiteral("1")) &&
                     !checked.contains(QStringLiteral("管理员")),
                 qPrintable(checked));
        QCOMPARE(
            AdminTasks::checkOperationLog(m_dir.path(), address(*cluster, kNew, kClerk), kClerk),
            UserAdmin::kAdministratorsOnly);

        // a ledger of the program, which every clerk can work in
        QVERIFY(ServerSchema::ledgers(*serverOld).contains(kNew));
        auto clerk = Connection::openServer(cluster->ledger(kNew, kClerk), kPassword,
                                            QStringLiteral("clerk"));
        QCOMPARE(test::rowCount(*clerk, QStringLiteral("data")), r.count);
        IndicatorWrite first;
        first.fields[LedgerGrid::Unit] = QStringLiteral("新账套第一条");
        first.day = m_clock.today();
        first.logText = QStringLiteral("指标入库：新账套第一条");
        QVERIFY(!LedgerWrites::writeIndicator(*clerk, first).refused());
        // but not outside the ledger's routines
        QVERIFY_THROWS_EXCEPTION(
            DbError, OperationLog::write(*clerk, kClerk, QStringLiteral("伪造"), m_clock.now()));
    }

    void refusals_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QString>("message");
        QTest::newRow("existing ledger")
            << kAdmin << kExisting << "账套“已有账套”已存在，结转不会覆盖它，请换一个名字！";
        QTest::newRow("the ledger itself")
            << kAdmin << kUntouched
            << "账套“2010年指标_副本”已存在，结转不会覆盖它，请换一个名字！";
        QTest::newRow("not a ledger name on a server")
            << kAdmin << "2011 Ledger"
            << "账套名称“2011 Ledger”不能用作服务器上的账套。";
        QTest::newRow("ordinary user")
            << kClerk << "2011年指标_会计" << UserAdmin::kAdministratorsOnly;
    }
    // Refused with nothing changed: the old ledger is still the file it came
    // from, an existing ledger keeps its row, and no new ledger is made.
    void refusals() {
        QFETCH(QString, user);
        QFETCH(QString, newName);
        QFETCH(QString, message);
        VELMORA_NEED_SERVER(cluster);
        auto store = cluster->admin();
        const bool existed = onServer(*store, newName);
        const CarryOverResult r = CarryOver::run(
            {m_dir.path(), address(*cluster, kUntouched, user), newName, user}, m_clock);
        QVERIFY(!r.done);
        QCOMPARE(r.message, message);
        auto file = Connection::open(ledgerFile(), QStringLiteral("file"));
        QCOMPARE(LedgerCopy::firstDifference(*file, *cluster->admin(kUntouched)), QString());
        QCOMPARE(test::rowCount(*cluster->admin(kExisting), QStringLiteral("data")), 1);
        QCOMPARE(onServer(*store, newName), existed);
    }

    // A row the new ledger refuses (a text over its width, put into the old
    // ledger past its check): the new ledger made for it is dropped again and
    // the old ledger keeps its log.
    void failedFillLeavesNothing() {
        VELMORA_NEED_SERVER(cluster);
        const QString old = cluster->newLedger(QStringLiteral("宽字"));
        auto superuser = cluster->admin(old);
        test::addIndicator(*superuser, test::indicatorRow(QStringLiteral("教育局"), 300, 0, -1));
        superuser->exec(QStringLiteral("ALTER TABLE data DROP CONSTRAINT data_d_check"));
        superuser->exec(QStringLiteral("update data set d = ?"),
                        {QStringLiteral("一二三四五六七八九十一二三四五六七八九十一")});
        const qint64 lastLog = OperationLog::lastId(*superuser);
        const QString made = old + QStringLiteral("_结转");
        QVERIFY_THROWS_EXCEPTION(
            DbError,
            CarryOver::run({m_dir.path(), address(*cluster, old, kAdmin), made, kAdmin}, m_clock));
        QVERIFY(!onServer(*superuser, made));
        QCOMPARE(OperationLog::lastId(*superuser), lastLog);
    }
};

QTEST_GUILESS_MAIN(ServerCarryOverTest)
#include "test_server_carry_over.moc"
