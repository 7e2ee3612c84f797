/*
 * Carries the open balances of one ledger into a new ledger for the next year and checks what ends
 * up in both files. The migrated legacy fixture is made once and copied into a fresh directory for
 * each test, so a test may change its files without disturbing the next. Tests call the
 * carry-over, then reopen the ledgers through newRows, sums and dumpLedger and compare rows,
 * totals, log records and directory entries. Snapshots of the old ledger are taken before the run,
 * because the comparison afterwards depends on them.
 */
#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/OperationLog.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/history/IndicatorHistory.h"
#include "core/ledger/CarryOver.h"
#include "core/legacy/Migration.h"
#include "core/settings/Clock.h"
#include "core/users/UserAdmin.h"
#include "support/LedgerDump.h"
#include "support/LegacyFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>
#include <sys/stat.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Used both as ledger names and, with ".db" added, as file names. The expected remarks and log
// texts below spell the names out again, so a change here has to be made there too.
const QString kOld = QStringLiteral("2010年指标");
const QString kNew = QStringLiteral("2011年指标");
// The time of day is deliberately not midnight: the carried rows are expected to hold 2011-01-04
// 00:00:00, which shows that only the date is kept.
const QDateTime kNow(QDate(2011, 1, 4), QTime(8, 30, 0));

// The carried indicator as the new ledger holds it.
struct NewRow {
    // Read from ID, [8] and [9]. A parent of -1 marks a row standing alone, 0 a row that has
    // sub-records, and a positive value is the ID of the row it belongs to.
    qint64 id, parent, subCount;
    QString unit, project, remark, user, day;
    // Index k holds column [k+1], so amounts[0] is [1], amounts[4] is [5] and amounts[6] is [7].
    std::array<Money, 7> amounts;
};

// Sorted by ID so that the tests can compare rows by position with hand-written lists.
std::vector<NewRow> newRows(const QString& path) {
    auto c = Connection::open(path, QStringLiteral("new"));
    // The values are fetched by position below, so the order of this list and the indexes in the
    // loop must change together.
    RecordSet rs = c->query("select ID, [8], [9], a, b, g, j, day1, [1], [2], [3], [4], [5], [6], "
                            "[7] from data order by ID");
    std::vector<NewRow> out;
    while (rs.next()) {
        NewRow r{rs.value(0).toLongLong(),
                 rs.value(1).toLongLong(),
                 rs.value(2).toLongLong(),
                 rs.text(3),
                 rs.text(4),
                 rs.text(5),
                 rs.text(6),
                 rs.text(7),
                 {}};
        // Eight columns come before the amounts: k = 0 reads position 8, which is [1], and k = 6
        // reads position 14, which is [7].
        for (int k = 0; k < 7; ++k)
            r.amounts[size_t(k)] = rs.amount(8 + k);
        out.push_back(r);
    }
    return out;
}

// The sum of one amount column over the rows the ledger lists (top level)
// and over every row.
std::pair<Money, Money> sums(const QString& path, int column) {
    auto c = Connection::open(path, QStringLiteral("sums"));
    // The column number becomes part of the SQL because a column name cannot be a bound parameter.
    // Callers pass 7 for the balance in the old ledger and 1 for the amount carried into the new
    // one.
    RecordSet rs = c->query(QStringLiteral("select [%1], [8] from data").arg(column));
    Money top, all;
    while (rs.next()) {
        all += rs.amount(0);
        // Both 0 and -1 count as top level. A sub-record holds its parent's ID here, so it adds to
        // the second sum only.
        if (rs.number(1) < 1)
            top += rs.amount(0);
    }
    return {top, all};
}

} // namespace

// Qt Test runs init and cleanup around each test function and around each data row of one, so rows
// of refusals do not see each other's files.
class CarryOverTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_migrated; // the legacy fixtures migrated once
    // A pointer, so that init can replace the directory; destroying it deletes the files of the
    // finished test.
    std::unique_ptr<QTemporaryDir> m_dir;
    FixedClock m_clock{kNow};

    QString oldPath() const { return m_dir->filePath(kOld + ".db"); }
    QString newPath() const { return m_dir->filePath(kNew + ".db"); }

    // Covers the usual case with the copied fixture. Tests that need another source file or
    // directory call CarryOver::run themselves.
    CarryOverResult carry(const QString& newName = kNew, const QString& actor = "admin") {
        return CarryOver::run({m_dir->path(), oldPath(), newName, actor}, m_clock);
    }

private slots:
    void initTestCase() {
        // The command's output is only collected here; the exit status decides. If this step
        // fails, Qt Test runs none of the test functions.
        QString report;
        QTextStream stream(&report);
        QCOMPARE(legacy::runMigrateCommand(legacyFixtureDir(), m_migrated.path(), stream), 0);
    }

    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        // The new year's ledger is left out on purpose: the carry-over has to create it.
        // QFile::copy does not overwrite, which is why the directory must be fresh.
        for (const QString& name : {QStringLiteral("data.db"), kOld + ".db"})
            QVERIFY(QFile::copy(m_migrated.filePath(name), m_dir->filePath(name)));
    }
    void cleanup() { m_dir.reset(); }

    void defaultNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("next");
        // The first number of exactly four digits is taken as the year and raised by one, wherever
        // it stands in the name.
        QTest::newRow("year first") << "2026年专项指标"
                                    << "2027年专项指标";
        QTest::newRow("year last") << "专项指标2019"
                                   << "专项指标2020";
        // Only the first year moves, so both halves read 2027 afterwards.
        QTest::newRow("first year of two") << "2026-2027年度"
                                           << "2027-2027年度";
        // Without a year the name gets a suffix, which keeps it different from the old ledger's.
        QTest::newRow("no year") << "专项指标"
                                 << "专项指标（结转）";
        QTest::newRow("five digits are no year") << "12345号"
                                                 << "12345号（结转）";
        QTest::newRow("three digits are no year") << "第201期"
                                                  << "第201期（结转）";
    }
    void defaultNames() {
        QFETCH(QString, name);
        QFETCH(QString, next);
        QCOMPARE(CarryOver::defaultNewName(name), next);
    }

    // Each carried indicator's history begins with the indicator of the old
    // ledger it came from: same unit and project, its balance the new [1].
    void historyNamesWhereEachRowCameFrom() {
        const CarryOverResult r = carry();
        QVERIFY2(r.done, qPrintable(r.message));
        auto old = Connection::open(oldPath(), QStringLiteral("old"));
        auto c = Connection::open(newPath(), QStringLiteral("new"));
        const std::vector<NewRow> rows = newRows(newPath());
        QVERIFY(!rows.empty());
        for (const NewRow& row : rows) {
            const IndicatorHistory h = IndicatorHistory::read(*c, row.id);
            QVERIFY(h.startNote.isEmpty());
            // One line for the carry-over itself plus one for each sub-record: a parent with one
            // sub-record has two lines.
            QCOMPARE(qint64(h.lines.size()), 1 + row.subCount); // then its sub-records
            const HistoryLine& line = h.lines.front();
            QCOMPARE(line.what, QStringLiteral("结转"));
            QVERIFY2(line.detail.startsWith(QStringLiteral("由账套“%1”的指标 ID ").arg(kOld)),
                     qPrintable(line.detail));
            // Cuts the old ID out of the text: everything after "ID ", then up to the next space,
            // so "ID 3 ..." yields 3. This relies on the ledger name not containing "ID " itself.
            const qint64 from = line.detail.section(QStringLiteral("ID "), 1)
                                    .section(QLatin1Char(' '), 0, 0)
                                    .toLongLong();
            RecordSet rs =
                old->query(QStringLiteral("select a, b, [7] from data where ID = ?"), {from});
            QVERIFY(rs.next());
            QCOMPARE(rs.text(0), row.unit);
            QCOMPARE(rs.text(1), row.project);
            // The old balance [7] becomes the new opening amount [1], while the history's running
            // total is compared with [5].
            QCOMPARE(rs.amount(2), row.amounts[0]);
            QCOMPARE(line.total, std::optional<Money>(row.amounts[4]));
        }
    }

    // The old program's ledger, migrated, carried into the next year.
    void legacyLedgerCarriedOver() {
        // Must be read before the run, since the run adds a log record to this ledger.
        const QStringList before = dumpLedger(oldPath());
        const CarryOverResult r = carry();
        QVERIFY2(r.done, qPrintable(r.message));
        QCOMPARE(r.path, newPath());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(newPath()).constData(), &st), 0);
        // The mask drops the file type bits; what is left must allow reading and writing to the
        // owner and nothing to anyone else.
        QCOMPARE(st.st_mode & 0777, 0600u);
        QVERIFY(DatabaseFiles::listLedgers(m_dir->path()).contains(kNew + ".db"));

        // 1, 2 with its sub-record 3, 4, 6 with 7; 8 is spent
        const std::vector<NewRow> rows = newRows(newPath());
        const QStringList projects{
            "农村义务教育经费保障机制",     "基本公共卫生服务项目", "基本公共卫生服务项目（城区）",
            "机关运行经费（含'三公'经费）", "农业技术推广",         "农业技术推广（测土配方施肥）"};
        // In cents, in row order. The four top-level values 445432125, 23456790, 117500050 and
        // 6000000 add up to 592388965, the 5,923,889.65 in the log texts; the two sub-records are
        // not added again.
        const qint64 balances[] = {445432125, 23456790, 22345678, 117500050, 6000000, 4600005};
        const qint64 parentOf[] = {0, 0, 2, 0, 0, 5}; // index+1 of the new parent
        QCOMPARE(int(rows.size()), projects.size());
        QCOMPARE(r.count, projects.size());
        for (size_t k = 0; k < rows.size(); ++k) {
            const NewRow& n = rows[k];
            QCOMPARE(n.project, projects[int(k)]);
            const Money b = Money::fromCents(balances[k]);
            // The balance appears in [1], [5] and [7] and the other columns are zero: a carried
            // row starts with nothing allocated, so its balance equals its budget.
            QCOMPARE(n.amounts, (std::array<Money, 7>{b, {}, {}, {}, b, {}, b}));
            QCOMPARE(n.remark, QString("由2010年指标结转"));
            QCOMPARE(n.user, QString("admin"));
            QCOMPARE(n.day, QString("2011-01-04 00:00:00"));
            const bool parent = k == 1 || k == 4;
            // For k = 2, parentOf is 2 and the parent must be rows[1].id, the ID in the new ledger
            // rather than the old one. Rows 1 and 4 expect 0, the rest -1.
            QCOMPARE(n.parent, parentOf[k] ? rows[size_t(parentOf[k] - 1)].id : parent ? 0 : -1);
            QCOMPARE(n.subCount, parent ? 1 : 0);
        }

        // the totals to the cent: the ledger's (top level) and every row's
        const auto [oldTop, oldAll] = sums(oldPath(), 7);
        const auto [newTop, newAll] = sums(newPath(), 1);
        QCOMPARE("指标结余：" + FormatAmount(oldTop), legacyLedgerTotals().at(6));
        QCOMPARE(newTop, oldTop);
        // Holds although a spent row stays behind, because its balance is zero.
        QCOMPARE(newAll, oldAll);
        QCOMPARE(r.total, oldTop);

        // one log record in each ledger naming the other; nothing else changed
        auto fresh = Connection::open(newPath(), "new-log");
        const auto newLog = OperationLog::readAll(*fresh);
        QCOMPARE(int(newLog.size()), 1);
        QCOMPARE(newLog[0].text,
                 QString("上年结转：由账套“2010年指标”结转6条指标，上年结转合计5,923,889.65"));
        QCOMPARE(newLog[0].username, QString("admin "));
        QStringList after = dumpLedger(oldPath());
        QCOMPARE(after.size(), before.size() + 1);
        QVERIFY(after.last().contains(
            "|年终结转：6条指标结转到账套“2011年指标”，结余合计5,923,889.65|"));
        // The new log record is the last line of the dump. With it removed, the old ledger must
        // match the earlier snapshot line for line.
        after.removeLast();
        QCOMPARE(after, before);
        // data1 holds the allocations, and none of them are carried over.
        QCOMPARE(dumpLedger(newPath(), {"data1"}), QStringList());
    }

    void refusals_data() {
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QString>("actor");
        QTest::addColumn<QString>("oldName"); // the old ledger renamed first
        QTest::addColumn<QString>("message");
        QTest::newRow("existing ledger")
            << kNew << "admin"
            << ""
            << "账套“2011年指标”已存在，结转不会覆盖它，请换一个名字！";
        // The source ledger is itself an existing ledger, so the same refusal protects it from
        // being overwritten.
        QTest::newRow("the ledger itself")
            << kOld << "admin"
            << ""
            << "账套“2010年指标”已存在，结转不会覆盖它，请换一个名字！";
        QTest::newRow("ordinary user") << "2012年指标"
                                       << "张会计"
                                       << "" << UserAdmin::kAdministratorsOnly;
        // An unknown name gets the same answer as a known user without administrator rights.
        QTest::newRow("unknown user") << "2012年指标"
                                      << "nobody"
                                      << "" << UserAdmin::kAdministratorsOnly;
        QTest::newRow("path in the name")
            << "../2011年指标"
            << "admin"
            << "" << DatabaseFiles::invalidNameReason("../2011年指标");
        // The remark wraps the ledger name in three more characters: 1 + 18 + 2 = 21, one over the
        // limit of 20.
        QTest::newRow("remark too long")
            << "2012年指标"
            << "admin"
            << "县财政局二〇一〇年度专项指标总账本册"
            << "结转的备注“由县财政局二〇一〇年度专项指标总账本册结转”放不下："
               "“备注”太长：最多20个字，现有21个字，多了1个字。";
    }
    void refusals() {
        QFETCH(QString, newName);
        QFETCH(QString, actor);
        QFETCH(QString, oldName);
        QFETCH(QString, message);
        if (!oldName.isEmpty())
            QVERIFY(QFile::rename(oldPath(), m_dir->filePath(oldName + ".db")));
        const QString from = oldName.isEmpty() ? oldPath() : m_dir->filePath(oldName + ".db");
        const QByteArray existing("not a ledger");
        // Planted for each row, so the target name is taken by a file that is no ledger; its bytes
        // must survive. The snapshots follow this step so that they include it.
        QVERIFY(writeFile(newPath(), existing));
        const QStringList before = dumpLedger(from);
        const QStringList entries = entryNames(m_dir->path());

        const CarryOverResult r = CarryOver::run({m_dir->path(), from, newName, actor}, m_clock);
        // A refusal comes back as a result with a message, not as an exception.
        QVERIFY(!r.done);
        QCOMPARE(r.message, message);
        QCOMPARE(fileBytes(newPath()), existing);
        QCOMPARE(dumpLedger(from), before);
        QCOMPARE(entryNames(m_dir->path()), entries);
    }

    // A row the new ledger refuses (a text over its width, written into the
    // old file past its checks): nothing is made and the old log stays.
    void failedWriteLeavesBothLedgers() {
        // Switching the check off lets a text of 21 characters into the old file, so the failure
        // appears only when the new ledger is written.
        QCOMPARE(
            execRaw(oldPath(), {"PRAGMA ignore_check_constraints = ON",
                                "update data set d = '一二三四五六七八九十一二三四五六七八九十一' "
                                "where ID = 4"}),
            QString());
        // Taken after the tampering, so the altered row belongs to the expected state.
        const QStringList before = dumpLedger(oldPath());
        const QStringList entries = entryNames(m_dir->path());
        QVERIFY_THROWS_EXCEPTION(DbError, carry());
        QCOMPARE(dumpLedger(oldPath()), before);
        // Also catches a half-written ledger or a temporary file left behind.
        QCOMPARE(entryNames(m_dir->path()), entries);
    }

    // Hand-made: a spent parent with one sub-record left, a sub-cent balance,
    // a negative one, and a sub-record whose parent is gone.
    void parentsAndOddBalances() {
        QTemporaryDir dir;
        UserAdmin::createUserStore(dir.path(), "admin", "pw", kNow);
        const QString path = dir.filePath("专项指标.db");
        {
            // The inner block closes this connection before the file is opened again for the
            // preview.
            auto db = makeLedger(dir.path(), "专项指标");
            // Nothing is left on this row, yet it must be carried because sub-record 2 still has
            // 40 and needs its parent.
            addIndicator(*db, indicatorRow("甲", 100, 100, 0, {{"9", 2}})); // 1: spent parent
            addIndicator(*db, indicatorRow("甲一", 50, 10, 1));             // 2: 40 left
            addIndicator(*db, indicatorRow("甲二", 50, 50, 1));             // 3: spent
            addIndicator(*db, indicatorRow("乙", 0.004, 0, -1));            // 4: 0.00
            addIndicator(*db, indicatorRow("丙", 0, 5, -1));                // 5: -5.00
            addIndicator(*db, indicatorRow("丁", 10, 0, 99));               // 6: parent gone
            addIndicator(*db, indicatorRow("戊", 30, 0, 2));                // 7: under a sub-record
        }
        auto old = Connection::open(path, "preview");
        const CarryOverPlan plan = CarryOver::preview(*old);
        QStringList shown;
        for (const CarryOverRow& r : plan.rows)
            shown << QStringLiteral("%1%2 %3").arg(
                r.isSubRecord() ? ">" : "", r.fields[LedgerGrid::Unit], FormatAmount(r.balance));
        QCOMPARE(shown,
                 (QStringList{"甲 0.00", ">甲一 40.00", "丙 -5.00", "丁 10.00", "戊 30.00"}));
        // 0 - 5 + 10 + 30 = 35. The 40 of the sub-record is not added to the top-level total.
        QCOMPARE(plan.total, Money::fromWhole(35));
        old.reset();

        const CarryOverResult r =
            CarryOver::run({dir.path(), path, "专项指标（结转）", "admin"}, m_clock);
        QVERIFY2(r.done, qPrintable(r.message));
        const std::vector<NewRow> rows = newRows(r.path);
        QCOMPARE(int(rows.size()), 5);
        QCOMPARE(rows[0].unit, QString("甲"));
        // The old row counted two sub-records; the new count is 1 because the spent one is not
        // carried.
        QCOMPARE((std::pair{rows[0].parent, rows[0].subCount}), (std::pair<qint64, qint64>{0, 1}));
        QCOMPARE(rows[1].parent, rows[0].id);
        for (size_t k = 2; k < rows.size(); ++k)
            QCOMPARE(rows[k].parent, qint64(-1));
        // every balance goes over; the rows promoted to the top level count
        // in the new ledger's total
        QCOMPARE(sums(r.path, 1).second, sums(path, 7).second);
        // In the old ledger the top level comes to only -5.00; the promoted rows add 10 and 30,
        // which gives 35.
        QCOMPARE(sums(r.path, 1).first, plan.total);
    }

    void nothingToCarry() {
        QTemporaryDir dir;
        UserAdmin::createUserStore(dir.path(), "admin", "pw", kNow);
        // The temporary connection ends with this statement, so the ledger is closed before the
        // run.
        addIndicator(*makeLedger(dir.path(), "2026年"), indicatorRow("甲", 100, 100, -1));
        const CarryOverResult r =
            CarryOver::run({dir.path(), dir.filePath("2026年.db"), "2027年", "admin"}, m_clock);
        QVERIFY(!r.done);
        QCOMPARE(r.message, QString("没有结余不为零的指标，无需结转！"));
        // The refusal must come before a new file is created.
        QVERIFY(!QFileInfo::exists(dir.filePath("2027年.db")));
    }
};

QTEST_GUILESS_MAIN(CarryOverTest)
#include "test_carry_over.moc"
