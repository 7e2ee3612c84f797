// The recycle bin on both engines: a deleted indicator, sub-record or
// allocation restored exactly (its id, its row, its charges and its
// parent's count), each refusal with nothing written, and the emptying.
#include "core/db/Connection.h"
#include "core/db/LedgerWrites.h"
#include "core/db/RecycleStore.h"
#include "core/db/Refusals.h"
#include "core/ledger/RecycleBin.h"
#include "support/Engines.h"
#include "support/LedgerDump.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;
using test::Engine;

namespace {

// Deletes, restores and empties through LedgerWrites and RecycleBin, on a small ledger built anew
// for each data row on each engine. The helpers turn the constants below into write requests; a
// delete leaves an entry in the bin, newest() picks it up and RecycleBin::restore() is handed that
// entry. The tests judge by table dumps taken around the calls: a restore must bring the ledger
// tables back to the dump from before the delete, and a refusal must leave the dumped tables as
// they were. An entry is held across later writes, so a test can present one the bin has already
// lost.
const QDateTime kNow(QDate(2026, 5, 6), QTime(9, 30, 0));
const QString kUser = QStringLiteral("张会计");

// Every row a delete or a restore writes.
QStringList dump(Connection& c) {
    return test::dumpLedger(c, {QStringLiteral("data"), QStringLiteral("data1"),
                                QStringLiteral("rz"), QStringLiteral("recycle")});
}

// Leaves out rz and recycle, because a delete followed by a restore adds log records; only data
// and data1 can be the same before and after.
QStringList ledgerRows(Connection& c) {
    return test::dumpLedger(c, {QStringLiteral("data"), QStringLiteral("data1")});
}

// Gives -1 when no row comes back, a value no real count can equal.
int logCount(Connection& c) {
    RecordSet rs = c.query(QStringLiteral("select count(*) from rz"));
    return rs.next() ? rs.value(0).toInt() : -1;
}

// Returns the new allocation's id, or 0 when the write is not done or names no allocation, so a
// caller can check for an exact id or just for more than 0. The kind stays at its default, which
// adds an allocation. parent is -1 for a top-level indicator and the parent's id for a sub-record.
qint64 allocate(Connection& c, qint64 indicator, qint64 cents, qint64 parent,
                const QString& number) {
    AllocationWrite w;
    w.fields.documentNumber = number;
    w.fields.unit = QStringLiteral("县教育局");
    w.fields.content = QStringLiteral("校舍维修");
    w.fields.amount = Money::fromCents(cents);
    w.fields.indicatorId = indicator;
    w.fields.parentMarker = parent;
    w.fields.operatorName = kUser;
    w.day = kNow.date();
    w.logText = QStringLiteral("县教育局|小学教育|校舍维修");
    w.user = kUser;
    w.now = kNow;
    const WriteOutcome out = LedgerWrites::writeAllocation(c, w);
    return out.done() && !out.changed.allocations.empty() ? out.changed.allocations.back() : 0;
}

// The callers pass the indicator and parent the allocation was made with: 3 and 2 for allocation
// 2, 1 and -1 for allocation 1.
bool deleteAllocation(Connection& c, qint64 id, qint64 indicator, qint64 parent) {
    AllocationWrite w;
    w.kind = AllocationWrite::Kind::Delete;
    w.allocationId = id;
    w.fields.indicatorId = indicator;
    w.fields.parentMarker = parent;
    w.logText = QStringLiteral("删除下达指标：ID-%1").arg(id);
    w.user = kUser;
    w.now = kNow;
    return LedgerWrites::writeAllocation(c, w).done();
}

// The log text ends in "ID-" and the id, and restoreAllowed looks for that ending in the bin
// entry's own text.
bool deleteIndicator(Connection& c, qint64 id) {
    IndicatorWrite w;
    w.kind = IndicatorWrite::Kind::Delete;
    w.id = id;
    w.logText = QStringLiteral("删除指标：ID-%1").arg(id);
    w.user = kUser;
    w.now = kNow;
    return LedgerWrites::writeIndicator(c, w).done();
}

// The newest entry of the bin.
std::optional<RecycleEntry> newest(Connection& c) {
    // Relies on entries() listing the newest first, so it has to be called right after the delete
    // it is meant to find; after another delete it gives that one instead.
    const auto all = RecycleBin::entries(c);
    return all.empty() ? std::nullopt : std::optional<RecycleEntry>(all.front());
}

} // namespace

class RecycleBinTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Numbers the ledgers, since all data rows share m_dir: the first is recycle1, the next
    // recycle2, each with a directory of its own, so no row meets what an earlier one left behind.
    int m_ledgers = 0;

    // 1 top-level, 1,000.00 with 300.00 allocated (allocation 1, "财[2026]1号");
    // 2 a parent (5,000.00) of 3 (800.00, 200.00 of it allocated through
    // allocation 2, "财[2026]2号", which charged 2 as well); 4 top-level, 100.00.
    std::unique_ptr<Connection> ledger(Engine engine) {
        const QString name = QStringLiteral("recycle%1").arg(++m_ledgers);
        const QString dir = m_dir.path() + QLatin1Char('/') + name;
        QDir().mkpath(dir);
        auto c = test::emptyLedger(engine, dir, name);
        test::addIndicator(*c, test::indicatorRow(QStringLiteral("县教育局"), 1000, 0, -1,
                                                  {{"3", 0.0}, {"9", 0.0}}));
        // The 1.0 in field 9 matches the one sub-record added next, whose own row names parent 2.
        // The order of these four calls fixes the ids 1 to 4 that the tests use.
        test::addIndicator(*c, test::indicatorRow(QStringLiteral("县卫生局"), 5000, 0, 0,
                                                  {{"3", 0.0}, {"9", 1.0}}));
        test::addIndicator(*c, test::indicatorRow(QStringLiteral("卫生院甲"), 800, 0, 2,
                                                  {{"3", 0.0}, {"9", 0.0}}));
        test::addIndicator(*c, test::indicatorRow(QStringLiteral("县财政局"), 100, 0, -1,
                                                  {{"3", 0.0}, {"9", 0.0}}));
        // The tests name allocations 1 and 2 by number, so any other outcome gives the ledger up;
        // the QVERIFY(c) in each test then reports it.
        if (allocate(*c, 1, 30'000, -1, QStringLiteral("财[2026]1号")) != 1 ||
            allocate(*c, 3, 20'000, 2, QStringLiteral("财[2026]2号")) != 2)
            return nullptr;
        return c;
    }

private slots:
    // Deleted and restored: the ledger's rows as before the delete, exactly
    // (the allocation's number and its charges on the indicator and the
    // parent), one log record more, the entry out of the bin.
    void restoreAllowed_data() {
        test::addEngineColumn();
        QTest::addColumn<int>("what");
        for (const Engine engine : test::kEngines) {
            test::addEngineRow(engine, QStringLiteral("a top-level indicator")) << 0;
            test::addEngineRow(engine, QStringLiteral("a sub-record")) << 1;
            test::addEngineRow(engine, QStringLiteral("an allocation on a sub-record")) << 2;
            test::addEngineRow(engine, QStringLiteral("an allocation")) << 3;
        }
    }
    void restoreAllowed() {
        QFETCH(Engine, engine);
        QFETCH(int, what);
        VELMORA_NEED_ENGINE(engine);
        auto c = ledger(engine);
        QVERIFY(c);
        // a sub-record with nothing allocated: a new one under 2
        if (what == 1)
            QVERIFY(deleteAllocation(*c, 2, 3, 2));
        // In the sub-record case this comes after allocation 2 is deleted. Only the sub-record is
        // restored, so a dump that still held the allocation could not be matched again.
        const QStringList before = ledgerRows(*c);
        const int logs = logCount(*c);
        RecycleEntry::Kind kind = RecycleEntry::Kind::Allocation;
        qint64 id = 0;
        switch (what) {
        case 0:
            QVERIFY(deleteIndicator(*c, 4));
            kind = RecycleEntry::Kind::Indicator, id = 4;
            break;
        case 1:
            QVERIFY(deleteIndicator(*c, 3));
            kind = RecycleEntry::Kind::SubRecord, id = 3;
            break;
        case 2:
            QVERIFY(deleteAllocation(*c, 2, 3, 2));
            id = 2;
            break;
        default:
            QVERIFY(deleteAllocation(*c, 1, 1, -1));
            id = 1;
        }
        // Without this, a delete that changed nothing would let the comparison after the restore
        // pass as well.
        QVERIFY(ledgerRows(*c) != before);
        const auto entry = newest(*c);
        QVERIFY(entry);
        QCOMPARE(int(entry->kind), int(kind));
        QCOMPARE(entry->originalId, id);
        QVERIFY(entry->what.endsWith(QStringLiteral("ID-%1").arg(id)));

        const WriteOutcome out = RecycleBin::restore(*c, *entry, kUser, kNow);
        QVERIFY2(out.done(), qPrintable(out.message));
        QCOMPARE(ledgerRows(*c), before);
        // The count was taken before the delete, so the delete's record and the restore's make
        // two.
        QCOMPARE(logCount(*c), logs + 2);
        // The bin need not be empty here: in the sub-record case the entry of allocation 2 is
        // still in it, so only this entry's id is looked for.
        for (const RecycleEntry& left : RecycleBin::entries(*c))
            QVERIFY(left.id != entry->id);
        // The outcome has to name the indicator concerned: 4 when it is restored itself, 1 for
        // allocation 1, and 3 both for the sub-record and for the allocation on it.
        QVERIFY(std::find(out.changed.indicators.begin(), out.changed.indicators.end(),
                          what == 3   ? 1
                          : what == 0 ? 4
                                      : 3) != out.changed.indicators.end());
        RecordSet rs = c->query(QStringLiteral("select bz from rz order by id desc"));
        QVERIFY(rs.next());
        QCOMPARE(rs.text(0), RecycleBin::restoreLogText(*entry));
    }

    // What the ledger no longer allows: refused with the reason, nothing
    // written.
    void restoreRefused_data() {
        test::addEngineColumn();
        QTest::addColumn<int>("what");
        for (const Engine engine : test::kEngines) {
            test::addEngineRow(engine, QStringLiteral("restored already")) << 0;
            test::addEngineRow(engine, QStringLiteral("a sub-record whose parent is gone")) << 1;
            test::addEngineRow(engine, QStringLiteral("above today's balance")) << 2;
            test::addEngineRow(engine, QStringLiteral("its number carried by another")) << 3;
            test::addEngineRow(engine, QStringLiteral("its indicator gone")) << 4;
            test::addEngineRow(engine, QStringLiteral("its id carried by another row")) << 5;
        }
    }
    void restoreRefused() {
        QFETCH(Engine, engine);
        QFETCH(int, what);
        VELMORA_NEED_ENGINE(engine);
        auto c = ledger(engine);
        QVERIFY(c);
        QString expected;
        std::optional<RecycleEntry> entry;
        switch (what) {
        case 0:
            QVERIFY(deleteIndicator(*c, 4));
            entry = newest(*c);
            QVERIFY(RecycleBin::restore(*c, *entry, kUser, kNow).done());
            expected = refusalText(RefusalCode::RecycleEntryGone, entry->id);
            break;
        case 1:
            QVERIFY(deleteAllocation(*c, 2, 3, 2));
            QVERIFY(deleteIndicator(*c, 3));
            // Taken before the parent is deleted as well, because after that newest() would give
            // the parent's entry.
            entry = newest(*c);
            QVERIFY(deleteIndicator(*c, 2));
            expected = refusalText(RefusalCode::RecycleParentGone, 2);
            break;
        case 2:
            QVERIFY(deleteAllocation(*c, 1, 1, -1));
            entry = newest(*c);
            // With allocation 1 deleted, indicator 1 has its whole 1,000.00 again; these 900.00
            // leave 100.00, so the 300.00 in the bin no longer fit. The message names both
            // amounts.
            QVERIFY(allocate(*c, 1, 90'000, -1, QStringLiteral("财[2026]3号")) > 0);
            expected =
                refusalText(RefusalCode::RecycleOverBalance, FormatAmount(Money::fromCents(30'000)),
                            FormatAmount(Money::fromCents(10'000)));
            break;
        case 3:
            QVERIFY(deleteAllocation(*c, 1, 1, -1));
            entry = newest(*c);
            // Made on indicator 4, and only 10.00 of its 100.00, so the number is the one thing
            // that clashes with the deleted allocation.
            QVERIFY(allocate(*c, 4, 1'000, -1, QStringLiteral("财[2026]1号")) > 0);
            expected = refusalText(RefusalCode::RecycleNumberTaken, QStringLiteral("财[2026]1号"));
            break;
        case 4:
            QVERIFY(deleteAllocation(*c, 1, 1, -1));
            entry = newest(*c);
            QVERIFY(deleteIndicator(*c, 1));
            expected = refusalText(RefusalCode::RecycleIndicatorGone, 1);
            break;
        default:
            QVERIFY(deleteIndicator(*c, 4));
            entry = newest(*c);
            // Written straight into the table, so id 4 belongs to a row other than the deleted one
            // while the entry stays in the bin.
            c->exec(QStringLiteral("insert into data (ID, a) values (4, '另一条')"));
            expected = refusalText(RefusalCode::RecycleIdTaken, 4);
        }
        QVERIFY(entry);
        // Taken after the setup and over all four tables, so a refusal that wrote a log record or
        // dropped the bin entry would show too.
        const QStringList before = dump(*c);
        const WriteOutcome out = RecycleBin::restore(*c, *entry, kUser, kNow);
        QVERIFY(out.refused());
        QCOMPARE(out.message, expected);
        QCOMPARE(dump(*c), before);
    }

    // Only an administrator empties the bin; what was emptied is never
    // restored.
    void emptying_data() { test::addEngineRows(); }
    void emptying() {
        QFETCH(Engine, engine);
        VELMORA_NEED_ENGINE(engine);
        auto c = ledger(engine);
        QVERIFY(c);
        QVERIFY(deleteIndicator(*c, 4));
        QVERIFY(deleteAllocation(*c, 1, 1, -1));
        const auto entry = newest(*c);
        RecycleWrite w;
        w.kind = RecycleWrite::Kind::Empty;
        w.user = kUser;
        w.logText = RecycleBin::emptyLogHead();
        w.now = kNow;
        // Only the file engine goes by the request's administrator flag alone, still unset here,
        // so the refusal is tried there first and must leave both entries in the bin for the
        // emptying below.
        if (engine == Engine::File) {
            const QStringList before = dump(*c);
            const WriteOutcome refused = LedgerWrites::writeRecycle(*c, w);
            QCOMPARE(refused.message, refusalText(RefusalCode::AdministratorsOnly));
            QCOMPARE(dump(*c), before);
        }
        // the server's own word: the cluster's superuser is an administrator
        w.administrator = true;
        const WriteOutcome out = LedgerWrites::writeRecycle(*c, w);
        QVERIFY2(out.done(), qPrintable(out.message));
        // Indicator 4 and allocation 1, the two deletes above; the same count goes into the log
        // text checked below.
        QCOMPARE(out.emptied, 2);
        QVERIFY(RecycleBin::entries(*c).empty());
        RecordSet rs = c->query(QStringLiteral("select bz from rz order by id desc"));
        QVERIFY(rs.next());
        QCOMPARE(rs.text(0), recycleEmptyLogText(RecycleBin::emptyLogHead(), 2));
        QCOMPARE(RecycleBin::restore(*c, *entry, kUser, kNow).message,
                 refusalText(RefusalCode::RecycleEntryGone, entry->id));
    }
};

// Needs no GUI application, since nothing here draws or measures text.
QTEST_GUILESS_MAIN(RecycleBinTest)
#include "test_recycle_bin.moc"
