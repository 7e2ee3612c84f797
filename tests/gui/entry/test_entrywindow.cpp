// The indicator entry window as the ledger opens it: modes, prefill, amount
// boxes, the ledger's refusals, and a whole round from typing to the grid.
#include "core/db/Connection.h"
#include "core/db/OperationLog.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/ledger/LedgerFill.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "gui/entry/IndicatorEntryWindow.h"
#include "gui/grid/GridControl.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/Skin.h"
#include "gui/shell/StatusParts.h"
#include "gui/startup/LoginWindow.h"
#include "support/MainWindowFixture.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;
using velmora::test::unit;
using namespace velmora::LedgerGrid;

// Each test starts from its own small ledger of five indicators and a main window opened on it. A
// test picks a grid row, lets the main window open the entry window for adding, modifying or
// deleting, and drives that window's boxes by name. The results are then read from three places:
// the stored rows, the operation log and the grid. The dialogs are scripted, so a test sets the
// answers beforehand and reads the last message afterwards. Rows must be visible in the grid
// before they can be selected, so a sub-record's parent has to be expanded first.
class EntryWindowTest : public test::MainWindowTestCase {
    Q_OBJECT

    // the row of the ledger grid holding indicator `id`
    int rowOf(const QString& id) { return test::gridRowOf(*m_main->grid(), Id, id, kHeaderRows); }
    // The main window's commands work on the grid's current row, so this comes before opening,
    // modifying, deleting or emitting a double click.
    void select(const QString& id) { m_main->grid()->setCurrentCell(rowOf(id), Id); }
    // Lists the rows now shown, newest first. Sub-records are missing while their parent is
    // collapsed.
    QStringList ids() { return test::gridColumn(*m_main->grid(), Id, kHeaderRows); }
    // Stored value of a column of indicator `id`, as text ("<gone>" when the row is gone).
    QString stored(qint64 id, const char* column) {
        // A placeholder cannot stand for a column name, so the name is pasted in and only the id
        // is bound. Amount columns need their brackets: a bare 2 would select the number 2 instead
        // of the column.
        RecordSet rs = m_main->connection()->query(
            QStringLiteral("select %1 from data where ID = ?").arg(QLatin1String(column)), {id});
        return rs.next() ? rs.text(0) : QStringLiteral("<gone>");
    }
    // Rewrites stored values behind the ledger's back, then shows the ledger again.
    void changeLedger(const QStringList& statements) {
        // The statements run on the main window's own connection. The query afterwards is needed
        // because the grid would otherwise go on showing the old values.
        for (const QString& sql : statements)
            m_main->connection()->exec(sql);
        m_main->runQuery();
    }
    // Sends the event straight to the box and returns once it is handled. The real focus does not
    // move, so the formatting can be tested even when the window is not active.
    static void focus(QWidget* box, QEvent::Type type) {
        QFocusEvent event(type, Qt::TabFocusReason);
        QApplication::sendEvent(box, &event);
    }
    // Tries the combo box, then the line edit, and takes whatever is left for the plain text box.
    // The name must belong to one of these three kinds, since the last lookup is not checked.
    static QString text(IndicatorEntryWindow* w, const char* name) {
        if (auto* c = unit<QComboBox>(w, name))
            return c->currentText();
        if (auto* e = unit<QLineEdit>(w, name))
            return e->text();
        return unit<QPlainTextEdit>(w, name)->toPlainText();
    }

private slots:
    void initTestCase() { Skin::installFontSubstitutes(); }

    // Runs before each test and each data row, so ids and amounts start the same however the
    // previous test ended.
    void init() {
        freshOffice();
        auto db = test::makeLedger(m_dir->path(), "2026");
        // The four amounts differ, so a value in the wrong box shows up. They add up to the 10 in
        // column 5, and column 7 is what the allocation leaves, for example 10 - 0.5 = 9.5.
        auto add = [&](const QString& a, const QString& d, const QString& i, double allocated,
                       double parent, double subs) {
            test::addIndicator(*db, {{"a", a},
                                     {"b", a + "项目"},
                                     {"c", "上级追加"},
                                     {"d", d},
                                     {"i", i},
                                     {"h", "项目支出"},
                                     {"g", "备注" + a},
                                     {"1", 1.0},
                                     {"2", 2.0},
                                     {"3", 3.0},
                                     {"4", 4.0},
                                     {"5", 10.0},
                                     {"6", allocated},
                                     {"7", 10 - allocated},
                                     {"8", parent},
                                     {"9", subs},
                                     {"day1", "2026-01-02 00:00:00"}});
        };
        add("县教育局", "2011XY2011", "2011", 0, -1, 0); // 1: subject name holds its id
        add("县卫生局", "卫生", "2100408", 0.5, -1, 0);  // 2: 0.50 allocated
        add("县农业局", "农业", "2130106", 1.0, -1, 0);  // 3: 1.00 allocated
        // The order of these calls fixes the ids, and the next call names its parent by number, 4.
        // A parent value of -1 marks an indicator without sub-records, 0 one that has had them,
        // and a positive value is the parent's id.
        add("县水利局", "水利", "2130305", 0, 0, 1);     // 4: has a sub-record
        add("县水利局", "水利", "2130305", 0, 4, 0);     // 5: sub-record of 4
        // Lets go of this connection before the main window opens the same file.
        db.reset();

        QVERIFY(openMain("2026.db"));
    }

    void cleanup() { closeMain(); }

    void newModePrefillsOnlyTheLookupFields() {
        select("1");
        IndicatorEntryWindow* w = m_main->openIndicatorEntry();
        QVERIFY(w);
        QVERIFY(m_state->entryWindowOpen);
        QCOMPARE(w->mode(), EntryMode::New);
        // The prefill may land only after the window has opened, so the first check waits for it.
        // The plain checks below rely on that wait.
        QTRY_COMPARE(text(w, "组合框1"), QString("县教育局"));
        QCOMPARE(text(w, "组合框2"), QString("县教育局项目"));
        QCOMPARE(text(w, "组合框3"), QString("上级追加"));
        QCOMPARE(text(w, "组合框6"), QString("2011"));
        QCOMPARE(text(w, "组合框4"), QString("XY")); // every occurrence of the id removed
        QCOMPARE(text(w, "组合框5"), QString("项目支出"));
        QCOMPARE(text(w, "编辑框1"), QString());
        QCOMPARE(text(w, "编辑框6"), QString());
        // The caption carries the id of the selected row, which is the parent the new indicator
        // would get.
        QCOMPARE(unit<QCheckBox>(w, "选择框1")->text(), QString("作为'1'下级"));
        QVERIFY(unit<QCheckBox>(w, "选择框1")->isVisible());
        QVERIFY(unit<QCheckBox>(w, "选择框2")->isVisible());
        QVERIFY(!unit<QCheckBox>(w, "选择框1")
                     ->geometry()
                     .intersects(unit<QCheckBox>(w, "选择框2")->geometry()));
        // The snapshot joins the id, four lookup texts, four amounts and the remark. In new mode
        // the last five are blank, hence the five bars at the end.
        QCOMPARE(text(w, "编辑框7"), QString("ID-1|县教育局|县教育局项目|上级追加|XY|||||"));
        QVERIFY(w->grab().save(
            QDir(QCoreApplication::applicationDirPath()).filePath("IndicatorEntryWindow.png")));
        w->close();
        QTRY_VERIFY(!m_state->entryWindowOpen);
    }

    void modifyModePrefillsAmountsAndRemark() {
        select("2");
        m_main->modifyIndicator();
        IndicatorEntryWindow* w = m_main->entryWindow();
        QVERIFY(w);
        QCOMPARE(w->mode(), EntryMode::Modify);
        QVERIFY(!unit<QCheckBox>(w, "选择框1")->isVisible());
        QTRY_COMPARE(text(w, "编辑框4"), QString("4.00"));
        QCOMPARE(text(w, "编辑框1"), QString("1.00"));
        QCOMPARE(text(w, "编辑框6"), QString("备注县卫生局"));

        // a double click on another row makes it the one being modified
        select("3");
        // The signal is emitted directly, so the row has to be made current first; the window
        // takes its new target from there.
        emit m_main->grid()->doubleClicked();
        QTRY_COMPARE(text(w, "组合框1"), QString("县农业局"));
        QCOMPARE(text(w, "编辑框0"), QString("3"));
        QCOMPARE(w->mode(), EntryMode::Modify);
    }

    void subRecordRowHidesTheCheckBoxes() {
        // Without this click the grid has no row for indicator 5 to select.
        emit m_main->grid()->FixedCellClicked(rowOf("4"), 0); // expand
        select("5");
        IndicatorEntryWindow* w = m_main->openIndicatorEntry();
        QVERIFY(!unit<QCheckBox>(w, "选择框1")->isVisible());
        QVERIFY(!unit<QCheckBox>(w, "选择框2")->isVisible());
    }

    void amountBoxes() {
        IndicatorEntryWindow* w = m_main->openIndicatorEntry();
        auto* box = unit<QLineEdit>(w, "编辑框2");
        focus(box, QEvent::FocusIn);
        focus(box, QEvent::FocusOut);
        QCOMPARE(box->text(), QString("0.00")); // passed through empty
        focus(box, QEvent::FocusIn);
        box->setText("7654321.5");
        focus(box, QEvent::FocusOut);
        QCOMPARE(box->text(), QString("7,654,321.50"));
        focus(box, QEvent::FocusIn);
        QCOMPARE(box->text(), QString("7654321.50"));
        // what the user types is held to 14 characters
        box->clear();
        // Eighteen keys are sent and the first fourteen stay.
        QTest::keyClicks(box, "123456789012345678");
        QCOMPARE(box->text(), QString("12345678901234"));
    }

    void amountsAboveABillionKeepTheirCents() {
        // The total written here is 2.00 less than the parts: 1 + 1234567890.12 + 3 + 4 =
        // 1234567898.12. The total read after the save therefore shows that saving adds up the
        // four boxes again and does not keep the stored figure.
        changeLedger({"update data set [2] = 1234567890.12, [5] = 1234567896.12, "
                      "[7] = 1234567896.12 where ID = 1"});
        select("1");
        m_main->modifyIndicator();
        IndicatorEntryWindow* w = m_main->entryWindow();
        auto* box = unit<QLineEdit>(w, "编辑框2");
        // With its separators this text has sixteen characters, two more than typing allows.
        QTRY_COMPARE(box->text(), QString("1,234,567,890.12")); // the prefill is not cut
        focus(box, QEvent::FocusIn);
        QCOMPARE(box->text(), QString("1234567890.12"));
        focus(box, QEvent::FocusOut);
        QCOMPARE(box->text(), QString("1,234,567,890.12")); // nor the box's own format
        // Unchecked, this box keeps the window open after the save, so the same window can be used
        // for the refusal below.
        unit<QCheckBox>(w, "选择框2")->setChecked(false);
        w->save();
        QCOMPARE(m_dialogs.lastMessage(), QString("修改成功！"));
        QCOMPARE(stored(1, "[2]"), QString("1234567890.12"));
        QCOMPARE(stored(1, "[5]"), QString("1234567898.12"));

        // one cent over the limit, typed and left: refused, not cut to the limit
        auto* first = unit<QLineEdit>(w, "编辑框1");
        focus(first, QEvent::FocusIn);
        first->clear();
        // These thirteen characters fit the typing limit, so the amount reaches the save whole and
        // is refused there.
        QTest::keyClicks(first, "9999999999.01");
        focus(first, QEvent::FocusOut);
        QCOMPARE(first->text(), QString("9,999,999,999.01"));
        w->save();
        QCOMPARE(m_dialogs.lastMessage(), QString("金额太大！"));
        QCOMPARE(stored(1, "[1]"), QString("1"));
    }

    void modifySnapshotIsTheLoadedTexts() {
        changeLedger({"update data set [1] = 1000, [5] = 1009, [7] = 1009 where ID = 1"});
        select("1");
        m_main->modifyIndicator();
        IndicatorEntryWindow* w = m_main->entryWindow();
        // A box reports hasFocus() only in the active window, so the check after the prefill
        // depends on this wait.
        QVERIFY(QTest::qWaitForWindowActive(w));
        auto* first = unit<QLineEdit>(w, "编辑框1");
        // the prefill again, with the focus elsewhere: putting it on 编辑框1 strips
        // the separators there, after the texts were taken
        unit<QLineEdit>(w, "编辑框3")->setFocus();
        w->prefill();
        QVERIFY(first->hasFocus());
        QCOMPARE(first->text(), QString("1000.00"));
        QCOMPARE(
            text(w, "编辑框7"),
            QString("ID-1|县教育局|县教育局项目|上级追加|XY|1,000.00|2.00|3.00|4.00|备注县教育局"));
        unit<QCheckBox>(w, "选择框2")->setChecked(false);
        w->save();
        QCOMPARE(m_dialogs.lastMessage(), QString("修改成功！"));
        // The log entry opens with the snapshot taken at loading, so the separators missing from
        // the focused box do not affect it.
        QVERIFY(OperationLog::readAll(*m_main->connection())[0].text.startsWith(
            "修改指标：ID-1|县教育局|县教育局项目|上级追加|XY|1,000.00|2.00|"));
    }

    void deleteRefusals_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("message"); // "" = opens in delete mode
        QTest::newRow("has sub-records") << "4"
                                         << "请先删除下级记录！";
        // The two allocated rows bracket the rule: 1.00 allocated is refused, 0.50 still opens the
        // window.
        QTest::newRow("1.00 allocated") << "3"
                                        << "请先删除已下达指标记录！";
        QTest::newRow("0.50 allocated") << "2"
                                        << "";
    }

    void deleteRefusals() {
        QFETCH(QString, id);
        QFETCH(QString, message);
        select(id);
        m_main->deleteIndicator();
        if (!message.isEmpty()) {
            QCOMPARE(m_dialogs.lastMessage(), message);
            QVERIFY(!m_main->entryWindow());
            return;
        }
        IndicatorEntryWindow* w = m_main->entryWindow();
        QVERIFY(w);
        QCOMPARE(w->mode(), EntryMode::Delete);
        QCOMPARE(unit<QPushButton>(w, "进货入库")->text(), QString("确定删除指标"));
        QVERIFY(!unit<QCheckBox>(w, "选择框2")->isVisible());
        // This box holds the parent's id, and -1 for an indicator that belongs to none.
        QCOMPARE(text(w, "编辑框5"), QString("-1"));
    }

    void cancelledDeleteWritesNothing() {
        select("1");
        m_main->deleteIndicator();
        IndicatorEntryWindow* w = m_main->entryWindow();
        QTRY_COMPARE(text(w, "组合框1"), QString("县教育局"));
        m_dialogs.confirms = {false};
        w->save();
        // The question is still the last message, so a refused confirmation ends the save without
        // another word.
        QCOMPARE(m_dialogs.lastMessage(), QString("确定要删除该记录？"));
        QVERIFY(m_main->entryWindow());
        QCOMPARE(ids(), (QStringList{"4", "3", "2", "1"}));
        QVERIFY(OperationLog::readAll(*m_main->connection()).empty());

        m_dialogs.confirms = {true};
        w->save();
        QCOMPARE(m_dialogs.lastMessage(), QString("删除成功！"));
        QCOMPARE(ids(), (QStringList{"4", "3", "2"}));
        QTRY_VERIFY(!m_main->entryWindow()); // closed: the hidden close box stays checked
    }

    void deletingASubRecordRowDecrementsItsParent() {
        emit m_main->grid()->FixedCellClicked(rowOf("4"), 0);
        select("5");
        m_main->deleteIndicator();
        IndicatorEntryWindow* w = m_main->entryWindow();
        QCOMPARE(text(w, "编辑框5"), QString("4"));
        QTRY_COMPARE(text(w, "组合框1"), QString("县水利局"));
        w->save();
        QCOMPARE(m_dialogs.lastMessage(), QString("删除成功！"));
        // Only the count in column 9 falls, from 1 to 0. Column 8 stays 0 and does not go back to
        // -1.
        RecordSet rs = m_main->connection()->query("select [8], [9] from data where ID = 4");
        QVERIFY(rs.next());
        QCOMPARE(rs.text(0), QString("0"));
        QCOMPARE(rs.text(1), QString("0"));
    }

    void subRecordDeleteDecrementsItsOwnParent() {
        // a second parent, 6, with its sub-record 7
        changeLedger(
            {"insert into data (a, [5], [6], [7], [8], [9]) values ('县林业局', 10, 0, 10, 0, 1)",
             "insert into data (a, [5], [6], [7], [8], [9]) values ('县林业局', 10, 0, 10, 6, 0)"});
        emit m_main->grid()->FixedCellClicked(rowOf("6"), 0);
        emit m_main->grid()->FixedCellClicked(rowOf("4"), 0);

        // the ledger's current row moves on before the save
        select("5");
        m_main->deleteIndicator();
        IndicatorEntryWindow* w = m_main->entryWindow();
        QTRY_COMPARE(text(w, "组合框1"), QString("县水利局"));
        // The window must keep the target it was loaded with. If the save followed the grid,
        // indicator 1 would be deleted and 4 would keep its count of 1.
        select("1");
        w->save();
        QCOMPARE(m_dialogs.lastMessage(), QString("删除成功！"));
        QCOMPARE(stored(5, "ID"), QString("<gone>"));
        QCOMPARE(stored(4, "[9]"), QString("0"));
        QCOMPARE(stored(1, "ID"), QString("1"));

        // a double click re-targets the delete window to the sub-record of 6
        emit m_main->grid()->FixedCellClicked(rowOf("6"), 0); // collapsed by the re-query
        select("2");
        m_main->deleteIndicator();
        // The earlier window closes after its successful delete, so the pointer has to be fetched
        // again.
        w = m_main->entryWindow();
        QCOMPARE(text(w, "编辑框5"), QString("-1"));
        select("7");
        emit m_main->grid()->doubleClicked();
        QTRY_COMPARE(text(w, "编辑框0"), QString("7"));
        // The parent must have changed along with the target. With the -1 from indicator 2 still
        // in place, the count of 6 would stay at 1.
        w->save();
        QCOMPARE(m_dialogs.lastMessage(), QString("删除成功！"));
        QCOMPARE(stored(7, "ID"), QString("<gone>"));
        QCOMPARE(stored(6, "[9]"), QString("0"));
        QCOMPARE(stored(2, "ID"), QString("2"));
    }

    void retargetedDeleteIsCheckedAgain() {
        select("2"); // 0.50 allocated: may be deleted
        m_main->deleteIndicator();
        IndicatorEntryWindow* w = m_main->entryWindow();
        QVERIFY(w);
        select("3"); // 1.00 allocated
        emit m_main->grid()->doubleClicked();
        QTRY_COMPARE(text(w, "编辑框0"), QString("3"));
        // The check made on opening passed for indicator 2, so the save has to repeat it for the
        // row now targeted.
        w->save();
        QCOMPARE(m_dialogs.lastMessage(), QString("请先删除已下达指标记录！"));
        QCOMPARE(stored(3, "ID"), QString("3"));
        QVERIFY(OperationLog::readAll(*m_main->connection()).empty());
    }

    void enterFromTheLedgerAndSeeItInTheGrid() {
        select("1");
        QTest::mouseClick(unit<QPushButton>(m_main.get(), "进货入库"), Qt::LeftButton);
        IndicatorEntryWindow* w = m_main->entryWindow();
        QVERIFY(w);
        // Typing starts only after the prefill has landed, which could otherwise overwrite the new
        // project name.
        QTRY_COMPARE(text(w, "组合框1"), QString("县教育局"));
        unit<QComboBox>(w, "组合框2")->setCurrentText("营养改善计划");
        unit<QLineEdit>(w, "编辑框2")->setText("7654321.5");
        unit<QLineEdit>(w, "编辑框4")->setText("1,000");
        unit<QPlainTextEdit>(w, "编辑框6")->setPlainText("第二批");
        unit<QCheckBox>(w, "选择框2")->setChecked(false); // stay open
        QTest::mouseClick(unit<QPushButton>(w, "进货入库"), Qt::LeftButton);
        QCOMPARE(m_dialogs.lastMessage(), QString("入库成功！"));
        QVERIFY(m_main->entryWindow());

        // the new indicator is the newest row, with its amounts and the totals
        GridControl* g = m_main->grid();
        QCOMPARE(g->cellText(2, Id), QString("6"));
        QCOMPARE(g->cellText(2, Project), QString("营养改善计划"));
        QCOMPARE(g->cellText(2, Initial), QString("7,654,321.50"));
        // Only two boxes were given amounts: 7,654,321.50 + 1,000.00. Nothing is allocated yet, so
        // the balance is the same.
        QCOMPARE(g->cellText(2, Total), QString("7,655,321.50"));
        QCOMPARE(g->cellText(2, Balance), QString("7,655,321.50"));
        QCOMPARE(g->cellText(2, Remark), QString("第二批"));
        // The four older top-level indicators add 10.00 each to the new 7,655,321.50. Sub-record 5
        // is not counted, as its parent already is.
        QCOMPARE(m_main->totalsBar()->partText(5), QString("合计：7,655,361.50"));

        // then as a sub-record of indicator 1, picked by a double click
        select("1");
        emit g->doubleClicked();
        QTRY_COMPARE(text(w, "编辑框0"), QString("1"));
        unit<QCheckBox>(w, "选择框1")->setChecked(true);
        QTest::mouseClick(unit<QPushButton>(w, "进货入库"), Qt::LeftButton);
        QCOMPARE(g->cellText(rowOf("1"), Marker), QString("+"));
        QCOMPARE(g->cellText(rowOf("1"), SubCount), QString("1"));
        QVERIFY(!ids().contains("7")); // sub-records show only when expanded
        emit g->FixedCellClicked(rowOf("1"), 0);
        QCOMPARE(g->cellText(rowOf("1") + 1, Id), QString("7"));

        const auto log = OperationLog::readAll(*m_main->connection());
        QCOMPARE(log.size(), size_t(2));
        // The log keeps the texts as they stood in the boxes. Setting a text from code raises no
        // focus event, so 7654321.5 and 1,000 stay unformatted and the untouched third amount is
        // blank.
        QCOMPARE(log[1].text, QString("指标入库：县教育局|营养改善计划|上级追加|XY|0.00|7654321.5||"
                                      "1,000|项目支出|第二批"));
    }

    void tooLargeAmountKeepsTheFocusOnTheBox() {
        IndicatorEntryWindow* w = m_main->openIndicatorEntry();
        unit<QLineEdit>(w, "编辑框3")->setText("9999999999.01");
        w->save();
        QCOMPARE(m_dialogs.lastMessage(), QString("金额太大！"));
        // focusWidget() names the window's focus box even while the window is inactive, so no wait
        // for activation is needed.
        QCOMPARE(w->focusWidget(), unit<QLineEdit>(w, "编辑框3"));
        QCOMPARE(ids().size(), 4);
    }

    void databaseFailureIsSaidAndChangesNothing() {
        IndicatorEntryWindow* w = m_main->openIndicatorEntry();
        // The trigger makes each insert into the log table fail, so the save breaks on its log
        // entry and not on the indicator's values.
        QCOMPARE(test::execRaw(m_main->connection()->path(),
                               {"CREATE TRIGGER no_log BEFORE INSERT ON rz "
                                "BEGIN SELECT RAISE(ABORT, 'log refused'); END"}),
                 QString());
        unit<QLineEdit>(w, "编辑框1")->setText("5.00");
        w->save();
        QVERIFY(m_dialogs.lastMessage().startsWith("保存失败，数据未作任何修改："));
        QVERIFY(m_dialogs.lastMessage().contains("log refused"));
        QVERIFY(m_main->entryWindow());
        // Id 6 would be the next one given out. Its absence shows that the indicator and its log
        // entry are stored together or not at all.
        QCOMPARE(stored(6, "ID"), QString("<gone>"));
    }
};

// Supplies main() with the application object that widgets need. The include after it is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(EntryWindowTest)
#include "test_entrywindow.moc"
