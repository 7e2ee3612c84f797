// The allocation commit against a real ledger: the checks and their order,
// what each branch writes, all-or-nothing, the document number and its
// counter, the loads and the log texts.
#include "core/allocation/AllocationCommit.h"
#include "core/allocation/AllocationLoad.h"
#include "core/allocation/DocumentNumber.h"
#include "core/db/Connection.h"
#include "core/db/ValueText.h"
#include "core/details/DetailsQuery.h"
#include "core/ledger/LedgerFill.h"
#include "core/money/Money.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/settings/IniFile.h"
#include "support/LedgerDump.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;

// QTest carries column values in a QVariant, so the enum has to be a registered metatype before it
// can serve as a test data column.
Q_DECLARE_METATYPE(AllocationMode)

namespace {

using Amounts = QList<double>; // [6] of indicators 1 to 4

// No balance is passed in. The tests count on the row helper setting [7] to total minus allocated:
// 800 and 300 give indicator 3 its 500.00.
Fields indicator(const QString& unit, double total, double allocated, double parent) {
    return test::indicatorRow(unit, total, allocated, parent, {{"9", 0.0}});
}

// Every row of the three tables the commit writes, as texts.
QStringList dump(Connection& c) {
    return test::dumpLedger(c);
}

} // namespace

// Qt Test calls init() and cleanup() around every test function and every data row, so each case
// starts from the same four indicators, an empty data1 and a counter of 11. Row ids can therefore
// be written as constants. Most tests build a request, take a dump or the sums, commit, and
// compare the ledger and config.ini with what was there before.
class AllocationCommitTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after m_dir on purpose: members are destroyed in reverse order, so the connection
    // closes before its directory is removed.
    std::unique_ptr<Connection> m_db;
    // Rebuilt by init(), because compose() leaves the prefix and serial in the state and a later
    // commit uses them; a shared state would carry one test's counter into the next.
    std::unique_ptr<AppState> m_owner;
    AppState& m_state() { return *m_owner; }
    // The time of day is not midnight so that the two kinds of date can be told apart: data1.day1
    // holds the allocation date with 00:00:00, the log record holds 10:15:00 from this clock.
    FixedClock m_clock{QDateTime(QDate(2026, 3, 9), QTime(10, 15, 0))};

    // The column name is spliced into the text because an identifier cannot be bound as a
    // parameter; the callers pass literals. A missing row yields -12345, which
    // deletionAfterTheIndicatorWentAway expects for the deleted indicator, so keep that value in
    // step with its table.
    double column(qint64 id, const char* col) {
        RecordSet rs =
            m_db->query(QStringLiteral("select [%1] from data where ID = ?").arg(col), {id});
        return rs.next() ? rs.value(0).toDouble() : -12345;
    }
    Amounts allocatedNow() {
        Amounts out;
        for (qint64 id = 1; id <= 4; ++id)
            out << column(id, "6");
        return out;
    }
    // [6] + [7] of indicators 1 to 4, in cents
    QList<qint64> sums() {
        // An allocation moves money between [6] and [7] of an indicator, so their sum must survive
        // every commit. Adding in whole cents lets the comparison be exact, which a sum of doubles
        // would not guarantee.
        QList<qint64> out;
        for (qint64 id = 1; id <= 4; ++id)
            out << (Money::fromStored(column(id, "6")) + Money::fromStored(column(id, "7")))
                       .cents();
        return out;
    }
    // Ordered by id so that the texts come in the order they were written; the deletion tests take
    // last() as the newest record.
    QStringList logTexts() {
        QStringList out;
        RecordSet rs = m_db->query("select bz from rz order by id");
        while (rs.next())
            out << rs.text(0);
        return out;
    }

    // The amount box as shown: the request's amount (none while empty) and
    // the fields the log carries.
    static void setAmount(AllocationRequest& r, const QString& shown) {
        // An empty box becomes no amount at all, not zero, which is what leads to the "请填写指标金额！"
        // refusal.
        r.amount = shown.isEmpty() ? std::nullopt : std::optional(ParseAmount(shown));
        // The fields are joined at the moment of the call, so a test that changes the remark or
        // content must do it before calling setAmount, or the log text keeps the old value. An
        // empty remark still leaves its separator: the text then ends in "1,000.00|".
        r.shownFields =
            QStringList{r.documentNumber, r.unit, r.subjectName, r.content, shown, r.remark}.join(
                '|');
    }

    // A request for a new allocation of `indicatorId` (an id text as the window
    // holds it), as the ledger load leaves the window.
    AllocationRequest newRequest(const QString& indicatorId, qint64 parentMarker,
                                 const QString& amount, const QString& balance) {
        AllocationRequest r;
        r.documentNumber = "Tolmar财建[2026]12号";
        r.unit = "县教育局";
        r.subjectCode = "2050202";
        r.subjectName = "小学教育";
        r.content = "购置课桌椅";
        setAmount(r, amount);
        r.balance = ParseAmount(balance);
        // parseId returns an optional, so a text that is no id leaves the request without an
        // indicator instead of with a wrong one.
        r.indicatorId = parseId(indicatorId);
        // -1 and 0 both mean a top-level indicator; a positive marker is the id of the parent that
        // is charged along with the indicator.
        r.parentMarker = parentMarker;
        r.allocationDate = QDate(2026, 3, 9);
        return r;
    }

    // Allocation 1: 100.00 of sub-record 3 (parent 2), already charged, as a
    // modification loads it.
    AllocationRequest storedAllocation() {
        AllocationRequest r = newRequest("3", 2, "100.00", "500.00");
        // The remark is set after newRequest has already joined the fields, hence the second
        // setAmount call below.
        r.remark = "第一批";
        setAmount(r, "100.00");
        const WriteOutcome o = AllocationCommit::commitNew(*m_db, m_state(), m_clock, r);
        // QVERIFY cannot be used here: it leaves the function with a bare return, and this one has
        // to return a request. A failed setup would make every later comparison meaningless, so
        // the run stops.
        if (!o.done())
            qFatal("setup allocation refused: %s", qPrintable(o.message));
        r.mode = AllocationMode::Modify;
        // The ledger is new for each case, so the first row of data1 has ID 1.
        r.allocationId = 1;
        r.loadedAmount = ParseAmount(u"100.00");
        // Read back after the commit, since the charge has already lowered it: 500.00 - 100.00
        // leaves 400.00.
        r.balance = Money::fromStored(column(3, "7"));
        // The snapshot fixes the fields as loaded. Tests edit the request afterwards, and the log
        // texts of a modification and a deletion still have to show this earlier state.
        r.snapshot = r.shownFields;
        return r;
    }

    // Stands in for the confirmation dialog: gives a fixed reply and, if a list is passed, notes
    // each question put. The callback keeps the bare pointer, so the list must outlive the commit
    // call.
    static std::function<bool(const QString&)> answer(bool ok, QStringList* asked = nullptr) {
        return [ok, asked](const QString& text) {
            if (asked)
                *asked << text;
            return ok;
        };
    }

private slots:
    void init() {
        QVERIFY(test::freshLedger(m_dir, m_db));
        m_owner = std::make_unique<AppState>();
        m_state().programDirectory = m_dir->path();
        m_state().databasePath = m_db->path();
        m_state().currentUser = "张会计";
        // The order of these four inserts fixes the ids 1 to 4 that the tables and allocatedNow()
        // refer to. Balances start at 1000, 4000, 500 and 9999999999.
        test::addIndicator(*m_db, indicator("县教育局", 1000, 0, -1));         // 1
        test::addIndicator(*m_db, indicator("县卫生局", 5000, 1000, 0));       // 2
        test::addIndicator(*m_db, indicator("县卫生局", 800, 300, 2));         // 3, under 2
        test::addIndicator(*m_db, indicator("县财政局", 9999999999.0, 0, -1)); // 4
        IniFile::write(m_state().configPath(), "文号", "编号头", "Tolmar财建");
        IniFile::write(m_state().configPath(), "文号", "号码", "11");
        // The composition must run before a commit: it reads serial 11 into the state and offers
        // 12, and 12 is what a successful commitNew then writes to config.ini.
        DocumentNumber::compose(m_state(), *m_db, 2026);
    }
    void cleanup() {
        // The connection is closed first, since a database file still open can keep the directory
        // from being removed.
        m_db.reset();
        m_dir.reset();
    }

    void newAllocation_data() {
        QTest::addColumn<QString>("indicatorId");
        QTest::addColumn<QString>("parentId");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("balance"); // as shown in the window
        QTest::addColumn<QString>("message");
        QTest::addColumn<Amounts>("allocated"); // [6] of indicators 1..4 afterwards

        // The [6] values set up by init(); a refused allocation has to leave exactly these.
        const Amounts before{0, 1000, 300, 0};
        const QString over = "下达指标金额不能大于剩余指标金额！";
        QTest::newRow("amount equal to the balance")
            << "1"
            << "-1"
            << "1,000.00"
            << "1,000.00"
            << "指标下达成功！" << Amounts{1000, 1000, 300, 0};
        // Compared in cents, 100001 against 100000, so a single cent is enough for a refusal.
        QTest::newRow("one cent over the balance") << "1"
                                                   << "-1"
                                                   << "1,000.01"
                                                   << "1,000.00" << over << before;
        // Indicator 4 exists for this row: its total is the size limit, so the balance test does
        // not get in the way and the limit itself is shown to be accepted.
        QTest::newRow("size limit itself")
            << "4"
            << "-1"
            << "9999999999"
            << "9,999,999,999.00"
            << "指标下达成功！" << Amounts{0, 1000, 300, 9999999999.0};
        // the size test comes first: the balance would refuse this too
        QTest::newRow("one cent over the size limit") << "1"
                                                      << "-1"
                                                      << "9999999999.01"
                                                      << "1,000.00"
                                                      << "金额太大！" << before;
        QTest::newRow("empty amount") << "1"
                                      << "-1"
                                      << ""
                                      << "1,000.00"
                                      << "请填写指标金额！" << before;
        // The 100.00 is charged twice over, to indicator 3 (300 to 400) and to its parent 2 (1000
        // to 1100).
        QTest::newRow("sub-record moves its parent too")
            << "3"
            << "2"
            << "100.00"
            << "500.00"
            << "指标下达成功！" << Amounts{0, 1100, 400, 0};
        // Marker 0 acts like -1: indicator 2 goes from 1000 to 1050 and no other row is touched.
        QTest::newRow("top-level with parent marker 0")
            << "2"
            << "0"
            << "50.00"
            << "4,000.00"
            << "指标下达成功！" << Amounts{0, 1050, 300, 0};
        // A negative amount passes the balance test and runs the same arithmetic backwards: [6]
        // goes from 0 to -50 and [7] from 1000 to 1050, so the sum stays 1000.
        QTest::newRow("negative amount raises the balance")
            << "1"
            << "-1"
            << "-50.00"
            << "1,000.00"
            << "指标下达成功！" << Amounts{-50, 1000, 300, 0};
        QTest::newRow("indicator gone") << "99"
                                        << "-1"
                                        << "10.00"
                                        << "1,000.00"
                                        << "该指标已不存在，无法下达！" << before;
        // Indicator 3 exists and has enough balance, yet nothing is charged: a missing parent
        // refuses the whole allocation, not just the parent's share.
        QTest::newRow("parent gone") << "3"
                                     << "77"
                                     << "10.00"
                                     << "500.00"
                                     << "上级指标已不存在，无法下达！" << before;
        // The leading space makes the text no id, and it ends in the same message as an id that is
        // not in the ledger.
        QTest::newRow("indicator id that is no id") << " 1"
                                                    << "-1"
                                                    << "10.00"
                                                    << "1,000.00"
                                                    << "该指标已不存在，无法下达！" << before;
    }

    void newAllocation() {
        QFETCH(QString, indicatorId);
        QFETCH(QString, parentId);
        QFETCH(QString, amount);
        QFETCH(QString, balance);
        QFETCH(QString, message);
        QFETCH(Amounts, allocated);

        const QStringList before = dump(*m_db);
        const QList<qint64> sumsBefore = sums();
        // value_or(0) would turn an unreadable parent text into the top-level marker; the rows
        // above all hold readable ones.
        const AllocationRequest r =
            newRequest(indicatorId, parseId(parentId).value_or(0), amount, balance);
        const WriteOutcome o = AllocationCommit::commitNew(*m_db, m_state(), m_clock, r);
        QCOMPARE(o.message, message);
        QCOMPARE(allocatedNow(), allocated);
        if (!o.done()) {
            // The dump covers the indicators, the allocations and the log, so this one comparison
            // shows that a refusal wrote to none of them.
            QCOMPARE(dump(*m_db), before);
            // a refusal of the amount names the amount's box
            const bool ofAmount =
                QStringList{"金额太大！", "请填写指标金额！", "下达指标金额不能大于剩余指标金额！"}
                    .contains(message);
            // The window uses the field name to find the box at fault. Refusals about the
            // indicator or its parent concern no box and leave the name empty.
            QCOMPARE(o.field, ofAmount ? WriteOutcome::amountField(0) : QString());
            // A refusal must not use up a number: the counter stays at 11 although 12 was offered.
            QCOMPARE(IniFile::read(m_state().configPath(), "文号", "号码"), QString("11"));
            return;
        }
        QVERIFY(o.ledgerChanged);
        // Holds for the parent too, as sums() covers all four indicators: what is added to [6]
        // must leave [7] to the cent.
        QCOMPARE(sums(), sumsBefore);
        QCOMPARE(test::rowCount(*m_db, "data1"), 1);
        // The brackets matter: a bare 1, 2 or 3 in SQL is a number, not a column. The indexes
        // below follow this list, so 4 is the empty remark, 5 the amount, 6 the indicator's id and
        // 7 the parent marker.
        RecordSet rs = m_db->query("select a, b, c, d, i, [1], [2], [3], y, z, day1 from data1");
        QVERIFY(rs.next());
        QCOMPARE(rs.text(0), r.documentNumber);
        QCOMPARE(rs.text(2), QString("小学教育"));
        QCOMPARE(rs.text(4), QString());
        QCOMPARE(rs.value(5).toDouble(), ParseAmount(amount).toStored());
        QCOMPARE(rs.text(6), indicatorId);
        QCOMPARE(rs.text(7), parentId);
        QCOMPARE(rs.text(8), QString("2050202"));
        QCOMPARE(rs.text(9), QString("张会计"));
        QCOMPARE(rs.text(10), QString("2026-03-09 00:00:00"));
        QCOMPARE(IniFile::read(m_state().configPath(), "文号", "号码"), QString("12"));
    }

    // The chosen amounts have no exact binary form, so subtracting them as doubles leaves a
    // remnant. The test passes only if the commit calculates in cents and converts back when
    // storing.
    void balancesStayExactInCents() {
        // 600.60 allocated in three parts leaves nothing, not -1.1e-13
        m_db->exec("update data set [5] = 600.6, [6] = 0, [7] = 600.6 where ID = 1");
        for (const char* amount : {"100.10", "200.20", "300.30"}) {
            // The shown balance is taken afresh from the ledger each round: 600.60, then 500.50,
            // then 300.30, which the last part uses up completely.
            const WriteOutcome o = AllocationCommit::commitNew(
                *m_db, m_state(), m_clock,
                newRequest("1", -1, amount, FormatAmount(Money::fromStored(column(1, "7")))));
            QVERIFY2(o.done(), qPrintable(o.message));
        }
        // Plain == inside QVERIFY, because QCOMPARE compares doubles with a tolerance and would
        // accept a value that is off by a rounding remnant.
        QVERIFY(column(1, "6") == 600.6);
        QVERIFY(column(1, "7") == 0.0);
        // ... and back again through a modification and a deletion
        AllocationRequest r = newRequest("1", -1, "0.70", "0.00");
        // Allocation 3 is the 300.30 of the last round. Lowering it to 0.70 takes [6] from 600.60
        // to 301.00 and raises [7] to 299.60.
        r.allocationId = 3;
        r.loadedAmount = ParseAmount(u"300.30");
        QVERIFY(AllocationCommit::commitModify(*m_db, m_state(), m_clock, r).done());
        // The same request now points to allocation 2 while still holding the amounts of
        // allocation 3. The deletion gives back the 200.20 stored in the row, so [6] drops from
        // 301.00 to 100.80 and [7] rises to 499.80.
        r.allocationId = 2;
        QVERIFY(AllocationCommit::commitDelete(*m_db, m_state(), m_clock, r, answer(true)).done());
        QVERIFY(column(1, "6") == 100.8);
        QVERIFY(column(1, "7") == 499.8);
    }

    void staleWindowIsRefused() {
        // another window allocated 900 since this one loaded a balance of 500
        m_db->exec("update data set [6] = 900, [7] = 100 where ID = 1");
        const QStringList before = dump(*m_db);
        // 200.00 fits the 500.00 the window shows but not the 100.00 now stored, so the commit has
        // to read the balance itself and cannot rely on the request.
        const WriteOutcome o = AllocationCommit::commitNew(*m_db, m_state(), m_clock,
                                                           newRequest("1", -1, "200.00", "500.00"));
        QCOMPARE(o.message, QString("下达指标金额不能大于剩余指标金额！"));
        QCOMPARE(dump(*m_db), before);

        // the parent's balance is not tested
        m_db->exec("update data set [6] = 5000, [7] = 0 where ID = 2");
        QVERIFY(AllocationCommit::commitNew(*m_db, m_state(), m_clock,
                                            newRequest("3", 2, "200.00", "500.00"))
                    .done());
        // Indicator 3 had 500 left and accepts the 200. The parent is charged regardless of its
        // own balance and goes from 0 to -200.
        QCOMPARE(column(2, "7"), -200.0);
    }

    void modification_data() {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("balance"); // shown
        QTest::addColumn<QString>("message");
        QTest::addColumn<Amounts>("allocated");

        // after the stored allocation: 2 has [6] 1100, 3 has [6] 400 ([7] 400)
        const Amounts stored{0, 1100, 400, 0};
        // The limit is 60 shown + 100 old = 160, so 150 fits. Only the difference of 50 is booked,
        // on indicator 3 (400 to 450) and on its parent (1100 to 1150).
        QTest::newRow("the old amount counts as available: 100 -> 150 with 60 shown")
            << "150.00"
            << "60.00"
            << "修改成功！" << Amounts{0, 1150, 450, 0};
        QTest::newRow("up to balance + old") << "160.00"
                                             << "60.00"
                                             << "修改成功！" << Amounts{0, 1160, 460, 0};
        // The stored balance would allow 400 + 100 = 500, so this refusal comes from the shown
        // balance: both limits have to be met.
        QTest::newRow("one cent over balance + old")
            << "160.01"
            << "60.00"
            << "下达指标金额不能大于剩余指标金额！" << stored;
        // The difference is 30 - 100 = -70, which takes the parent from 1100 to 1030 and the
        // indicator from 400 to 330.
        QTest::newRow("less gives back the difference") << "30.00"
                                                        << "60.00"
                                                        << "修改成功！" << Amounts{0, 1030, 330, 0};
        // The window would allow 900 + 100 = 1000, but the ledger holds 400 + 100 = 500, and 600
        // exceeds that.
        QTest::newRow("stale: the stored balance + old is what counts")
            << "600.00"
            << "900.00"
            << "下达指标金额不能大于剩余指标金额！" << stored;
        QTest::newRow("empty amount") << ""
                                      << "60.00"
                                      << "请填写指标金额！" << stored;
        QTest::newRow("size limit") << "9,999,999,999.01"
                                    << "60.00"
                                    << "金额太大！" << stored;
    }

    void modification() {
        QFETCH(QString, amount);
        QFETCH(QString, balance);
        QFETCH(QString, message);
        QFETCH(Amounts, allocated);

        AllocationRequest r = storedAllocation();
        // Taken after the setup allocation, so a refused change has to keep that allocation and
        // its log record as they are.
        const QStringList before = dump(*m_db);
        const QList<qint64> sumsBefore = sums();
        // Changed ahead of setAmount so that the joined fields include the new content.
        r.content = "改为购置图书";
        setAmount(r, amount);
        r.balance = ParseAmount(balance);
        // A different user from the one who made the allocation, so that the check of z below
        // proves the modification rewrites it.
        m_state().currentUser = "李出纳";
        const WriteOutcome o = AllocationCommit::commitModify(*m_db, m_state(), m_clock, r);
        QCOMPARE(o.message, message);
        QCOMPARE(allocatedNow(), allocated);
        if (!o.done()) {
            QCOMPARE(dump(*m_db), before);
            return;
        }
        QCOMPARE(sums(), sumsBefore);
        RecordSet rs = m_db->query("select d, [1], z, day1 from data1 where ID = 1");
        QVERIFY(rs.next());
        QCOMPARE(rs.text(0), QString("改为购置图书"));
        QCOMPARE(rs.value(1).toDouble(), ParseAmount(amount).toStored());
        QCOMPARE(rs.text(2), QString("李出纳"));
        QCOMPARE(rs.text(3), QString("2026-03-09 00:00:00")); // the date of the insert
        QCOMPARE(test::rowCount(*m_db, "data1"), 1);
        // the counter moves only for new allocations
        QCOMPARE(IniFile::read(m_state().configPath(), "文号", "号码"), QString("12"));
    }

    void modificationRefusals_data() {
        QTest::addColumn<QString>("indicatorId");
        QTest::addColumn<QString>("allocationId");
        QTest::addColumn<QString>("message");
        QTest::newRow("allocation deleted meanwhile") << "3"
                                                      << "5"
                                                      << "该下达记录已不存在！";
        // The allocation itself exists here; the indicator it is to be charged to does not, and
        // that alone refuses the change.
        QTest::newRow("indicator deleted meanwhile") << "8"
                                                     << "1"
                                                     << "该指标已不存在，无法修改！";
        // Id 0 marks an allocation without an indicator. It can still be deleted, as
        // deletionTiedToNoIndicator shows, but not modified.
        QTest::newRow("tied to no indicator") << "0"
                                              << "1"
                                              << "信息错误，无法修改！";
    }

    void modificationRefusals() {
        QFETCH(QString, indicatorId);
        QFETCH(QString, allocationId);
        QFETCH(QString, message);
        AllocationRequest r = storedAllocation();
        const QStringList before = dump(*m_db);
        r.indicatorId = parseId(indicatorId);
        r.allocationId = parseId(allocationId);
        QCOMPARE(AllocationCommit::commitModify(*m_db, m_state(), m_clock, r).message, message);
        QCOMPARE(dump(*m_db), before);
    }

    void deletionCreditsTheStoredAmount() {
        AllocationRequest r = storedAllocation();
        const QList<qint64> sumsBefore = sums();
        setAmount(r, "50.00"); // typed since the load: takes part in the size test only
        QStringList asked;
        const WriteOutcome o =
            AllocationCommit::commitDelete(*m_db, m_state(), m_clock, r, answer(true, &asked));
        QCOMPARE(asked, QStringList{"确定要删除该记录？"});
        QCOMPARE(o.message, QString("删除成功！"));
        QVERIFY(o.ledgerChanged);
        // The stored 100.00 is given back, not the 50.00 typed: indicator 3 returns from 400 to
        // 300 and its parent from 1100 to 1000.
        QCOMPARE(allocatedNow(), (Amounts{0, 1000, 300, 0}));
        QCOMPARE(sums(), sumsBefore);
        QCOMPARE(test::rowCount(*m_db, "data1"), 0);
        // The log describes the record as it was loaded, so it carries the snapshot with 100.00
        // and not the edited fields.
        QCOMPARE(logTexts().last(), "删除下达指标：ID-1|" + r.snapshot);
    }

    void deletionRefusals_data() {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("indicatorId");
        QTest::addColumn<QString>("allocationId");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("asked");
        QTest::newRow("cancelled") << "100.00"
                                   << "3"
                                   << "1" << false << "" << true;
        // The amount is tested before the user is asked, so no question may be recorded although
        // the reply would have been yes.
        QTest::newRow("size limit before the question") << "9999999999.01"
                                                        << "3"
                                                        << "1" << true << "金额太大！" << false;
        // The question comes before the look-up in the ledger, so the user has already agreed when
        // the record turns out to be missing.
        QTest::newRow("allocation deleted meanwhile")
            << "100.00"
            << "3"
            << "7" << true << "该下达记录已不存在！" << true;
    }

    void deletionRefusals() {
        QFETCH(QString, amount);
        QFETCH(QString, indicatorId);
        QFETCH(QString, allocationId);
        QFETCH(bool, confirmed);
        QFETCH(QString, message);
        QFETCH(bool, asked);
        AllocationRequest r = storedAllocation();
        const QStringList before = dump(*m_db);
        setAmount(r, amount);
        r.indicatorId = parseId(indicatorId);
        r.allocationId = parseId(allocationId);
        QStringList questions;
        const WriteOutcome o = AllocationCommit::commitDelete(*m_db, m_state(), m_clock, r,
                                                              answer(confirmed, &questions));
        // Declining also counts as not done; the empty message tells it apart from a refusal that
        // has to be shown.
        QVERIFY(!o.done());
        QCOMPARE(o.message, message); // declined: nothing to say
        QCOMPARE(questions.size(), asked ? 1 : 0);
        QCOMPARE(dump(*m_db), before);
    }

    void deletionAfterTheIndicatorWentAway_data() {
        QTest::addColumn<qint64>("gone");
        QTest::addColumn<QString>("message");
        QTest::addColumn<Amounts>("allocated"); // [6] of indicators 1..4 afterwards
        // Without the indicator its parent is not credited either and stays at 1100. The -12345 is
        // the marker column() returns for a missing row.
        QTest::newRow("the indicator")
            << qint64(3) << "删除成功！该指标已不存在，下达金额未退回任何指标。"
            << Amounts{0, 1100, -12345, 0};
        // The indicator still gets its 100 back, from 400 to 300, even though the parent's share
        // has nowhere to go. Compare the new allocation, which a missing parent refuses.
        QTest::newRow("its parent")
            << qint64(2) << "删除成功！上级指标已不存在，下达金额只退回了该指标。"
            << Amounts{0, -12345, 300, 0};
    }

    void deletionAfterTheIndicatorWentAway() {
        QFETCH(qint64, gone);
        QFETCH(QString, message);
        QFETCH(Amounts, allocated);
        const AllocationRequest r = storedAllocation();
        // the ledger may delete an indicator with less than 1.00 allocated
        m_db->exec("delete from data where ID = ?", {gone});
        const WriteOutcome o =
            AllocationCommit::commitDelete(*m_db, m_state(), m_clock, r, answer(true));
        // Unlike a modification, a deletion goes through without its indicator; the message says
        // which credit was left out, and the record still goes and is logged.
        QVERIFY(o.done());
        QCOMPARE(o.message, message);
        QCOMPARE(allocatedNow(), allocated);
        QCOMPARE(test::rowCount(*m_db, "data1"), 0);
        QCOMPARE(logTexts().last(), "删除下达指标：ID-1|" + r.snapshot);
    }

    void deletionTiedToNoIndicator() {
        m_db->insert("data1", {{"a", "旧文号"}, {"1", 300.0}, {"2", 0.0}, {"3", 0.0}});
        // Keeps the indicator rows alone; the colon in the pattern shuts out the rows of data1.
        // The last comparison sets the full dump against this list, so it also requires that no
        // allocation and no log record is left.
        const QStringList ledgerBefore = dump(*m_db).filter(QRegularExpression("^data:"));
        AllocationRequest r;
        r.allocationId = 1;
        // Zero is a present id that refers to no indicator, which is not the same as an id left
        // unset.
        r.indicatorId = 0;
        r.parentMarker = 0;
        setAmount(r, "300.00");
        const WriteOutcome o =
            AllocationCommit::commitDelete(*m_db, m_state(), m_clock, r, answer(true));
        QCOMPARE(o.message, QString("删除成功！"));
        // ledgerChanged refers to the indicators' balances. None was credited here, so it stays
        // false although a row of data1 was removed.
        QVERIFY(!o.ledgerChanged);
        QCOMPARE(test::rowCount(*m_db, "data1"), 0);
        QCOMPARE(test::rowCount(*m_db, "rz"), 0);
        QCOMPARE(dump(*m_db), ledgerBefore);
    }

    void failureBetweenTheWritesLeavesNothing_data() {
        QTest::addColumn<AllocationMode>("mode");
        QTest::newRow("new") << AllocationMode::New;
        QTest::newRow("modify") << AllocationMode::Modify;
        QTest::newRow("delete") << AllocationMode::Delete;
    }

    void failureBetweenTheWritesLeavesNothing() {
        QFETCH(AllocationMode, mode);
        // The setup has to commit before the trigger exists, since its own log record would be
        // refused otherwise.
        AllocationRequest r = storedAllocation();
        if (mode == AllocationMode::New) {
            r = newRequest("3", 2, "100.00", "400.00");
            // The setup has stored serial 12, so this composition offers 13. Without it, a counter
            // wrongly written after the failure could not be told from the 12 expected at the end.
            DocumentNumber::compose(m_state(), *m_db, 2026);
        }
        // commit() picks the branch by this mode, unlike the other tests, which call the branch
        // directly.
        r.mode = mode;
        // the log record is the last write: everything before it must go back
        QCOMPARE(test::execRaw(m_db->path(), {"CREATE TRIGGER no_log BEFORE INSERT ON rz "
                                              "BEGIN SELECT RAISE(ABORT, 'log refused'); END"}),
                 QString());
        const QStringList before = dump(*m_db);
        QString failure;
        // In SQLite, RAISE(ABORT) undoes just the failing insert and leaves the transaction open.
        // The earlier writes to data and data1 therefore disappear only if the commit rolls them
        // back itself.
        try {
            AllocationCommit::commit(*m_db, m_state(), m_clock, r, answer(true));
        } catch (const DbError& e) {
            failure = e.message();
        }
        // Also catches the case where nothing is thrown, since the text is then still empty.
        QVERIFY2(failure.contains("log refused"), qPrintable(failure));
        QCOMPARE(dump(*m_db), before);
        // the counter is written only after a stored allocation
        QCOMPARE(IniFile::read(m_state().configPath(), "文号", "号码"), QString("12"));
    }

    void overlongFieldIsRefusedByName() {
        AllocationRequest r = newRequest("1", -1, "10.00", "1,000.00");
        r.subjectCode = QString(23, QLatin1Char('7'));
        const QStringList before = dump(*m_db);
        const WriteOutcome o = AllocationCommit::commitNew(*m_db, m_state(), m_clock, r);
        // The length is checked before anything is written, and the message uses the field's label
        // with the figures: 23 characters against a limit of 20 makes 3 too many.
        QCOMPARE(o.message, QString("“分类科目ID”太长：最多20个字，现有23个字，多了3个字。"));
        QCOMPARE(dump(*m_db), before);
    }

    void logTextsOfTheThreeBranches() {
        AllocationRequest r = newRequest("1", -1, "1,000.00", "1,000.00");
        QVERIFY(AllocationCommit::commitNew(*m_db, m_state(), m_clock, r).done());
        r.allocationId = 1;
        // Imitates loading the stored allocation into the window: the present fields become the
        // "before" half of the modification's log text, and the present amount becomes the old
        // amount.
        r.snapshot = r.shownFields;
        r.loadedAmount = *r.amount;
        // Set before setAmount so that the new remark appears in the "after" half of the text.
        r.remark = "调减";
        setAmount(r, "800.00");
        QVERIFY(AllocationCommit::commitModify(*m_db, m_state(), m_clock, r).done());
        // A second load: the deletion has to log 800.00 and the new remark, not the first version
        // of the record.
        r.snapshot = r.shownFields;
        r.loadedAmount = *r.amount;
        QVERIFY(AllocationCommit::commitDelete(*m_db, m_state(), m_clock, r, answer(true)).done());
        QCOMPARE(logTexts(),
                 (QStringList{
                     "下达指标：Tolmar财建[2026]12号|县教育局|小学教育|购置课桌椅|1,000.00|",
                     "修改下达指标：Tolmar财建[2026]12号|县教育局|小学教育|购置课桌椅|1,000.00|"
                     " | 改为 | Tolmar财建[2026]12号|县教育局|小学教育|购置课桌椅|800.00|调减",
                     "删除下达指标：ID-1|Tolmar财建[2026]12号|县教育局|小学教育|购置课桌椅|800.00|"
                     "调减"}));
        RecordSet rs = m_db->query("select username, day1 from rz");
        QVERIFY(rs.next());
        // The user name is stored with a trailing space, which the comparison deliberately
        // includes.
        QCOMPARE(rs.text(0), QString("张会计 "));
        QCOMPARE(rs.text(1), QString("2026-03-09 10:15:00"));
        // 1000.00 was charged, lowered to 800.00 and then given back, which ends at zero.
        QCOMPARE(column(1, "6"), 0.0);
    }

    // ------------------------------------------------------ document numbers

    void composition_data() {
        QTest::addColumn<QString>("prefix"); // "-" leaves config.ini out
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("number");
        QTest::newRow("example") << "Tolmar财建"
                                 << "11"
                                 << "Tolmar财建[2026]12号";
        // The serial is read as a number: "007" becomes 7, and the next one is written as 8
        // without padding.
        QTest::newRow("leading zeros are lost") << "Tolmar财建"
                                                << "007"
                                                << "Tolmar财建[2026]8号";
        QTest::newRow("no serial yet") << "财预"
                                       << ""
                                       << "财预[2026]1号";
        // A text that does not read as a number counts as no serial, so numbering starts at 1 and
        // no error is raised.
        QTest::newRow("serial that is no number") << ""
                                                  << "十二"
                                                  << "[2026]1号";
        QTest::newRow("no config.ini") << "-"
                                       << ""
                                       << "[2026]1号";
    }

    void composition() {
        QFETCH(QString, prefix);
        QFETCH(QString, serial);
        QFETCH(QString, number);
        // init() has already written a config.ini; it is removed so that the "-" row really runs
        // without one.
        QFile::remove(m_state().configPath());
        if (prefix != "-") {
            IniFile::write(m_state().configPath(), "文号", "编号头", prefix);
            IniFile::write(m_state().configPath(), "文号", "号码", serial);
        }
        QCOMPARE(DocumentNumber::compose(m_state(), *m_db, 2026), number);
        QCOMPARE(m_state().documentPrefix, prefix == "-" ? QString() : prefix);
        // The state keeps the serial as the text that was read, "007" and not 7 or 8.
        QCOMPARE(m_state().documentSerial, serial);
    }

    void counterFollowsTheComposition() {
        QCOMPARE(DocumentNumber::compose(m_state(), *m_db, 2026), QString("Tolmar财建[2026]12号"));
        // typed by hand: stored at once, shown with the prefix, any text
        bool stored = false;
        QCOMPARE(DocumentNumber::enterManually(m_state(), "20", 2026, &stored),
                 QString("Tolmar财建[2026]20号"));
        QVERIFY(stored);
        QCOMPARE(IniFile::read(m_state().configPath(), "文号", "号码"), QString("20"));
        // The typed serial goes to config.ini but not into the state, which still holds the 11 of
        // the composition. The commit further down depends on that.
        QCOMPARE(m_state().documentSerial, QString("11"));
        QCOMPARE(DocumentNumber::enterManually(m_state(), "补-3", 2026),
                 QString("Tolmar财建[2026]补-3号"));

        // committing with the typed number stores the serial the composition offered
        AllocationRequest r = newRequest("1", -1, "10.00", "1,000.00");
        r.documentNumber = "Tolmar财建[2026]补-3号";
        QVERIFY(AllocationCommit::commitNew(*m_db, m_state(), m_clock, r).done());
        // The file held "补-3" just before. The commit overwrites it with the 12 offered by the
        // composition, whatever number the allocation itself carries.
        QCOMPARE(IniFile::read(m_state().configPath(), "文号", "号码"), QString("12"));

        // a later composition reads what is stored
        DocumentNumber::enterManually(m_state(), "20", 2026);
        // Reads the 20 just typed from the file and not the 11 still held in the state, and so
        // arrives at 21.
        QCOMPARE(DocumentNumber::compose(m_state(), *m_db, 2026), QString("Tolmar财建[2026]21号"));
    }

    // A composed number that an allocation of the ledger already carries is
    // passed over; the commit then stores the serial that was offered.
    void composedNumberPassesOverUsedOnes_data() {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QStringList>("used"); // data1.a of earlier allocations
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("counter"); // 号码 after the commit

        QTest::newRow("free") << "Tolmar财建"
                              << "11" << QStringList{"Tolmar财建[2026]11号"}
                              << "Tolmar财建[2026]12号"
                              << "12";
        QTest::newRow("counter behind the ledger")
            << "Tolmar财建"
            << "11" << QStringList{"Tolmar财建[2026]12号"} << "Tolmar财建[2026]13号"
            << "13";
        // The numbers are listed out of order to show that the row order in data1 does not matter:
        // 12, 13 and 14 are each tried and passed over.
        QTest::newRow("several in a row")
            << "Tolmar财建"
            << "11"
            << QStringList{"Tolmar财建[2026]14号", "Tolmar财建[2026]12号", "Tolmar财建[2026]13号"}
            << "Tolmar财建[2026]15号"
            << "15";
        // The search takes the first free number after the counter, so 13 is offered although 14
        // is in use; it does not continue from the highest.
        QTest::newRow("first gap")
            << "Tolmar财建"
            << "11" << QStringList{"Tolmar财建[2026]12号", "Tolmar财建[2026]14号"}
            << "Tolmar财建[2026]13号"
            << "13";
        // Each of these resembles the candidate but differs as a text, so none blocks it. Even
        // "012" does not count as 12.
        QTest::newRow("other prefix, year or text")
            << "Tolmar财建"
            << "11"
            << QStringList{"财预[2026]12号", "Tolmar财建[2025]12号", "Tolmar财建[2026]12号补",
                           "Tolmar财建[2026]012号", "XTolmar财建[2026]12号"}
            << "Tolmar财建[2026]12号"
            << "12";
        QTest::newRow("leading zeros of the counter")
            << "Tolmar财建"
            << "007" << QStringList{"Tolmar财建[2026]8号"} << "Tolmar财建[2026]9号"
            << "9";
        QTest::newRow("no prefix, no counter")
            << ""
            << "" << QStringList{"[2026]1号", "[2026]2号"} << "[2026]3号"
            << "3";
        // the prefix is compared as text: "_" and "%" are no patterns
        QTest::newRow("pattern characters in the prefix")
            << "财_建%"
            << "11" << QStringList{"财a建b[2026]12号"} << "财_建%[2026]12号"
            << "12";
    }

    void composedNumberPassesOverUsedOnes() {
        QFETCH(QString, prefix);
        QFETCH(QString, serial);
        QFETCH(QStringList, used);
        QFETCH(QString, number);
        QFETCH(QString, counter);
        IniFile::write(m_state().configPath(), "文号", "编号头", prefix);
        IniFile::write(m_state().configPath(), "文号", "号码", serial);
        // The rows go straight into data1, past the commit, so the counter does not move and falls
        // behind the ledger.
        for (const QString& taken : used)
            m_db->insert("data1", {{"a", taken}, {"1", 1.0}, {"2", 4}, {"3", -1}});

        QCOMPARE(DocumentNumber::compose(m_state(), *m_db, 2026), number);
        QCOMPARE(m_state().documentSerial, serial); // as read
        AllocationRequest r = newRequest("1", -1, "10.00", "1,000.00");
        r.documentNumber = number;
        QVERIFY(AllocationCommit::commitNew(*m_db, m_state(), m_clock, r).done());
        QCOMPARE(IniFile::read(m_state().configPath(), "文号", "号码"), counter);
        // the next one is free as well
        const QString next = DocumentNumber::compose(m_state(), *m_db, 2026);
        // Shows that the stored counter and the search work together. In the "first gap" row the
        // commit stores 13, the next try of 14 is taken, and 15 is offered.
        QVERIFY2(!used.contains(next) && next != number, qPrintable(next));
    }

    // A number typed by hand ahead of the counter: the commit puts the counter
    // back to the serial the composition offered, and the composition that
    // reaches the typed number passes over it.
    void numberTypedByHandIsPassedOverLater() {
        QCOMPARE(DocumentNumber::compose(m_state(), *m_db, 2026), QString("Tolmar财建[2026]12号"));
        AllocationRequest r = newRequest("1", -1, "10.00", "1,000.00");
        r.documentNumber = DocumentNumber::enterManually(m_state(), "13", 2026);
        // enterManually() had put 13 into the file; the commit writes back the offered 12, so the
        // next composition begins its search at 13 again.
        QVERIFY(AllocationCommit::commitNew(*m_db, m_state(), m_clock, r).done());
        QCOMPARE(IniFile::read(m_state().configPath(), "文号", "号码"), QString("12"));

        r.documentNumber = DocumentNumber::compose(m_state(), *m_db, 2026);
        // The counter gives 12 + 1 = 13, which the first allocation carries, so the search goes on
        // to 14.
        QCOMPARE(r.documentNumber, QString("Tolmar财建[2026]14号"));
        QVERIFY(AllocationCommit::commitNew(*m_db, m_state(), m_clock, r).done());
        // The serial actually offered is stored, including the step over 13, so the counter
        // catches up with the typed number.
        QCOMPARE(IniFile::read(m_state().configPath(), "文号", "号码"), QString("14"));
        QCOMPARE(DocumentNumber::compose(m_state(), *m_db, 2026), QString("Tolmar财建[2026]15号"));
    }

    // ---------------------------------------------------------------- loads

    void loadsFromTheGridRows() {
        // Creates one empty text per grid column, so the enum positions can be assigned directly;
        // cells that are not set stay empty.
        QStringList ledger(LedgerGrid::kColumns);
        ledger[LedgerGrid::Unit] = "县教育局";
        // The code 205 occurs twice on purpose: the two loads strip it differently, and a single
        // occurrence would not show that.
        ledger[LedgerGrid::Subject] = "205小学205教育";
        ledger[LedgerGrid::SubjectCode] = "205";
        ledger[LedgerGrid::Total] = "1,000.00";
        ledger[LedgerGrid::Balance] = "600.00";
        AllocationForm f;
        f.amount = "5.00";
        AllocationLoad::fromLedgerRow(f, ledger);
        QCOMPARE(f.subjectName, QString("小学205教育")); // the first occurrence only
        QCOMPARE(f.budget, QString("1,000.00"));
        QCOMPARE(f.balance, QString("600.00"));
        QCOMPARE(f.amount, QString("5.00")); // typed values stay

        QStringList details(DetailsGrid::kColumns);
        details[DetailsGrid::Id] = "7";
        details[DetailsGrid::Subject] = "205小学205教育";
        details[DetailsGrid::SubjectCode] = "205";
        details[DetailsGrid::Amount] = "1,234.50";
        details[DetailsGrid::IndicatorId] = "3";
        details[DetailsGrid::ParentId] = "2";
        // Loaded into the same form, so the subject left by the ledger row has to be replaced.
        AllocationLoad::fromDetailsRow(f, details);
        QCOMPARE(f.subjectName, QString("小学教育")); // every occurrence
        QCOMPARE(f.oldAmount, QString("1,234.50"));
        QCOMPARE(f.allocationId, QString("7"));
        QCOMPARE(f.parentId, QString("2"));

        // The result tests false when there is no such indicator, as the look-up of 42 shows. The
        // balance comes as formatted text: 800 - 300 gives "500.00".
        const auto ind = AllocationLoad::readIndicator(*m_db, 3);
        QVERIFY(ind);
        QCOMPARE(ind->balance, QString("500.00"));
        QCOMPARE(ind->economic, QString("专项业务费"));
        QVERIFY(!AllocationLoad::readIndicator(*m_db, 42));
        // The list begins with an empty entry, and 县卫生局 appears once although indicators 2 and 3
        // both carry it.
        QCOMPARE(AllocationLoad::unitItems(*m_db),
                 (QStringList{"", "县教育局", "县卫生局", "县财政局"}));
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc file has to be included because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(AllocationCommitTest)
#include "test_allocation_commit.moc"
