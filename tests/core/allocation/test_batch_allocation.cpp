// Batch allocations on both engines: all or nothing, every indicator and
// parent charged to the cent, the numbers and their counter, the log; the
// rows of a sheet matched to their indicators.
#include "core/allocation/BatchAllocation.h"
#include "core/allocation/DocumentNumber.h"
#include "core/db/BatchStore.h"
#include "core/db/Connection.h"
#include "core/db/TransferStore.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/settings/IniFile.h"
#include "support/Engines.h"
#include "support/LedgerDump.h"
#include "support/PgCluster.h"
#include "support/TestSupport.h"
#include "support/WorkbookFiles.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;

namespace {

const QString kPrefix = QStringLiteral("Tolmar财建");

QString number(int serial) {
    return DocumentNumber::format(kPrefix, 2026, QString::number(serial));
}

// A ledger on one engine with its program directory (config.ini).
struct Ledger {
    QTemporaryDir dir;
    std::unique_ptr<Connection> db;
    AppState state;
};

} // namespace

Q_DECLARE_METATYPE(std::vector<velmora::test::SheetSpec>)

class BatchAllocationTest : public QObject {
    Q_OBJECT

    FixedClock m_clock{QDateTime(QDate(2026, 3, 9), QTime(10, 15, 0))};

    // Indicators: 1 a parent (30,000.00 of which 2 and 3 are sub-records of
    // 10,000.00 each), 4.. top-level ones of 1,000.00; the counter at 11.
    std::unique_ptr<Ledger> open(test::Engine engine, int topLevel = 5) {
        auto l = std::make_unique<Ledger>();
        l->db = test::emptyLedger(engine, l->dir.path(), QStringLiteral("batch"));
        if (l->db->isServer())
            l->db->exec(QStringLiteral("update doc_counter set serial = 11"));
        l->state.programDirectory = l->dir.path();
        l->state.databasePath = l->db->path();
        l->state.currentUser = QStringLiteral("张会计");
        IniFile::write(l->state.configPath(), "文号", "编号头", kPrefix);
        IniFile::write(l->state.configPath(), "文号", "号码", "11");
        test::addIndicator(*l->db, test::indicatorRow("县财政局", 30000, 0, 0, {{"9", 2}}));
        test::addIndicator(*l->db, test::indicatorRow("县教育局", 10000, 0, 1, {{"9", 0}}));
        test::addIndicator(*l->db, test::indicatorRow("县卫生局", 10000, 0, 1, {{"9", 0}}));
        for (int k = 0; k < topLevel; ++k)
            test::addIndicator(*l->db, test::indicatorRow(QStringLiteral("单位%1").arg(k + 4), 1000,
                                                          0, -1, {{"9", 0}}));
        return l;
    }

    // Every row a batch writes, as texts.
    static QStringList dump(Connection& c) {
        return test::dumpLedger(c, test::ledgerTables() << QStringLiteral("batches")
                                                        << QStringLiteral("batch_rows"));
    }

    static QString counter(Ledger& l) {
        if (const auto serial = LedgerWrites::documentCounter(*l.db))
            return QString::number(*serial);
        return IniFile::read(l.state.configPath(), "文号", "号码");
    }

    static Money money(Connection& c, qint64 id, const char* column) {
        RecordSet rs =
            c.query(QStringLiteral("select [%1] from data where ID = ?").arg(column), {id});
        return rs.next() ? rs.amount(0) : Money::fromCents(-1);
    }

    BatchRequest request(Ledger& l, std::vector<BatchLine> lines, bool perRow) {
        BatchRequest r;
        r.lines = std::move(lines);
        r.perRow = perRow;
        r.year = 2026;
        r.number = DocumentNumber::compose(l.state, *l.db, 2026);
        r.day = m_clock.today();
        return r;
    }

private slots:
    // Fifty rows, the 37th over what its indicator has left once the rows
    // before it are charged: nothing is written, and the message names it.
    void refusedRowLeavesNothing_data() { test::addEngineRows(); }
    void refusedRowLeavesNothing() {
        QFETCH(test::Engine, engine);
        VELMORA_NEED_ENGINE(engine);
        auto l = open(engine, 10);
        std::vector<qint64> ids;
        for (int k = 0; k < 50; ++k)
            ids.push_back(2 + k % 12); // 2, 3 (under 1) and 4..13
        std::vector<BatchLine> lines = BatchAllocation::fromIndicators(*l->db, ids);
        QCOMPARE(lines.size(), size_t(50));
        for (BatchLine& line : lines)
            line.amount = Money::fromCents(25'000);
        // row 37 is on indicator 2 + 36 % 12 = 2, which rows 1, 13, 25 charged
        // with 750.00: 9,250.00 are left
        lines[36].amount = Money::fromCents(925'001);
        lines[36].unit = QStringLiteral("县教育局");
        const QStringList before = dump(*l->db);
        for (bool perRow : {false, true}) {
            BatchRequest r = request(*l, lines, perRow);
            // the window's check sees the balance each row leaves, not only the stored one
            QCOMPARE(BatchAllocation::review(r.lines).marks.value(36), QStringLiteral("超出结余"));
            // the write's own check, inside the transaction, as another
            // clerk's allocation would make it
            const WriteOutcome written = [&] {
                BatchWrite w;
                w.perRow = perRow;
                w.number = r.number;
                w.prefix = kPrefix;
                w.offered = l->state.documentOffered;
                w.year = 2026;
                w.day = r.day;
                w.user = l->state.currentUser;
                w.now = m_clock.now();
                for (const BatchLine& line : r.lines) {
                    AllocationFields f;
                    f.documentNumber = r.number;
                    f.unit = line.unit;
                    f.amount = *line.amount;
                    f.indicatorId = line.indicator.id;
                    f.parentMarker = line.indicator.parentMarker;
                    w.rows.push_back(f);
                }
                return LedgerWrites::writeBatch(*l->db, w);
            }();
            QCOMPARE(
                written.message,
                QStringLiteral(
                    "第 37 行（县教育局，金额 9,250.01）：下达指标金额不能大于剩余指标金额！"));
            const WriteOutcome outcome = BatchAllocation::commit(*l->db, l->state, m_clock, r);
            QVERIFY(!outcome.done());
            QVERIFY2(
                outcome.message.contains(QStringLiteral("第 37 行（县教育局，金额 9,250.01）")),
                qPrintable(outcome.message));
            QCOMPARE(dump(*l->db), before);
            QCOMPARE(counter(*l), QStringLiteral("11"));
        }
    }

    // A batch saved whole: the indicators and the parent charged to the cent,
    // a log record per row and one for the batch, the numbers and the counter.
    void savedWhole_data() {
        test::addEngineColumn();
        QTest::addColumn<bool>("perRow");
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<QString>("counter");
        const QStringList one{number(12), number(12), number(12), number(12)};
        // 13 is carried by an allocation already
        const QStringList each{number(12), number(14), number(15), number(16)};
        for (const test::Engine engine : test::kEngines) {
            test::addEngineRow(engine, QStringLiteral("one number")) << false << one << "12";
            test::addEngineRow(engine, QStringLiteral("a number per row")) << true << each << "16";
        }
    }
    void savedWhole() {
        QFETCH(test::Engine, engine);
        QFETCH(bool, perRow);
        QFETCH(QStringList, numbers);
        QFETCH(QString, counter);
        VELMORA_NEED_ENGINE(engine);
        auto l = open(engine);
        l->db->insert(QStringLiteral("data1"), {{"a", number(13)}, {"1", 0.0}, {"2", 0}});
        const int logBefore = test::rowCount(*l->db, QStringLiteral("rz"));
        std::vector<BatchLine> lines = BatchAllocation::fromIndicators(*l->db, {2, 2, 3, 4});
        const qint64 cents[] = {123'456, 1, 99'999, 100'000};
        const char* units[] = {"第一小学", "第二小学", "县医院", "单位4"};
        for (size_t k = 0; k < lines.size(); ++k) {
            lines[k].amount = Money::fromCents(cents[k]);
            lines[k].unit = QString::fromUtf8(units[k]);
        }
        lines[1].content = QStringLiteral("校舍维修");
        lines[2].remark = QStringLiteral("第一批");
        const WriteOutcome outcome =
            BatchAllocation::commit(*l->db, l->state, m_clock, request(*l, lines, perRow));
        QVERIFY2(outcome.done(), qPrintable(outcome.message));
        QCOMPARE(outcome.numbers, numbers);
        QCOMPARE(BatchAllocationTest::counter(*l), counter);

        // [6] up and [7] down by the same cents; the parent by its two sub-records'
        const struct {
            qint64 id;
            qint64 allocated;
        } charged[] = {{1, 123'457 + 99'999}, {2, 123'457}, {3, 99'999}, {4, 100'000}, {5, 0}};
        for (const auto& [id, allocated] : charged) {
            QCOMPARE(money(*l->db, id, "6").cents(), allocated);
            QCOMPARE((money(*l->db, id, "6") + money(*l->db, id, "7")).cents(),
                     money(*l->db, id, "5").cents());
        }
        // the rows as ordinary allocations, in order
        RecordSet rs = l->db->query(QStringLiteral(
            "select a, b, c, d, i, [1], [2], [3], y from data1 where [2] > 0 order by ID"));
        QStringList rows;
        while (rs.next())
            rows << QStringList{rs.text(0), rs.text(1), rs.text(2),
                                rs.text(3), rs.text(4), FormatAmount(rs.amount(5)),
                                rs.text(6), rs.text(7), rs.text(8)}
                        .join(QLatin1Char('|'));
        const QStringList expected{
            numbers[0] + "|第一小学|小学教育|项目县教育局||1,234.56|2|1|2050202",
            numbers[1] + "|第二小学|小学教育|校舍维修||0.01|2|1|2050202",
            numbers[2] + "|县医院|小学教育|项目县卫生局|第一批|999.99|3|1|2050202",
            numbers[3] + "|单位4|小学教育|项目单位4||1,000.00|4|-1|2050202"};
        QCOMPARE(rows, expected);
        // one log record per row, then the batch's
        QStringList log;
        RecordSet lr = l->db->query(QStringLiteral("select bz from rz order by id"));
        while (lr.next())
            log << lr.text(0);
        const QString span = perRow ? numbers.first() + "–" + numbers.last() : numbers.first();
        QStringList expectedLog;
        for (const QString& row : expected) {
            const QStringList f = row.split('|');
            expectedLog << "下达指标：" + QStringList{f[0], f[1], f[2], f[3], f[5], f[4]}.join('|');
        }
        expectedLog << "批量下达：" + span + "|4笔|合计3,234.56";
        QCOMPARE(log.mid(logBefore), expectedLog);
        // the batch's record and its allocations
        const auto batch = BatchStore::find(*l->db, outcome.batchId);
        QVERIFY(batch);
        QCOMPARE(batch->number, span);
        QCOMPARE(batch->perRow, perRow);
        QCOMPARE(batch->rowCount, 4);
        QCOMPARE(batch->total.cents(), 323'456);
        QCOMPARE(BatchStore::allocationsOf(*l->db, outcome.batchId), outcome.allocationIds);
        QCOMPARE(outcome.changed.indicators, (std::vector<qint64>{1, 2, 3, 4}));
    }

    // A number composed for the window and used by another allocation before
    // the batch is saved: the batch takes the next unused one and says so.
    void composedNumberUsedMeanwhile_data() { test::addEngineRows(); }
    void composedNumberUsedMeanwhile() {
        QFETCH(test::Engine, engine);
        VELMORA_NEED_ENGINE(engine);
        auto l = open(engine);
        std::vector<BatchLine> lines = BatchAllocation::fromIndicators(*l->db, {4, 5});
        for (BatchLine& line : lines)
            line.amount = Money::fromCents(100);
        const BatchRequest r = request(*l, lines, false);
        QCOMPARE(r.number, number(12));
        l->db->insert(QStringLiteral("data1"), {{"a", number(12)}, {"1", 0.0}, {"2", 0}});
        const WriteOutcome o = BatchAllocation::commit(*l->db, l->state, m_clock, r);
        QVERIFY2(o.done(), qPrintable(o.message));
        QCOMPARE(o.numbers, (QStringList{number(13), number(13)}));
        QCOMPARE(o.note,
                 "文号“" + number(12) + "”已被使用，本次下达的文号为“" + number(13) + "”。");
        QCOMPARE(counter(*l), QStringLiteral("13"));
    }

    // A number per row passes over the numbers a transfer carries: transfers
    // and allocations count on the same counter.
    void perRowNumbersPassOverTransfers_data() { test::addEngineRows(); }
    void perRowNumbersPassOverTransfers() {
        QFETCH(test::Engine, engine);
        VELMORA_NEED_ENGINE(engine);
        auto l = open(engine);
        TransferRecord t;
        t.number = number(13);
        t.sourceId = 4;
        t.targetId = 5;
        t.amount = Money::fromCents(100);
        t.reason = QStringLiteral("项目调整");
        t.day = m_clock.today();
        t.user = QStringLiteral("张会计");
        t.madeAt = QStringLiteral("2026-03-09 09:00:00");
        TransferStore::insert(*l->db, t);
        std::vector<BatchLine> lines = BatchAllocation::fromIndicators(*l->db, {4, 5, 6});
        for (BatchLine& line : lines)
            line.amount = Money::fromCents(100);
        const WriteOutcome o =
            BatchAllocation::commit(*l->db, l->state, m_clock, request(*l, lines, true));
        QVERIFY2(o.done(), qPrintable(o.message));
        QCOMPARE(o.numbers, (QStringList{number(12), number(14), number(15)}));
        QCOMPARE(counter(*l), QStringLiteral("15"));
    }

    // What the window shows after a commit elsewhere: the rows' indicators
    // read again, only when the commit changed one of them; one that is gone
    // leaves its row unmatched and its place among a row's candidates.
    void rereadAfterCommitsElsewhere_data() { test::addEngineRows(); }
    void rereadAfterCommitsElsewhere() {
        QFETCH(test::Engine, engine);
        VELMORA_NEED_ENGINE(engine);
        auto l = open(engine, 3); // 4, 5, 6 top-level
        Connection& c = *l->db;
        c.exec(QStringLiteral("update data set b = ? where ID = 5"), {QStringLiteral("项目单位4")});
        std::vector<BatchLine> lines = BatchAllocation::fromIndicators(c, {4, 6});
        std::vector<BatchLine> sheet(1);
        sheet[0].unit = QStringLiteral("某村");
        sheet[0].project = QStringLiteral("项目单位4");
        BatchAllocation::match(c, sheet);
        lines.push_back(sheet[0]);
        for (BatchLine& line : lines)
            line.amount = Money::fromCents(60'000);
        QCOMPARE(BatchAllocation::review(lines).marks, (QStringList{"", "", "不明确（ID 4、5）"}));

        // 500.00 of 4 allocated elsewhere, 5 and 6 deleted
        c.exec(QStringLiteral("update data set [6] = 500, [7] = 500 where ID = 4"));
        c.exec(QStringLiteral("delete from data where ID in (5, 6)"));
        BatchReread found = BatchAllocation::reread(c, lines, {7, 8});
        QVERIFY(!found.read);
        found = BatchAllocation::reread(c, lines, {4, 99});
        QVERIFY(found.read);
        QVERIFY(found.matches); // 4 is a candidate of the sheet's row
        const BatchReview after = BatchAllocation::review(lines);
        QCOMPARE(after.marks.value(0), QStringLiteral("超出结余"));
        QCOMPARE(after.balanceAfter[0], Money::fromCents(-10'000));
        QCOMPARE(lines[1].match, BatchLine::Match::Matched); // 6 was not named

        found = BatchAllocation::rereadAll(c, lines);
        QVERIFY(found.matches);
        QCOMPARE(lines[1].match, BatchLine::Match::Unmatched);
        QCOMPARE(lines[2].candidates.size(), size_t(1));
        QCOMPARE(lines[2].candidates.front().balance, Money::fromCents(50'000));
        QCOMPARE(BatchAllocation::review(lines).marks,
                 (QStringList{"超出结余", BatchAllocation::kUnmatched, "不明确（ID 4）"}));
    }

    // A sheet's rows matched to their indicators; a row that is ambiguous or
    // matches nothing is marked and the batch refused until it is resolved.
    void fromSheet_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("xlsx") << "xlsx";
        QTest::newRow("xls") << "xls";
    }
    void fromSheet() {
        QFETCH(QString, format);
        auto l = open(test::Engine::File);
        // two indicators of one project for other units, two of another
        // project of which one is the row's unit
        for (const char* unit : {"县水利局", "县林业局"})
            test::addIndicator(*l->db,
                               test::indicatorRow(unit, 500, 0, -1, {{"b", "农村饮水"}, {"9", 0}}));
        for (const char* unit : {"县水利局", "县林业局"})
            test::addIndicator(*l->db,
                               test::indicatorRow(unit, 500, 0, -1, {{"b", "植树造林"}, {"9", 0}}));
        const QString path = l->dir.filePath("batch." + format);
        const test::SheetSpec sheet{
            "Sheet1",
            {{"单位名称", "项目名称", "指标ID", "金额", "备注", "内容"},
             {"第一小学", "项目县教育局", QVariant(), 100.5, "首批", QVariant()},
             {"县林业局", "植树造林", QVariant(), 20.0, QVariant(), "春季造林"},
             {"某村", "农村饮水", QVariant(), 30.0, QVariant(), QVariant()},
             {"某乡", "没有的项目", QVariant(), 40.0, QVariant(), QVariant()},
             {"县医院", QVariant(), "3", 50.0, QVariant(), QVariant()},
             {"县医院", QVariant(), "999", 60.0, QVariant(), QVariant()}}};
        QVERIFY(format == "xlsx" ? test::writeXlsx(path, {sheet}) : test::writeXls(path, {sheet}));
        BatchSheet read = BatchAllocation::readSheet(path);
        QCOMPARE(read.problem, QString());
        BatchAllocation::match(*l->db, read.lines);
        const BatchReview review = BatchAllocation::review(read.lines);
        QCOMPARE(review.marks, (QStringList{"", "", "不明确（ID 9、10）", "未匹配", "", "未匹配"}));
        QCOMPARE(read.lines[0].indicator.id, qint64(2));
        QCOMPARE(read.lines[0].contentText(), QStringLiteral("项目县教育局"));
        QCOMPARE(read.lines[1].indicator.id, qint64(12));
        QCOMPARE(read.lines[1].contentText(), QStringLiteral("春季造林"));
        QCOMPARE(read.lines[4].indicator.id, qint64(3));
        QCOMPARE(review.balanceAfter[0].cents(), 989'950);

        const QStringList before = dump(*l->db);
        WriteOutcome refused =
            BatchAllocation::commit(*l->db, l->state, m_clock, request(*l, read.lines, false));
        QVERIFY(!refused.done());
        QVERIFY2(refused.message.contains("第 3 行（某村，金额 30.00）：不明确（ID 9、10）"),
                 qPrintable(refused.message));
        QCOMPARE(dump(*l->db), before);

        // the clerk picks one of the two and deletes the rows that match nothing
        QVERIFY(!BatchAllocation::choose(read.lines[2], 4));
        QVERIFY(BatchAllocation::choose(read.lines[2], 10));
        read.lines.erase(read.lines.begin() + 5);
        read.lines.erase(read.lines.begin() + 3);
        const WriteOutcome saved =
            BatchAllocation::commit(*l->db, l->state, m_clock, request(*l, read.lines, false));
        QVERIFY2(saved.done(), qPrintable(saved.message));
        QCOMPARE(saved.allocationIds.size(), size_t(4));
        QCOMPARE(money(*l->db, 10, "6").cents(), 3'000);
    }

    // A sheet without the columns a batch needs says which are missing.
    // A workbook whose first sheet gives no rows: the rows come from the first
    // sheet that has the batch's columns; when none has, the message says why
    // the first one gives none and names the sheets.
    void sheetsWithoutRows_data() {
        QTest::addColumn<std::vector<test::SheetSpec>>("sheets");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("sheet");
        const std::vector<QVariant> header{"单位名称", "项目名称", "金额"};
        const std::vector<QVariant> row{"第一小学", "校舍改造", 10.0};
        const QString list = QStringLiteral("\n工作簿中的工作表：%1\n批量下达的第一行须有列名："
                                            "单位名称、项目名称或指标ID、金额（备注、内容可选）。");
        QTest::newRow("a column missing")
            << std::vector<test::SheetSpec>{{"Sheet1", {{"单位", "项目名称"}, {"x", "y"}}}}
            << QStringLiteral("工作表“Sheet1”的第一行缺少列：单位名称、金额。") + list.arg("Sheet1")
            << QString();
        QTest::newRow("empty") << std::vector<test::SheetSpec>{{"Sheet1", {}}}
                               << QStringLiteral("工作表“Sheet1”是空表，没有任何内容。") +
                                      list.arg("Sheet1")
                               << QString();
        QTest::newRow("pictures only")
            << std::vector<test::SheetSpec>{{"Sheet1", {}, true}}
            << QStringLiteral("工作表“Sheet1”中只有图片、图表或图形，没有单元格数据。") +
                   list.arg("Sheet1")
            << QString();
        QTest::newRow("the names alone")
            << std::vector<test::SheetSpec>{{"Sheet1", {header}}, {"说明", {{"见附件"}}}}
            << QStringLiteral("工作表“Sheet1”只有一行列名，下面没有数据行。") +
                   list.arg("Sheet1、说明")
            << QString();
        QTest::newRow("rows on the second sheet")
            << std::vector<test::SheetSpec>{{"封面", {{"2026年批量下达"}}}, {"明细", {header, row}}}
            << QString() << QStringLiteral("明细");
    }
    void sheetsWithoutRows() {
        QFETCH(std::vector<test::SheetSpec>, sheets);
        QFETCH(QString, problem);
        QFETCH(QString, sheet);
        QTemporaryDir dir;
        const QString path = dir.filePath("batch.xlsx");
        QVERIFY(test::writeXlsx(path, sheets));
        const BatchSheet read = BatchAllocation::readSheet(path);
        QCOMPARE(read.problem, problem);
        QCOMPARE(read.sheet, sheet);
        QCOMPARE(read.lines.size(), sheet.isEmpty() ? size_t(0) : size_t(1));
    }
};

QTEST_GUILESS_MAIN(BatchAllocationTest)
#include "test_batch_allocation.moc"
