// The life of one indicator on both engines: entry, changes, allocations
// (one modified, one deleted, one deleted and restored from the recycle
// bin), a transfer each way, a batch row and a sub-record (deleted and
// restored too), read back step by step with the figures after each; and a
// ledger file from before the record, whose history says where it begins.
#include "core/db/Connection.h"
#include "core/db/HistoryStore.h"
#include "core/db/LedgerWrites.h"
#include "core/db/OperationLog.h"
#include "core/history/IndicatorHistory.h"
#include "core/ledger/RecycleBin.h"
#include "core/money/Money.h"
#include "core/reports/HistoryReport.h"
#include "core/reports/ReportLayout.h"
#include "core/reports/ReportTemplate.h"
#include "support/Engines.h"
#include "support/PgCluster.h"
#include "support/ReportSupport.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;

namespace {

// Plays a ledger's writes through LedgerWrites with one fixed clock and user, then reads the
// result back as an IndicatorHistory and compares it line by line. The helpers below each fill one
// write request and send it; the ids they return are what later steps modify, delete or restore,
// so the order of calls is part of each test. Figures run as whole cents, and lineText turns a
// history line into one string so that a whole life can be compared at once. One test skips the
// database and feeds a hand-made history to the report layout, and the last one strips a ledger
// file of its change record and opens it again.
const QDateTime kNow(QDate(2026, 3, 2), QTime(10, 0, 0));
const QString kUser = QStringLiteral("李会计");

// Only the second of the four amounts is filled, so the indicator's total starts out equal to
// initialCents. Tests that need another amount set it in `amounts` afterwards.
IndicatorFields fields(const QString& unit, const QString& project, qint64 initialCents) {
    IndicatorFields f;
    f[LedgerGrid::Unit] = unit;
    f[LedgerGrid::Project] = project;
    f[LedgerGrid::Source] = QStringLiteral("省级");
    f.amounts = {Money(), Money::fromCents(initialCents), Money(), Money()};
    return f;
}

// Enters a new indicator and returns its id. With `parent` given, w.id names the parent and not a
// row to overwrite, and asSubRecord makes the write add a row under it.
qint64 enter(Connection& c, const IndicatorFields& f, std::optional<qint64> parent = {}) {
    IndicatorWrite w;
    w.fields = f;
    w.id = parent;
    w.asSubRecord = parent.has_value();
    w.user = kUser;
    w.day = kNow.date();
    // The text holds unit and project but no id, unlike the "ID-%1|" texts of the other writes.
    // The test of the older ledger relies on this form when it looks for the entry in the log.
    w.logText = QStringLiteral("指标入库：") + f[LedgerGrid::Unit] + QLatin1Char('|') +
                f[LedgerGrid::Project];
    w.now = kNow;
    const WriteOutcome out = LedgerWrites::writeIndicator(c, w);
    if (!out.done())
        qWarning() << out.message;
    return out.changed.indicators.back();
}

// Sends the complete set of fields, not just the changed ones, so callers must carry earlier
// changes along in `f`. A failing QVERIFY leaves only this helper: the calling test is marked as
// failed but runs on.
void modify(Connection& c, qint64 id, const IndicatorFields& f) {
    IndicatorWrite w;
    w.kind = IndicatorWrite::Kind::Modify;
    w.id = id;
    w.fields = f;
    w.user = kUser;
    w.logText = QStringLiteral("修改指标：ID-%1|").arg(id);
    w.now = kNow;
    QVERIFY(LedgerWrites::writeIndicator(c, w).done());
}

// The same unit and content every time, so that allocations in a test differ only by indicator,
// number and amount.
AllocationFields allocation(qint64 indicator, const QString& number, qint64 cents) {
    AllocationFields f;
    f.documentNumber = number;
    f.unit = QStringLiteral("县教育局");
    f.content = QStringLiteral("校舍维修");
    f.amount = Money::fromCents(cents);
    f.indicatorId = indicator;
    f.parentMarker = -1;
    return f;
}

// One path for new, modified and deleted allocations; `id` is needed for the last two and stays
// empty for a new one. A refused write is only warned about here, and shows up later as a missing
// line in the compared history.
qint64 allocate(Connection& c, AllocationWrite::Kind kind, const AllocationFields& f,
                std::optional<qint64> id = {}) {
    AllocationWrite w;
    w.kind = kind;
    w.fields = f;
    w.allocationId = id;
    w.day = kNow.date();
    w.prefix = QStringLiteral("财教");
    w.offered = f.documentNumber;
    w.logText = f.unit;
    w.user = kUser;
    w.now = kNow;
    const WriteOutcome out = LedgerWrites::writeAllocation(c, w);
    if (!out.done())
        qWarning() << out.message;
    // For a new allocation this is the id that later calls need. Zero stands for a write that
    // reported no allocation.
    return out.changed.allocations.empty() ? 0 : out.changed.allocations.front();
}

// A single write touches two indicators: `cents` leaves the total of `from` and joins the total of
// `to`, while what either has allocated stays as it was.
void transfer(Connection& c, qint64 from, qint64 to, qint64 cents, const QString& number) {
    TransferWrite w;
    w.sourceId = from;
    w.targetId = to;
    w.amount = Money::fromCents(cents);
    w.number = number;
    w.prefix = QStringLiteral("财调");
    w.offered = number;
    w.reason = QStringLiteral("项目调整");
    w.day = kNow.date();
    w.user = kUser;
    w.now = kNow;
    const WriteOutcome out = LedgerWrites::writeTransfer(c, w);
    QVERIFY2(out.done(), qPrintable(out.message));
}

void deleteIndicator(Connection& c, qint64 id) {
    IndicatorWrite w;
    w.kind = IndicatorWrite::Kind::Delete;
    w.id = id;
    w.logText = QStringLiteral("删除指标：ID-%1|").arg(id);
    w.user = kUser;
    w.now = kNow;
    QVERIFY(LedgerWrites::writeIndicator(c, w).done());
}

// Puts the row `originalId` of `kind` back from the recycle bin.
void restore(Connection& c, RecycleEntry::Kind kind, qint64 originalId) {
    // The bin's entries have ids of their own, so the entry is looked up by kind and original id
    // together; the id alone could belong to a row of another kind. Should several entries match,
    // the last one listed is taken.
    RecycleWrite w;
    for (const RecycleEntry& e : RecycleBin::entries(c))
        if (e.kind == kind && e.originalId == originalId)
            w.entryId = e.id;
    QVERIFY(w.entryId > 0);
    w.user = kUser;
    w.logText = QStringLiteral("恢复：ID-%1|").arg(originalId);
    w.now = kNow;
    const WriteOutcome out = LedgerWrites::writeRecycle(c, w);
    QVERIFY2(out.done(), qPrintable(out.message));
}

// On an empty log max(id) still gives one row, holding null, which reads as 0. The value is only
// the newest until the next write, so it must be compared right after the step it belongs to.
qint64 newestLog(Connection& c) {
    RecordSet rs = c.query(QStringLiteral("select max(id) from rz"));
    return rs.next() ? rs.value(0).toLongLong() : 0;
}

// "what|amount|[5]|[6]|[7]" in cents, "-" for what a line lacks.
QString lineText(const HistoryLine& l) {
    // A missing figure becomes "-" and a zero becomes "0", so the comparison tells an absent
    // amount from an amount of nothing.
    const auto cents = [](const std::optional<Money>& m) {
        return m ? QString::number(m->cents()) : QStringLiteral("-");
    };
    return QStringList{l.what, cents(l.amount), cents(l.total), cents(l.allocated),
                       cents(l.balance)}
        .join(QLatin1Char('|'));
}

} // namespace

// Both database tests make their ledgers with the same temporary directory and are kept apart by
// the names "life" and "old".
class IndicatorHistoryTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // Qt Test runs the test once for each row added here, so the whole life is replayed from an
    // empty ledger for each engine.
    void lifeOfAnIndicator_data() { test::addEngineRows(); }
    void lifeOfAnIndicator() {
        QFETCH(test::Engine, engine);
        VELMORA_NEED_ENGINE(engine);
        auto c = test::emptyLedger(engine, m_dir.path(), QStringLiteral("life"));
        const qint64 id =
            enter(*c, fields(QStringLiteral("县教育局"), QStringLiteral("校舍"), 100000));
        const qint64 other =
            enter(*c, fields(QStringLiteral("县卫生局"), QStringLiteral("设备"), 50000));
        // Kept as a variable because the second modification builds on the first: it repeats the
        // new project name and adds 200.00, so the third history line has the addition as its only
        // change.
        IndicatorFields changed =
            fields(QStringLiteral("县教育局"), QStringLiteral("校舍改造"), 100000);
        modify(*c, id, changed);
        changed.amounts[3] = Money::fromCents(20000);
        modify(*c, id, changed);
        const qint64 a1 = allocate(*c, AllocationWrite::Kind::New,
                                   allocation(id, QStringLiteral("财教〔2026〕1号"), 10000));
        const qint64 a2 = allocate(*c, AllocationWrite::Kind::New,
                                   allocation(id, QStringLiteral("财教〔2026〕2号"), 20000));
        const qint64 a3 = allocate(*c, AllocationWrite::Kind::New,
                                   allocation(id, QStringLiteral("财教〔2026〕3号"), 30000));
        // The full new amount is passed, not the difference: 15000 in place of 10000 moves the
        // allocated sum from 60000 to 65000.
        allocate(*c, AllocationWrite::Kind::Modify,
                 allocation(id, QStringLiteral("财教〔2026〕1号"), 15000), a1);
        allocate(*c, AllocationWrite::Kind::Delete,
                 allocation(id, QStringLiteral("财教〔2026〕2号"), 20000), a2);
        transfer(*c, id, other, 5000, QStringLiteral("财教〔2026〕4号"));
        transfer(*c, other, id, 2000, QStringLiteral("财教〔2026〕5号"));
        BatchWrite batch;
        // One document number covers two indicators, but only the row for `id` counts in its
        // history: allocated goes from 45000 to 46000, not to 47000.
        batch.rows = {allocation(id, QStringLiteral("财教〔2026〕6号"), 1000),
                      allocation(other, QStringLiteral("财教〔2026〕6号"), 1000)};
        batch.number = QStringLiteral("财教〔2026〕6号");
        batch.prefix = QStringLiteral("财教");
        batch.year = 2026;
        batch.offered = batch.number;
        batch.day = kNow.date();
        batch.user = kUser;
        batch.now = kNow;
        QVERIFY(LedgerWrites::writeBatch(*c, batch).done());
        // Taking out 30000 leaves 16000 allocated and a balance of 101000; the restore must bring
        // back exactly 46000 and 71000, the figures before the deletion.
        allocate(*c, AllocationWrite::Kind::Delete,
                 allocation(id, QStringLiteral("财教〔2026〕3号"), 30000), a3);
        restore(*c, RecycleEntry::Kind::Allocation, a3);

        const IndicatorHistory h = IndicatorHistory::read(*c, id);
        QVERIFY(h.kept);
        QVERIFY(h.startNote.isEmpty());
        QStringList lines;
        for (const HistoryLine& l : h.lines)
            lines << lineText(l);
        // [5] 1000.00, then 1200.00 with the addition; allocated 100 + 200 + 300,
        // 100 → 150, 200 deleted; 50 out, 20 in; 10 in the batch
        const QStringList expected{
            QStringLiteral("录入|-|100000|0|100000"),
            QStringLiteral("修改|-|100000|0|100000"),
            QStringLiteral("修改|-|120000|0|120000"),
            QStringLiteral("下达|10000|120000|10000|110000"),
            QStringLiteral("下达|20000|120000|30000|90000"),
            QStringLiteral("下达|30000|120000|60000|60000"),
            QStringLiteral("修改下达|15000|120000|65000|55000"),
            QStringLiteral("删除下达|20000|120000|45000|75000"),
            QStringLiteral("调出|5000|115000|45000|70000"),
            QStringLiteral("调入|2000|117000|45000|72000"),
            QStringLiteral("下达|1000|117000|46000|71000"),
            QStringLiteral("批量下达|1000|117000|46000|71000"),
            QStringLiteral("删除下达|30000|117000|16000|101000"),
            QStringLiteral("恢复|30000|117000|46000|71000"),
        };
        // In each row the balance is total less allocated, for example 117000 - 46000 = 71000.
        // Transfers move the total and allocations move the allocated sum. The batch gives two
        // lines, the second repeating the figures of the first.
        QCOMPARE(lines, expected);
        // The fixed indexes below lean on the comparison above, which returns from the test if the
        // lines differ in number or order.
        QVERIFY(h.lines[1].detail.contains(QStringLiteral("校舍 → 校舍改造")));
        QVERIFY(h.lines[2].detail.contains(QStringLiteral("本年追加：0.00 → 200.00")));
        QVERIFY(h.lines[6].detail.contains(QStringLiteral("100.00 → 150.00")));
        QVERIFY(h.lines[8].detail.contains(QStringLiteral("县卫生局")));
        // the restore is told with the allocation's number, under its own log record
        QVERIFY(h.lines.back().detail.contains(QStringLiteral("财教〔2026〕3号")));
        QVERIFY(h.lines.back().detail.contains(QString::number(a3)));
        // Holds because the restore was the last write so far; the sub-record entered further down
        // adds newer log records.
        QCOMPARE(h.lines.back().logId, newestLog(*c));
        for (const HistoryLine& l : h.lines) {
            QVERIFY(l.logId > 0);
            // The user name is compared on the file engine alone; on the server a line is only
            // checked for its log record.
            if (!c->isServer())
                QCOMPARE(l.user, kUser);
        }

        // a sub-record shows in its parent's history, and has its own entry
        const qint64 sub =
            enter(*c, fields(QStringLiteral("县一中"), QStringLiteral("校舍"), 500), other);
        // Read again after the sub-record was entered, since a history shows the ledger as it
        // stood when read.
        const IndicatorHistory parent = IndicatorHistory::read(*c, other);
        QCOMPARE(parent.lines.back().what, QStringLiteral("下级记录"));
        QVERIFY(parent.lines.back().detail.contains(QString::number(sub)));
        QCOMPARE(lineText(IndicatorHistory::read(*c, sub).lines.front()),
                 QStringLiteral("录入|-|500|0|500"));

        // deleted and put back from the bin: a restore in both histories
        deleteIndicator(*c, sub);
        restore(*c, RecycleEntry::Kind::SubRecord, sub);
        QStringList subLines;
        // Looping over a member of the returned history is sound because `lines` is a data member,
        // which keeps the temporary alive for the whole loop. Were it fetched through a function,
        // the history would need a variable of its own.
        for (const HistoryLine& l : IndicatorHistory::read(*c, sub).lines)
            subLines << lineText(l);
        // The deletion line keeps the last figures, 500 and 0 and 500, rather than dropping to
        // zero.
        QCOMPARE(subLines, (QStringList{QStringLiteral("录入|-|500|0|500"),
                                        QStringLiteral("删除|-|500|0|500"),
                                        QStringLiteral("恢复|-|500|0|500")}));
        // Copied by value, as the history it comes from is gone at the end of the statement.
        const HistoryLine restoredSub = IndicatorHistory::read(*c, other).lines.back();
        QCOMPARE(restoredSub.what, QStringLiteral("恢复"));
        QVERIFY(restoredSub.detail.contains(QString::number(sub)));
        QCOMPARE(restoredSub.logId, newestLog(*c));
    }

    // 指标追溯表: the built-in template laid out with a history's lines, the
    // figures in their columns and the start named above the grid.
    void printedThroughTheReportEngine() {
        IndicatorHistory h;
        h.startNote = QStringLiteral("详细记录始于 2026-03-02；此前为操作日志所记。");
        // Sixty lines are enough to run past one page. Line k has (k + 1) × 1.00 allocated out of
        // 1,000.00, so the first balance is 999.00 and the last 940.00, which ties a printed
        // figure to its row.
        for (int k = 0; k < 60; ++k) {
            HistoryLine l;
            l.at = QStringLiteral("2026-03-02 10:00:00");
            l.user = kUser;
            l.what = QStringLiteral("下达");
            l.detail = QStringLiteral("下达 ID %1").arg(k + 1);
            l.amount = Money::fromCents(100);
            l.total = Money::fromCents(100000);
            l.allocated = Money::fromCents(100 * (k + 1));
            l.balance = *l.total - *l.allocated;
            h.lines.push_back(l);
        }
        QString error;
        auto t = ReportTemplates::parse(
            ReportTemplates::builtIn(QString::fromUtf16(HistoryReport::kTemplate)), &error);
        QVERIFY2(t, qPrintable(error));
        Report report;
        report.setTemplate(*t);
        HistoryReport::fill(report, h, QStringLiteral("指标 ID 1：县教育局 / 校舍"));
        ReportLayout layout(report);
        QVERIFY(layout.pageCount() > 1);
        // The page's texts are matched whole, not as substrings, so a cut or wrapped text would
        // fail the checks.
        const QStringList first = test::pageTexts(layout.page(0));
        for (const char* text :
             {"指标追溯表", "指标 ID 1：县教育局 / 校舍", "下达 ID 1", "999.00", "1,000.00"})
            QVERIFY2(first.contains(QString::fromUtf8(text)), text);
        QVERIFY(first.contains(h.startNote));
        const QStringList last = test::pageTexts(layout.page(layout.pageCount() - 1));
        QVERIFY(last.contains(QStringLiteral("下达 ID 60")));
        QVERIFY(last.contains(QStringLiteral("940.00")));
    }

    // A file of the version before: its log tells what it holds, and the
    // history says from which day on it is kept.
    void olderLedgerSaysWhereItBegins() {
        // The file that emptyLedger creates below for the name "old"; it is opened by this path
        // the second time.
        const QString path = m_dir.path() + QStringLiteral("/old.db");
        {
            auto c = test::emptyLedger(test::Engine::File, m_dir.path(), QStringLiteral("old"));
            enter(*c, fields(QStringLiteral("县农业局"), QStringLiteral("种子"), 30000));
            // as the older version left it: no record of the rows' history
            for (const char* sql : {"drop table changes", "drop table history_start"})
                c->exec(QString::fromLatin1(sql));
            // These triggers outlive the dropped tables, and one that still wrote to them would
            // make the next modification fail.
            for (const char* t :
                 {"changes_data_insert", "changes_data_update", "changes_data_delete",
                  "changes_data1_insert", "changes_data1_update", "changes_data1_delete",
                  "changes_transfer", "changes_batch", "changes_import", "changes_logged"})
                c->exec(QStringLiteral("drop trigger %1").arg(QLatin1String(t)));
            // Id 1 is the first row of an empty ledger. With tables and triggers gone, this change
            // leaves its trace in the operation log alone.
            modify(*c, 1, fields(QStringLiteral("县农业局"), QStringLiteral("种子"), 40000));
        }
        // The inner block has closed the first connection, so this is a fresh opening of the file.
        // The change made next is expected with full detail again, so the record must be back by
        // then.
        auto c = Connection::open(path, QStringLiteral("test"));
        modify(*c, 1, fields(QStringLiteral("县农业局"), QStringLiteral("良种"), 40000));
        // Unit and project are given as they were first entered, because the log text of the entry
        // names them and no id; the current project name, 良种, would not match it.
        const IndicatorHistory h =
            IndicatorHistory::read(*c, 1, QStringLiteral("县农业局"), QStringLiteral("种子"));
        QVERIFY(h.kept);
        // The entry and the first modification are log records 1 and 2, so the detailed record
        // begins with 3, the write made after reopening.
        QCOMPARE(h.startLogId, 3);
        // The date is that of kNow, so it has to come from the recorded times and not from the day
        // the test runs.
        QVERIFY(h.startNote.contains(QStringLiteral("详细记录始于 2026-03-02")));
        QStringList whats;
        for (const HistoryLine& l : h.lines)
            whats << l.what;
        QCOMPARE(whats, (QStringList{QStringLiteral("日志"), QStringLiteral("日志"),
                                     QStringLiteral("修改")}));
        QVERIFY(h.lines[0].detail.startsWith(QStringLiteral("指标入库：")));
        QVERIFY(h.lines[2].detail.contains(QStringLiteral("种子 → 良种")));
    }
};

// Makes the application object to suit the Qt modules built in; the report test lays out text and
// so needs one with GUI support.
QTEST_MAIN(IndicatorHistoryTest)
#include "test_indicator_history.moc"
