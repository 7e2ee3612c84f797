// The allocation list's statement, filters and sort, the texts of its rows,
// its total, column widths and filter lists.
#include "core/db/Connection.h"
#include "core/details/DetailsQuery.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;
using namespace velmora::DetailsGrid;

// Filters, a sort column and a direction are composed into a statement over data1, readRows runs
// it, and the resulting cells are compared as display text. One ledger is filled with six rows
// before the first test and only read afterwards, so ids, order and total are fixed for the tests
// that share it. readRows returns a flat vector with kColumns cells per record, from which a
// helper picks one grid column. Amounts with fractions of a cent go into a separate ledger,
// because they would change the shared total.
Q_DECLARE_METATYPE(velmora::DetailsFilters)

namespace {

// The classification code y is a QVariant because the rows need a text, an empty text, a null and,
// for older files, the number 2.5.
Fields allocation(const QString& a, const QString& b, const QString& c, const QString& d,
                  double amount, const QVariant& y, const QString& z, double indicator,
                  double parent, const QString& day, const QString& remark = QString()) {
    return {{"a", a},         {"b", b},      {"c", c}, {"d", d}, {"i", remark}, {"1", amount},
            {"2", indicator}, {"3", parent}, {"y", y}, {"z", z}, {"day1", day}};
}

QStringList column(const std::vector<QString>& rows, int c) {
    return test::rowsColumn(rows, kColumns, c);
}

} // namespace

class DetailsQueryTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after the directory, so it is destroyed first and the connection is gone before its
    // files are removed.
    std::unique_ptr<Connection> m_db;

    // Returns the ids in result order, so a comparison checks both which rows match and how they
    // are sorted.
    QStringList ids(const DetailsFilters& f, const QString& sort = "id",
                    const QString& order = "") {
        return column(readRows(*m_db, DetailsQuery::compose(f, sort, order)), Id);
    }

private slots:
    void initTestCase() {
        // Insertion order decides the ids that the expected lists rely on; add new rows at the
        // end.
        m_db = test::makeLedger(m_dir.path());
        auto add = [&](const Fields& f) { m_db->insert("data1", f); };
        // ids 1..6
        add(allocation("财建[2026]1号", "县教育局", "小学教育", "购置课桌椅", 1000, "2050202",
                       "张会计", 1, -1, "2026-01-05 00:00:00"));
        add(allocation("财建[2026]2号", "县卫生局", "公共卫生", "疫苗冷链", 250.5, "2100408",
                       "李出纳", 3, 2, "2026-02-01 00:00:00", "第一批"));
        // The quotes serve the literal-match case, and the time 16:45 serves the date range that
        // ends on this day.
        add(allocation("财建[2026]3号", "县卫生局", "公共卫生", "含'三公'经费", 99.5, "2100408",
                       "张会计", 3, 2, "2026-02-28 16:45:00"));
        add(allocation("财预[2026]4号", "县农业局", "科技转化", "测土_配方 50%", 7654321.5, "",
                       "admin", 5, -1, "2026-03-01 00:00:00"));
        // A null code next to the empty one of row 4 shows that both are handled, and the zero
        // amount sorts first.
        add(allocation("财预[2026]5号", "县农业局", "科技转化", "良种", 0, QVariant(), "admin", 5,
                       -1, "2026-03-02 00:00:00"));
        add(allocation("财预[2026]6号", "县财政局", "205行政205运行", "", 10, "205", "admin", 0, 0,
                       "2026-03-03 00:00:00"));
    }

    void filters_data() {
        // A column of this type works only because the metatype is declared above.
        QTest::addColumn<DetailsFilters>("filters");
        QTest::addColumn<QStringList>("expected"); // ids ascending

        // Gives each case fresh filters, so a criterion from the case before does not leak into
        // the next.
        auto f = [] { return DetailsFilters{}; };
        DetailsFilters x;
        QTest::newRow("none") << f() << QStringList{"1", "2", "3", "4", "5", "6"};
        x = f(), x.documentNumber = "财预";
        QTest::newRow("document number") << x << QStringList{"4", "5", "6"};
        x = f(), x.unit = "卫生";
        QTest::newRow("unit") << x << QStringList{"2", "3"};
        x = f(), x.subjectCode = "2100";
        QTest::newRow("classification code") << x << QStringList{"2", "3"};
        x = f(), x.subjectName = "科技";
        QTest::newRow("classification name") << x << QStringList{"4", "5"};
        x = f(), x.content = "冷链";
        QTest::newRow("content") << x << QStringList{"2"};
        x = f(), x.operatorName = "张会计";
        QTest::newRow("operator") << x << QStringList{"1", "3"};
        // Both ends belong to the range.
        x = f(), x.idFrom = "2", x.idTo = "4";
        QTest::newRow("id range") << x << QStringList{"2", "3", "4"};
        x = f(), x.idFrom = "2";
        QTest::newRow("id from alone is ignored") << x << QStringList{"1", "2", "3", "4", "5", "6"};
        x = f(), x.idTo = "2";
        QTest::newRow("id to alone is ignored") << x << QStringList{"1", "2", "3", "4", "5", "6"};
        // Row 3 is dated 2026-02-28 16:45, so a comparison with midnight at the start of the last
        // day would lose it.
        x = f(), x.dateRange = true, x.from = QDate(2026, 2, 1), x.to = QDate(2026, 2, 28);
        QTest::newRow("date range includes the whole last day") << x << QStringList{"2", "3"};
        x = f(), x.dateRange = false, x.from = QDate(2026, 2, 1), x.to = QDate(2026, 2, 1);
        QTest::newRow("dates without the check box")
            << x << QStringList{"1", "2", "3", "4", "5", "6"};
        x = f(), x.indicatorId = "3";
        QTest::newRow("one indicator") << x << QStringList{"2", "3"};
        x = f(), x.content = "含'三公'";
        QTest::newRow("quote matches literally") << x << QStringList{"3"};
        x = f(), x.content = "_配方 5";
        QTest::newRow("wildcards keep their meaning") << x << QStringList{"4"};
        // Pasted into the statement, this text would make the condition true for all six rows; as
        // a search text it matches none.
        x = f(), x.content = "' or 1=1 --";
        QTest::newRow("input never becomes SQL") << x << QStringList{};
        // The unit and the indicator each leave rows 4 and 5, and the id range then drops 4.
        x = f(), x.unit = "农业", x.indicatorId = "5", x.idFrom = "5", x.idTo = "9";
        QTest::newRow("filters combine") << x << QStringList{"5"};
    }

    void filters() {
        QFETCH(DetailsFilters, filters);
        QFETCH(QStringList, expected);
        const Statement st = DetailsQuery::compose(filters, "id", "");
        QCOMPARE(ids(filters), expected);
        // The filter values must not appear in the statement's text; a word from the unit cases
        // and one from the content cases stand as samples.
        QVERIFY(!st.sql.contains("卫生") && !st.sql.contains("三公"));
    }

    void statementShape() {
        // The match is exact, down to the two blanks before "order by". Columns named by digits
        // need brackets, since SQL would read a bare 1 as a number.
        QCOMPARE(DetailsQuery::compose({}, "id", "desc").sql,
                 QString("select ID,a,b,c,d,[1],i,[2],[3],day1,y,z from data1 where 1=1  "
                         "order by id desc"));
        // a sort column that is no known one never reaches the text
        QVERIFY(DetailsQuery::compose({}, "id; drop table data1", "").sql.endsWith("order by id"));
    }

    void sorting_data() {
        QTest::addColumn<int>("gridColumn");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QStringList>("expected");
        // Amounts are ordered as numbers: 0, 10, 99.50, 250.50, 1000, 7654321.50. Sorted as
        // formatted text, 1,000.00 would come before 10.00.
        QTest::newRow("指标额 ascending")
            << int(Amount) << "" << QStringList{"5", "6", "3", "2", "1", "4"};
        // by pinyin: 疫苗 良种 含 购置 测土, then the empty text
        QTest::newRow("内容 descending")
            << int(Content) << " desc" << QStringList{"2", "5", "3", "1", "4", "6"};
        // The direction is accepted with and without its leading blank.
        QTest::newRow("序号 descending")
            << int(Id) << "desc" << QStringList{"6", "5", "4", "3", "2", "1"};
        QTest::newRow("日期") << int(Date) << " desc" << QStringList{"6", "5", "4", "3", "2", "1"};
        // a column without a sort keeps the current one: only the direction applies
        QTest::newRow("blank column keeps 指标额")
            << int(Operator) << " desc" << QStringList{"4", "1", "2", "3", "6", "5"};
    }

    void sorting() {
        QFETCH(int, gridColumn);
        QFETCH(QString, order);
        QFETCH(QStringList, expected);
        // "[1]" plays the current sort column, which a header without a sort of its own hands
        // back.
        const QString column = DetailsQuery::sortColumnForHeader(gridColumn, "[1]");
        QCOMPARE(ids({}, column, order), expected);
    }

    void unitNamesSortByPinyin() {
        const auto rows = readRows(*m_db, DetailsQuery::compose({}, "b", ""));
        // The names share their first character, so the second decides: cai, jiao, nong, wei. By
        // code point, 农 and 卫 would come before 教 and 财.
        QCOMPARE(column(rows, Unit), (QStringList{"县财政局", "县教育局", "县农业局", "县农业局",
                                                  "县卫生局", "县卫生局"}));
    }

    void sortToggles() {
        QCOMPARE(DetailsQuery::toggledSortOrder("desc"), QString()); // first click: ascending
        QCOMPARE(DetailsQuery::toggledSortOrder(""), QString(" desc"));
        QCOMPARE(DetailsQuery::toggledSortOrder(" desc"), QString());
        for (int c : {Blank, IndicatorId, ParentId, SubjectCode, Operator})
            QCOMPARE(DetailsQuery::sortColumnForHeader(c, "b"), QString("b"));
        // The subject cell begins with the code, so it sorts by the code column y.
        QCOMPARE(DetailsQuery::sortColumnForHeader(Subject, "b"), QString("y"));
    }

    void rowTexts() {
        const std::vector<QString> rows = readRows(*m_db, DetailsQuery::compose({}, "id", ""));
        QCOMPARE(rows.size(), size_t(6 * kColumns));
        // Record n, counted from zero, starts at n * kColumns; this slice is the record with id 2.
        const QStringList second(rows.begin() + kColumns, rows.begin() + 2 * kColumns);
        QCOMPARE(second,
                 (QStringList{"", "2", "财建[2026]2号", "县卫生局", "2100408公共卫生", "疫苗冷链",
                              "250.50", "第一批", "3", "2", "2026-02-01", "2100408", "李出纳"}));
        // no classification code: column 11 empty, column 4 the name alone
        QCOMPARE(column(rows, SubjectCode).mid(3), (QStringList{"", "", "205"}));
        QCOMPARE(column(rows, Subject)[3], QString("科技转化"));
        QCOMPARE(column(rows, Amount)[3], QString("7,654,321.50"));
        QCOMPARE(column(rows, ParentId)[0], QString("-1"));
        QCOMPARE(column(rows, Date)[2], QString("2026-02-28"));
    }

    void total() {
        Money total;
        readRows(*m_db, DetailsQuery::compose({}, "id", ""), &total);
        QCOMPARE(totalText(total), QString("下达指标合计：7,655,681.50"));
        DetailsFilters none;
        none.content = "没有这样的内容";
        // The same Money object still holds the earlier sum, so readRows has to reset it even when
        // no row matches.
        readRows(*m_db, DetailsQuery::compose(none, "id", ""), &total);
        QCOMPARE(totalText(total), QString("下达指标合计：0.00"));
    }

    void oldFilesWithSubCentAmounts() {
        // amounts and whole numbers as an older program may have stored them
        QTemporaryDir dir;
        auto db = test::makeLedger(dir.path());
        // 0.125 shows as 0.13, 0.004 as 0.00 and 100.104 as 100.10, and the total has to be their
        // sum, 100.23.
        for (double amount : {0.125, 0.004, 100.104})
            db->insert("data1", allocation("a", "b", "c", "d", amount, 2.5, "z", 2.499, 2.5,
                                           "2026-01-01 00:00:00"));
        Money total;
        const std::vector<QString> rows =
            readRows(*db, DetailsQuery::compose({}, "id", ""), &total);
        QCOMPARE(column(rows, Amount), (QStringList{"0.13", "0.00", "100.10"}));
        QCOMPARE(totalText(total), QString("下达指标合计：100.23")); // the shown amounts
        // whole numbers are rounded once, from the stored value: 2.499 is 2, not 3
        QCOMPARE(column(rows, IndicatorId), (QStringList{"2", "2", "2"}));
        QCOMPARE(column(rows, ParentId), (QStringList{"3", "3", "3"}));
        QCOMPARE(column(rows, SubjectCode), (QStringList{"3", "3", "3"}));
    }

    void filterLists() {
        QCOMPARE(DetailsQuery::subjectNameItems(*m_db),
                 (QStringList{"", "小学教育", "公共卫生", "科技转化", "205行政205运行"}));
        // codes as whole numbers; an empty or missing code reads as 0
        QCOMPARE(DetailsQuery::subjectCodeItems(*m_db),
                 (QStringList{"", "2050202", "2100408", "0", "0", "205"}));
    }
};

QTEST_GUILESS_MAIN(DetailsQueryTest)
#include "test_details_query.moc"
