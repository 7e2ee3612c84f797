// The allocation list window: creation, filters, sorting, scope, role, size
// rules, its menu, and modifying and deleting through the allocation window.
#include "core/allocation/AllocationCommit.h"
#include "core/db/Connection.h"
#include "core/details/DetailsQuery.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "gui/allocation/AllocationWindow.h"
#include "gui/details/AllocationDetailsWindow.h"
#include "gui/grid/GridControl.h"
#include "gui/shell/Skin.h"
#include "gui/shell/StatusParts.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;
using velmora::test::unit;
using namespace velmora::DetailsGrid;

namespace {

// The third value passed to indicatorRow stays at 0.0, so what allocated() later reads from column
// [6] comes from the allocations a test commits. The last argument is the parent marker: -1 for a
// plain indicator, 0 for one with sub-records, otherwise the id of the indicator it belongs to.
Fields indicator(const QString& unit, double total, double parent) {
    return test::indicatorRow(unit, total, 0.0, parent);
}

} // namespace

// Drives the window against a real ledger file. init() builds three indicators and four
// allocations for each test and puts the file's path in m_state; the windows work from that state,
// while the test checks the result through the grid, the scripted dialogs and its own connection.
class DetailsWindowTest : public test::WindowTestCase {
    Q_OBJECT

public:
    // The clock is fixed so that dates taken from "now" can be compared: the first date box is
    // expected to open on 2026-03-09.
    DetailsWindowTest() : test::WindowTestCase(QDateTime(QDate(2026, 3, 9), QTime(10, 15, 0))) {}

private:
    // The test's own connection to the ledger, used to seed it and to read stored totals past the
    // window. It is replaced in each init() and closed in cleanup() before the directory goes.
    std::unique_ptr<Connection> m_db;

    // Leaves out the header rows, so the list holds data rows from top to bottom and can be
    // compared with a plain list of ids.
    static QStringList column(GridControl* g, int c) {
        return test::gridColumn(*g, c, kHeaderRows);
    }
    // Commits through AllocationCommit rather than inserting a row, so the allocated totals of the
    // indicator and its parent are brought up to date as in real use. The operator is whoever
    // m_state names as current user at the time.
    void allocate(qint64 indicatorId, qint64 parentMarker, const QString& unit,
                  const QString& amount, const QString& content, const QDate& day) {
        AllocationRequest r;
        r.documentNumber = "财建[2026]" + content + "号";
        r.unit = unit;
        r.subjectCode = "2050202";
        r.subjectName = "小学教育";
        r.content = content;
        r.amount = ParseAmount(amount);
        // The balance is the same 100,000 for each request, whatever was allocated earlier; it
        // just has to cover the small amounts used here.
        r.balance = Money::fromWhole(100000);
        r.indicatorId = indicatorId;
        r.parentMarker = parentMarker;
        r.allocationDate = day;
        // A QVERIFY would return from this helper alone and let init() go on with a record
        // missing, so a refusal ends the whole run.
        if (!AllocationCommit::commitNew(*m_db, *m_state, m_clock, r).done())
            qFatal("setup allocation refused");
    }
    // Returns -1 when the indicator has no row, which cannot be mistaken for a total of 0.
    double allocated(qint64 id) {
        RecordSet rs = m_db->query("select [6] from data where ID = ?", {id});
        return rs.next() ? rs.value(0).toDouble() : -1;
    }

private slots:
    // Insertion order matters: the tests name indicators 1 to 3 and allocations 1 to 4 by the ids
    // they receive here.
    void init() {
        freshProgram();
        m_db = test::makeLedger(m_dir->path());
        m_state->databasePath = m_db->path();
        m_state->currentUser = "张会计";
        m_state->currentRole = "管理员";
        m_state->userNames = {"admin", "张会计"};
        test::addIndicator(*m_db, indicator("县教育局", 100000, -1)); // 1
        test::addIndicator(*m_db, indicator("县卫生局", 100000, 0));  // 2
        test::addIndicator(*m_db, indicator("县卫生局", 100000, 2));  // 3, under 2
        // The four amounts add up to the total checked later: 1,000.00 + 250.50 + 99.50 + 20.00 =
        // 1,370.00. Indicator 3 receives two of them, 350.00 together.
        allocate(1, -1, "县教育局", "1,000.00", "一", QDate(2026, 1, 10));
        allocate(3, 2, "县卫生局", "250.50", "二", QDate(2026, 2, 1));
        allocate(3, 2, "县卫生局", "99.50", "三", QDate(2026, 2, 28));
        // Allocation 4 gets another operator than the first three. The user stays "admin" from
        // here on, so the tests open their windows under that name.
        m_state->currentUser = "admin";
        allocate(1, -1, "乡中心校", "20.00", "四", QDate(2026, 3, 1));
    }
    // Windows closed with a deferred delete are still waiting at this point, because no event loop
    // runs between tests. They are destroyed first, then the connection, then the directory that
    // holds its file.
    void cleanup() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_db.reset();
        m_dir.reset();
    }

    void opensOnEveryAllocation() {
        AllocationDetailsWindow w(*m_state, m_dialogs, m_clock);
        QCOMPARE(w.objectName(), QString("AllocationDetailsWindow"));
        QCOMPARE(w.windowTitle(), QString("全部指标下达明细"));
        QVERIFY(w.windowState() & Qt::WindowMaximized);
        GridControl* g = w.grid();
        QCOMPARE(g->objectName(), QString("表格1"));
        QCOMPARE(g->columnCount(), kColumns);
        QCOMPARE(g->headerRows(), 1);
        QCOMPARE(g->fixedColumns(), 2);
        QCOMPARE(g->rowHeight(), 22);
        QCOMPARE(m_state->detailsSortColumn, QString("id"));
        QCOMPARE(m_state->detailsSortOrder, QString("desc"));
        // A new window sorts by id, newest first. With one header row, grid row 1 is allocation 4
        // and row 3 is allocation 2, which is why the cells of row 3 are expected to show 250.50.
        QCOMPARE(column(g, Id), (QStringList{"4", "3", "2", "1"}));
        QCOMPARE(g->currentRow(), 1);
        QCOMPARE(g->currentColumn(), 1);
        QCOMPARE(g->cellText(0, Amount), QString("指标额"));
        QCOMPARE(g->cellText(0, Date), QString("日期"));
        // The code and the name are stored apart and shown joined in one cell.
        QCOMPARE(g->cellText(3, Subject), QString("2050202小学教育"));
        QCOMPARE(g->cellText(3, Amount), QString("250.50"));
        QCOMPARE(g->cellText(3, ParentId), QString("2"));
        QCOMPARE(g->cellText(1, Operator), QString("admin"));
        QCOMPARE(w.totalsBar()->partText(1), QString("下达指标合计：1,370.00"));
        // These columns are hidden by a width of 0 and keep their text: ParentId was read from row
        // 3 just above.
        for (int c : {Blank, IndicatorId, ParentId, SubjectCode})
            QCOMPARE(g->columnWidth(c), 0);
        QCOMPARE(g->columnWidth(Id), 40);
        QCOMPARE(g->columnWidth(Operator), 60);
        // the filter lists
        auto* operators = unit<QComboBox>(&w, "组合框1");
        QVERIFY(!operators->isEditable());
        // Two user names give three entries, because one entry stands ahead of them. 张会计 is second
        // in userNames and so has index 2.
        QCOMPARE(operators->count(), 3);
        QCOMPARE(operators->itemText(2), QString("张会计"));
        QCOMPARE(unit<QComboBox>(&w, "组合框2")->itemText(1), QString("2050202"));
        QCOMPARE(unit<QComboBox>(&w, "组合框3")->itemText(1), QString("小学教育"));
        QCOMPARE(unit<QDateEdit>(&w, "日期框1")->date(), QDate(2026, 3, 9));
        // nothing reached the user
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    // The boxes keep their contents between queries and their conditions add up, so each part
    // clears what would disturb the next one.
    void filtersAndTheQueryButton() {
        AllocationDetailsWindow w(*m_state, m_dialogs, m_clock);
        auto* query = unit<QPushButton>(&w, "销售查询");
        // Part of a unit's name is enough: 卫生 finds 县卫生局, that is allocations 2 and 3, and the
        // total follows the filter: 250.50 + 99.50 = 350.00.
        unit<QLineEdit>(&w, "编辑框3")->setText("卫生");
        QTest::mouseClick(query, Qt::LeftButton);
        QCOMPARE(column(w.grid(), Id), (QStringList{"3", "2"}));
        QCOMPARE(w.totalsBar()->partText(1), QString("下达指标合计：350.00"));
        unit<QLineEdit>(&w, "编辑框3")->clear();

        unit<QLineEdit>(&w, "编辑框2")->setText("2"); // one 序号 box alone: no condition
        QTest::mouseClick(query, Qt::LeftButton);
        // The row count includes the header: 1 + 4 allocations, so nothing was filtered out.
        QCOMPARE(w.grid()->rowCount(), 5);
        // With both boxes filled the range applies and includes both ends: 2 to 3 keeps 2 and 3.
        unit<QLineEdit>(&w, "编辑框6")->setText("3");
        QTest::mouseClick(query, Qt::LeftButton);
        QCOMPARE(column(w.grid(), Id), (QStringList{"3", "2"}));
        unit<QLineEdit>(&w, "编辑框2")->clear();
        unit<QLineEdit>(&w, "编辑框6")->clear();

        unit<QCheckBox>(&w, "选择框1")->setChecked(true);
        // The two dates are exactly the days of allocations 2 and 3, so losing either end of the
        // range would drop a row.
        unit<QDateEdit>(&w, "日期框1")->setDate(QDate(2026, 2, 1));
        unit<QDateEdit>(&w, "日期框2")->setDate(QDate(2026, 2, 28));
        unit<QComboBox>(&w, "组合框1")->setCurrentText("张会计");
        QTest::mouseClick(query, Qt::LeftButton);
        QCOMPARE(column(w.grid(), Id), (QStringList{"3", "2"}));
        // The operator goes into the query as a bound parameter and not as part of the SQL text.
        QVERIFY(m_state->detailsQuery.contains("z like '%' || ? || '%'"));

        // Added to the filters still set above, this leaves no record: the header row stays and
        // the total reads 0.00 instead of going blank.
        unit<QLineEdit>(&w, "编辑框1")->setText("没有这样的内容");
        QTest::mouseClick(query, Qt::LeftButton);
        QCOMPARE(w.grid()->rowCount(), 1);
        QCOMPARE(w.totalsBar()->partText(1), QString("下达指标合计：0.00"));
    }

    // One direction is shared by all columns and flips with each accepted click. From the initial
    // descending order the clicks below give ascending, descending, ascending, descending; each
    // expectation depends on the clicks before it.
    void sortingByHeaderClicks() {
        AllocationDetailsWindow w(*m_state, m_dialogs, m_clock);
        GridControl* g = w.grid();
        emit g->FixedCellClicked(0, Amount); // first click: ascending
        QCOMPARE(m_state->detailsSortColumn, QString("[1]"));
        // Amounts compare as numbers: 20.00, 99.50, 250.50, 1,000.00 are allocations 4, 3, 2, 1.
        // Compared as text, 1000 would come before 20. The ids read as they did on opening, so the
        // sort column is checked as well.
        QCOMPARE(column(g, Id), (QStringList{"4", "3", "2", "1"}));
        emit g->FixedCellClicked(0, Content); // the direction flips whatever the column
        QCOMPARE(m_state->detailsSortColumn, QString("d"));
        QCOMPARE(column(g, Content), (QStringList{"一", "四", "三", "二"})); // yi si san er
        emit g->FixedCellClicked(2, Id); // a 序号 cell of a data row
        QCOMPARE(column(g, Id), (QStringList{"1", "2", "3", "4"}));
        emit g->FixedCellClicked(0, Operator); // blank header: direction only
        QCOMPARE(m_state->detailsSortColumn, QString("id"));
        QCOMPARE(column(g, Id), (QStringList{"4", "3", "2", "1"}));
        emit g->FixedCellClicked(0, Blank); // nothing
        // The order is still the one left by the click before. The clicks write it with a leading
        // space, unlike the plain "desc" of a newly opened window.
        QCOMPARE(m_state->detailsSortOrder, QString(" desc"));
    }

    void doubleClickOnASortingCellOpensTheClickedAllocation() {
        // The first click on a 序号 cell re-sorts the list; the double-click
        // still belongs to the allocation that was under the pointer.
        AllocationDetailsWindow w(*m_state, m_dialogs, m_clock);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        GridControl* g = w.grid();
        QCOMPARE(g->cellText(3, Id), QString("2"));
        // Before the click row 3 holds allocation 2. The re-sort to 1, 2, 3, 4 puts allocation 3
        // there, so reading the row again at the second click would open the wrong record.
        test::doubleClickCell(*g, 3, Id);
        QCOMPARE(column(g, Id), (QStringList{"1", "2", "3", "4"})); // sorted once
        QPointer<AllocationWindow> a = w.allocationWindow();
        QVERIFY(a);
        QCOMPARE(a->mode(), AllocationMode::Modify);
        QCOMPARE(a->form().allocationId, QString("2"));
        // The current row has moved along with allocation 2 to its new place.
        QCOMPARE(g->cellText(g->currentRow(), Id), QString("2"));
        a->close();
    }

    void oneIndicatorsAllocations() {
        m_state->detailsIndicatorFilter = "3";
        {
            // The inner scope destroys the first window before the state is looked at. The filter
            // serves one opening: it is empty afterwards, so the second window lists all four
            // allocations again.
            AllocationDetailsWindow w(*m_state, m_dialogs, m_clock);
            QCOMPARE(w.windowTitle(), QString("项目ID为‘3’的指标下达明细"));
            QCOMPARE(column(w.grid(), Id), (QStringList{"3", "2"}));
        }
        QCOMPARE(m_state->detailsIndicatorFilter, QString());
        AllocationDetailsWindow all(*m_state, m_dialogs, m_clock);
        QCOMPARE(all.windowTitle(), QString("全部指标下达明细"));
        QCOMPARE(all.grid()->rowCount(), 5);
    }

    void roleAdjustment_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("administrator") << "管理员" << false;
        QTest::newRow("ordinary user") << "普通用户" << true;
    }

    void roleAdjustment() {
        QFETCH(QString, role);
        QFETCH(bool, hidden);
        m_state->currentRole = role;
        // Clears the flags first, so that the value found afterwards was set by opening the window
        // under this role.
        m_state->detailsHiddenColumns = {};
        AllocationDetailsWindow w(*m_state, m_dialogs, m_clock);
        QAction* item = w.menu()->findChild<QAction*>("隐藏利润");
        // The menu entry stays out of sight for both roles; the role shows in its check mark and
        // in flag 8.
        QVERIFY(item && !item->isVisible());
        QCOMPARE(item->isChecked(), hidden);
        QCOMPARE(m_state->detailsHiddenColumns[8], hidden ? 1 : 0);
        // the flags keep the widths as they are
        QCOMPARE(w.grid()->columnWidth(IndicatorId), 0);
        QVERIFY(w.grid()->columnWidth(Date) > 0);
    }

    void sizeRules() {
        AllocationDetailsWindow w(*m_state, m_dialogs, m_clock);
        // The window opens maximised, and has to leave that state before a fixed size can take
        // effect.
        w.setWindowState(Qt::WindowNoState);
        w.show();
        w.resize(1200, 800);
        QTRY_COMPARE(w.width(), 1200);
        // The parts stack without gaps: the grid ends at 627, the 20 pixel status bar at 647, and
        // the next frame starts there.
        QCOMPARE(w.grid()->geometry(), QRect(0, 0, 1194, 627));
        QCOMPARE(unit<QWidget>(&w, "状态条2")->geometry(), QRect(0, 627, 1194, 20));
        QCOMPARE(unit<QWidget>(&w, "外形框2")->y(), 647);
        QCOMPARE(unit<QWidget>(&w, "外形框1")->geometry(), QRect(8, 657, 1180, 80));
        QCOMPARE(unit<QWidget>(&w, "标签3")->pos(), QPoint(26, 650));
        // Widths are shares of 1134 pixels with the fraction cut off: a quarter is 283.5 and gives
        // 283, a tenth is 113.4 and gives 113. The float factors here repeat the same rounding.
        const float avail = 1134.0f;
        QCOMPARE(w.grid()->columnWidth(Content), int(avail * 0.25f));
        QCOMPARE(w.grid()->columnWidth(Date), int(avail * 0.10f));
    }

    // Hidden entries remain in the menu's action list, so both groups are compared in full and in
    // menu order.
    void menu() {
        AllocationDetailsWindow w(*m_state, m_dialogs, m_clock);
        QStringList shown, hidden;
        for (QAction* a : w.menu()->actions())
            if (!a->isSeparator())
                (a->isVisible() ? shown : hidden) << a->text();
        QCOMPARE(shown,
                 (QStringList{"修改下达记录", "删除下达记录", "打印 指标通知单",
                              "打印 预算追加通知书", "打印 入账通知单", "导出 指标通知单",
                              "导出 预算追加通知书", "导出 入账通知单", "导出表格到Excel..."}));
        QCOMPARE(hidden, (QStringList{"隐藏销售单价", "隐藏利润", "隐藏欠款", "隐藏销售日期",
                                      "隐藏客户编号", "隐藏客户名称", "隐藏联系方式", "隐藏地址",
                                      "隐藏备注"}));
        // An invisible entry can still be triggered from code; each trigger flips its flag, here 0
        // to 1 and back to 0.
        QAction* item = w.menu()->findChild<QAction*>("隐藏备注");
        item->trigger();
        QCOMPARE(m_state->detailsHiddenColumns[15], 1);
        item->trigger();
        QCOMPARE(m_state->detailsHiddenColumns[15], 0);
    }

    void modifyAndDeleteThroughTheAllocationWindow() {
        AllocationDetailsWindow w(*m_state, m_dialogs, m_clock);
        QSignalSpy ledger(&w, &AllocationDetailsWindow::ledgerChanged);
        GridControl* g = w.grid();
        g->setCurrentCell(3, 1); // allocation 2: 250.50 of sub-record 3
        // The signal carries no position, so the current cell set just before decides which
        // allocation opens.
        emit g->doubleClicked();
        QPointer<AllocationWindow> a = w.allocationWindow();
        QVERIFY(a);
        QCOMPARE(a->parent(), &w);
        QCOMPARE(a->mode(), AllocationMode::Modify);
        QCOMPARE(a->form().allocationId, QString("2"));
        QCOMPARE(a->form().oldAmount, QString("250.50"));
        a->findChild<QLineEdit*>("编辑框8")->setText("300.00");
        a->commit();
        QCOMPARE(m_dialogs.lastMessage(), QString("修改成功！"));
        QCOMPARE(ledger.count(), 1);
        QCOMPARE(g->cellText(3, Amount), QString("300.00")); // the list was queried again
        // Replacing 250.50 by 300.00 moves the total from 1,370.00 to 1,419.50, and indicator 3
        // from 350.00 to 300.00 + 99.50 = 399.50.
        QCOMPARE(w.totalsBar()->partText(1), QString("下达指标合计：1,419.50"));
        QCOMPARE(allocated(3), 399.5);
        // The window goes away by itself after a successful commit, but later, from the event
        // loop. Waiting here makes sure the next allocationWindow() is a new one.
        QTRY_VERIFY(a.isNull());

        // The list was filled again after the change, so the row is chosen anew; allocation 2 is
        // still in row 3.
        g->setCurrentCell(3, 1);
        w.menu()->findChild<QAction*>("删除下达记录")->trigger();
        a = w.allocationWindow();
        QVERIFY(a);
        QCOMPARE(a->mode(), AllocationMode::Delete);
        m_dialogs.confirms = {true};
        a->commit();
        QCOMPARE(m_dialogs.lastMessage(), QString("删除成功！"));
        QCOMPARE(column(g, Id), (QStringList{"4", "3", "1"}));
        QCOMPARE(ledger.count(), 2);
        QCOMPARE(allocated(3), 99.5);
        // An allocation to a sub-record counts for its parent too, so deleting the 300.00 leaves
        // 99.50 on both 3 and 2.
        QCOMPARE(allocated(2), 99.5);

        // no data row current: nothing opens
        QTRY_VERIFY(a.isNull());
        g->setCurrentCell(-1, -1);
        w.modifyCurrent();
        w.deleteCurrent();
        QVERIFY(!w.allocationWindow());
    }

    // Pictures to look at, as the main window's: design size, maximised at 1x
    // and at 2x (test_details_window_2x), with an amount wider than its column.
    void render_data() { test::addWindowSizes(); }
    void render() {
        QFETCH(QSize, size);
        QFETCH(qreal, scale);
        // Written straight into data1, past AllocationCommit, so the picture can have an amount
        // far above the indicators' 100,000.
        m_db->insert("data1", {{"a", "财建[2026]五号"},
                               {"b", "县教育局"},
                               {"c", "小学教育"},
                               {"d", "五"},
                               {"1", 9999999999.0},
                               {"2", 1},
                               {"3", -1},
                               {"y", "2050202"},
                               {"z", "admin"},
                               {"day1", "2026-03-02 00:00:00"}});
        // Fonts and style sheet are in place before the window is built, so its layout is measured
        // with them.
        Skin::installFontSubstitutes();
        qApp->setStyleSheet(Skin::load());
        AllocationDetailsWindow w(*m_state, m_dialogs, m_clock);
        w.setWindowState(Qt::WindowNoState);
        w.show();
        w.resize(size);
        // A shown window may take its new size late, so the picture waits for it.
        QTRY_COMPARE(w.size(), size);
        const QString problem =
            test::saveRender(w, QStringLiteral("AllocationDetailsWindow"), scale);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        qApp->setStyleSheet(QString());
    }
};

QTEST_MAIN(DetailsWindowTest)
#include "test_details_window.moc"
