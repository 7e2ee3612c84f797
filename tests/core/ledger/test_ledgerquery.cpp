// The ledger statement, its filters and sort, and the texts the grid shows.
#include "core/db/Connection.h"
#include "core/ledger/LedgerFill.h"
#include "core/ledger/LedgerQuery.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;
using namespace velmora::LedgerGrid;

// Checks the ledger query code against real temporary databases: filters and a sort go into
// LedgerQuery::compose, the resulting statement is read back, and the ids or cell texts are
// compared with fixed expectations. One database of six indicators is filled once and afterwards
// only read, so the expected ids hold in whatever order the tests run; tests that insert or update
// rows build a database of their own. Later tests edit the rows in memory, add them up, and check
// that a planned refresh ends in the same order as a fresh read. Cases are fed through Qt's _data
// slots, which is why LedgerFilters is made known to the metatype system here.
Q_DECLARE_METATYPE(velmora::LedgerFilters)

namespace {

// Keeps the amounts of a row consistent: with columns 1, 3 and 4 at zero, 5 equals the amount in
// 2, and 7 is what remains after the allocated amount in 6. For 1500000 with 1500000 allocated, 7
// becomes 0. Leaving out g stores NULL, while an empty but non-null string would be stored as
// text.
Fields indicator(const QString& a, const QString& b, const QString& c, const QString& d,
                 const QString& i, const QString& h, double amount, double allocated,
                 double parentMarker, const QString& day, const QString& g = QString()) {
    return {{"a", a},
            {"b", b},
            {"c", c},
            {"d", d},
            {"i", i},
            {"h", h},
            {"g", g.isNull() ? QVariant() : QVariant(g)},
            {"1", 0.0},
            {"2", amount},
            {"3", 0.0},
            {"4", 0.0},
            {"5", amount},
            {"6", allocated},
            {"7", amount - allocated},
            {"8", parentMarker},
            {"9", 0.0},
            {"day1", day}};
}

// readRows returns all cells in one flat list, kColumns per row, so column c of row r sits at r *
// kColumns + c.
QStringList column(const std::vector<QString>& rows, int c) {
    return test::rowsColumn(rows, kColumns, c);
}

QStringList ids(const std::vector<QString>& rows) {
    return column(rows, Id);
}

} // namespace

// The private slots run in the order they are declared, with initTestCase before the others. A
// slot ending in _data supplies the rows for the slot of the same name, which runs once per row.
class LedgerQueryTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after m_dir so that it is destroyed first: the connection closes before the
    // directory holding its database is removed.
    std::unique_ptr<Connection> m_db;

private slots:
    // Ids follow the insertion order, and expected lists throughout the class name them. A new row
    // belongs at the end, and even there it changes the unfiltered lists and the totals.
    void initTestCase() {
        m_db = test::makeLedger(m_dir.path());
        auto add = [&](const Fields& f) { return test::addIndicator(*m_db, f); };
        // ids 1..6
        add(indicator("县教育局", "农村义务教育", "本级安排", "小学教育", "2050202", "专项业务费",
                      7654321.5, 0, -1, "2010-01-15 10:30:00"));
        // Fully allocated, so its balance is 0: the one row that the zero filter drops. Its 0 in
        // column 8 makes it show the "+" marker.
        add(indicator("县卫生局", "公共卫生服务", "上级追加", "基本公共卫生服务", "2100408",
                      "项目支出", 1500000, 1500000, 0, "2010-02-03 09:00:00", "分两批"));
        // The 2 in column 8 is the id of the row above, which makes this a sub-record. It shares
        // unit, source and economic class with its parent, so any filter that let sub-records
        // through would list id 3 as well.
        add(indicator("县卫生局", "公共卫生服务（城区）", "上级追加", "基本公共卫生服务", "2100408",
                      "项目支出", 500000, 0, 2, "2010-02-03 09:05:00"));
        add(indicator("县政府办公室", "机关运行经费（含'三公'经费）", "本级安排", "行政运行",
                      "2010301", "基本支出", 100, 0, -1, "2010-02-20 00:00:00"));
        // Dated late on March 10, while the next row is dated midnight of March 11. The pair marks
        // both sides of the end of a date range.
        add(indicator("县农业局", "农业技术推广 50%", "上级追加", "科技转化", "2130106",
                      "收支两条线预留经费", 200, 0, -1, "2010-03-10 23:15:00"));
        add(indicator("县农业局", "测土_配方", "上级追加", "科技转化", "2130106", "项目支出", 300,
                      0, -1, "2010-03-11 00:00:00"));
    }

    void filters_data() {
        QTest::addColumn<LedgerFilters>("filters");
        QTest::addColumn<QStringList>("expected"); // ids, newest first

        // Each case starts from a fresh LedgerFilters; reusing x without this would carry the
        // previous case's settings along.
        auto f = [] { return LedgerFilters{}; };
        LedgerFilters x;
        // Id 3 is absent because the statement asks for [8]<1 and its column 8 holds 2. The other
        // rows have -1 or 0 there.
        QTest::newRow("none: top-level rows only") << f() << QStringList{"6", "5", "4", "2", "1"};
        x = f(), x.unit = "卫生";
        QTest::newRow("unit") << x << QStringList{"2"};
        x = f(), x.project = "运行经费";
        QTest::newRow("project") << x << QStringList{"4"};
        x = f(), x.economic = "项目支出";
        QTest::newRow("economic") << x << QStringList{"6", "2"};
        x = f(), x.source = "本级安排";
        QTest::newRow("source") << x << QStringList{"4", "1"};
        x = f(), x.subjectName = "科技";
        QTest::newRow("subject name") << x << QStringList{"6", "5"};
        x = f(), x.subjectCode = "2050";
        QTest::newRow("subject code") << x << QStringList{"1"};
        x = f(), x.project = "含'三公'";
        QTest::newRow("quote matches literally") << x << QStringList{"4"};
        x = f(), x.project = "50%";
        QTest::newRow("percent is a wildcard") << x << QStringList{"5"};
        x = f(), x.project = "测土_";
        QTest::newRow("underscore") << x << QStringList{"6"};
        x = f(), x.project = "' or 1=1 --";
        // Bound as a value, the text is merely looked for in the project names and found in none.
        // Were it pasted into the statement, its "or 1=1" could bring rows back.
        QTest::newRow("input never becomes SQL") << x << QStringList{};
        x = f(), x.hideZeroBalance = true;
        // Id 2 goes because 1500000 - 1500000 leaves 0.
        QTest::newRow("hide zero balance") << x << QStringList{"6", "5", "4", "1"};
        x = f(), x.dateRange = true, x.from = QDate(2010, 2, 20), x.to = QDate(2010, 3, 10);
        // Id 4 at 00:00 on the first day and id 5 at 23:15 on the last are both in; id 6, at 00:00
        // the day after, is out. An upper bound of plain midnight on March 10 would lose id 5.
        QTest::newRow("date range includes the whole last day") << x << QStringList{"5", "4"};
        x = f(), x.dateRange = true, x.from = QDate(2010, 3, 11), x.to = QDate(2010, 3, 1);
        // The ends are not swapped: from March 1 to March 11 would have listed ids 5 and 6, but a
        // range that ends before it begins lists nothing.
        QTest::newRow("reversed date range") << x << QStringList{};
        x = f(), x.unit = "农业", x.economic = "项目支出";
        // Conditions are joined with "and": id 5 has the unit but another economic class, id 2 the
        // class but another unit.
        QTest::newRow("filters combine") << x << QStringList{"6"};
        x = f(), x.exactUnit = "县卫生局";
        // Id 3 carries the same unit name and is still left out, so the exact match does not lift
        // the restriction to top-level rows.
        QTest::newRow("exact unit: top-level rows of that name") << x << QStringList{"2"};
        x = f(), x.exactUnit = "卫生";
        QTest::newRow("exact unit: part of a name finds nothing") << x << QStringList{};
        x = f(), x.exactUnit = "县农业局", x.economic = "项目支出";
        QTest::newRow("exact unit combines") << x << QStringList{"6"};
        x = f(), x.exactUnit = "' or 1=1 --";
        QTest::newRow("exact unit never becomes SQL") << x << QStringList{};
    }

    void filters() {
        QFETCH(LedgerFilters, filters);
        QFETCH(QStringList, expected);
        const Statement st = LedgerQuery::compose(filters, "id", "desc");
        QCOMPARE(ids(readRows(*m_db, st)), expected);
        // Filter values must travel in the statement's parameters. These two words occur in the
        // unit, exact unit and project cases, and would turn up in the SQL if a value were written
        // into it.
        QVERIFY(!st.sql.contains("卫生") && !st.sql.contains("三公"));
    }

    // The zero test has to agree with the two decimals the user sees: whatever prints as 0.00
    // counts as zero, even when the stored double is not exactly 0.
    void balancesThatShowAsZero_data() {
        QTest::addColumn<double>("balance");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("listed");  // "不显示零剩余记录"
        QTest::addColumn<bool>("inStock"); // "全部库存"
        QTest::newRow("noise below zero") << -1.1368683772161603e-13 << "0.00" << false << false;
        QTest::newRow("noise above zero") << 1.1368683772161603e-13 << "0.00" << false << false;
        QTest::newRow("under half a cent") << 0.004 << "0.00" << false << false;
        // Halves round away from zero, so 0.005 shows as 0.01 and counts as a balance, while 0.004
        // does not.
        QTest::newRow("half a cent") << 0.005 << "0.01" << true << true;
        // The two lists differ for negative balances: hiding zeros keeps every balance that does
        // not show as zero, whereas withBalance takes only those that show above it.
        QTest::newRow("minus half a cent") << -0.005 << "-0.01" << true << false;
        QTest::newRow("a cent") << 0.01 << "0.01" << true << true;
        QTest::newRow("zero") << 0.0 << "0.00" << false << false;
    }

    void balancesThatShowAsZero() {
        QFETCH(double, balance);
        QFETCH(QString, shown);
        QFETCH(bool, listed);
        QFETCH(bool, inStock);
        QTemporaryDir dir;
        auto db = test::makeLedger(dir.path());
        // Column 8 has to be below 1 or even the unfiltered statement would not return the row.
        db->insert("data", {{"a", "x"}, {"8", -1.0}, {"7", balance}});
        LedgerFilters f;
        f.hideZeroBalance = true;
        // The unfiltered read gives the cells of the single row, so all.size() is one row's worth
        // of cells. The filtered reads below must return exactly that many or none.
        const std::vector<QString> all = readRows(*db, LedgerQuery::compose({}, "id", ""));
        QCOMPARE(all[Balance], shown);
        QCOMPARE(readRows(*db, LedgerQuery::compose(f, "id", "")).size(), listed ? all.size() : 0);
        QCOMPARE(readRows(*db, LedgerQuery::withBalance()).size(), inStock ? all.size() : 0);
    }

    void statementShape() {
        const Statement st = LedgerQuery::compose(LedgerFilters{}, "id", "desc");
        // The text is pinned to the character, including the two spaces before "order by" when no
        // filter adds a condition. The order of the selected columns is pinned with it.
        QCOMPARE(st.sql, QString("select id,a,b,c,d,[1],[2],[3],[4],[5],[6],[7],[8],[9],g,day1,h,i "
                                 "from data where [8]<1  order by id desc"));
        QVERIFY(st.params.isEmpty());
        // a sort column that is not a known expression never reaches the text
        QVERIFY(LedgerQuery::compose({}, "id; drop table data", "").sql.endsWith("order by id"));
    }

    void sortToggling() {
        // first click after login: "desc" -> ascending; then alternates
        QString order = "desc";
        // "desc" is understood with or without a leading space, but toggling hands it back with
        // one.
        order = LedgerQuery::toggledSortOrder(order);
        QCOMPARE(order, QString());
        order = LedgerQuery::toggledSortOrder(order);
        QCOMPARE(order, QString(" desc"));

        // Amounts are compared as numbers: 100, 200, 300, 1500000, 7654321.5. Compared as text,
        // 1500000 would come right after 100.
        QCOMPARE(ids(readRows(*m_db, LedgerQuery::compose({}, "[2]", ""))),
                 (QStringList{"4", "5", "6", "2", "1"}));
        QCOMPARE(ids(readRows(*m_db, LedgerQuery::compose({}, "[2]", " desc"))),
                 (QStringList{"1", "2", "6", "5", "4"}));
    }

    // Text columns sort as clerks read them, by pinyin (code points would put
    // 上 before 本 and 农 before 教); numbers keep their numeric order.
    void textSortsByPinyin_data() {
        // Expectations are texts rather than ids because some rows tie. Two rows share the unit
        // 县农业局, and the list reads the same whichever of them comes first.
        QTest::addColumn<QString>("sortColumn");
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("gridColumn");
        QTest::addColumn<QStringList>("expected");
        // All names begin with 县, so the second character decides: jiao, nong, wei, zheng.
        QTest::newRow("单位名称") << "a"
                                  << "" << int(Unit)
                                  << QStringList{"县教育局", "县农业局", "县农业局", "县卫生局",
                                                 "县政府办公室"};
        QTest::newRow("单位名称 descending")
            << "a"
            << " desc" << int(Unit)
            << QStringList{"县政府办公室", "县卫生局", "县农业局", "县农业局", "县教育局"};
        // The last two both begin with 农, which leaves the next character to decide: cun before
        // ye.
        QTest::newRow("项目名称") << "b"
                                  << "" << int(Project)
                                  << QStringList{"测土_配方", "公共卫生服务",
                                                 "机关运行经费（含'三公'经费）", "农村义务教育",
                                                 "农业技术推广 50%"};
        QTest::newRow("指标来源") << "c"
                                  << "" << int(Source)
                                  << QStringList{"本级安排", "本级安排", "上级追加", "上级追加",
                                                 "上级追加"};
        QTest::newRow("经济分类") << "h"
                                  << "" << int(Economic)
                                  << QStringList{"基本支出", "收支两条线预留经费", "项目支出",
                                                 "项目支出", "专项业务费"};
        // Here the shown text would mislead: "1,500,000.00" sorts before "100.00" as text, since a
        // comma comes before a digit.
        QTest::newRow("年初预算安排 stays numeric")
            << "[2]"
            << "" << int(Initial)
            << QStringList{"100.00", "200.00", "300.00", "1,500,000.00", "7,654,321.50"};
    }

    void textSortsByPinyin() {
        QFETCH(QString, sortColumn);
        QFETCH(QString, order);
        QFETCH(int, gridColumn);
        QFETCH(QStringList, expected);
        QCOMPARE(column(readRows(*m_db, LedgerQuery::compose({}, sortColumn, order)), gridColumn),
                 expected);
    }

    void headerSort_data() {
        // a click on a header cell sorts by its column's key; a column that
        // sorts by nothing keeps the current one ("b")
        QTest::addColumn<int>("gridColumn");
        QTest::addColumn<QString>("key");
        // Besides the real columns, the table asks for kColumns, one past the last, which must
        // also keep the current key instead of failing.
        const std::pair<int, const char*> rows[] = {
            {Marker, "b"},       {Id, "id"},        {Unit, "a"},        {Project, "b"},
            {Source, "c"},       {Subject, "i"},    {LastYear, "[1]"},  {Initial, "[2]"},
            {Adjustment, "[3]"}, {Addition, "[4]"}, {Total, "[5]"},     {Allocated, "[6]"},
            {Balance, "[7]"},    {Economic, "h"},   {EntryDate, "b"},   {ParentMarker, "b"},
            {SubCount, "b"},     {Remark, "g"},     {SubjectCode, "b"}, {kColumns, "b"}};
        for (const auto& [column, key] : rows)
            QTest::newRow(QByteArray::number(column).constData()) << column << QString(key);
    }

    void headerSort() {
        QFETCH(int, gridColumn);
        QFETCH(QString, key);
        QCOMPARE(LedgerQuery::sortColumnForHeader(gridColumn, "b"), key);
        // compose falls back to id for a column it does not know, so a header key missing from the
        // accepted ones would make a click sort by id without any error.
        if (key != "b")
            QVERIFY(LedgerQuery::isSortColumn(key));
    }

    void rowTexts() {
        const std::vector<QString> rows = readRows(*m_db, LedgerQuery::compose({}, "id", ""));
        // row of id 1
        QCOMPARE(rows[Marker], QString());
        QCOMPARE(rows[Id], QString("1"));
        // Code and name are joined without a separator: column i "2050202" followed by column d
        // "小学教育".
        QCOMPARE(rows[Subject], QString("2050202小学教育"));
        QCOMPARE(rows[Initial], QString("7,654,321.50"));
        QCOMPARE(rows[LastYear], QString("0.00"));
        // The stored time of day, 10:30:00, is dropped for display.
        QCOMPARE(rows[EntryDate], QString("2010-01-15"));
        // Shown as a whole number, unlike the amounts, which get thousands separators and two
        // decimals.
        QCOMPARE(rows[ParentMarker], QString("-1"));
        QCOMPARE(rows[SubCount], QString("0"));
        QCOMPARE(rows[Remark], QString());
        QCOMPARE(rows[SubjectCode], QString("2050202"));
        // id 2 has had sub-records: "+"
        QCOMPARE(rows[kColumns + Marker], QString("+"));
        // Rows are read by ascending id, so the second block of kColumns cells is id 2.
        QCOMPARE(rows[kColumns + Remark], QString("分两批"));
        QCOMPARE(rows[kColumns + Balance], QString("0.00"));
    }

    // Sub-records are found through column 8, which holds the parent's id. They are marked ">",
    // and a parent without any gives an empty result.
    void subRecordRows() {
        const LedgerRows rows = readSubRecords(*m_db, 2);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.id(0), 3);
        QCOMPARE(rows.text(0, Marker), QString(">"));
        QCOMPARE(rows.text(0, ParentMarker), QString("2"));
        QCOMPARE(rows.text(0, Initial), QString("500,000.00"));
        QVERIFY(readSubRecords(*m_db, 1).empty());
    }

    // Amount cells may hold NULL or text. Both still show as amounts: NULL and text that is no
    // number as 0.00, while "1,234.565" is read despite its comma and rounded to 1,234.57. A
    // missing date or remark stays empty instead.
    void nullAndTextAmounts() {
        QTemporaryDir dir;
        auto db = test::makeLedger(dir.path());
        db->insert("data", {{"a", "x"}, {"8", -1.0}, {"2", "abc"}, {"3", "1,234.565"}});
        const std::vector<QString> rows = readRows(*db, LedgerQuery::compose({}, "id", "desc"));
        QCOMPARE(rows[LastYear], QString("0.00")); // NULL
        QCOMPARE(rows[Initial], QString("0.00"));  // not a number
        QCOMPARE(rows[Adjustment], QString("1,234.57"));
        QCOMPARE(rows[EntryDate], QString());
        QCOMPARE(rows[Remark], QString());
    }

    void totals() {
        const LedgerRows rows = read(*m_db, LedgerQuery::compose({}, "id", ""));
        const QStringList texts = totalsTexts(rows.sums());
        // Only listed rows are added: 7,654,321.50 + 1,500,000 + 100 + 200 + 300. The 500,000 of
        // sub-record 3 is not counted on top of its parent.
        QCOMPARE(texts[1], QString("年初预算安排：9,154,921.50"));
        QCOMPARE(texts[5], QString("累计已下达指标：1,500,000.00"));
        // The second argument is an end that is not included: rows 1 and 2 are ids 2 and 4, giving
        // 1,500,000 + 100. Taking in row 3 would add another 200.
        QCOMPARE(totalsTexts(rows.sums(1, 3))[1], QString("年初预算安排：1,500,100.00"));

        // Empty sums still give all seven labelled texts, so callers can index them without
        // checking.
        const QStringList empty = totalsTexts({});
        QCOMPARE(empty, (QStringList{"上年结转：0.00", "年初预算安排：0.00", "调整预算：0.00",
                                     "本年追加：0.00", "合计：0.00", "累计已下达指标：0.00",
                                     "指标结余：0.00"}));
    }

    void totalsAreExactInCents() {
        // 0.1 + 0.2 and ten thousand rows of 0.01: no floating-point noise
        QTemporaryDir dir;
        auto db = test::makeLedger(dir.path());
        // One transaction around the ten thousand inserts avoids a separate commit for each.
        Transaction tx(*db);
        db->insert("data", {{"8", -1.0}, {"1", 0.1}, {"7", 1e9 + 0.07}});
        db->insert("data", {{"8", -1.0}, {"1", 0.2}, {"7", -0.03}});
        for (int k = 0; k < 10000; ++k)
            db->insert("data", {{"8", -1.0}, {"2", 0.01}});
        tx.commit();
        // Sums are kept in whole cents: 10 + 20 gives 30 where doubles give 0.30000000000000004,
        // and ten thousand times 1 cent gives exactly 100.00.
        const QStringList texts = totalsTexts(read(*db, LedgerQuery::compose({}, "id", "")).sums());
        QCOMPARE(texts[0], QString("上年结转：0.30"));
        QCOMPARE(texts[1], QString("年初预算安排：100.00"));
        QCOMPARE(texts[6], QString("指标结余：1,000,000,000.04"));
    }

    void setTexts_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");     // what the cell shows afterwards
        // A typed text is kept only if the cell's value would not print the same by itself.
        QTest::addColumn<bool>("kept");         // held as a text of its own
        QTest::addColumn<qint64>("initialSum"); // column 7's sum in cents afterwards
        // The listed rows 1, 2, 4, 5 and 6 in cents, 915492150 in all. The amount cases take the
        // first row's 765432150 out and put the new value in.
        const qint64 sum = 765432150 + 150000000 + 10000 + 20000 + 30000;
        QTest::newRow("amount as shown") << int(Initial) << "100.00"
                                         << "100.00" << false << sum - 765432150 + 10000;
        // "100" is worth the same 10000 cents as "100.00", but the value would print as "100.00",
        // so the typed form must be kept to show unchanged.
        QTest::newRow("amount plain") << int(Initial) << "100"
                                      << "100" << true << sum - 765432150 + 10000;
        // Text that is no number counts as 0 in the sum while the cell goes on showing it.
        QTest::newRow("amount no number") << int(Initial) << "abc"
                                          << "abc" << true << sum - 765432150;
        QTest::newRow("marker") << int(Marker) << "-"
                                << "-" << false << sum;
        QTest::newRow("unit text") << int(Unit) << "县财政局"
                                   << "县财政局" << true << sum;
        QTest::newRow("same text") << int(Unit) << "县教育局"
                                   << "县教育局" << false << sum;
        QTest::newRow("whole number") << int(SubCount) << "3"
                                      << "3" << false << sum;
    }

    void setTexts() {
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(bool, kept);
        QFETCH(qint64, initialSum);
        LedgerRows rows = read(*m_db, LedgerQuery::compose({}, "id", ""));
        rows.setText(0, column, text);
        QCOMPARE(rows.text(0, column), shown);
        QCOMPARE(rows.hasSetTexts(), kept);
        QCOMPARE(rows.sums()[1].cents(), initialSum);
        // The row below must be untouched, so it is compared with a fresh read of the same
        // statement.
        QCOMPARE(rows.text(1, column),
                 read(*m_db, LedgerQuery::compose({}, "id", "")).text(1, column));
        if (column == Marker)
            QCOMPARE(rows.marker(0), '-');
        if (column == SubCount)
            QCOMPARE(rows.subCount(0), 3);
        // setting the typed text again takes the text of its own away
        rows.setText(0, column, read(*m_db, LedgerQuery::compose({}, "id", "")).text(0, column));
        QVERIFY(!rows.hasSetTexts());
    }

    void blankRows() {
        LedgerRows rows = read(*m_db, LedgerQuery::compose({}, "id", ""));
        const int n = rows.size();
        rows.insertBlank(1, 2);
        QCOMPARE(rows.size(), n + 2);
        for (int c = 0; c < kColumns; ++c)
            QCOMPARE(rows.text(1, c), QString());
        rows.setText(2, Initial, "7.50");
        QCOMPARE(rows.text(2, Initial), QString("7.50"));
        // Filling one amount of a blank row leaves the others blank; they do not turn into 0.00.
        QCOMPARE(rows.text(2, Total), QString());
        QCOMPARE(rows.text(3, Id), QString("2")); // the rows below moved down
        // Source and target are the same object, so replace must cope with copying a row within
        // its own storage.
        rows.replace(1, rows, 0);                 // a copy of row 0 over a blank row
        QCOMPARE(rows.rowTexts(1), rows.rowTexts(0));
        // Takes away row 0, its copy and the remaining blank row: n + 2 - 3 leaves n - 1, with id
        // 2 on top.
        rows.remove(0, 3);
        QCOMPARE(rows.size(), n - 1);
        QCOMPARE(rows.text(0, Id), QString("2"));
        // Growing from n - 1 to n + 1 appends two blank rows; index n is the last one.
        rows.resize(n + 1);
        QCOMPARE(rows.text(n, Id), QString());
        QCOMPARE(rows.find(2), 0);
        QCOMPARE(rows.find(99), -1);
    }

    void amongRestrictsTheStatement() {
        LedgerFilters f;
        f.hideZeroBalance = true;
        const Statement st = LedgerQuery::compose(f, "[2]", " desc");
        // 2 has a balance of 0 and 3 is a sub-record: neither is listed
        const LedgerRows rows = read(*m_db, LedgerQuery::among(st, {5, 2, 3, 1}));
        // The statement's own filter and order still apply: the ids were given as 5, 2, 3, 1, yet
        // the result is 1 and then 5, by descending amount.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.id(0), 1);
        QCOMPARE(rows.id(1), 5);
        QCOMPARE(rows.text(0, Initial), QString("7,654,321.50"));
        // An empty id list means no rows, not an absent restriction.
        QVERIFY(read(*m_db, LedgerQuery::among(st, {})).empty());
    }

    // A commit of `amount` on indicator `id` (and its parent) after the rows
    // were shown: the plan puts the rows where a fresh read of the statement
    // has them, or says to read it all again.
    void planRefresh_data() {
        QTest::addColumn<QString>("sortColumn");
        QTest::addColumn<QString>("sortOrder");
        QTest::addColumn<bool>("hideZero");
        QTest::addColumn<qint64>("expand"); // a parent shown expanded, 0 none
        QTest::addColumn<qint64>("id");
        QTest::addColumn<double>("amount");
        // True where the shown amounts cannot settle a row's place: when it ties with another row,
        // or when it comes into a list sorted by text.
        QTest::addColumn<bool>("rerun");
        // 1: 100, 2: 500 with sub-record 3: 200, 4: 300, 5: 0, 6: 300, 7: 50
        QTest::newRow("a plain row") << "id"
                                     << "desc" << false << qint64(0) << qint64(1) << 10.0 << false;
        QTest::newRow("a sub-record with its parent expanded")
            << "id"
            << "desc" << false << qint64(2) << qint64(3) << 10.0 << false;
        // 50 - 50 leaves 0, so the row has to disappear from the list.
        QTest::newRow("balance reaches zero under the zero filter")
            << "id"
            << "desc" << true << qint64(0) << qint64(7) << 50.0 << false;
        // A negative amount gives money back: 0 + 20 makes id 5 appear between 4 and 6.
        QTest::newRow("balance leaves zero under the zero filter")
            << "id"
            << "" << true << qint64(0) << qint64(5) << -20.0 << false;
        // 300 - 260 = 40 moves id 4 from among the 300s to between id 5 (0) and id 7 (50).
        QTest::newRow("sorted by the balance: the row moves")
            << "[7]"
            << "" << false << qint64(0) << qint64(4) << 260.0 << false;
        // The parent moves too: 500 - 430 = 70 puts id 2 between id 1 (100) and id 7 (50), and its
        // expanded sub-record must not be left behind.
        QTest::newRow("sorted by the balance, descending")
            << "[7]"
            << " desc" << false << qint64(2) << qint64(3) << 430.0 << false;
        // 100 + 200 = 300 equals the balances of ids 4 and 6, and the amount alone does not say
        // which comes first.
        QTest::newRow("sorted by the balance, landing on an equal one")
            << "[7]"
            << "" << false << qint64(0) << qint64(1) << -200.0 << true;
        // Id 6 has 10 allocated and the others 0, so id 7 with 5 lands in a place of its own.
        QTest::newRow("sorted by the allocated amount")
            << "[6]"
            << " desc" << false << qint64(0) << qint64(7) << 5.0 << false;
        // The commit leaves the budget alone; id 5 comes in with budget 0, below all others, so
        // its place is clear.
        QTest::newRow("sorted by the budget, balance leaves zero")
            << "[2]"
            << "" << true << qint64(0) << qint64(5) << -20.0 << false;
        QTest::newRow("sorted by a text, the row stays")
            << "b"
            << "" << false << qint64(0) << qint64(1) << 10.0 << false;
        QTest::newRow("sorted by a text, a row comes in")
            << "b"
            << "" << true << qint64(0) << qint64(5) << -20.0 << true;
    }

    void planRefresh() {
        QFETCH(QString, sortColumn);
        QFETCH(QString, sortOrder);
        QFETCH(bool, hideZero);
        QFETCH(qint64, expand);
        QFETCH(qint64, id);
        QFETCH(double, amount);
        QFETCH(bool, rerun);
        QTemporaryDir dir;
        auto db = test::makeLedger(dir.path());
        auto add = [&](const QString& b, double budget, double balance, double parent) {
            test::addIndicator(*db, {{"b", b},
                                     {"2", budget},
                                     {"6", budget - balance},
                                     {"7", balance},
                                     {"8", parent},
                                     {"9", parent == 0 ? 1.0 : 0.0}});
        };
        add("甲", 100, 100, -1);
        add("乙", 500, 500, 0);
        add("丙", 200, 200, 2);
        add("丁", 300, 300, -1);
        add("戊", 0, 0, -1);
        // Budget 310 against balance 300 gives the one allocated amount that is not 0, while the
        // balance ties with 丁.
        add("己", 310, 300, -1);
        add("庚", 50, 50, -1);
        LedgerFilters f;
        f.hideZeroBalance = hideZero;
        const Statement st = LedgerQuery::compose(f, sortColumn, sortOrder);

        // Must be read before the update below: the plan compares these old rows with the new
        // ones.
        LedgerRows shown = read(*db, st);
        if (expand) {
            const int parent = shown.find(expand);
            shown.setMarker(parent, '-');
            const LedgerRows subs = readSubRecords(*db, expand);
            for (int k = 0; k < subs.size(); ++k)
                shown.insertCopy(parent + 1, subs, k);
        }
        std::vector<qint64> changed{id};
        // Id 3 is the only sub-record here. An amount committed on it also changes its parent, so
        // both ids count as changed.
        const qint64 parent = id == 3 ? 2 : 0;
        if (parent)
            changed.push_back(parent);
        for (const qint64 row : changed)
            db->exec("update data set [6] = [6] + ?, [7] = [7] - ? where ID = ?",
                     {amount, amount, row});

        // Holds only those changed rows that the statement still lists. A changed id missing here
        // has left the list, or is a sub-record that was never in it.
        const LedgerRows fresh = read(*db, LedgerQuery::among(st, changed));
        const RowRefresh plan = LedgerGrid::planRefresh(shown, fresh, changed,
                                                        LedgerQuery::sortOf(sortColumn, sortOrder));
        QCOMPARE(plan.rerun, rerun);
        // With a rerun everything is read again, so there are no row steps to check.
        if (rerun)
            return;
        // the plan carried out on the ids shown...
        QList<qint64> ids;
        for (int r = 0; r < shown.size(); ++r)
            ids << shown.id(r);
        // Checked first, because overwrite positions refer to the rows as shown, before anything
        // is removed or inserted.
        for (const auto& [row, freshRow] : plan.overwrite)
            QCOMPARE(fresh.id(freshRow), ids[row]);
        // Removed from the back so that the positions still to come stay valid.
        for (auto it = plan.remove.rbegin(); it != plan.remove.rend(); ++it)
            ids.removeAt(*it);
        // Insert positions count rows after the removals, so the two loops cannot be swapped.
        for (const auto& [row, freshRow] : plan.insert)
            ids.insert(row, fresh.id(freshRow));
        // ...gives the order of a fresh read
        const LedgerRows again = read(*db, st);
        QList<qint64> expected;
        for (int r = 0; r < again.size(); ++r)
            expected << again.id(r);
        // A fresh read lists top-level rows only, so the plan must also have removed the
        // sub-record of an expanded parent.
        QCOMPARE(ids, expected);
        QCOMPARE(plan.collapse.size(), size_t(expand ? 1 : 0));
    }

    void sortOfFollowsCompose_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("by"); // 0 id, 1 amount, 2 text
        // Zero-based among the amount columns, so [1] is 0 and [7] is 6; -1 when the sort is not
        // by an amount.
        QTest::addColumn<int>("amount");
        QTest::newRow("id") << "id"
                            << "desc" << 0 << -1;
        QTest::newRow("balance") << "[7]"
                                 << "" << 1 << 6;
        QTest::newRow("carry-over") << "[1]"
                                    << " desc" << 1 << 0;
        QTest::newRow("unit") << "a"
                              << "" << 2 << -1;
        // Only the column falls back to id; the requested direction is kept.
        QTest::newRow("unknown column sorts by id") << "x; drop"
                                                    << " desc" << 0 << -1;
    }

    void sortOfFollowsCompose() {
        QFETCH(QString, column);
        QFETCH(QString, order);
        QFETCH(int, by);
        QFETCH(int, amount);
        const LedgerQuery::Sort sort = LedgerQuery::sortOf(column, order);
        QCOMPARE(int(sort.by), by);
        QCOMPARE(sort.amount, amount);
        const QString sql = LedgerQuery::compose({}, column, order).sql;
        // The direction is compared with the SQL itself, since a plan based on another order than
        // the statement's would put rows in the wrong place.
        QCOMPARE(sort.descending, sql.endsWith("desc"));
    }
};

// Runs with a QCoreApplication and no GUI. The .moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(LedgerQueryTest)
#include "test_ledgerquery.moc"
