// The lists' columns come from one table each: the core's (what a column
// holds) and the view's (how it looks). A column added to a copy of the
// ledger's tables shows in every place that derives from them.
#include "core/db/Connection.h"
#include "core/db/LedgerColumns.h"
#include "core/details/DetailsQuery.h"
#include "core/ledger/LedgerFill.h"
#include "core/ledger/LedgerQuery.h"
#include "core/reports/LedgerReport.h"
#include "gui/grid/GridControl.h"
#include "gui/shell/LedgerGridRows.h"
#include "gui/views/DetailsView.h"
#include "gui/views/LedgerView.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;

namespace {

// The grid column whose header (either row) reads `caption`; -1 for none.
int columnCaptioned(const ListView& view, const QString& caption) {
    // The first match in table order wins, and a column's group is tried along with its caption.
    // Either pointer may be null and is tested before it is read.
    for (const ColumnView& c : view.columns)
        if ((c.caption && caption == QString::fromUtf16(c.caption)) ||
            (c.group && caption == QString::fromUtf16(c.group)))
            return c.key;
    return -1;
}

} // namespace

// Finds columns by caption or by key in the views' tables, so moving a column does not disturb the
// sort and added-column tests. The width rows are different: they list one number for each column
// by position and must follow any change to the tables.
class ColumnViewsTest : public QObject {
    Q_OBJECT
private slots:
    // A header needs a row for each list it appears in, because the same caption can sort by
    // different columns: 备注 is g in the ledger and i in the allocation list.
    void headerSort_data() {
        QTest::addColumn<bool>("ledger");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("key"); // "b": the current key stays
        // The amount columns have digits for names, hence the brackets: a bare 1 in an SQL order
        // by would mean the first selected column.
        const std::tuple<bool, const char*, const char*> rows[] = {{true, "序号", "id"},
                                                                   {true, "单位名称", "a"},
                                                                   {true, "项目名称", "b"},
                                                                   {true, "指标来源", "c"},
                                                                   {true, "功能分类科目", "i"},
                                                                   {true, "上年结转", "[1]"},
                                                                   {true, "年初预算安排", "[2]"},
                                                                   {true, "调整预算", "[3]"},
                                                                   {true, "本年追加", "[4]"},
                                                                   {true, "合计", "[5]"},
                                                                   {true, "累计已下达指标", "[6]"},
                                                                   {true, "指标结余", "[7]"},
                                                                   {true, "经济分类", "h"},
                                                                   {true, "备注", "g"},
                                                                   {true, "录入日期", "b"},
                                                                   {false, "序号", "id"},
                                                                   {false, "指示批文", "a"},
                                                                   {false, "指标单位名称", "b"},
                                                                   {false, "功能分类科目", "y"},
                                                                   {false, "内容", "d"},
                                                                   {false, "指标额", "[1]"},
                                                                   {false, "备注", "i"},
                                                                   {false, "日期", "day1"}};
        // The prefix keeps the row names apart, as 序号, 功能分类科目 and 备注 occur in both lists.
        for (const auto& [ledger, caption, key] : rows)
            QTest::newRow(QByteArray(ledger ? "ledger " : "details ") + caption)
                << ledger << QString::fromUtf8(caption) << QString(key);
    }

    void headerSort() {
        QFETCH(bool, ledger);
        QFETCH(QString, caption);
        QFETCH(QString, key);
        const int column =
            columnCaptioned(ledger ? LedgerView::view() : DetailsView::view(), caption);
        // Without this check a misspelt caption would pass -1 on as a column number.
        QVERIFY(column >= 0);
        // "b" stands for the key the list is sorted by at the moment, which is what a header
        // without a sort of its own must give back.
        QCOMPARE(ledger ? LedgerQuery::sortColumnForHeader(column, "b")
                        : DetailsQuery::sortColumnForHeader(column, "b"),
                 key);
    }

    void widths_data() {
        QTest::addColumn<bool>("ledger");
        QTest::addColumn<int>("gridWidth");
        QTest::addColumn<QList<int>>("widths"); // -1: the column keeps its width
        // The first two columns, 16 and 35, are the same in the narrow row below, while the others
        // shrink: 62 becomes 18 and 98 becomes 29. Slot 17 takes what is left, 31 here.
        QTest::newRow("ledger at design width 928")
            << true << 928
            << QList<int>{16, 35, 62, 98, 53, 62, 71, 71, 71, 71, 71, 71, 71, 44, 0, 0, 0, 31, 0};
        // The other columns already add up to 292 of the 300, and slot 17 is held at 0 where it
        // would otherwise turn negative.
        QTest::newRow("narrow ledger: the rest never goes below 0")
            << true << 300
            << QList<int>{16, 35, 18, 29, 16, 18, 21, 21, 21, 21, 21, 21, 21, 13, 0, 0, 0, 0, 0};
        // avail 1005: shares .15 .15 .10 .25 .10 .15, the date .10 through slot 8
        QTest::newRow("allocation list at 1065")
            << false << 1065 << QList<int>{0, 40, 150, 150, 100, 251, 100, 150, 0, 0, 100, 0, -1};
    }

    // Fractions are cut, not rounded: with 1005 to share out, .15 is 150.75 and gives 150, and .25
    // is 251.25 and gives 251.
    void widths() {
        QFETCH(bool, ledger);
        QFETCH(int, gridWidth);
        QFETCH(QList<int>, widths);
        const ListView& view = ledger ? LedgerView::view() : DetailsView::view();
        // Starts at zero, so a slot that initialShares does not fill counts as no share.
        std::array<float, 32> shares{};
        ColumnViews::initialShares(view, shares);
        float usable = 0;
        const std::vector<int> w = ColumnViews::widths(view, gridWidth, shares, &usable);
        QCOMPARE(QList<int>(w.begin(), w.end()), widths);
        // widths also reports through its last argument the space it shared out, which is the
        // grid's width less the view's margin.
        QCOMPARE(usable, float(gridWidth - view.margin));
    }

    // A column appended to copies of the ledger's two tables appears in the
    // select, the rows read, the grid and its header, the export and the
    // report's scratch row.
    void columnAddedToTheTables() {
        // A copy, so the shared table that other code reads stays as it is.
        std::vector<LedgerColumns::Column> columns(LedgerColumns::kLedger.begin(),
                                                   LedgerColumns::kLedger.end());
        // Keys count from 0, so the number of columns is the first free key. The core's entry and
        // the view's entry must both carry it, as it is what joins them.
        const int key = LedgerGrid::kColumns;
        columns.push_back(
            {key, LedgerColumns::Value::Text, "j", "j", true, 'r', false, u"项目编码", 'L'});
        const LedgerColumns::Layout layout(columns);
        // typed, so the entry, save, import and carry-over take it; read from
        // the import sheet's column L
        QCOMPARE(layout.textNames().last(), QString("j"));
        // The existing texts have the indexes 0 to kTexts - 1, so the added one comes directly
        // after them.
        QCOMPARE(layout.textIndex(key), LedgerColumns::kTexts);
        // L is the twelfth letter, so twelve columns of the sheet have to be read to reach it.
        QCOMPARE(LedgerColumns::sheetColumns(columns), 12);

        std::vector<ColumnView> looks(LedgerView::view().columns.begin(),
                                      LedgerView::view().columns.end());
        // The share of 0.05 is what gives the column its width further down, and the 1 after the
        // -1 comes back as its alignment.
        looks.push_back({key, u"项目编码", nullptr, ColumnView::Width::Share, 0, 0.05f, -1, 1,
                         u"隐藏项目编码", false});
        ListView view = LedgerView::view();
        view.columns = looks;

        QVERIFY(layout.selectList().endsWith(",i,j"));
        // Taking off the two characters ",j" must leave the standard list, so the new column
        // changes nothing before it.
        QCOMPARE(layout.selectList().chopped(2), LedgerSelect::columnList());

        QTemporaryDir dir;
        auto db = test::makeLedger(dir.path());
        db->insert("data", {{"a", "县教育局"},
                            {"d", "小学"},
                            {"i", "2050202"},
                            {"j", "XM-07"},
                            {"8", -1.0},
                            {"1", 12.5}});
        // Built from the extended layout and read with the same one below: the rows are taken
        // apart in the order in which the layout names the columns.
        const Statement select{"select " + layout.selectList() + " from data", {}};
        LedgerGrid::LedgerRows rows =
            LedgerGrid::read(*db, select, LedgerGrid::LedgerRows::Kind::TopLevel, 0, layout);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.text(0, key), QString("XM-07"));
        // One grid column made of two stored ones, the code in i followed by the name in d.
        QCOMPARE(rows.text(0, LedgerGrid::Subject), QString("2050202小学"));
        QCOMPARE(rows.text(0, LedgerGrid::LastYear), QString("12.50"));

        // The grid needs key + 1 columns, since the added key is the last one counting from 0.
        GridControl grid(key + 1, LedgerGrid::kHeaderRows, LedgerGrid::kFixedColumns,
                         LedgerGrid::kRowHeight);
        ColumnViews::setupHeader(view, grid);
        // The rows move into the grid here, so the checks made directly on them have to come
        // before; later ones read the grid's cells.
        grid.setBodyRows(LedgerGrid::kHeaderRows,
                         std::make_unique<LedgerGridRows>(std::move(rows), view));
        QCOMPARE(grid.cellText(0, key), QString("项目编码"));
        // Body rows follow the header rows, so the first record is at row kHeaderRows and not at
        // 0.
        QCOMPARE(grid.cellText(LedgerGrid::kHeaderRows, key), QString("XM-07"));
        QCOMPARE(grid.bodyRows().alignment(key), 1);
        // The shares passed are all zero, yet the column must be visible: its width has to come
        // from its own entry in the view.
        QVERIFY(ColumnViews::widths(view, 928, std::array<float, LedgerColumns::kStateSlots>{})
                    .at(size_t(key)) > 0);

        const std::vector<int> exported = layout.exportColumns({});
        QCOMPARE(exported.back(), key);
        QVERIFY(!LedgerColumns::Layout::standard().exportColumns({}).empty());

        // Sized from the extended layout before the call, which makes room for one text more than
        // the standard scratch table has.
        std::vector<QString> scratch(layout.scratchColumns().size());
        QCOMPARE(int(scratch.size()), ScratchTable::kTexts + 1);
        // The report asks for cells by column key and gets the text the grid displays, so 功能分类科目
        // arrives as "2050202小学" and has to lose its code on the way.
        LedgerReport::scratchRow(
            layout, [&](int c) { return grid.cellText(LedgerGrid::kHeaderRows, c); }, scratch);
        QCOMPARE(scratch.back(), QString("XM-07"));
        QCOMPARE(scratch[3], QString("小学")); // d: the classification without its code
    }
};

QTEST_MAIN(ColumnViewsTest)
#include "test_column_views.moc"
