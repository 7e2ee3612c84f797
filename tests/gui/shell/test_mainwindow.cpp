// The main window: start-up through the login, layout, ledger fill, filters,
// sorting, sub-records, totals, and the maintenance commands.
#include "core/db/Connection.h"
#include "core/db/LedgerWrites.h"
#include "core/db/OperationLog.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/ledger/LedgerFill.h"
#include "core/money/Money.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/settings/IniFile.h"
#include "core/users/AdminTasks.h"
#include "core/users/Passwords.h"
#include "gui/admin/BackupWindow.h"
#include "gui/admin/OperationLogWindow.h"
#include "gui/grid/GridControl.h"
#include "gui/grid/GridModel.h"
#include "gui/history/IndicatorHistoryWindow.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/Skin.h"
#include "gui/shell/StatusParts.h"
#include "gui/startup/LoginWindow.h"
#include "support/MainWindowFixture.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

using namespace velmora;
using velmora::test::unit;
using namespace velmora::LedgerGrid;

namespace {

// The ledger the tests log in to.
const QString kLedgerFile = QStringLiteral("2010年指标.db");

// Builds one indicator for data. The same amount goes into keys "2", "5" and "7", with "6" at
// zero, so opening figure, total and balance agree and nothing counts as allocated yet. A row with
// amount 0 therefore has balance 0 as well, which the zero-balance filter relies on. For parent,
// the fixtures use -1 for a top-level row without sub-records, 0 for one that has them, and
// otherwise the ID of the parent row.
Fields row(const QString& a, const QString& b, double amount, double parent, double subCount,
           const QString& day = "2010-03-05 00:00:00") {
    return {{"a", a},          {"b", b},         {"c", "本级安排"},
            {"d", "小学教育"}, {"i", "2050202"}, {"h", "专项业务费"},
            {"1", 0.0},        {"2", amount},    {"3", 0.0},
            {"4", 0.0},        {"5", amount},    {"6", 0.0},
            {"7", amount},     {"8", parent},    {"9", subCount},
            {"day1", day}};
}

} // namespace

class MainWindowTest : public test::MainWindowTestCase {
    Q_OBJECT

    static QStringList column(GridControl* g, int c) {
        // Skips the two header rows, so index 0 of the list is grid row 2. Add kHeaderRows to turn
        // a list index back into a grid row.
        return test::gridColumn(*g, c, kHeaderRows);
    }

private slots:
    // QtTest runs this before each test function, and again for each data row, so a test may
    // change or damage its ledger freely. The insertion order fixes the IDs 1 to 6 that the
    // expectations below are written in.
    void init() {
        freshOffice();
        auto users = Connection::open(m_state->userStorePath(), "setup");
        users->insert("yh", {{"username", "张会计"}, {"password", "888"}, {"a", "普通用户"}});
        auto db = test::makeLedger(m_dir->path(), "2010年指标");
        test::addIndicator(*db, row("县教育局", "义务教育", 7654321.5, -1, 0)); // 1
        // The sub-count of 3 must match the rows below whose parent is 2. Those are 3, 4 and 6,
        // with the unrelated indicator 5 in between, so expanding has to find sub-records by
        // parent and not by neighbouring IDs.
        test::addIndicator(*db, row("县卫生局", "公共卫生", 1500000, 0, 3));    // 2
        test::addIndicator(*db, row("县卫生局", "A", 100, 2, 0));               // 3
        test::addIndicator(*db, row("县卫生局", "B", 200, 2, 0));               // 4
        // Amount 0 gives balance 0: this is the one indicator that the zero-balance filter, the
        // balance listing and the carry-over leave out.
        test::addIndicator(*db, row("县农业局", "农业推广", 0, -1, 0));         // 5
        test::addIndicator(*db, row("县卫生局", "C", 300, 2, 0));               // 6
        DatabaseFiles::createLedger(m_dir->path(), "空账套");
    }

    // The scripted onModal stands in for the user and its return value is the dialog's result.
    // Rejecting the login must make start() return false with no window, no open connection and no
    // login flag.
    void abandonedLoginShowsNothing() {
        m_dialogs.onModal = [](QDialog&) { return int(QDialog::Rejected); };
        MainWindow w(*m_state, m_dialogs, m_clock);
        QVERIFY(!w.start());
        QVERIFY(!w.isVisible());
        QVERIFY(!w.connection());
        QVERIFY(!m_state->loginSucceeded);
    }

    void freshDirectoryAsksForTheFirstAdministrator() {
        QTemporaryDir fresh;
        // Points the state at an empty directory in place of the office made by init, so there is
        // no user store and start() has to ask for an administrator before any login.
        m_state->programDirectory = fresh.path();
        QStringList shown;
        m_dialogs.onModal = [&](QDialog& d) {
            shown << d.objectName();
            return int(QDialog::Rejected); // cancelled: nothing is created
        };
        MainWindow w(*m_state, m_dialogs, m_clock);
        QVERIFY(!w.start());
        // Exactly one dialog: after the cancel, start() must not go on to the login window.
        QCOMPARE(shown, QStringList{"FirstAdminDialog"});
        QVERIFY(!QFileInfo::exists(m_state->userStorePath()));
    }

    void startsOnTheLedger() {
        auto w = startMain(kLedgerFile);
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QVERIFY(w->isMaximized());
        QCOMPARE(w->windowTitle(), QString("Velmora管理系统"));
        QCOMPARE(w->statusBar1()->partText(0), QString("  提示：双击记录下达指标"));
        QCOMPARE(w->statusBar1()->partText(1), QString("admin[管理员]"));
        // The start order is ID descending. The row numbers used in the other tests (5 in row 2, 2
        // in row 3, 1 in row 4) depend on it.
        QCOMPARE(m_state->ledgerSortColumn, QString("id"));
        QCOMPARE(m_state->ledgerSortOrder, QString("desc"));
        GridControl* g = w->grid();
        QCOMPARE(g->objectName(), QString("表格1"));
        // top-level rows only, newest first; the first data row is current
        QCOMPARE(column(g, Id), (QStringList{"5", "2", "1"}));
        QCOMPARE(g->currentRow(), 2);
        QCOMPARE(column(g, Marker), (QStringList{"", "+", ""}));
        // Row 4 is the third data row, indicator 1: two header rows, then 5, 2 and 1.
        QCOMPARE(g->cellText(4, Initial), QString("7,654,321.50"));
        QCOMPARE(g->cellText(0, LastYear), QString("预算指标"));
        QCOMPARE(g->cellText(1, Initial), QString("年初预算安排"));
        // 7,654,321.50 + 1,500,000.00 + 0.00. The sub-records' 100, 200 and 300 are left out, as
        // they would otherwise be added on top of their parent. Part 0 of the bar stays empty and
        // the sums start at part 1.
        QCOMPARE(w->totalsBar()->partText(2), QString("年初预算安排：9,154,321.50"));
        QCOMPARE(w->totalsBar()->partText(0), QString());
        QVERIFY(unit<QPushButton>(w.get(), "操作日志")->isVisible());
        // the filter lists: an empty item, then the distinct values
        QComboBox* units = unit<QComboBox>(w.get(), "组合框3");
        QCOMPARE(units->itemText(0), QString());
        // The empty item plus three units. 县卫生局 occurs in four records but is listed once.
        QCOMPARE(units->count(), 4);
    }

    // Pictures to look at: the design size and a maximised window on a
    // 1920 x 1080 screen at 1x and at 2x (test_mainwindow_2x), with
    // amounts wider than their columns.
    void render_data() { test::addWindowSizes(); }
    void render() {
        QFETCH(QSize, size);
        QFETCH(qreal, scale);
        // Becomes indicator 7 and, being newest, takes the first data row. That moves indicator 2
        // from row 3 to row 4, which is why the expanding click below is on row 4.
        test::addIndicator(*Connection::open(m_state->filePath("2010年指标.db"), "setup"),
                           row("县财政局", "特大项目", 9999999999.0, -1, 0));
        Skin::installFontSubstitutes();
        m_state->skinEngineModule = Skin::load();
        auto w = startMain(kLedgerFile);
        QVERIFY(w);
        w->showNormal();
        w->resize(size);
        // The window system may apply a resize later than the call, so the test waits for the size
        // before it draws.
        QTRY_COMPARE(w->size(), size);
        emit w->grid()->FixedCellClicked(4, 0); // expanded, to show the sub-records
        const QString problem = test::saveRender(*w, QStringLiteral("MainWindow"), scale);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // The style sheet belongs to the application and not to the window, so it would otherwise
        // carry over into the tests that follow.
        qApp->setStyleSheet(QString());
    }

    void closingEmptiesTheScratchRows() {
        auto w = startMain(kLedgerFile);
        QVERIFY(w);
        // A second connection to the same file, kept open past the window's end, so that the row
        // count can be read after the window has gone.
        auto db = Connection::open(m_state->databasePath, "check");
        db->insert("data_temp", {{"a", "scratch"}});
        // Destroying the window is what empties data_temp; no close command is called first.
        w.reset();
        QCOMPARE(test::rowCount(*db, "data_temp"), 0);
        QVERIFY(m_state->scratchTableCleared);
    }

    void ordinaryUserHasNoLogButton() {
        auto admin = startMain(kLedgerFile);
        QVERIFY(admin);
        // Both windows get the same size because the button positions depend on the width. Only
        // then does comparing the two lists show that hiding 操作日志 leaves the other buttons where
        // they were.
        admin->resize(1280, 800);
        QList<int> adminLefts;
        for (const char* b : {"进货入库", "销售明细", "用户管理", "数据备份", "技术支持"})
            adminLefts << unit<QPushButton>(admin.get(), b)->x();
        // Both sessions use the same m_state, so the first window is ended before the second user
        // logs in.
        admin.reset();

        auto clerk = startMain(kLedgerFile, "张会计", "888");
        QVERIFY(clerk);
        QCOMPARE(clerk->statusBar1()->partText(1), QString("张会计[普通用户]"));
        QVERIFY(!unit<QPushButton>(clerk.get(), "操作日志")->isVisible());
        clerk->resize(1280, 800);
        QList<int> clerkLefts;
        for (const char* b : {"进货入库", "销售明细", "用户管理", "数据备份", "技术支持"})
            clerkLefts << unit<QPushButton>(clerk.get(), b)->x();
        QCOMPARE(clerkLefts, adminLefts);
    }

    void resizeRules() {
        auto w = startMain(kLedgerFile);
        QVERIFY(w);
        w->showNormal();
        w->resize(1200, 800);
        QTRY_COMPARE(w->width(), 1200);
        GridControl* g = w->grid();
        // With a 1200 x 800 window the grid is 6 narrower and 240 lower than the window. The parts
        // below stack from it: 67 + 560 = 627 for the totals bar, and 627 + 20 = 647 for the frame
        // under it.
        QCOMPARE(g->geometry(), QRect(0, 67, 1194, 560));
        auto* totals = unit<QWidget>(w.get(), "状态条2");
        QCOMPARE(totals->geometry(), QRect(0, 627, 1194, 20));
        QCOMPARE(unit<QWidget>(w.get(), "外形框3")->y(), 647);
        auto* panel = unit<QWidget>(w.get(), "外形框1");
        QCOMPARE(panel->geometry(), QRect(8, 657, 1180, 80));
        QCOMPARE(unit<QWidget>(w.get(), "标签3")->pos(), QPoint(26, 650));
        QCOMPARE(unit<QWidget>(w.get(), "图片框2")->width(), 1200);
        // The buttons run leftwards from 1110 in steps of 75, ending at 435 for the tenth.
        const std::pair<const char*, int> lefts[] = {
            {"操作日志", 1110}, {"技术支持", 1035}, {"数据备份", 960}, {"用户管理", 885},
            {"销售明细", 810},  {"进货入库", 735},  {"执行情况", 660}, {"批量下达", 585},
            {"指标调剂", 510},  {"调剂记录", 435}};
        for (const auto& [name, left] : lefts) {
            QCOMPARE(unit<QWidget>(w.get(), name)->x(), left);
            QCOMPARE(unit<QWidget>(w.get(), name)->y(), 40);
        }
        // widths follow the grid: W = 1194 - 30
        QCOMPARE(g->columnWidth(Unit), int(1164 * 0.07f));
        // Width 0 is how a column is kept in the grid but out of sight; its cells can still be
        // read.
        QCOMPARE(g->columnWidth(EntryDate), 0);
        QCOMPARE(g->columnWidth(SubjectCode), 0);
    }

    void expandAndCollapse() {
        auto w = startMain(kLedgerFile);
        QVERIFY(w);
        GridControl* g = w->grid();
        // row 3 is indicator 2 with sub-records A (3), B (4), C (6)
        QCOMPARE(g->cellText(3, Id), QString("2"));
        // The tests emit the grid's signal directly instead of aiming a mouse click at a cell, so
        // they do not depend on pixel positions. Column 0 holds the + and - markers.
        emit g->FixedCellClicked(3, 0);
        // The sub-records go in directly under their parent, newest first like the top level, and
        // indicator 1 moves down from row 4 to row 7.
        QCOMPARE(column(g, Id), (QStringList{"5", "2", "6", "4", "3", "1"}));
        QCOMPARE(column(g, Marker), (QStringList{"", "-", ">", ">", ">", ""}));
        QCOMPARE(g->cellText(4, Project), QString("C"));
        const QModelIndex sub = g->model()->index(4, Unit);
        QCOMPARE(sub.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(216, 255, 162));
        QCOMPARE(g->model()->index(4, 0).data(Qt::BackgroundRole).value<QBrush>().color(),
                 QColor(236, 236, 236));
        // totals cover the top-level rows only
        QCOMPARE(w->totalsBar()->partText(2), QString("年初预算安排：9,154,321.50"));

        // the double click on an expanded row collapses it
        g->setCurrentCell(3, 1);
        emit g->doubleClicked();
        QCOMPARE(column(g, Id), (QStringList{"5", "2", "1"}));
        QCOMPARE(column(g, Marker), (QStringList{"", "+", ""}));
        // clicking the marker of a plain row does nothing
        emit g->FixedCellClicked(2, 0);
        // Two header rows and three top-level rows: the list is still collapsed.
        QCOMPARE(g->rowCount(), 5);
    }

    // The commands act on the current row, so a query that runs again keeps
    // it: the same indicator where it is still listed, else its parent, else
    // the row in the same place.
    void currentRowKeptAcrossQueries_data() {
        QTest::addColumn<QString>("current"); // id made current
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("expected"); // id current afterwards
        QTest::addColumn<int>("row");          // and its row
        // Indicator 1 stands in row 7 while 2 is expanded. The query lists the top level only, so
        // it is back in row 4 and the current row must follow it there.
        QTest::newRow("查询") << "1"
                              << "query"
                              << "1" << 4;
        // Ascending order is 1, 2, 5, which takes indicator 5 from the first data row to the last,
        // row 4.
        QTest::newRow("a sort moves the row") << "5"
                                              << "sort"
                                              << "5" << 4;
        QTest::newRow("after a save") << "2"
                                      << "refresh"
                                      << "2" << 3;
        // Indicator 5 is filtered out and has no parent to fall back on, so the place decides: row
        // 2 now holds indicator 2.
        QTest::newRow("the row hidden by 不显示零剩余记录") << "5"
                                                            << "zero"
                                                            << "2" << 2;
        // Sub-record 4 is not listed once the query has collapsed the tree. Its parent 2 is, in
        // row 3.
        QTest::newRow("a sub-record row: its parent") << "4"
                                                      << "query"
                                                      << "2" << 3;
    }

    void currentRowKeptAcrossQueries() {
        QFETCH(QString, current);
        QFETCH(QString, trigger);
        QFETCH(QString, expected);
        QFETCH(int, row);
        auto w = startMain(kLedgerFile);
        QVERIFY(w);
        GridControl* g = w->grid();
        emit g->FixedCellClicked(3, 0); // 2 expanded: 5, 2, 6, 4, 3, 1
        // The sub-record case needs the expanded list, so the lookup has to come after the click
        // above. The column is set too, because it must survive the query as well as the row.
        g->setCurrentCell(int(column(g, Id).indexOf(current)) + kHeaderRows, Project);
        if (trigger == "query")
            QTest::mouseClick(unit<QPushButton>(w.get(), "查询"), Qt::LeftButton);
        else if (trigger == "sort")
            emit g->FixedCellClicked(0, Id); // 序号 ascending: 1, 2, 5
        else if (trigger == "refresh")
            w->refreshLedger();
        else
            QTest::mouseClick(unit<QCheckBox>(w.get(), "选择框2"), Qt::LeftButton);
        QCOMPARE(g->currentRow(), row);
        QCOMPARE(g->currentColumn(), int(Project));
        QCOMPARE(g->cellText(g->currentRow(), Id), expected);
        // The commands read currentLedgerRow(), so it has to agree with the row the grid shows as
        // current.
        QCOMPARE(w->currentLedgerRow().value(Id), expected);
    }

    void collapseNeverTakesOtherRows() {
        {
            auto db = Connection::open(m_state->filePath("2010年指标.db"), "setup");
            // The stored count says 9 while three sub-records exist. A collapse that removed as
            // many rows as the count says would also take indicator 1 from below them.
            db->exec("update data set [9] = 9 where ID = 2"); // count larger than the rows
        }
        auto w = startMain(kLedgerFile);
        QVERIFY(w);
        emit w->grid()->FixedCellClicked(3, 0);
        // Two header rows, three top-level rows and the three sub-records that were really found.
        QCOMPARE(w->grid()->rowCount(), 8);
        emit w->grid()->FixedCellClicked(3, 0);
        QCOMPARE(column(w->grid(), Id), (QStringList{"5", "2", "1"}));
    }

    void sortByHeaderClick() {
        auto w = startMain(kLedgerFile);
        QVERIFY(w);
        GridControl* g = w->grid();
        // The amounts are 0 for indicator 5, 1,500,000 for 2 and 7,654,321.50 for 1, so ascending
        // gives 5, 2, 1. That equals the start order, so the sort column is checked as well to
        // show that the click took effect.
        emit g->FixedCellClicked(1, Initial); // "年初预算安排": ascending first
        QCOMPARE(m_state->ledgerSortColumn, QString("[2]"));
        QCOMPARE(column(g, Id), (QStringList{"5", "2", "1"}));
        emit g->FixedCellClicked(0, Initial); // either header row of the column
        QCOMPARE(column(g, Id), (QStringList{"1", "2", "5"}));
        // The direction was descending after the second click, so this one turns it back to
        // ascending while [2] stays the sort column.
        emit g->FixedCellClicked(0, EntryDate); // no sort column: direction only
        QCOMPARE(m_state->ledgerSortColumn, QString("[2]"));
        QCOMPARE(column(g, Id), (QStringList{"5", "2", "1"}));
    }

    void filterTriggers() {
        auto w = startMain(kLedgerFile);
        QVERIFY(w);
        auto* project = unit<QLineEdit>(w.get(), "编辑框3");
        // 教育 is only part of the project name 义务教育, so the filter must match within the text.
        project->setText("教育");
        QTest::keyClick(project, Qt::Key_Return); // runs on release of Enter
        QCOMPARE(column(w->grid(), Id), QStringList{"1"});
        project->clear();
        // The check box runs the query by itself; 查询 is not clicked here.
        QTest::mouseClick(unit<QCheckBox>(w.get(), "选择框2"), Qt::LeftButton);
        QCOMPARE(column(w->grid(), Id), (QStringList{"2", "1"})); // balance 0 hidden
        // 卫生 is no item of the list but typed text, part of 县卫生局. The check box is still set, so
        // both conditions apply to this query.
        unit<QComboBox>(w.get(), "组合框3")->setCurrentText("卫生");
        QTest::mouseClick(unit<QPushButton>(w.get(), "查询"), Qt::LeftButton);
        QCOMPARE(column(w->grid(), Id), QStringList{"2"});
        // The typed text reaches the query as a bound parameter and is not pasted into the SQL, so
        // quotes in a filter cannot change the statement.
        QVERIFY(m_state->ledgerQuery.contains("like '%' || ? || '%'"));
    }

    void emptyLedger() {
        auto w = startMain("空账套.db");
        QVERIFY(w);
        // Only the two header rows remain, so there is no valid data row for the signals below to
        // act on.
        QCOMPARE(w->grid()->rowCount(), 2);
        const QStringList expected{"上年结转：0.00", "年初预算安排：0.00", "调整预算：0.00",
                                   "本年追加：0.00", "合计：0.00",         "累计已下达指标：0.00",
                                   "指标结余：0.00"};
        for (int k = 0; k < 7; ++k)
            QCOMPARE(w->totalsBar()->partText(k + 1), expected[k]);
        emit w->grid()->doubleClicked(); // nothing to act on
        emit w->grid()->FixedCellClicked(1, 0);
    }

    // 指标追溯 opens on the current row: a modification made through the
    // ledger's writes is its last step, with the figures after it.
    void historyOfTheCurrentRow() {
        auto w = startMain(kLedgerFile);
        QVERIFY(w);
        GridControl* g = w->grid();
        // The first data row, which is indicator 5 in the start order; its amounts were all zero
        // before this change.
        g->setCurrentCell(kHeaderRows, Id);
        const qint64 id = g->cellText(kHeaderRows, Id).toLongLong();
        IndicatorWrite change;
        change.kind = IndicatorWrite::Kind::Modify;
        change.id = id;
        change.fields[LedgerGrid::Unit] = g->cellText(kHeaderRows, Unit);
        change.fields[LedgerGrid::Project] = QStringLiteral("改过的项目");
        // Amounts are counted in cents: 123400 is 1,234.00. It is the only one of the four that is
        // not zero, so it is also the new total.
        change.fields.amounts = {Money(), Money::fromCents(123400), Money(), Money()};
        change.user = QStringLiteral("admin");
        change.logText = QStringLiteral("修改指标：ID-%1|").arg(id);
        change.now = QDateTime::currentDateTime();
        // Written through the window's own connection, but behind the grid's back: the ledger is
        // not refreshed, so the history has to read the step from the database.
        QVERIFY(LedgerWrites::writeIndicator(*w->connection(), change).done());
        w->ledgerMenu()->findChild<QAction*>("指标追溯...")->trigger();
        // The history opens as a child of the main window and does not go through the scripted
        // dialogs, so it is found by object name.
        auto* h = w->findChild<IndicatorHistoryWindow*>("IndicatorHistoryWindow");
        QVERIFY(h);
        QVERIFY(!h->history().lines.empty());
        const HistoryLine& last = h->history().lines.back();
        QCOMPARE(last.what, QStringLiteral("修改"));
        QVERIFY(last.detail.contains(QStringLiteral("→ 改过的项目")));
        // The three figures are optional values; this check has to come before they are
        // dereferenced below.
        QVERIFY(last.total && last.allocated && last.balance);
        QCOMPARE(last.total->cents(), 123400);
        // Total = allocated + balance must hold after the change, however the amount is split
        // between the two.
        QCOMPARE((*last.allocated + *last.balance).cents(), 123400);
        auto* table = h->findChild<QTableWidget*>("表格1");
        QCOMPARE(table->rowCount(), int(h->history().lines.size()));
        QCOMPARE(table->item(table->rowCount() - 1, 2)->text(), QStringLiteral("修改"));
        // Saves a picture only when the environment variable is set, so an ordinary run writes no
        // file.
        if (!qEnvironmentVariableIsEmpty("VELMORA_SHOT"))
            h->grab().save(qEnvironmentVariable("VELMORA_SHOT"));
        h->close();
    }

    void menus() {
        auto w = startMain(kLedgerFile);
        QVERIFY(w);
        QStringList shown, hidden;
        // Hidden entries stay in the menu as invisible actions. Sorting them by isVisible() pins
        // the exact visible order and still shows that the hidden ones exist.
        for (QAction* a : w->ledgerMenu()->actions())
            if (!a->isSeparator())
                (a->isVisible() ? shown : hidden) << a->text();
        QCOMPARE(shown,
                 (QStringList{"下达指标", "批量下达...", "指标调剂...", "指标调剂记录", "指标录入",
                              "修改指标", "删除指标", "回收站", "打印", "导出到Excel",
                              "导出表格到Excel...", "从Excel导入", "年终结转...",
                              "当前项目指标下达明细", "全部指标下达明细", "指标追溯..."}));
        QVERIFY(hidden.contains("全部记录") && hidden.contains("隐藏备注"));
        QStringList support;
        for (QAction* a : w->supportMenu()->actions())
            if (a->isVisible())
                support << a->text();
        QCOMPARE(support, QStringList{"关于本软件"});

        // hidden listing: every row with a balance, sub-records too
        w->listWithBalance();
        // Indicator 5 is missing because its balance is 0. This listing is in ascending order, and
        // the sub-records 3, 4 and 6 stand as rows of their own.
        QCOMPARE(column(w->grid(), Id), (QStringList{"1", "2", "3", "4", "6"}));
        // a hide item sets its flag and keeps the widths
        QAction* hideRemark = w->ledgerMenu()->findChild<QAction*>("隐藏备注");
        QVERIFY(hideRemark);
        hideRemark->trigger();
        QCOMPARE(m_state->ledgerHiddenColumns[15], 1);
        hideRemark->trigger();
        QCOMPARE(m_state->ledgerHiddenColumns[15], 0);
    }

    // The ledger menu's carry-over: offered to administrators only; its window
    // shows what goes over and makes next year's ledger.
    void carryOverFromTheLedgerMenu() {
        // findChild finds the action whether it is visible or not, so the same lookup serves the
        // clerk, for whom it is hidden, and the administrator.
        const auto carryItem = [](MainWindow& w) {
            return w.ledgerMenu()->findChild<QAction*>("年终结转...");
        };
        auto clerk = startMain(kLedgerFile, "张会计", "888");
        QVERIFY(clerk);
        QVERIFY(!carryItem(*clerk)->isVisible());
        clerk.reset();

        auto w = startMain(kLedgerFile);
        QVERIFY(w);
        QString name, total, render;
        QStringList rows;
        // Set after startMain, so it answers the carry-over window and not the login. Findings are
        // stored in locals and compared after trigger() returns, because QVERIFY and QCOMPARE
        // leave the function with a plain return, which a lambda returning int does not allow.
        m_dialogs.onModal = [&](QDialog& d) {
            if (d.objectName() != "CarryOverWindow")
                return int(QDialog::Rejected);
            name = unit<QLineEdit>(&d, "编辑框1")->text();
            const auto* grid = unit<GridControl>(&d, "表格1");
            // This grid has a single header row, unlike the ledger, so its data starts at row 1.
            for (int r = 1; r < grid->rowCount(); ++r)
                rows << grid->cellText(r, 0) + grid->cellText(r, 1) + grid->cellText(r, 2) + " " +
                            grid->cellText(r, 4);
            total = unit<QLabel>(&d, "标签4")->text();
            d.show();
            render = test::saveRender(d, QStringLiteral("CarryOverWindow"), test::runScale());
            // The button does the carry-over while the callback runs, and d.result() then hands
            // back the outcome the window set for itself.
            unit<QPushButton>(&d, "按钮1")->click();
            return d.result();
        };
        carryItem(*w)->trigger();
        QCOMPARE(name, QString("2011年指标"));
        QCOMPARE(rows,
                 (QStringList{"县教育局义务教育 7,654,321.50", "县卫生局公共卫生 1,500,000.00",
                              ">县卫生局A 100.00", ">县卫生局B 200.00", ">县卫生局C 300.00"}));
        // The sub-records are listed but not added: 7,654,321.50 + 1,500,000.00. The message below
        // does count them, as two top-level rows and three sub-records make 5; indicator 5 with
        // balance 0 does not go over.
        QCOMPARE(total, QString("结转合计：9,154,321.50"));
        QVERIFY2(render.isEmpty(), qPrintable(render));
        QVERIFY2(m_dialogs.lastMessage().startsWith(
                     "结转成功！共5条指标结转到新账套“2011年指标”，上年结转合计9,154,321.50。"),
                 qPrintable(m_dialogs.lastMessage()));
        QVERIFY(DatabaseFiles::listLedgers(m_dir->path()).contains("2011年指标.db"));
    }

    void backupWindow() {
        auto w = startMain(kLedgerFile);
        QVERIFY(w);
        BackupWindow b(*m_state, m_dialogs);
        QCOMPARE(b.targetPath(), m_state->databasePath + ".bak");
        QTemporaryDir folder;
        // The scripted answer to the next folder question. chooseFolder() then replaces the
        // default name beside the ledger with databak.db in that folder.
        m_dialogs.folders = {folder.path()};
        b.chooseFolder();
        QCOMPARE(b.targetPath(), folder.path() + "/databak.db");
        b.makeBackup();
        QCOMPARE(m_dialogs.lastMessage(), QString("备份成功！"));
        Connection::open(b.targetPath(), "check"); // a whole database

        // a failed backup says so and never "备份成功！"
        m_dialogs.folders = {folder.path() + "/missing/deeper"};
        b.chooseFolder();
        b.makeBackup();
        QVERIFY(m_dialogs.lastMessage() != "备份成功！");
        QVERIFY(m_dialogs.lastMessage().contains("备份失败"));

        // in the data folder the backup would be listed as a ledger at login
        m_dialogs.folders = {m_state->programDirectory};
        b.chooseFolder();
        b.makeBackup();
        QVERIFY2(m_dialogs.lastMessage().contains("登录时会被当作账套列出"),
                 qPrintable(m_dialogs.lastMessage()));
        // The refusal has to come before anything is written: no databak.db may be left in the
        // data folder.
        QVERIFY(!QFileInfo::exists(m_state->filePath("databak.db")));
    }

    void backupRefusesTheOpenLedger() {
        // a ledger named like the backup, backed up into its own folder
        test::addIndicator(*test::makeLedger(m_dir->path(), "databak"),
                           row("县教育局", "义务教育", 100, -1, 0));
        auto w = startMain("databak.db");
        QVERIFY(w);
        BackupWindow b(*m_state, m_dialogs);
        m_dialogs.folders = {m_dir->path()};
        b.chooseFolder();
        // The precondition of this test: the fixed backup name has led to the very file that is
        // open.
        QCOMPARE(b.targetPath(), m_state->databasePath);
        b.makeBackup();
        QVERIFY2(m_dialogs.lastMessage().startsWith("备份失败："),
                 qPrintable(m_dialogs.lastMessage()));
        w->runQuery(); // the ledger reads on as before
        QCOMPARE(column(w->grid(), Id), QStringList{"1"});
        // One message in all, the refusal. The query after it raised no error, so the open ledger
        // is still readable.
        QCOMPARE(m_dialogs.messages.size(), 1);
    }

    void operationLog() {
        {
            auto db = Connection::open(m_state->filePath("2010年指标.db"), "setup");
            OperationLog::write(*db, "admin", "删除指标：ID-5|县文化局", m_clock.now());
            OperationLog::write(*db, "张会计", "下达指标：Tolmar财建[2010]12号", m_clock.now());
        }
        // Reads as admin for every window here, so the windows can be filled whichever user the
        // check is later made for.
        const auto read = [&](const char* ledger) {
            return AdminTasks::readOperationLog(m_dir->path(), m_state->filePath(ledger), "admin")
                .records;
        };
        const auto check = [&](const char* ledger, const char* user) {
            // Returns a function that runs when the button is clicked, after this lambda has
            // ended, so ledger and user are captured by value.
            return [=, this] {
                return AdminTasks::checkOperationLog(m_dir->path(), m_state->filePath(ledger),
                                                     user);
            };
        };
        OperationLogWindow log(read("2010年指标.db"), m_dialogs, check("2010年指标.db", "admin"));
        GridControl* g = log.grid();
        // One header row and two records, newest first: ID 2 is in row 1 and ID 1 in row 2.
        QCOMPARE(g->rowCount(), 3);
        QCOMPARE(g->cellText(0, 2), QString("日志"));
        QCOMPARE(g->cellText(1, 0), QString("2"));
        QCOMPARE(g->cellText(1, 1), QString("张会计 "));
        QCOMPARE(g->cellText(2, 2), QString("删除指标：ID-5|县文化局"));
        QCOMPARE(g->columnWidth(2), 600);
        // the date-time, too wide for its column on one line, wraps onto two
        // (the grid draws wrapped text smaller where a word would be cut)
        QCOMPARE(g->columnWidth(3), 70);
        QVERIFY(g->model()->index(1, 3).data(GridModel::WordWrapRole).toBool());
        QVERIFY(g->rowHeight() >= 2 * g->fontMetrics().height());

        OperationLogWindow empty(read("空账套.db"), m_dialogs, check("空账套.db", "admin"));
        QCOMPARE(empty.grid()->rowCount(), 1);

        // "校验日志": what the check finds, for administrators only
        const QStringList changes{"update rz set bz = '删除指标：ID-6|县文化局' where id = 1"};
        // Changes the text of record 1 with plain SQL, past OperationLog::write, so its stored
        // check value no longer fits. The open window still holds the old records, but the check
        // reads the file when the button is clicked. execRaw returns the error text, empty on
        // success.
        QCOMPARE(test::execRaw(m_state->filePath("2010年指标.db"), changes), QString());
        for (auto [window, user, message] :
             {std::tuple{&empty, "admin", "日志完整：共 0 条记录未被改动。"},
              std::tuple{&log, "admin",
                         "日志已被改动：ID 1 的记录（2026-12-13 09:30:00）与写入时不同，写入后被"
                         "修改过。"}}) {
            QPushButton* button = unit<QPushButton>(window, "校验日志");
            QVERIFY(button);
            button->click();
            QCOMPARE(m_dialogs.lastMessage(), QString(message));
        }
        OperationLogWindow clerks(read("2010年指标.db"), m_dialogs,
                                  check("2010年指标.db", "张会计"));
        // Calls the method itself, not the button, so the refusal must come from the check made
        // for this user.
        clerks.checkLog();
        QCOMPARE(m_dialogs.lastMessage(), QString("此操作需管理员权限！"));
    }

    // "校验日志" whose check fails with something other than a DbError: the
    // failure goes on to the caller, and the wait cursor does not stay behind
    void operationLogCheckThatThrowsGivesTheCursorBack() {
        OperationLogWindow log({}, m_dialogs,
                               []() -> QString { throw std::runtime_error("the disk went away"); });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, log.checkLog());
        // overrideCursor() is null once every override has been taken back, also on the path where
        // the exception leaves checkLog().
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    // "校验日志" remembers the newest record in config.ini, and so does the
    // main window's start; a log rewritten and hashed again afterwards no
    // longer holds that record, and the check says so.
    void operationLogCheckRemembersTheRecordSeen() {
        const QString ledger = m_state->filePath("2010年指标.db");
        const auto write = [&](const char* text) {
            auto db = Connection::open(ledger, "setup");
            OperationLog::write(*db, "admin", text, m_clock.now());
        };
        // the lines of section [日志校验]: "<SHA-1 of the ledger>=id:hash"
        const auto remembered = [&] {
            // Carriage returns go first, so that a line ends right after its 64 hash digits, as
            // the pattern demands.
            const QString ini =
                IniFile::decode(test::fileBytes(m_state->configPath())).remove(QLatin1Char('\r'));
            static const QRegularExpression line("^([0-9a-f]{40})=([0-9]+):[0-9a-f]{64}$",
                                                 QRegularExpression::MultilineOption);
            QStringList out;
            for (auto m = line.globalMatch(ini); m.hasNext();)
                out << m.next().captured(2);
            // Returns the remembered IDs, one for each ledger noted. A missing section gives a
            // text that can equal no ID, so it is not mistaken for an empty section.
            return ini.contains("[日志校验]") ? out : QStringList{"no section"};
        };
        write("删除指标：ID-5|县文化局");
        write("下达指标：Tolmar财建[2010]12号");
        OperationLogWindow log({}, m_dialogs, [&] {
            return AdminTasks::checkOperationLog(m_dir->path(), ledger, "admin");
        });
        unit<QPushButton>(&log, "校验日志")->click();
        QCOMPARE(m_dialogs.lastMessage(), QString("日志完整：共 2 条记录未被改动。"));
        QCOMPARE(remembered(), QStringList{"2"});

        write("录入指标：县教育局");
        {
            // Starting and closing the window is enough to move the note from ID 2 to ID 3; nobody
            // clicks 校验日志 in between.
            auto w = startMain(kLedgerFile);
            QVERIFY(w);
        }
        QCOMPARE(remembered(), QStringList{"3"});

        {
            auto db = Connection::open(ledger, "rewrite");
            db->exec("update rz set bz = '删除指标：ID-6|县文化局' where id = 1");
            // Recomputes the check values after the change, so the log is consistent in itself and
            // OperationLog::check alone finds it intact. Only the hash noted in config.ini can
            // still tell the difference.
            test::rehashLog(*db);
            QCOMPARE(OperationLog::check(*db).finding, OperationLog::LogCheck::Finding::Intact);
        }
        // The message names ID 3 although record 1 was altered: the hash of a record also depends
        // on those before it, so the rewrite changed the hash of the newest one too.
        log.checkLog();
        QCOMPARE(m_dialogs.lastMessage(),
                 QString("日志已被改动：本机上次看到的 ID 3 的记录（2026-12-13 09:30:00）已不是当时"
                         "的样子，日志在此之后被整个改写过，校验值也被重新计算过。"));
        // the record seen stays, so the next check says it again
        QCOMPARE(remembered(), QStringList{"3"});
        log.checkLog();
        QVERIFY(m_dialogs.lastMessage().startsWith("日志已被改动：本机上次看到的 ID 3 "));
    }

    // The start notes the log's newest record for 校验日志. A chain that cannot
    // be read for it stops nothing and brings up no dialog: the failure is
    // logged, and the status bar's third part says so.
    void startWithAnUnreadableLogChainSaysSo_data() {
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<bool>("noted");
        QTest::newRow("chain readable") << QStringList{} << false;
        // The table keeps its name and has a row, but not the expected columns. The read therefore
        // fails on a column and not on a missing table.
        QTest::newRow("chain head without its columns")
            << QStringList{"drop table rz_chain_head", "create table rz_chain_head (k integer)",
                           "insert into rz_chain_head (k) values (1)"}
            << true;
    }
    void startWithAnUnreadableLogChainSaysSo() {
        QFETCH(QStringList, changes);
        QFETCH(bool, noted);
        QCOMPARE(test::execRaw(m_state->filePath("2010年指标.db"), changes), QString());
        // The expectation must be set before the start. ignoreMessage also fails the test if the
        // warning never comes, and failOnWarning fails the readable case if it does.
        const QRegularExpression warning("^LogWatch::noteOpened failed: .+");
        if (noted)
            QTest::ignoreMessage(QtWarningMsg, warning);
        else
            QTest::failOnWarning(warning);
        auto w = startMain(kLedgerFile);
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QCOMPARE(m_dialogs.messages, QStringList{});
        QCOMPARE(w->statusBar1()->partText(0), QString("  提示：双击记录下达指标"));
        QCOMPARE(w->statusBar1()->partText(1), QString("admin[管理员]"));
        // Parts 0 and 1 keep their usual texts, checked above; the note has part 2 to itself and
        // is empty when all went well.
        const QString note = w->statusBar1()->partText(2);
        if (noted)
            QVERIFY2(note.startsWith("无法记录日志校验点：数据库操作失败（") &&
                         note.endsWith("no such column: start_id"),
                     qPrintable(note));
        else
            QCOMPARE(note, QString());
        QCOMPARE(column(w->grid(), Id), (QStringList{"5", "2", "1"}));
    }

    void clearDatabaseKeepsUsers() {
        auto w = startMain(kLedgerFile);
        QVERIFY(w);
        // One answer for each of the two questions, in order. Stopping at the second must leave
        // the data alone and make no .bak file, as the backup belongs to the confirmed run.
        m_dialogs.confirms = {true, false}; // second confirmation cancelled
        w->clearDatabase();
        QVERIFY(QDir(m_dir->path()).entryList({"*.bak"}).isEmpty());

        m_dialogs.confirms = {true, true};
        w->clearDatabase();
        QCOMPARE(m_dialogs.lastMessage(), QString("已成功清除数据库！"));
        // The confirmed run leaves exactly one backup of the ledger behind, and the grid is
        // refilled down to its header rows.
        QCOMPARE(QDir(m_dir->path()).entryList({"*.bak"}).size(), 1);
        QCOMPARE(w->grid()->rowCount(), 2);
        auto users = Connection::open(m_state->userStorePath(), "check");
        RecordSet rs = users->query("select username, password, a from yh order by username");
        QVERIFY(rs.next());
        QCOMPARE(rs.text(0), QString("admin"));
        // Passwords are compared in the stored form: the administrator's through verify(), the
        // clerk's as the text init put in. Clearing the ledger must leave both accounts able to
        // log in.
        QVERIFY(Passwords::verify("secret", rs.text(1)));
        QVERIFY(rs.next());
        QCOMPARE(rs.text(1), QString("888"));
        QCOMPARE(rs.text(2), QString("普通用户"));
    }

    // The hidden menu item and the hidden button are not the only guard.
    void clerkNeitherClearsNorReadsTheLog() {
        auto w = startMain(kLedgerFile, "张会计", "888");
        QVERIFY(w);
        // Two approvals are ready, so if the rights check came after the questions, the clearing
        // would go through and both would be used up.
        m_dialogs.confirms = {true, true};
        w->clearDatabase();
        QCOMPARE(m_dialogs.messages, QStringList{"此操作需管理员权限！"});
        QCOMPARE(m_dialogs.confirms.size(), 2); // refused before either question
        QVERIFY(QDir(m_dir->path()).entryList({"*.bak"}).isEmpty());
        w->openOperationLog();
        // One more message than before: each refused command reports once.
        QCOMPARE(m_dialogs.messages.size(), 2);
        QCOMPARE(m_dialogs.lastMessage(), QString("此操作需管理员权限！"));
        w->runQuery(); // still on its ledger
        QCOMPARE(column(w->grid(), Id), (QStringList{"5", "2", "1"}));
    }
};

// Supplies main() with an application object and runs the private slots as tests. The class with
// Q_OBJECT is declared in a .cpp file, so its meta-object code is included here, after the class.
QTEST_MAIN(MainWindowTest)
#include "test_mainwindow.moc"
