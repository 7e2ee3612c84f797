// The execution overview: per unit budget, allocated, balance and rate over
// the ledger's filters, the total row, the allocations per month, and the
// rows of the chart.
#include "core/db/Connection.h"
#include "core/db/server/ServerLedger.h"
#include "core/ledger/ExecutionOverview.h"
#include "core/ledger/LedgerFill.h"
#include "core/ledger/LedgerQuery.h"
#include "support/Engines.h"
#include "support/PgCluster.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;
using namespace velmora::ExecutionOverview;

// Lets LedgerFilters serve as a test data column and be fetched with QFETCH. The macro has to
// stand outside every namespace.
Q_DECLARE_METATYPE(velmora::LedgerFilters)

namespace {

// The parse result is used without a check, so pass only literals that are valid amounts.
Money yuan(const char* text) {
    return *Money::parse(QString::fromLatin1(text));
}

// unit, budget, allocated, balance, rate text of a row
QStringList texts(const UnitRow& row) {
    // Comparing formatted text covers the rounding and the dash for a missing rate, and a failed
    // comparison prints readable figures.
    return {row.unit, FormatAmount(row.budget), FormatAmount(row.allocated),
            FormatAmount(row.balance), rateText(row.rate)};
}

} // namespace

// Reads the overview of a small ledger whose figures can be worked out by hand, and compares the
// same totals with those of the ledger's own query. The tests for rates, years and chart rows call
// the calculating functions directly with values of their own and do not use that ledger.
class ExecutionOverviewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after the directory, so it is destroyed first and the file is closed before the
    // directory is deleted.
    std::unique_ptr<Connection> m_db;

    // Writes only the allocation record. The indicator's own allocated amount in the data table is
    // not touched, so init has to give both sides matching figures. parentMarker is -1 for an
    // indicator without a parent, otherwise the parent's ID.
    void allocate(qint64 indicator, double parentMarker, double amount, const QString& day) {
        m_db->insert("data1", {{"a", "县财指〔2026〕1号"},
                               {"b", "收款单位"},
                               {"1", amount},
                               {"2", double(indicator)},
                               {"3", parentMarker},
                               {"day1", day}});
    }

private slots:
    // A ledger named after its year. 教育局 has two indicators; 卫生局 a
    // parent whose sub-record's allocation is in the parent's [6] too; 农业局
    // a budget of 0; 水利局 all of its money allocated.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_db = test::makeLedger(m_dir->path(), "2026年专项指标");
        // The 250 allocated here is matched by the two March records below, 150 and 100.
        const qint64 edu = test::addIndicator(*m_db, test::indicatorRow("县教育局", 1000, 250, -1));
        test::addIndicator(*m_db,
                           test::indicatorRow("县教育局", 500.10, 0, -1, {{"h", "基本支出"}}));
        // The parent's 100 is the amount allocated on its sub-record, not a further payment.
        // Adding both rows would give the unit 420 and 200 instead of 300 and 100.
        const qint64 health =
            test::addIndicator(*m_db, test::indicatorRow("县卫生局", 300, 100, 0, {{"9", 1.0}}));
        const qint64 sub =
            test::addIndicator(*m_db, test::indicatorRow("县卫生局", 120, 100, double(health)));
        test::addIndicator(*m_db, test::indicatorRow("县农业局", 0, 0, -1));
        // The 200 is split over three records, 150, 30 and 20, of which only the first falls in
        // 2026.
        const qint64 water =
            test::addIndicator(*m_db, test::indicatorRow("县水利局", 200, 200, -1));

        allocate(edu, -1, 150, "2026-03-01 00:00:00");
        // The last day of March and the last day of December check that the end of a month and of
        // the year still count.
        allocate(edu, -1, 100, "2026-03-31 00:00:00");
        allocate(sub, double(health), 100, "2026-07-15 00:00:00");
        allocate(water, -1, 150, "2026-12-31 00:00:00");
        // outside the year on both sides
        allocate(water, -1, 30, "2025-12-31 00:00:00");
        allocate(water, -1, 20, "2027-01-01 00:00:00");
    }
    void cleanup() {
        // The connection goes first, so that the file is closed when its directory is removed.
        m_db.reset();
        m_dir.reset();
    }

    void tableAgainstHandComputedRates() {
        // The year 2000 is only a fallback. The ledger's name holds 2026, so a result based on
        // 2000 would show that the name was ignored.
        const Overview o = read(*m_db, LedgerFilters{}, 2000);
        QStringList rows;
        // The order is checked as well: highest rate first, and the unit without a rate at the
        // end.
        for (const UnitRow& r : o.units)
            rows << texts(r).join(QLatin1Char('|'));
        // 250/1500.10 = 16.666 %; the sub-record's 120 and 100 are not added
        // to its parent's 300 and 100
        QCOMPARE(rows,
                 QStringList(
                     {"县水利局|200.00|200.00|0.00|100.00", "县卫生局|300.00|100.00|200.00|33.33",
                      "县教育局|1,500.10|250.00|1,250.10|16.67", "县农业局|0.00|0.00|0.00|—"}));
        // 550/2000.10 = 27.4986 %
        QCOMPARE(texts(o.total), QStringList({"合计", "2,000.10", "550.00", "1,450.10", "27.50"}));
    }

    void monthsOfTheLedgersYear() {
        const Overview o = read(*m_db, LedgerFilters{}, 2000);
        QCOMPARE(o.year, 2026);
        // All twelve months are compared, so the ones left at zero must really be zero.
        std::array<Money, 12> expected{};
        // Months count from 0, so index 2 is March: 150 + 100.
        expected[2] = yuan("250");
        expected[6] = yuan("100"); // from the sub-record, counted with its parent
        // December has only 150 although the table shows 200 for this unit: the table takes the
        // indicator's full figure, the months only the records dated in the ledger's year.
        expected[11] = yuan("150");
        QVERIFY(o.months == expected);
    }

    // The overview's total is the ledger's totals under the same filters.
    void followsTheLedgersFilters_data() {
        QTest::addColumn<LedgerFilters>("filters");
        QTest::addColumn<QStringList>("units");
        QTest::addColumn<int>("july");
        LedgerFilters none;
        LedgerFilters health;
        health.unit = "卫生";
        LedgerFilters basic;
        // Matches just the second indicator of 县教育局, which has no allocation, so July is 0 even
        // though the unit is listed.
        basic.economic = "基本支出";
        LedgerFilters noZero;
        // Drops 县水利局, with 200 of 200 allocated, and 县农业局, with a budget of 0.
        noZero.hideZeroBalance = true;
        LedgerFilters otherDays;
        otherDays.dateRange = true;
        otherDays.from = QDate(2026, 2, 1);
        otherDays.to = QDate(2026, 2, 28);
        // The last column is in cents: 10000 stands for the 100.00 allocated in July. Filtering
        // must reach the months too, not just the table.
        QTest::newRow("none") << none << QStringList{"县水利局", "县卫生局", "县教育局", "县农业局"}
                              << 10000;
        QTest::newRow("unit") << health << QStringList{"县卫生局"} << 10000;
        QTest::newRow("economic") << basic << QStringList{"县教育局"} << 0;
        QTest::newRow("zero balance hidden")
            << noZero << QStringList{"县卫生局", "县教育局"} << 10000;
        QTest::newRow("no indicator in the days") << otherDays << QStringList{} << 0;
    }
    void followsTheLedgersFilters() {
        QFETCH(LedgerFilters, filters);
        QFETCH(QStringList, units);
        QFETCH(int, july);
        const Overview o = read(*m_db, filters, 2000);
        QStringList shown;
        for (const UnitRow& r : o.units)
            shown << r.unit;
        QCOMPARE(shown, units);
        QCOMPARE(o.months[6].cents(), qint64(july));

        // A second way to the same figures: the rows are selected by the ledger's own query and
        // summed by the grid, independently of the overview.
        const auto rows =
            LedgerGrid::read(*m_db, LedgerQuery::compose(filters, "id", QStringLiteral(" desc")));
        const LedgerGrid::Amounts sums = rows.sums();
        // The sums count from 0, so 4, 5 and 6 are the columns [5] budget, [6] allocated and [7]
        // balance.
        QCOMPARE(o.total.budget, sums[4]);
        QCOMPARE(o.total.allocated, sums[5]);
        QCOMPARE(o.total.balance, sums[6]);
    }

    // One unit exactly, against the contains-match the unit box types, over
    // names that are a prefix of another, hold "%" or "_", or repeat; on a
    // file and on the server. The overview's figures are the ledger's.
    void exactUnit_data() {
        test::addEngineColumn();
        QTest::addColumn<QString>("exact");
        QTest::addColumn<QString>("contains");
        QTest::addColumn<QStringList>("units");
        QTest::addColumn<QString>("budget");
        QTest::addColumn<qint64>("march"); // cents allocated in March
        // Each case is registered once per engine, since matching text could behave differently on
        // a file and on the server.
        for (const test::Engine engine : test::kEngines) {
            const auto row = [engine](const char* name) -> QTestData& {
                return test::addEngineRow(engine, QString::fromUtf8(name));
            };
            // 100 + 200 = 300.00 from the two indicators of this unit; the 1000 of 县文旅局非遗中心 must
            // stay out.
            row("prefix of another") << "县文旅局"
                                     << "" << QStringList{"县文旅局"} << "300.00" << qint64(5000);
            row("contains keeps both") << ""
                                       << "县文旅局" << QStringList{"县文旅局", "县文旅局非遗中心"}
                                       << "1,300.00" << qint64(5000);
            // Read as a LIKE pattern, this name would also match 500局 and give 50.00 instead of
            // 10.00.
            row("percent sign") << "50%局"
                                << "" << QStringList{"50%局"} << "10.00" << qint64(0);
            // An underscore in a LIKE pattern stands for one arbitrary character, so 甲丙乙 would
            // slip in and raise the budget from 20.00 to 50.00.
            row("underscore") << "甲_乙"
                              << "" << QStringList{"甲_乙"} << "20.00" << qint64(0);
            // Two names begin with this text, but no unit is called exactly that, so the result is
            // empty with a total of zero.
            row("no such unit") << "县文旅"
                                << "" << QStringList{} << "0.00" << qint64(0);
            // With both filters set, the typed text alone would list two units and 1,300.00; the
            // exact name narrows that to one.
            row("exact wins over the typed text")
                << "县文旅局非遗中心"
                << "县文旅局" << QStringList{"县文旅局非遗中心"} << "1,000.00" << qint64(0);
        }
    }
    void exactUnit() {
        QFETCH(test::Engine, engine);
        QFETCH(QString, exact);
        QFETCH(QString, contains);
        QFETCH(QStringList, units);
        QFETCH(QString, budget);
        QFETCH(qint64, march);
        VELMORA_NEED_ENGINE(engine);
        // A separate ledger for the chosen engine; the units that init put into m_db play no part
        // here.
        std::unique_ptr<Connection> db = test::emptyLedger(engine, m_dir->path(), "units");
        // 县文旅局 twice: its two indicators are one unit
        const qint64 culture = test::addIndicator(*db, test::indicatorRow("县文旅局", 100, 50, -1));
        test::addIndicator(*db, test::indicatorRow("县文旅局", 200, 0, -1));
        test::addIndicator(*db, test::indicatorRow("县文旅局非遗中心", 1000, 0, -1));
        test::addIndicator(*db, test::indicatorRow("50%局", 10, 0, -1));
        // Present only as a trap for the percent sign, as 甲丙乙 is for the underscore.
        test::addIndicator(*db, test::indicatorRow("500局", 40, 0, -1));
        test::addIndicator(*db, test::indicatorRow("甲_乙", 20, 0, -1));
        test::addIndicator(*db, test::indicatorRow("甲丙乙", 30, 0, -1));
        // Inserted directly because allocate writes to m_db, not to this ledger.
        db->insert("data1", {{"a", "县财指〔2026〕1号"},
                             {"b", "县文旅局"},
                             {"1", 50.0},
                             {"2", double(culture)},
                             {"3", -1.0},
                             {"day1", "2026-03-02 00:00:00"}});

        LedgerFilters filters;
        filters.exactUnit = exact;
        filters.unit = contains;
        const Overview o = read(*db, filters, 2026);
        QStringList shown;
        for (const UnitRow& r : o.units)
            shown << r.unit;
        QCOMPARE(shown, units);
        QCOMPARE(FormatAmount(o.total.budget), budget);
        QCOMPARE(o.months[2].cents(), march);

        // the ledger's own query lists the same indicators
        const auto rows =
            LedgerGrid::read(*db, LedgerQuery::compose(filters, "id", QStringLiteral(" desc")));
        QCOMPARE(rows.sums()[4], o.total.budget);
        QCOMPARE(rows.sums()[5], o.total.allocated);
        QCOMPARE(rows.sums()[6], o.total.balance);
    }

    void rates_data() {
        QTest::addColumn<qint64>("allocated");
        QTest::addColumn<qint64>("budget");
        QTest::addColumn<QString>("text");
        QTest::newRow("third") << qint64(1) << qint64(3) << "33.33";
        QTest::newRow("two thirds rounds up") << qint64(2) << qint64(3) << "66.67";
        // 1/20000 is 0.005 %, exactly halfway between two printable values, and goes up to 0.01.
        // One cent more in the budget falls just below the half and prints 0.00.
        QTest::newRow("half a basis point rounds up") << qint64(1) << qint64(20000) << "0.01";
        QTest::newRow("under half a basis point") << qint64(1) << qint64(20001) << "0.00";
        QTest::newRow("all") << qint64(123456) << qint64(123456) << "100.00";
        QTest::newRow("over budget") << qint64(3) << qint64(2) << "150.00";
        // Rounding works on the size of the number, so the result mirrors that of 1/3.
        QTest::newRow("negative allocated") << qint64(-1) << qint64(3) << "-33.33";
        QTest::newRow("zero budget") << qint64(0) << qint64(0) << "—";
        // Without a positive budget there is no rate, whatever was allocated; the dash keeps this
        // apart from a true 0.00.
        QTest::newRow("allocated, zero budget") << qint64(500) << qint64(0) << "—";
        QTest::newRow("negative budget") << qint64(5) << qint64(-100) << "—";
        // sums near the 64-bit end: no overflow on the way
        QTest::newRow("huge") << qint64(4611686018427387904) << qint64(9223372036854775807)
                              << "50.00";
    }
    void rates() {
        QFETCH(qint64, allocated);
        QFETCH(qint64, budget);
        QFETCH(QString, text);
        QCOMPARE(rateText(rateOf(Money::fromCents(allocated), Money::fromCents(budget))), text);
    }

    void year_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("latestAllocation"); // 0: none
        QTest::addColumn<int>("year");
        // The sources are tried in order: a year in the name, then the year of the latest
        // allocation, then the fallback. Here the name's 2026 wins over 2025.
        QTest::newRow("from the name") << "/d/2026年专项指标.db" << 2025 << 2026;
        QTest::newRow("from the allocations") << "/d/专项指标.db" << 2025 << 2025;
        QTest::newRow("fallback") << "/d/专项指标.db" << 0 << 2030;
        // Six digits in a row are not taken as a year, although they begin with 2026.
        QTest::newRow("longer number") << "/d/202601.db" << 0 << 2030;
        ServerLedger onServer;
        onServer.host = QStringLiteral("/run/pg");
        onServer.database = QStringLiteral("office");
        onServer.schema = QStringLiteral("2027年专项指标");
        // For a ledger on the server the year is found in the schema name inside the address, and
        // it again wins over the allocations.
        QTest::newRow("a server ledger's name") << onServer.address() << 2025 << 2027;
    }
    void year() {
        QFETCH(QString, path);
        QFETCH(int, latestAllocation);
        QFETCH(int, year);
        // The data table uses 0 for "no allocation", while ledgerYear expects an empty optional.
        const std::optional<int> latest =
            latestAllocation ? std::optional<int>(latestAllocation) : std::nullopt;
        QCOMPARE(ledgerYear(path, latest, 2030), year);
    }

    // More than 20 units: the 20 largest budgets keep the table's order, the
    // rest become one "其他".
    void chartKeepsTheLargestBudgets() {
        std::vector<UnitRow> units;
        // 7 and 25 share no factor, so each budget from 1 to 25 occurs exactly once; the first
        // ones are 1, 8, 15, 22 and 4.
        for (int i = 0; i < 25; ++i) {
            // budgets 1..25 (in 100s) in a shuffled order
            const int budget = (i * 7) % 25 + 1;
            UnitRow r;
            r.unit = QStringLiteral("单位%1").arg(budget);
            r.budget = Money::fromWhole(budget * 100);
            r.allocated = Money::fromWhole(budget);
            r.balance = r.budget - r.allocated;
            units.push_back(r);
        }
        const auto rows = chartRows(units);
        // The 20 largest plus one collecting row.
        QCOMPARE(rows.size(), size_t(21));
        size_t at = 0;
        for (size_t i = 0; i < 20; ++i) {
            // Budgets of 100 to 500 are the five smallest and belong in the collecting row, so
            // none of them may appear here.
            QVERIFY(rows[i].budget > Money::fromWhole(500));
            // in the order of `units`
            while (at < units.size() && units[at].unit != rows[i].unit)
                ++at;
            // The search position only moves forward. A row that is out of order would not be
            // found again and would run to the end of the list.
            QVERIFY(at++ < units.size());
        }
        // 100 + 200 + 300 + 400 + 500 = 1,500 and 1 + 2 + 3 + 4 + 5 = 15. The rate is worked out
        // from these sums: 15/1500 = 1.00 %.
        QCOMPARE(texts(rows[20]), QStringList({"其他", "1,500.00", "15.00", "1,485.00", "1.00"}));
        // With exactly 20 units nothing is left to collect, so no extra row may appear.
        units.resize(20);
        QCOMPARE(chartRows(units).size(), size_t(20));
    }
};

QTEST_GUILESS_MAIN(ExecutionOverviewTest)
#include "test_execution_overview.moc"
