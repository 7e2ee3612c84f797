// The allocation window: its units, the ledger and details loads, the
// document number, the amount box, and committing through the button.
#include "core/allocation/AllocationCommit.h"
#include "core/db/Connection.h"
#include "core/details/DetailsQuery.h"
#include "core/ledger/LedgerFill.h"
#include "core/ledger/LedgerQuery.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/settings/IniFile.h"
#include "gui/allocation/AllocationWindow.h"
#include "gui/shell/Skin.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;
using velmora::test::unit;

// Drives the allocation window against a small real ledger and checks what it leaves in the
// database, the settings file and the scripted dialogs. Before every test a fresh program state
// and three indicators are set up; the tests then load a window from a ledger row or from an
// allocation list row, fill its units by object name and commit. A window that commits
// successfully deletes itself through the event loop, so tests hold it in a QPointer and wait for
// that pointer to become null. The metatype declaration lets AllocationMode serve as a column type
// in the data-driven test.
Q_DECLARE_METATYPE(AllocationMode)

namespace {

// The code goes into column i and the name into column d; the remaining arguments pass to the
// shared row builder in a different order, with unit first and parent last.
Fields indicator(const QString& unit, const QString& code, const QString& name, double total,
                 double allocated, double parent) {
    return test::indicatorRow(unit, total, allocated, parent, {{"i", code}, {"d", name}});
}

} // namespace

// The state, dialogs, clock and temporary directory used throughout are inherited from the base
// test case; only the database connection is added here.
class AllocationWindowTest : public test::WindowTestCase {
    Q_OBJECT

public:
    // The clock is fixed because the window's date box and the year inside each document number,
    // [2026], are compared literally.
    AllocationWindowTest() : test::WindowTestCase(QDateTime(QDate(2026, 3, 9), QTime(10, 15, 0))) {}

private:
    // Opened in init and released in cleanup. Windows only borrow the state around it, so they
    // have to be gone first.
    std::unique_ptr<Connection> m_db;

    // Tries the three text-bearing widget types in turn, relying on the lookup giving null when
    // the name belongs to another type. The fallback "?" differs from an empty string, so a wrong
    // name cannot pass a check that expects an empty box.
    static QString text(QWidget* w, const char* name) {
        if (auto* e = unit<QLineEdit>(w, name))
            return e->text();
        if (auto* c = unit<QComboBox>(w, name))
            return c->currentText();
        if (auto* m = unit<QPlainTextEdit>(w, name))
            return m->toPlainText();
        return "?";
    }

    // The ledger grid's row of indicator `id`, as the main window shows it.
    QStringList ledgerRow(const QString& id) {
        // The condition is appended with "and", so the base query has to end inside its where
        // clause. The id is bound as a number, not as text.
        std::vector<QString> rows = LedgerGrid::readRows(
            *m_db, {LedgerQuery::withBalance().sql + " and id = ?", {id.toLongLong()}});
        return QStringList(rows.begin(), rows.end());
    }
    // The allocation list's row of allocation `id`.
    QStringList detailsRow(const QString& id) {
        DetailsFilters f;
        // Setting both ends of the id range to the same value narrows the list to one allocation.
        f.idFrom = f.idTo = id;
        std::vector<QString> rows =
            DetailsGrid::readRows(*m_db, DetailsQuery::compose(f, "id", ""));
        return QStringList(rows.begin(), rows.end());
    }
    // Column [6] of an indicator is its allocated amount. A missing row gives -1, which no test
    // expects, so it cannot be mistaken for an indicator with 0 allocated.
    double allocated(qint64 id) {
        RecordSet rs = m_db->query("select [6] from data where ID = ?", {id});
        return rs.next() ? rs.value(0).toDouble() : -1;
    }

    QPointer<AllocationWindow> openForLedger(const QString& id, const QString& parent) {
        // Set by hand, standing in for the caller that opens the window. A test later checks that
        // a finished commit has cleared it again.
        m_state->allocationWindowOpen = true;
        // The window has no parent and is not freed here; it removes itself, and the returned
        // QPointer shows when that has happened.
        auto* w = new AllocationWindow(*m_state, m_dialogs, m_clock, {"", "县教育局", "县卫生局"});
        w->show();
        w->loadFromLedger(ledgerRow(id), id, parent);
        return w;
    }

    // Allocation 1: 100.00 of sub-record 3 (parent 2), classification code
    // 205 inside its own name.
    QPointer<AllocationWindow> openForDetails(AllocationMode mode) {
        AllocationRequest r;
        r.documentNumber = "Tolmar财建[2026]3号";
        r.unit = "县卫生局";
        r.subjectCode = "205";
        r.subjectName = "行政205运行";
        r.content = "购置";
        r.amount = Money::fromWhole(100);
        // The balance before this allocation: indicator 3 has 800 total and 300 allocated. After
        // the commit it has 400 allocated and 400 left, and its parent goes from 1000 to 1100
        // allocated.
        r.balance = Money::fromWhole(500);
        r.indicatorId = 3;
        r.parentMarker = 2;
        r.allocationDate = m_clock.today();
        // The function returns a value, so the QtTest check macros, which return nothing on
        // failure, cannot be used. Aborting also keeps later checks from running without
        // allocation 1.
        if (!AllocationCommit::commitNew(*m_db, *m_state, m_clock, r).done())
            qFatal("setup allocation refused");
        auto* w = new AllocationWindow(*m_state, m_dialogs, m_clock, {});
        w->show();
        w->loadFromDetails(mode, detailsRow("1"));
        return w;
    }

private slots:
    // Runs before each test and each data row. The fresh program comes first because the directory
    // and state are used right after it. The indicators must be added in this order: tests refer
    // to them by ids 1, 2 and 3, and the third names the second as its parent.
    void init() {
        freshProgram();
        m_db = test::makeLedger(m_dir->path());
        m_state->databasePath = m_db->path();
        m_state->currentUser = "张会计";
        m_state->currentRole = "普通用户";
        test::addIndicator(*m_db, indicator("县教育局", "2050202", "小学教育", 1000, 0, -1)); // 1
        test::addIndicator(*m_db, indicator("县卫生局", "210", "公共卫生", 5000, 1000, 0));   // 2
        // the code appears twice in the subject cell: "205" + "行政205运行"
        test::addIndicator(*m_db, indicator("县卫生局", "205", "行政205运行", 800, 300, 2)); // 3
        IniFile::write(m_state->configPath(), "文号", "编号头", "Tolmar财建");
        // The counter holds the last number used, so the first number a new window offers is 12.
        IniFile::write(m_state->configPath(), "文号", "号码", "11");
    }
    void cleanup() {
        // Deletes windows still waiting for deferred deletion while the database and state exist.
        // No event loop is sure to run between tests, so the events are sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The connection closes before the temporary directory goes, since an open database file
        // can block its removal on some platforms.
        m_db.reset();
        m_dir.reset();
    }

    void units() {
        AllocationWindow w(*m_state, m_dialogs, m_clock, {"", "县教育局"});
        QCOMPARE(w.objectName(), QString("AllocationWindow"));
        QCOMPARE(w.geometry(), QRect(50, 50, 524, 367));
        QCOMPARE(w.windowTitle(), QString());
        QCOMPARE(unit<QPushButton>(&w, "销售确认")->text(), QString("下达指标"));
        // The list passed to the constructor fills this box, with the empty entry counted as one
        // of the two.
        QCOMPARE(unit<QComboBox>(&w, "组合框2")->count(), 2);
        QCOMPARE(unit<QLineEdit>(&w, "编辑框8")->geometry(), QRect(328, 40, 180, 20));
        QCOMPARE(unit<QLabel>(&w, "透明标签1")->geometry(), QRect(96, 200, 160, 88));
        // The window has not been shown yet, so isVisible would be false for every child. isHidden
        // is true only for those hidden explicitly.
        for (const char* hidden : {"编文号", "搜索类别", "日期框1", "编辑框12", "编辑框11"})
            QVERIFY2(unit<QWidget>(&w, hidden)->isHidden(), hidden);
        QVERIFY(!unit<QDateEdit>(&w, "日期框1")->isEnabled());
        QCOMPARE(unit<QDateEdit>(&w, "日期框1")->date(), QDate(2026, 3, 9));
        // These boxes are not hidden but placed beyond the right edge, where they still carry
        // values such as ids that other tests read.
        for (const char* outside : {"编辑框17", "编辑框0", "编辑框16", "日期框2"})
            QVERIFY2(unit<QWidget>(&w, outside)->x() >= w.width(), outside);
        QCOMPARE(text(&w, "编辑框0"), QString("库存id"));
        QVERIFY(unit<QObject>(&w, "时钟1"));

        // the display boxes lie under the transparent label and take no focus
        w.show();
        // Without an active window the application reports no focus widget, and the focus checks
        // below would compare against null.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(QApplication::focusWidget(), unit<QWidget>(&w, "组合框1"));
        for (const char* display : {"编辑框5", "编辑框6", "编辑框7"})
            QCOMPARE(unit<QWidget>(&w, display)->focusPolicy(), Qt::NoFocus);
        // the numbered tab stops: amount, content, remark, button
        unit<QLineEdit>(&w, "编辑框8")->setFocus();
        // Each Tab goes to whichever widget has focus, so every step depends on the one before. A
        // QPlainTextEdit normally inserts a tab character, so leaving 编辑框9 and 编辑框10 also shows
        // that they pass the key on.
        for (const char* next : {"编辑框9", "编辑框10", "销售确认"}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), unit<QWidget>(&w, next));
        }
    }

    void newAllocationFromTheLedger() {
        QPointer<AllocationWindow> w = openForLedger("3", "2");
        QVERIFY(QTest::qWaitForWindowActive(w));
        QCOMPARE(text(w, "组合框2"), QString("县卫生局"));
        QCOMPARE(text(w, "编辑框2"), QString("项目县卫生局"));
        QCOMPARE(text(w, "编辑框1"), QString("205"));
        // The subject cell is the code followed by the name, "205行政205运行". Removing just the
        // leading code leaves the 205 that belongs to the name.
        QCOMPARE(text(w, "编辑框4"), QString("行政205运行")); // first occurrence only
        QCOMPARE(text(w, "编辑框5"), QString("800.00"));
        QCOMPARE(text(w, "编辑框6"), QString("300.00"));
        QCOMPARE(text(w, "编辑框7"), QString("500.00"));
        QCOMPARE(text(w, "编辑框13"), QString("专项业务费"));
        // Prefix from the settings file, year from the fixed clock, and counter 11 plus one.
        QCOMPARE(text(w, "组合框1"), QString("Tolmar财建[2026]12号"));

        // the amount: plain while edited, formatted afterwards
        auto* amount = unit<QLineEdit>(w, "编辑框8");
        amount->setFocus();
        QTest::keyClicks(amount, "1234.5");
        // Moving the focus away is what triggers the formatting; going back at the next setFocus
        // removes the thousands separator again.
        unit<QPlainTextEdit>(w, "编辑框9")->setFocus();
        QCOMPARE(amount->text(), QString("1,234.50"));
        amount->setFocus();
        QCOMPARE(amount->text(), QString("1234.50"));
        amount->setText("234.50");
        unit<QPlainTextEdit>(w, "编辑框9")->setPlainText("购置");

        // The spies are attached before the click, because the window will be gone when the counts
        // are read.
        QSignalSpy ledger(w.data(), &AllocationWindow::ledgerChanged);
        QSignalSpy details(w.data(), &AllocationWindow::detailsChanged);
        QTest::mouseClick(unit<QPushButton>(w, "销售确认"), Qt::LeftButton);
        QVERIFY(!w.isNull()); // the commit waits for the timer
        // Waiting runs the event loop, which lets the timer fire. If the commit is refused the
        // window stays, and the joined dialog messages then explain the failure.
        QTRY_VERIFY2(w.isNull(), qPrintable(m_dialogs.messages.join("/")));
        QCOMPARE(m_dialogs.lastMessage(), QString("指标下达成功！"));
        QCOMPARE(ledger.count(), 1);
        QCOMPARE(details.count(), 1);
        QVERIFY(!m_state->allocationWindowOpen);
        // 300.00 plus 234.50. The parent moves by the same amount, from 1000.00 to 1234.50.
        QCOMPARE(allocated(3), 534.5);
        QCOMPARE(allocated(2), 1234.5);
        QCOMPARE(IniFile::read(m_state->configPath(), "文号", "号码"), QString("12"));
        RecordSet rs = m_db->query("select a, c, d, [1] from data1");
        QVERIFY(rs.next());
        QCOMPARE(rs.text(0), QString("Tolmar财建[2026]12号"));
        QCOMPARE(rs.text(1), QString("行政205运行"));
        QCOMPARE(rs.text(2), QString("购置"));
    }

    // The number an earlier allocation already carries (its counter write was
    // lost) is passed over: the window offers the next free one, the commit
    // stores it as the counter.
    void offersTheNextFreeNumber() {
        // Counter 11 makes 12 the first candidate. This row already holds 12, so the window has to
        // go on to 13.
        m_db->insert("data1", {{"a", "Tolmar财建[2026]12号"}, {"1", 5.0}, {"2", 1}, {"3", -1}});
        QPointer<AllocationWindow> w = openForLedger("1", "-1");
        QCOMPARE(text(w, "组合框1"), QString("Tolmar财建[2026]13号"));
        unit<QLineEdit>(w, "编辑框8")->setText("10.00");
        // Calls the commit directly rather than through the button. The content box is still
        // empty, which does not stop a new allocation.
        w->commit();
        QTRY_VERIFY2(w.isNull(), qPrintable(m_dialogs.messages.join("/")));
        QCOMPARE(IniFile::read(m_state->configPath(), "文号", "号码"), QString("13"));
    }

    void retargetingKeepsWhatWasTyped() {
        QPointer<AllocationWindow> w = openForLedger("3", "2");
        unit<QLineEdit>(w, "编辑框8")->setText("10.00");
        unit<QPlainTextEdit>(w, "编辑框9")->setPlainText("内容");
        unit<QPlainTextEdit>(w, "编辑框10")->setPlainText("备注");

        // a number typed by hand, through a double-click on the number box
        m_dialogs.inputs = {"20"};
        // The double-click goes to the combo box's inner line edit, which is the widget that
        // receives mouse events over the text.
        QTest::mouseDClick(unit<QComboBox>(w, "组合框1")->lineEdit(), Qt::LeftButton);
        QCOMPARE(
            m_dialogs.lastMessage(),
            QString("请输入文号：\n只输入编号数字，系统会自动生成文字，如‘Tolmar财建[2010]12号’"));
        QCOMPARE(text(w, "组合框1"), QString("Tolmar财建[2026]20号"));
        // A typed number becomes the counter at once, before anything is committed.
        QCOMPARE(IniFile::read(m_state->configPath(), "文号", "号码"), QString("20"));
        // cancelled or empty: nothing changes
        m_dialogs.inputs = {""};
        QTest::mouseDClick(unit<QComboBox>(w, "组合框1")->lineEdit(), Qt::LeftButton);
        QCOMPARE(text(w, "组合框1"), QString("Tolmar财建[2026]20号"));

        // the same indicator again: nothing reloads
        w->loadFromLedger(ledgerRow("3"), "3", "2");
        // The counter is now 20, so a reload would have offered 21. Seeing 20 proves that the
        // repeated request was ignored.
        QCOMPARE(text(w, "组合框1"), QString("Tolmar财建[2026]20号"));

        w->loadFromLedger(ledgerRow("1"), "1", "-1");
        QCOMPARE(text(w, "组合框2"), QString("县教育局"));
        QCOMPARE(text(w, "编辑框4"), QString("小学教育"));
        QCOMPARE(text(w, "编辑框7"), QString("1,000.00"));
        QCOMPARE(text(w, "编辑框16"), QString("-1"));
        // A different indicator does reload, and the number is worked out again from the counter:
        // 20 plus one.
        QCOMPARE(text(w, "组合框1"), QString("Tolmar财建[2026]21号"));
        QCOMPARE(text(w, "编辑框8"), QString("10.00"));
        QCOMPARE(text(w, "编辑框9"), QString("内容"));
        QCOMPARE(text(w, "编辑框10"), QString("备注"));
        w->close();
    }

    void refusalKeepsTheWindow() {
        QPointer<AllocationWindow> w = openForLedger("1", "-1");
        QVERIFY(QTest::qWaitForWindowActive(w));
        auto* amount = unit<QLineEdit>(w, "编辑框8");
        // This is also far above the 1,000.00 remaining, so the message checked below shows that
        // the size limit is tested before the balance.
        amount->setText("9,999,999,999.01");
        auto* button = unit<QPushButton>(w, "销售确认");
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
        QTRY_COMPARE(m_dialogs.lastMessage(), QString("金额太大！"));
        QVERIFY(amount->hasFocus());
        QCOMPARE(test::rowCount(*m_db, "data1"), 0);

        // One cent above what indicator 1 has left, the smallest amount the balance check must
        // refuse.
        amount->setText("1,000.01");
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Enter);
        QTRY_COMPARE(m_dialogs.lastMessage(), QString("下达指标金额不能大于剩余指标金额！"));
        // what the clerk types next goes to the amount
        QVERIFY(amount->hasFocus());
        QVERIFY(!w.isNull());
        QCOMPARE(allocated(1), 0.0);

        // a database failure is said, and the window stays as it was
        QCOMPARE(test::execRaw(m_db->path(), {"CREATE TRIGGER no_log BEFORE INSERT ON rz "
                                              "BEGIN SELECT RAISE(ABORT, 'log refused'); END"}),
                 QString());
        amount->setText("10.00");
        w->commit();
        // A direct commit call reports before it returns, so no waiting is needed here, unlike
        // after a key press on the button.
        QVERIFY2(m_dialogs.lastMessage().contains("log refused"),
                 qPrintable(m_dialogs.lastMessage()));
        QVERIFY(!w.isNull() && w->isVisible());
        QCOMPARE(test::rowCount(*m_db, "data1"), 0);
        QCOMPARE(allocated(1), 0.0);
        w->close();
    }

    void amountBoxTakesNumbersOnly() {
        AllocationWindow w(*m_state, m_dialogs, m_clock, {});
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* amount = unit<QLineEdit>(&w, "编辑框8");
        amount->setFocus();
        QTest::keyClicks(amount, "12a3.4.5");
        // The letter and the second decimal point are dropped as they are typed, and the remaining
        // characters are kept: 12, 3, then .4 and 5.
        QCOMPARE(amount->text(), QString("123.45"));
        amount->clear();
        QTest::keyClicks(amount, "12345678901234567");
        // Seventeen digits are typed and the box stops at fourteen.
        QCOMPARE(amount->text(), QString("12345678901234"));
        amount->clear();
        unit<QPlainTextEdit>(&w, "编辑框9")->setFocus();
        QCOMPARE(amount->text(), QString("0.00")); // empty becomes 0.00
    }

    void modification() {
        QPointer<AllocationWindow> w = openForDetails(AllocationMode::Modify);
        QCOMPARE(unit<QPushButton>(w, "销售确认")->text(), QString("修 改"));
        QVERIFY(!unit<QLineEdit>(w, "编辑框0")->isEnabled());
        QCOMPARE(text(w, "编辑框0"), QString("3"));
        QCOMPARE(text(w, "编辑框16"), QString("2"));
        QCOMPARE(text(w, "编辑框17"), QString("1"));
        // Loading from the list strips the code everywhere, so "行政205运行" becomes "行政运行", unlike
        // the ledger load, which keeps the inner 205.
        QCOMPARE(text(w, "编辑框4"), QString("行政运行")); // every occurrence of the code
        QCOMPARE(text(w, "编辑框11"), QString("100.00"));
        QCOMPARE(text(w, "编辑框7"), QString("400.00")); // stored, after the allocation
        QCOMPARE(text(w, "编辑框2"), QString("项目县卫生局"));
        QCOMPARE(text(w, "编辑框12"),
                 QString("Tolmar财建[2026]3号|县卫生局|行政运行|购置|100.00|"));
        // a ledger request never reaches a window opened from the list
        m_state->allocationWindowOpen = true;
        w->loadFromLedger(ledgerRow("1"), "1", "-1");
        QCOMPARE(text(w, "编辑框0"), QString("3"));
        m_state->allocationWindowOpen = false;

        unit<QLineEdit>(w, "编辑框8")->setText("150.00");
        QSignalSpy details(w.data(), &AllocationWindow::detailsChanged);
        w->commit();
        QCOMPARE(m_dialogs.lastMessage(), QString("修改成功！"));
        QCOMPARE(details.count(), 1);
        QTRY_VERIFY(w.isNull());
        // The old amount is taken back before the new one is added: 400 - 100 + 150 = 450. The
        // parent follows with 1100 - 100 + 150 = 1150.
        QCOMPARE(allocated(3), 450.0);
        QCOMPARE(allocated(2), 1150.0);
        QCOMPARE(IniFile::read(m_state->configPath(), "文号", "号码"), QString("1"));
    }

    void modificationOfAnUntiedAllocationCloses() {
        // Column [2] holds the indicator id and [3] the parent marker. Zero in both ties the
        // allocation to no indicator, so a modification has nowhere to book the difference.
        m_db->insert("data1", {{"a", "旧文号"}, {"1", 300.0}, {"2", 0.0}, {"3", 0.0}});
        QPointer<AllocationWindow> w = new AllocationWindow(*m_state, m_dialogs, m_clock, {});
        w->show();
        w->loadFromDetails(AllocationMode::Modify, detailsRow("1"));
        QCOMPARE(m_dialogs.lastMessage(), QString("信息错误，无法修改！"));
        QTRY_VERIFY(w.isNull());
        QCOMPARE(test::rowCount(*m_db, "data1"), 1);

        // deletion shows the allocation's own fields only
        w = new AllocationWindow(*m_state, m_dialogs, m_clock, {});
        // Unlike modification, deletion accepts an untied allocation. The balance box stays empty
        // because there is no indicator to take a figure from.
        w->loadFromDetails(AllocationMode::Delete, detailsRow("1"));
        QCOMPARE(text(w, "组合框1"), QString("旧文号"));
        QCOMPARE(text(w, "编辑框7"), QString());
        w->close();
    }

    void deletionAsksFirst() {
        QPointer<AllocationWindow> w = openForDetails(AllocationMode::Delete);
        auto* button = unit<QPushButton>(w, "销售确认");
        QCOMPARE(button->text(), QString("确认删除"));
        QVERIFY(button->font().bold());
        // A decoy: the deletion must return the stored amount and ignore whatever stands in the
        // amount box.
        unit<QLineEdit>(w, "编辑框8")->setText("50.00");
        m_dialogs.confirms = {false};
        w->commit();
        QCOMPARE(m_dialogs.lastMessage(), QString("确定要删除该记录？"));
        QVERIFY(!w.isNull() && w->isVisible());
        QCOMPARE(test::rowCount(*m_db, "data1"), 1);

        // Attached after the declined attempt, so the count covers the confirmed deletion alone.
        QSignalSpy ledger(w.data(), &AllocationWindow::ledgerChanged);
        m_dialogs.confirms = {true};
        w->commit();
        QCOMPARE(m_dialogs.messages.mid(m_dialogs.messages.size() - 2),
                 (QStringList{"确定要删除该记录？", "删除成功！"}));
        QCOMPARE(ledger.count(), 1);
        QTRY_VERIFY(w.isNull());
        QCOMPARE(test::rowCount(*m_db, "data1"), 0);
        // 400 - 100 = 300. Using the typed 50.00 would have left 350.
        QCOMPARE(allocated(3), 300.0); // the stored 100.00 came back, not 50.00
    }

    void modifyAndDeleteUseTheStoredAmount_data() {
        QTest::addColumn<AllocationMode>("mode");
        QTest::addColumn<double>("allocatedAfter"); // [6] of sub-record 3
        // another window made the allocation 150.00 after this one loaded 100.00
        QTest::newRow("modify to 120.00") << AllocationMode::Modify << 420.0;
        QTest::newRow("delete") << AllocationMode::Delete << 300.0;
    }

    void modifyAndDeleteUseTheStoredAmount() {
        QFETCH(AllocationMode, mode);
        QFETCH(double, allocatedAfter);
        QPointer<AllocationWindow> w = openForDetails(mode);
        QCOMPARE(text(w, "编辑框11"), QString("100.00"));
        m_db->exec("update data1 set [1] = 150 where ID = 1");
        // Repeats on both the sub-record and its parent what a change from 100 to 150 does:
        // allocated [6] rises by 50 and remaining [7] falls by 50.
        m_db->exec("update data set [6] = [6] + 50, [7] = [7] - 50 where ID in (2, 3)");
        unit<QLineEdit>(w, "编辑框8")->setText("120.00");
        w->commit();
        QTRY_VERIFY(w.isNull());
        // Sub-record 3 stands at 450 before the commit. Modifying gives 450 - 150 + 120 = 420 and
        // deleting gives 450 - 150 = 300. With the 100.00 loaded earlier the results would be 470
        // and 350.
        QCOMPARE(allocated(3), allocatedAfter);
        // The parent began at 1000 against 300, and equal changes to both keep that gap at 700.
        QCOMPARE(allocated(2), allocatedAfter + 700); // the parent moves with it
    }

    void allocationOfADeletedIndicatorCanBeDeleted() {
        QPointer<AllocationWindow> w = openForDetails(AllocationMode::Delete);
        // the ledger deleted the sub-record (less than 1.00 allocated is allowed)
        m_db->exec("delete from data where ID = 3");
        w->commit();
        QTRY_VERIFY(w.isNull());
        QCOMPARE(test::rowCount(*m_db, "data1"), 0);
        QCOMPARE(m_dialogs.lastMessage(),
                 QString("删除成功！该指标已不存在，下达金额未退回任何指标。"));
        // The parent keeps the 100 booked by the setup, 1000 + 100. With the sub-record missing,
        // the amount is not credited to the parent either.
        QCOMPARE(allocated(2), 1100.0); // nothing credited
        // Newest entry first, so the row read is the one the deletion wrote.
        RecordSet rs = m_db->query("select bz from rz order by id desc");
        QVERIFY(rs.next());
        QVERIFY(rs.text(0).startsWith("删除下达指标：ID-1|Tolmar财建[2026]3号|"));
    }

    // Produces a picture of the styled window for a person to look at; the only check is that the
    // image could be saved next to the test program. Fonts and style sheet are installed first so
    // that the window is built with them.
    void render() {
        Skin::installFontSubstitutes();
        qApp->setStyleSheet(Skin::load());
        QPointer<AllocationWindow> w = openForLedger("3", "2");
        // More than the 500.00 left on indicator 3, which does not matter because nothing is
        // committed here.
        unit<QLineEdit>(w, "编辑框8")->setText("1,234.50");
        unit<QPlainTextEdit>(w, "编辑框9")->setPlainText("购置乡镇卫生院医疗设备");
        unit<QPlainTextEdit>(w, "编辑框10")->setPlainText("第一批");
        const QString dir = QCoreApplication::applicationDirPath();
        QVERIFY(w->grab().save(QDir(dir).filePath("AllocationWindow.png")));
        w->close();
        // The style sheet belongs to the whole application and would otherwise carry over to
        // windows created later.
        qApp->setStyleSheet(QString());
    }
};

// Supplies a main function with the QApplication that widgets need. The moc output is included
// below because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(AllocationWindowTest)
#include "test_allocation_window.moc"
