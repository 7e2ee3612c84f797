// Transfers between indicators on both engines: the amounts of both sides
// and their parents to the cent, the reversal, the refusals with nothing
// changed, the rules of transfers and parents, the shared document counter,
// and ledgers made before transfers.
#include "core/allocation/BatchAllocation.h"
#include "core/allocation/DocumentNumber.h"
#include "core/db/Connection.h"
#include "core/db/LedgerWrites.h"
#include "core/db/OperationLog.h"
#include "core/db/Refusals.h"
#include "core/db/Schema.h"
#include "core/db/SubRecordRule.h"
#include "core/db/TransferStore.h"
#include "core/db/server/ServerAccount.h"
#include "core/db/server/ServerSchema.h"
#include "core/money/Money.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/settings/IniFile.h"
#include "core/transfer/TransferCommit.h"
#include "support/Engines.h"
#include "support/LedgerDump.h"
#include "support/PgCluster.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <mutex>
#include <thread>

using namespace velmora;

namespace {

using Deltas = QMap<qint64, qint64>; // indicator id -> cents its [3], [5] and [7] move by

// The fixed time lets written() and commits through m_clock carry the same moment on every run.
const QDateTime kNow(QDate(2026, 5, 6), QTime(9, 30, 0));
// The loops run over ids 1 to 9 and keep snapshots at index id - 1, so this must grow with the
// rows that ledger() adds.
constexpr qint64 kIndicators = 9; // in the ledger below

// [3], [5], [6] and [7] of an indicator, in cents.
struct Amounts {
    // The members stand in the column order of the query in amountsOf, and tests fill them by
    // position, so reordering them would silently swap amounts.
    qint64 adjusted = 0, total = 0, allocated = 0, balance = 0;
    bool operator==(const Amounts&) const = default;
};

// Reads one indicator as it is now. A missing row gives -1 in all four members instead of an
// error, so a comparison against real amounts fails visibly.
Amounts amountsOf(Connection& c, qint64 id) {
    RecordSet rs =
        c.query(QStringLiteral("select [3], [5], [6], [7] from data where ID = ?"), {id});
    if (!rs.next())
        return {-1, -1, -1, -1};
    return {rs.amount(0).cents(), rs.amount(1).cents(), rs.amount(2).cents(), rs.amount(3).cents()};
}

// Every row the ledger's commits write, as texts: the server's document
// counter too (a file's is in config.ini).
QStringList dump(Connection& c) {
    // Tests take this before and after a call and compare the two lists to prove that nothing was
    // written. For a file ledger the document counter is not in these rows, so tests that care
    // about it compare counter() as well.
    return test::dumpLedger(c, test::ledgerTables()
                                   << QStringLiteral("transfers") << QStringLiteral("doc_counter"));
}

// The order by id puts the newest records last, which the tests rely on when they take the last
// one or two entries.
QStringList logTexts(Connection& c) {
    QStringList out;
    RecordSet rs = c.query(QStringLiteral("select bz from rz order by id"));
    while (rs.next())
        out << rs.text(0);
    return out;
}

} // namespace

// Most tests build the nine-indicator ledger on one engine, send a request through TransferCommit
// or straight to LedgerWrites, then compare amounts, rows and counter with a snapshot taken
// before. The server-only tests need a cluster, and two of them make a smaller ledger of their
// own. The expected amounts in the data tables depend on the rows and ids that ledger() sets up.
class TransferCommitTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Counts the ledgers made so far; each gets its own directory, p1, p2 and so on, so the
    // config.ini of one row is never seen by the next.
    int m_files = 0;
    // Replaced by each call of ledger(). A test that does not call ledger() must create it before
    // request(), which dereferences it.
    std::unique_ptr<AppState> m_state;
    FixedClock m_clock{kNow};

    // A ledger on a server or in a file with nine indicators:
    // 1 top-level, balance 800.00; 2 a parent (balance 4,000.00) of 3
    // (500.00) and 4 (400.00); 5 top-level, 100.00; 6 a parent with 10.00
    // left of 7 (100.00) and 8 (50.00); 9 once a parent, its sub-records all
    // deleted, 200.00; the counter at 11 under the prefix "财调".
    std::unique_ptr<Connection> ledger(test::Engine engine) {
        m_state = std::make_unique<AppState>();
        m_state->programDirectory = m_dir.path() + QStringLiteral("/p%1").arg(++m_files);
        QDir().mkpath(m_state->programDirectory);
        m_state->currentUser = QStringLiteral("张会计");
        std::unique_ptr<Connection> c =
            test::emptyLedger(engine, m_state->programDirectory, QStringLiteral("transfer"));
        // The counter lives in a table on a server and in config.ini for a file. Either way it
        // starts at 11, so the first number composed has serial 12.
        if (c->isServer())
            c->exec(QStringLiteral("update doc_counter set serial = 11"));
        else
            IniFile::write(m_state->configPath(), "文号", "号码", "11");
        // The prefix is read from config.ini on both engines, so it is written outside the branch.
        IniFile::write(m_state->configPath(), "文号", "编号头", "财调");
        // The balance follows as total less allocated, for example 1000 - 200 = 800.00 for the
        // first row. In parent, -1 marks a top-level indicator, a positive value is the parent's
        // id, and 0 marks an indicator that has or once had sub-records; subs is how many it has
        // now.
        const auto add = [&](const char* unit, double total, double allocated, double parent,
                             double subs = 0) {
            test::addIndicator(*c, test::indicatorRow(QString::fromUtf8(unit), total, allocated,
                                                      parent, {{"3", 0.0}, {"9", subs}}));
        };
        // Ids follow the order of insertion, and both the parent arguments and the test tables use
        // them as plain numbers. A new row belongs at the end.
        add("县教育局", 1000, 200, -1);    // 1
        add("县卫生局", 5000, 1000, 0, 2); // 2
        add("卫生院甲", 800, 300, 2);      // 3
        add("卫生院乙", 400, 0, 2);        // 4
        add("县财政局", 100, 0, -1);       // 5
        // The parent keeps 1000 - 990 = 10.00 while its sub-records hold 100.00 and 50.00. That
        // gap lets a test exceed the parent's balance without exceeding the sub-record's own.
        add("县水利局", 1000, 990, 0, 2);  // 6
        add("水利站", 100, 0, 6);          // 7
        add("水利所", 50, 0, 6);           // 8
        add("县林业局", 200, 0, 0);        // 9
        return c;
    }

    // Builds a request as a window would hand it over, with a number composed from the current
    // counter. It must run after the ledger and m_state are ready, and it takes its year and day
    // as constants that agree with kNow.
    TransferRequest request(Connection& c, qint64 source, qint64 target, qint64 cents) {
        TransferRequest r;
        r.sourceId = source;
        r.targetId = target;
        r.amount = Money::fromCents(cents);
        r.documentNumber = DocumentNumber::compose(*m_state, c, 2026);
        r.reason = QStringLiteral("项目调整");
        r.day = QDate(2026, 5, 6);
        return r;
    }

    // What the commit of `r` asks the ledger to write.
    TransferWrite written(const TransferRequest& r) const {
        // The ids and the amount are dereferenced without a check, so the request must have them
        // set, as request() does. Prefix and offered number come from m_state and not from the
        // request, so compose the request on the same m_state first.
        TransferWrite w;
        w.sourceId = *r.sourceId;
        w.targetId = *r.targetId;
        w.amount = *r.amount;
        w.number = r.documentNumber;
        w.prefix = m_state->documentPrefix;
        w.offered = m_state->documentOffered;
        w.reason = r.reason;
        w.day = r.day;
        w.user = m_state->currentUser;
        w.now = kNow;
        return w;
    }

    // Gives the counter as text on both engines, so one comparison serves both; on a server
    // without a counter row the result is an empty string.
    QString counter(Connection& c) {
        if (c.isServer()) {
            RecordSet rs = c.query(QStringLiteral("select serial from doc_counter"));
            return rs.next() ? rs.text(0) : QString();
        }
        return IniFile::read(m_state->configPath(), "文号", "号码");
    }

private slots:
    // A transfer moves [3], [5] and [7] of both sides and of their direct
    // parents by the amount, [6] never; the reversal brings every row back
    // to the cent, and neither of the two can be reversed again.
    void transferAndReversal_data() {
        test::addEngineColumn();
        QTest::addColumn<qint64>("source");
        QTest::addColumn<qint64>("target");
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<Deltas>("deltas");
        const struct {
            const char* name;
            qint64 source, target, cents;
            // Only indicators that move are listed; the test reads 0 for the others and so checks
            // that they stay put. Between sub-records 3 and 4 their parent 2 is left out, because
            // it loses and gains the same 500.00.
            Deltas deltas;
        } cases[] = {
            {"top to top", 1, 5, 12'345, {{1, -12'345}, {5, 12'345}}},
            {"the whole balance", 1, 5, 80'000, {{1, -80'000}, {5, 80'000}}},
            {"sub-record to top", 3, 1, 10'000, {{3, -10'000}, {2, -10'000}, {1, 10'000}}},
            {"top to sub-record", 5, 4, 1, {{5, -1}, {4, 1}, {2, 1}}},
            {"between sub-records of one parent", 3, 4, 50'000, {{3, -50'000}, {4, 50'000}}},
            {"sub-record to another parent's",
             4,
             7,
             40'000,
             {{4, -40'000}, {2, -40'000}, {7, 40'000}, {6, 40'000}}},
        };
        // Crosses the engines with the cases, so each case runs once per engine on a ledger of its
        // own.
        for (const test::Engine engine : test::kEngines)
            for (const auto& c : cases)
                test::addEngineRow(engine, QString::fromUtf8(c.name))
                    << c.source << c.target << c.cents << c.deltas;
    }
    void transferAndReversal() {
        QFETCH(test::Engine, engine);
        QFETCH(qint64, source);
        QFETCH(qint64, target);
        QFETCH(qint64, cents);
        QFETCH(Deltas, deltas);
        VELMORA_NEED_ENGINE(engine);
        auto c = ledger(engine);
        // The same snapshot serves twice: with the deltas added after the transfer, and unchanged
        // after the reversal.
        std::vector<Amounts> before;
        for (qint64 id = 1; id <= kIndicators; ++id)
            before.push_back(amountsOf(*c, id));
        const TransferRequest r = request(*c, source, target, cents);
        // The counter stands at 11, so the next serial is 12.
        QCOMPARE(r.documentNumber, QStringLiteral("财调[2026]12号"));
        const WriteOutcome done = TransferCommit::commitNew(*c, *m_state, m_clock, r);
        QVERIFY2(done.done(), qPrintable(done.message));
        QCOMPARE(done.message, QStringLiteral("调剂成功！"));
        QCOMPARE(done.number, r.documentNumber);
        // The commit must have moved the stored counter to the number it used.
        QCOMPARE(counter(*c), QStringLiteral("12"));
        for (qint64 id = 1; id <= kIndicators; ++id) {
            const Amounts b = before[size_t(id - 1)];
            const qint64 d = deltas.value(id);
            // For the case from 3 to 1 with 10,000 cents, parent 2 starts at {0, 500000, 100000,
            // 400000} and must end at {-10000, 490000, 100000, 390000}: three members fall and the
            // allocated one stays.
            QCOMPARE(amountsOf(*c, id),
                     (Amounts{b.adjusted + d, b.total + d, b.allocated, b.balance + d}));
            // This holds in one direction only: each indicator that moved must be reported as
            // changed, while a reported one that did not move is accepted.
            QVERIFY(std::find(done.changed.indicators.begin(), done.changed.indicators.end(), id) !=
                        done.changed.indicators.end() ||
                    !deltas.contains(id));
        }
        // the two log records name the number, both ids and each other's side
        const auto record = TransferStore::find(*c, done.transferId);
        QVERIFY(record);
        QCOMPARE(record->amount, Money::fromCents(cents));
        QCOMPARE(record->day, QDate(2026, 5, 6));
        const QString ids = QStringLiteral("|调出ID %1→调入ID %2|").arg(source).arg(target);
        const QString amount = FormatPlain(Money::fromCents(cents));
        const QStringList log = logTexts(*c);
        // One transfer writes two records, the outgoing side first and the incoming side second.
        // Each names the unit and project of the opposite side, so the expected texts are built
        // from the stored record.
        QCOMPARE(log.mid(log.size() - 2),
                 (QStringList{QStringLiteral("调剂调出：") + r.documentNumber + ids +
                                  QStringLiteral("调入：") + record->targetUnit + "/" +
                                  record->targetProject + QStringLiteral("|金额：") + amount +
                                  QStringLiteral("|理由：项目调整"),
                              QStringLiteral("调剂调入：") + r.documentNumber + ids +
                                  QStringLiteral("调出：") + record->sourceUnit + "/" +
                                  record->sourceProject + QStringLiteral("|金额：") + amount +
                                  QStringLiteral("|理由：项目调整")}));

        const WriteOutcome back =
            TransferCommit::commitReverse(*c, *m_state, m_clock, done.transferId);
        QVERIFY2(back.done(), qPrintable(back.message));
        // The reversal is a transfer with a number of its own, so it uses up serial 13 and does
        // not give 12 back.
        QCOMPARE(back.number, QStringLiteral("财调[2026]13号"));
        QCOMPARE(counter(*c), QStringLiteral("13"));
        for (qint64 id = 1; id <= kIndicators; ++id)
            QCOMPARE(amountsOf(*c, id), before[size_t(id - 1)]);
        const auto original = TransferStore::find(*c, done.transferId);
        const auto reversal = TransferStore::find(*c, back.transferId);
        QVERIFY(original && reversal);
        // The link is kept on both sides: the original points to its reversal and the reversal
        // back to the original.
        QCOMPARE(original->reversedBy, std::optional<qint64>(back.transferId));
        QCOMPARE(reversal->reverses, std::optional<qint64>(done.transferId));
        QCOMPARE(reversal->reason, QStringLiteral("冲回：") + r.documentNumber);
        // The sides are swapped, since the money flows back from the old target to the old source.
        QCOMPARE(reversal->sourceId, target);
        QCOMPARE(reversal->targetId, source);
        QVERIFY(logTexts(*c).last().startsWith(QStringLiteral("调剂调入：财调[2026]13号|")));

        // the records are in the log's chain like every other
        const OperationLog::LogCheck chain = OperationLog::check(*c);
        // Checked after both commits, so the chain here covers the two records of the transfer and
        // the two of the reversal.
        QVERIFY2(chain.finding == OperationLog::LogCheck::Finding::Intact,
                 qPrintable(chain.message));

        // Taken after the reversal, so that both refused attempts below are measured against the
        // settled ledger and not the one before the transfer.
        const QStringList settled = dump(*c);
        QCOMPARE(TransferCommit::commitReverse(*c, *m_state, m_clock, done.transferId).message,
                 QStringLiteral("该调剂已经冲回，不能重复冲回！"));
        QCOMPARE(TransferCommit::commitReverse(*c, *m_state, m_clock, back.transferId).message,
                 QStringLiteral("冲回记录不能再冲回！"));
        QCOMPARE(dump(*c), settled);
    }

    // What is refused leaves the rows, the log, the transfers and the
    // counter as they were.
    void refusedWithNothingChanged_data() {
        test::addEngineColumn();
        QTest::addColumn<qint64>("source");
        QTest::addColumn<qint64>("target");
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("number"); // "": composed
        QTest::addColumn<QString>("message");
        // Several amounts sit one cent past a bound: 80,001 against the 80,000 that indicator 1
        // holds, and 1,001 against the 1,000 left in parent 6. Indicator 7 itself has 10,000, so
        // only its parent can refuse the second. Ids 98 and 99 lie beyond the nine rows and
        // therefore name nothing.
        const struct {
            const char* name;
            qint64 source, target, cents;
            const char* number;
            const char* message;
        } cases[] = {
            {"a cent above the balance", 1, 5, 80'001, "", "调剂金额不能大于调出指标的结余！"},
            {"above the parent's balance", 7, 1, 1'001, "",
             "调剂金额不能大于调出指标上级指标的结余！"},
            {"the same indicator", 1, 1, 100, "", "调出指标与调入指标不能相同！"},
            {"a target that is gone", 1, 99, 100, "", "调入指标（ID 99）已不存在！"},
            {"a source that is gone", 98, 1, 100, "", "调出指标（ID 98）已不存在！"},
            {"nothing", 1, 5, 0, "", "调剂金额必须大于零！"},
            {"a negative amount", 1, 5, -100, "", "调剂金额必须大于零！"},
            {"above the limit", 1, 5, Money::kLimitCents + 1, "", "金额太大！"},
            {"a number an allocation carries", 1, 5, 100, "财调[2026]3号",
             "文号“财调[2026]3号”已被使用，请重新编文号！"},
        };
        for (const test::Engine engine : test::kEngines)
            for (const auto& c : cases)
                test::addEngineRow(engine, QString::fromUtf8(c.name))
                    << c.source << c.target << c.cents << QString::fromUtf8(c.number)
                    << QString::fromUtf8(c.message);
    }
    void refusedWithNothingChanged() {
        QFETCH(test::Engine, engine);
        QFETCH(qint64, source);
        QFETCH(qint64, target);
        QFETCH(qint64, cents);
        QFETCH(QString, number);
        QFETCH(QString, message);
        VELMORA_NEED_ENGINE(engine);
        auto c = ledger(engine);
        // Plants an allocation under serial 3. That is below the counter at 11, so the counter
        // alone gives no hint of the clash; the stored number has to be found. The row goes in
        // before the dump and so belongs to the baseline.
        c->insert(QStringLiteral("data1"),
                  {{"a", QStringLiteral("财调[2026]3号")}, {"1", 1.0}, {"2", 1}, {"3", -1}});
        TransferRequest r = request(*c, source, target, cents);
        // An empty number keeps the composed one, so the other cases are refused for their ids or
        // amounts and not for the number.
        if (!number.isEmpty())
            r.documentNumber = number;
        const QStringList before = dump(*c);
        const QString counterBefore = counter(*c);
        // the ledger's own rules, past the window's checks
        QCOMPARE(LedgerWrites::writeTransfer(*c, written(r)).message, message);
        QCOMPARE(dump(*c), before);
        QCOMPARE(counter(*c), counterBefore);
        // and the commit says the same, or stops earlier with its own words
        const WriteOutcome o = TransferCommit::commitNew(*c, *m_state, m_clock, r);
        QVERIFY(!o.done());
        QVERIFY(!o.message.isEmpty());
        // The baseline from before the direct write still applies, because that write has just
        // been shown to change nothing.
        QCOMPARE(dump(*c), before);
        QCOMPARE(counter(*c), counterBefore);
    }

    // The rules of transfers and parents, the same on both engines: the
    // source's own balance bounds every transfer, its parent's only when the
    // parent falls with it; a parent with sub-records is neither side. The
    // transfer window's chooser and the batch window's marks give the same
    // answer for the target as the ledger.
    void transferRules_data() {
        test::addEngineColumn();
        QTest::addColumn<qint64>("source");
        QTest::addColumn<qint64>("target");
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("message"); // "": done
        QTest::addColumn<Deltas>("deltas");
        // The expected texts are looked up by refusal code, so a case names the rule that must
        // refuse and does not depend on the wording.
        const QString overSource = refusalText(RefusalCode::TransferOverSource);
        const QString overParent = refusalText(RefusalCode::TransferOverSourceParent);
        const QString parentSource = refusalText(RefusalCode::TransferSourceHasSubRecords);
        const QString parentTarget = refusalText(RefusalCode::TransferTargetHasSubRecords);
        // Indicator 7 holds 100.00 and its parent 6 only 10.00. All 100.00 may go to 8, because 6
        // loses and gains the same amount. Going to 1 lowers 6 as well, so 10.01 is refused and
        // 10.00, which leaves 6 at zero, goes through. The move of 500.00 from 3 to 8 is covered
        // by the 4,000.00 of parent 2.
        const struct {
            const char* name;
            qint64 source, target, cents;
            QString message;
            // Empty for a refused case, where the test compares the whole dump and returns before
            // it reads the deltas.
            Deltas deltas;
        } cases[] = {
            {"sub-records of one parent, above the parent's balance",
             7,
             8,
             10'000,
             {},
             {{7, -10'000}, {8, 10'000}}},
            {"sub-records of one parent, above the source's balance", 8, 7, 5'001, overSource, {}},
            {"sub-record out of its parent, above the parent's balance",
             7,
             1,
             1'001,
             overParent,
             {}},
            {"sub-record out of its parent, all the parent has",
             7,
             1,
             1'000,
             {},
             {{7, -1'000}, {6, -1'000}, {1, 1'000}}},
            {"sub-record to another parent's, above the parent's balance",
             8,
             3,
             1'001,
             overParent,
             {}},
            {"sub-record to another parent's",
             3,
             8,
             50'000,
             {},
             {{3, -50'000}, {2, -50'000}, {8, 50'000}, {6, 50'000}}},
            {"a parent with sub-records as the target", 1, 2, 100, parentTarget, {}},
            {"a sub-record to its own parent", 3, 2, 100, parentTarget, {}},
            {"a parent with sub-records as the source", 2, 1, 100, parentSource, {}},
            {"a parent to its own sub-record", 2, 3, 100, parentSource, {}},
            {"one whose sub-records are gone, as the target", 1, 9, 100, {}, {{1, -100}, {9, 100}}},
            {"one whose sub-records are gone, as the source",
             9,
             1,
             20'000,
             {},
             {{9, -20'000}, {1, 20'000}}},
        };
        for (const test::Engine engine : test::kEngines)
            for (const auto& c : cases)
                test::addEngineRow(engine, QString::fromUtf8(c.name))
                    << c.source << c.target << c.cents << c.message << c.deltas;
    }
    void transferRules() {
        QFETCH(test::Engine, engine);
        QFETCH(qint64, source);
        QFETCH(qint64, target);
        QFETCH(qint64, cents);
        QFETCH(QString, message);
        QFETCH(Deltas, deltas);
        VELMORA_NEED_ENGINE(engine);
        auto c = ledger(engine);

        // the windows ask the one rule about the target
        const bool parentTarget = message == refusalText(RefusalCode::TransferTargetHasSubRecords);
        const std::vector<TransferChoice> choices = TransferStore::choices(*c);
        const auto choice = std::find_if(choices.begin(), choices.end(),
                                         [&](const TransferChoice& x) { return x.id == target; });
        // The chooser must list the target even when it may not be used: id 2 is the target in two
        // of the rows, and its subCount is what rules it out.
        QVERIFY(choice != choices.end());
        QCOMPARE(SubRecordRule::movesByItself(choice->subCount), !parentTarget);
        std::vector<BatchLine> row = BatchAllocation::fromIndicators(*c, {target});
        // One cent is within the balance of every target in the table, so the amount exceeds none
        // of them and the sub-record mark is what is compared.
        row.front().amount = Money::fromCents(1);
        QCOMPARE(BatchAllocation::review(row).marks.front() == QStringLiteral("有下级指标"),
                 parentTarget);

        std::vector<Amounts> before;
        for (qint64 id = 1; id <= kIndicators; ++id)
            before.push_back(amountsOf(*c, id));
        const QStringList rows = dump(*c);
        // Goes straight to the ledger write, past the checks of commitNew, so the refusal seen is
        // the one the ledger itself gives.
        const WriteOutcome o =
            LedgerWrites::writeTransfer(*c, written(request(*c, source, target, cents)));
        // On success this message is empty, unlike the one from commitNew, which carries a text
        // for the user. The empty message in the table therefore stands for a transfer that was
        // done.
        QCOMPARE(o.message, message);
        if (!message.isEmpty()) {
            QCOMPARE(dump(*c), rows);
            return;
        }
        QVERIFY(o.done());
        for (qint64 id = 1; id <= kIndicators; ++id) {
            const Amounts b = before[size_t(id - 1)];
            const qint64 d = deltas.value(id);
            QCOMPARE(amountsOf(*c, id),
                     (Amounts{b.adjusted + d, b.total + d, b.allocated, b.balance + d}));
        }
    }

    // A reversal needs the target's balance as it is now.
    void reversalRefusedWhenTheTargetHasSpentIt_data() { test::addEngineRows(); }
    void reversalRefusedWhenTheTargetHasSpentIt() {
        QFETCH(test::Engine, engine);
        VELMORA_NEED_ENGINE(engine);
        auto c = ledger(engine);
        const WriteOutcome first =
            TransferCommit::commitNew(*c, *m_state, m_clock, request(*c, 1, 5, 10'000));
        QVERIFY(first.done());
        // 5 now holds 200.00 and passes 150.00 on
        QVERIFY(TransferCommit::commitNew(*c, *m_state, m_clock, request(*c, 5, 4, 15'000)).done());
        const QStringList before = dump(*c);
        const QString counterBefore = counter(*c);
        // Indicator 5 is left with 200.00 - 150.00 = 50.00, less than the 100.00 that the reversal
        // would take back from it. The refusal must also leave the counter alone, so no number is
        // lost.
        QCOMPARE(TransferCommit::commitReverse(*c, *m_state, m_clock, first.transferId).message,
                 QStringLiteral("调入指标的结余已不足冲回金额，无法冲回！"));
        QCOMPARE(dump(*c), before);
        QCOMPARE(counter(*c), counterBefore);
    }

    // A number a transfer carries is passed over by the next composition,
    // also when the counter lags behind it, so an allocation never shares it.
    void transfersShareTheCounter_data() { test::addEngineRows(); }
    void transfersShareTheCounter() {
        QFETCH(test::Engine, engine);
        VELMORA_NEED_ENGINE(engine);
        auto c = ledger(engine);
        QVERIFY(TransferCommit::commitNew(*c, *m_state, m_clock, request(*c, 1, 5, 100)).done());
        // The transfer took serial 12, so the next one offered is 13.
        QCOMPARE(DocumentNumber::compose(*m_state, *c, 2026), QStringLiteral("财调[2026]13号"));
        // Puts the counter back to 11 while the transfer keeps serial 12. Counting on from the
        // counter alone would offer 12 a second time; the stored transfer has to push the result
        // to 13.
        if (engine == test::Engine::Server)
            c->exec(QStringLiteral("update doc_counter set serial = 11"));
        else
            IniFile::write(m_state->configPath(), "文号", "号码", "11");
        QCOMPARE(DocumentNumber::compose(*m_state, *c, 2026), QStringLiteral("财调[2026]13号"));
    }

    // On a server a clerk's own login transfers and reverses through the
    // routines, which name the login as the operator.
    void aClerkTransfersOnTheServer() {
        VELMORA_NEED_SERVER(cluster);
        const QString schema = cluster->newLedger(QStringLiteral("clerk"));
        {
            // The owner and admin connections live only in this block, so the clerk's connection
            // opened afterwards is the one that does the transfers.
            auto owner =
                Connection::openServer(cluster->ledger(QString(), test::PgCluster::owner()),
                                       cluster->password(), QStringLiteral("owner"), false);
            ServerAccount::createLogin(*owner, QStringLiteral("tclerk"), cluster->password(),
                                       QStringLiteral("普通用户"));
            auto super = cluster->admin(schema);
            // The two indicators are the first of a new ledger and get the ids 1 and 2 that the
            // request uses, each with 100.00.
            test::addIndicator(*super, test::indicatorRow(QStringLiteral("甲"), 100, 0, -1));
            test::addIndicator(*super, test::indicatorRow(QStringLiteral("乙"), 100, 0, -1));
        }
        auto c = Connection::openServer(cluster->ledger(schema, QStringLiteral("tclerk")),
                                        cluster->password(), QStringLiteral("clerk"));
        // No currentUser is set here, so the name expected below cannot come from the state; it
        // has to come from the login.
        m_state = std::make_unique<AppState>();
        m_state->programDirectory = m_dir.path();
        const WriteOutcome done =
            TransferCommit::commitNew(*c, *m_state, m_clock, request(*c, 1, 2, 4'000));
        QVERIFY2(done.done(), qPrintable(done.message));
        const WriteOutcome back =
            TransferCommit::commitReverse(*c, *m_state, m_clock, done.transferId);
        QVERIFY2(back.done(), qPrintable(back.message));
        const std::vector<TransferRecord> list = TransferStore::list(*c);
        QCOMPARE(list.size(), size_t(2));
        // The list puts the newest first: entry 0 is the reversal, which the next check confirms
        // through its link to the first transfer.
        QCOMPARE(list[0].user, QStringLiteral("tclerk"));
        QCOMPARE(list[0].reverses, std::optional<qint64>(done.transferId));
        // Both transfers cancel out, so indicator 1 is back at 100.00, or 10,000 cents, with
        // nothing left in its adjusted amount.
        QCOMPARE(amountsOf(*c, 1), (Amounts{0, 10'000, 0, 10'000}));
        RecordSet rs = c->query(QStringLiteral("select distinct username from rz"));
        QVERIFY(rs.next());
        // In the log the login is followed by a space, unlike in the transfer record above.
        QCOMPARE(rs.text(0), QStringLiteral("tclerk "));
    }

    // Two clerks transfer between sub-records of two parents at once, in
    // opposite directions: the routines take the rows in one order, so none
    // waits for the other for good; every transfer is stored under a number
    // of its own and the amounts end where they began.
    void oppositeTransfersAtOnce() {
        VELMORA_NEED_SERVER(cluster);
        auto setup = ledger(test::Engine::Server);
        // Each thread opens its own connection to this schema; setup stays with the main thread
        // for the snapshots and the final query.
        const QString schema = setup->server().schema;
        std::vector<Amounts> before;
        for (qint64 id = 1; id <= kIndicators; ++id)
            before.push_back(amountsOf(*setup, id));
        // The clerk moving from 7 to 3 takes at most 60 x 0.10 = 6.00 out of parent 6, which holds
        // 10.00, so no order of the two threads can cause a refusal for lack of balance.
        constexpr int kEach = 60;
        // Both threads count here at the same time, so plain integers would be a data race.
        std::atomic_int done{0}, other{0};
        std::mutex whyMutex;
        QStringList why; // what each transfer that did not go through said
        // The threads only collect failures; the checks run in the main thread after the joins.
        // The lock is needed because a QStringList may not be changed by two threads at once.
        const auto failed = [&](const QString& message) {
            ++other;
            const std::lock_guard<std::mutex> lock(whyMutex);
            why << message;
        };
        auto clerk = [&](qint64 source, qint64 target, int n) {
            // The state is local because composing a number works on it and must not be shared
            // between threads. From m_state only the directory is read, which gives both clerks
            // the same config.ini.
            AppState state;
            state.programDirectory = m_state->programDirectory;
            auto c = Connection::openServer(cluster->ledger(schema), cluster->password(),
                                            QStringLiteral("clerk%1").arg(n));
            for (int k = 0; k < kEach; ++k) {
                // Caught inside the loop, so that a database error, such as a deadlock the server
                // breaks up, counts as one failure and the remaining rounds still run. An
                // exception leaving the thread function would end the whole program.
                try {
                    TransferRequest r;
                    r.sourceId = source;
                    r.targetId = target;
                    // 0.10 each: however far one clerk runs ahead, the
                    // 10.00 left of indicator 7's parent covers all of it
                    r.amount = Money::fromCents(10);
                    r.day = QDate(2026, 5, 6);
                    // Composing and committing are separate steps, so both clerks may be offered
                    // the same number. Each commit must still succeed, and the distinct count at
                    // the end shows that no number was stored twice.
                    r.documentNumber = DocumentNumber::compose(state, *c, 2026);
                    const WriteOutcome o =
                        TransferCommit::commitNew(*c, state, FixedClock(kNow), r);
                    if (o.done())
                        ++done;
                    else
                        failed(o.message);
                } catch (const DbError& e) {
                    failed(e.message());
                }
            }
        };
        std::thread a(clerk, 3, 7, 1), b(clerk, 7, 3, 2);
        // Both joins must come before anything is read: the threads write to counters and a list
        // that are locals of this function.
        a.join();
        b.join();
        QVERIFY2(other.load() == 0, qPrintable(why.join(QLatin1Char('\n'))));
        QCOMPARE(done.load(), 2 * kEach);
        // Equal numbers of equal transfers went each way, so every indicator must be back at its
        // starting amounts.
        for (qint64 id = 1; id <= kIndicators; ++id)
            QCOMPARE(amountsOf(*setup, id), before[size_t(id - 1)]);
        RecordSet rs = setup->query(QStringLiteral(
            "select count(*), count(distinct number), (select serial from doc_counter) "
            "from transfers"));
        QVERIFY(rs.next());
        QCOMPARE(rs.value(0).toInt(), 2 * kEach);
        QCOMPARE(rs.value(1).toInt(), 2 * kEach);
        // 120 transfers starting from 11 must leave the counter at 131; a higher value would mean
        // that numbers were skipped.
        QCOMPARE(rs.value(2).toInt(), 11 + 2 * kEach);
    }

    // A ledger file written before transfers opens, and gets the table when
    // opened for writing.
    void oldFileGetsTheTable() {
        const QString path = m_dir.path() + QStringLiteral("/old.db");
        test::makeLedger(m_dir.path(), QStringLiteral("old"));
        // execRaw returns an error text, so the empty string means that the table was dropped.
        QCOMPARE(test::execRaw(path, {QStringLiteral("drop table transfers")}), QString());
        // Runs while the table is still absent, because an older file has to get through this
        // check before it can be opened for writing.
        checkDatabaseFile(path);
        auto c = Connection::open(path, QStringLiteral("old"));
        QVERIFY(TransferStore::present(*c));
        QVERIFY(TransferStore::list(*c).empty());
    }

    // A server ledger made before transfers gets the table and the routines
    // at the next preparation of the database.
    void oldServerLedgerGetsTheTable() {
        VELMORA_NEED_SERVER(cluster);
        const QString schema = cluster->newLedger(QStringLiteral("before"));
        {
            auto super = cluster->admin(schema);
            // a ledger from before transfers: neither their table nor the
            // routines made since
            super->exec(QStringLiteral("drop table transfers"));
            super->exec(QStringLiteral("drop function document_offer(text, int)"));
            super->execVerbatim(
                QStringLiteral("CREATE OR REPLACE FUNCTION \"%1\".routines_version() "
                               "RETURNS text LANGUAGE sql IMMUTABLE AS "
                               "$$SELECT '2 old'$$")
                    .arg(schema));
            // Makes sure the ledger really lacks the table; otherwise the check after the
            // preparation would prove nothing.
            QVERIFY(!TransferStore::present(*super));
            // until then a transfer is refused with the way out
            m_state = std::make_unique<AppState>();
            m_state->programDirectory = m_dir.path();
            test::addIndicator(*super, test::indicatorRow(QStringLiteral("甲"), 100, 0, -1));
            test::addIndicator(*super, test::indicatorRow(QStringLiteral("乙"), 100, 0, -1));
            QVERIFY(TransferCommit::commitNew(*super, *m_state, m_clock, request(*super, 1, 2, 100))
                        .message.contains(QStringLiteral("--server-init")));
        }
        auto owner = Connection::openServer(cluster->ledger(QString(), test::PgCluster::owner()),
                                            cluster->password(), QStringLiteral("owner"), false);
        // Runs on the owner's connection and is not told which ledger to treat, so the preparation
        // has to find this schema by itself.
        ServerSchema::createUserStore(*owner);
        auto c = cluster->admin(schema);
        QVERIFY(TransferStore::present(*c));
        RecordSet rs = c->query(QStringLiteral("select tableowner from pg_tables where schemaname "
                                               "= ? and tablename = 'transfers'"),
                                {schema});
        QVERIFY(rs.next());
        // The new table must belong to the owner role, not to the admin login through which the
        // test works on the schema.
        QCOMPARE(rs.text(0), QStringLiteral("velmora_owner"));
        // The same transfer that was refused before the preparation, with the same state, must now
        // go through.
        const WriteOutcome o =
            TransferCommit::commitNew(*c, *m_state, m_clock, request(*c, 1, 2, 100));
        QVERIFY2(o.done(), qPrintable(o.message));
    }
};

// Runs the tests with a QCoreApplication and so needs no display. The moc file has to be included
// after the class, because Q_OBJECT is used in a source file and not in a header.
QTEST_GUILESS_MAIN(TransferCommitTest)
#include "test_transfer_commit.moc"
