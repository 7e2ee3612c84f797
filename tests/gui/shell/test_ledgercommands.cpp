// The ledger's allocation commands, driven through the real windows: a double
// click allocates, the balance falls for the indicator and its parent, the
// allocation shows in the details list, and the details list modifies and
// deletes it again.
#include "core/db/Connection.h"
#include "core/db/OperationLog.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/ledger/LedgerFill.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/settings/IniFile.h"
#include "gui/details/AllocationDetailsWindow.h"
#include "gui/grid/GridControl.h"
#include "gui/shell/MainWindow.h"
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
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;
using velmora::test::unit;
using namespace velmora::LedgerGrid;

// Plays an allocation clerk against a small ledger of six indicators that is built afresh for each
// test and opened in a real main window. A test makes a row current, raises the command or grid
// signal that acts on it, then compares three views of the result: the grid's cells, the rows
// stored in the database, and the flags in the shared application state. The details list is
// modal, so a test that needs it leaves its steps in a hook beforehand, and they run while the
// call that opened the list is still in progress. Messages and confirmations go through scripted
// dialogs, whose answers must be queued before the step that asks.
class LedgerCommandsTest : public test::MainWindowTestCase {
    Q_OBJECT

    std::function<void(AllocationDetailsWindow&)> m_inDetails;

    // Looked up again at each use: expanding, sorting or a commit can move rows, and a sub-record
    // has a row only while its parent is expanded.
    int rowOf(const QString& id) { return test::gridRowOf(*m_main->grid(), Id, id, kHeaderRows); }
    QString cell(const QString& id, int column) {
        return m_main->grid()->cellText(rowOf(id), column);
    }
    // Everything the ledger shows: the cells with their colours, the totals
    // and the current cell.
    QStringList snapshot() {
        // One string per grid row, header included, with each cell as text@colour. A cell with no
        // background gives an invalid colour, which Qt names #000000, so it needs no case of its
        // own.
        GridControl* g = m_main->grid();
        QStringList out;
        for (int r = 0; r < g->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < kColumns; ++c) {
                const QVariant back = g->model()->index(r, c).data(Qt::BackgroundRole);
                cells << g->cellText(r, c) + "@" + back.value<QColor>().name();
            }
            out << cells.join("|");
        }
        for (int k = 1; k <= 7; ++k)
            out << m_main->totalsBar()->partText(k);
        // The current cell is part of the comparison, so a refresh that shows the right figures
        // but loses the clerk's place still fails.
        out << QString("current %1,%2").arg(g->currentRow()).arg(g->currentColumn());
        return out;
    }
    // Total, allocated and balance as the database holds them, read past the grid. An ID with no
    // row gives an empty list, which fails the comparison instead of reading from a record that
    // isn't there.
    QStringList stored(qint64 id) {
        RecordSet rs =
            m_main->connection()->query("select [5], [6], [7] from data where ID = ?", {id});
        return rs.next() ? QStringList{rs.text(0), rs.text(1), rs.text(2)} : QStringList{};
    }

private slots:
    void init() {
        freshOffice();
        // The stored number is the last one used: with 11 here, the first allocation is offered
        // number 12, and committing it writes 12 back.
        IniFile::write(m_state->configPath(), "文号", "编号头", "Tolmar财建");
        IniFile::write(m_state->configPath(), "文号", "号码", "11");
        auto db = test::makeLedger(m_dir->path(), "2026");
        // `parent` is -1 for an indicator that stands alone, 0 for one with sub-records, and the
        // parent's ID for a sub-record. Each row starts unallocated, so its balance equals its
        // total.
        auto add = [&](const QString& a, double total, double parent, double subs) {
            test::addIndicator(*db, {{"a", a},
                                     {"b", a + "项目"},
                                     {"c", "本级安排"},
                                     {"d", "学前教育"},
                                     {"i", "2050201"},
                                     {"h", "项目支出"},
                                     {"2", total},
                                     {"5", total},
                                     {"6", 0.0},
                                     {"7", total},
                                     {"8", parent},
                                     {"9", subs},
                                     {"day1", "2026-01-02 00:00:00"}});
        };
        // The order matters: IDs follow insertion, and the third row names its parent as 2.
        // Indicators 4 and 6 start at 600 and 300 so that an allocation can bring them level.
        add("县教育局", 1000, -1, 0); // 1
        add("县卫生局", 5000, 0, 1);  // 2: parent of 3
        add("县卫生局", 2000, 2, 0);  // 3
        add("县农业局", 600, -1, 0);  // 4
        add("县水利局", 1000, -1, 0); // 5
        add("县林业局", 300, -1, 0);  // 6
        db.reset();
        // Other modal dialogs, and a details list for which the test left no steps, pass through
        // untouched.
        m_inModal = [this](QDialog& d) {
            auto* details = qobject_cast<AllocationDetailsWindow*>(&d);
            if (details && m_inDetails)
                m_inDetails(*details);
        };
        // Comes last, once the settings, the rows and the modal hook are in place. If it fails, Qt
        // Test skips the test function but still runs cleanup().
        QVERIFY(openMain("2026.db"));
    }

    // The hook goes first: its lambdas hold references to locals of the test function, which no
    // longer exist by now.
    void cleanup() {
        m_inDetails = nullptr;
        closeMain();
    }

    void allocateFromASubRecordAndUndoIt() {
        GridControl* g = m_main->grid();
        // "下达指标" on a "+" row expands it instead of allocating
        g->setCurrentCell(rowOf("2"), Id);
        // This also puts the row of sub-record 3 in the grid, which the next step has to find.
        m_main->allocateFromCurrentRow();
        QVERIFY(!m_main->allocationWindow());
        QCOMPARE(cell("2", Marker), QString("-"));

        // a double click on the sub-record opens the allocation window on it
        g->setCurrentCell(rowOf("3"), Id);
        // The signal carries no row, so the current cell set just before it decides which
        // indicator is allocated.
        emit g->doubleClicked();
        AllocationWindow* w = m_main->allocationWindow();
        QVERIFY(w);
        QVERIFY(m_state->allocationWindowOpen);
        QCOMPARE(w->form().indicatorId, QString("3"));
        QCOMPARE(w->form().parentId, QString("2"));
        QCOMPARE(w->form().balance, QString("2,000.00"));
        QCOMPARE(w->form().documentNumber, QString("Tolmar财建[2026]12号"));
        unit<QLineEdit>(w, "编辑框8")->setText("1,500.25");
        unit<QPlainTextEdit>(w, "编辑框9")->setPlainText("城区补助");
        QTest::mouseClick(unit<QPushButton>(w, "销售确认"), Qt::LeftButton);
        // The retrying checks keep events running, so the window need not be gone the moment the
        // click returns.
        QTRY_COMPARE(m_dialogs.lastMessage(), QString("指标下达成功！"));
        QTRY_VERIFY(!m_main->allocationWindow());
        QVERIFY(!m_state->allocationWindowOpen);

        // both the sub-record and its parent moved, to the cent; the ledger shows it
        QCOMPARE(stored(3), (QStringList{"2000", "1500.25", "499.75"}));
        // The parent takes the same 1,500.25 off its own 5,000, leaving 3,499.75. Indicator 1 is
        // unrelated and must not change.
        QCOMPARE(stored(2), (QStringList{"5000", "1500.25", "3499.75"}));
        QCOMPARE(stored(1), (QStringList{"1000", "0", "1000"}));
        QCOMPARE(cell("2", Balance), QString("3,499.75"));
        QCOMPARE(cell("2", Allocated), QString("1,500.25"));
        QCOMPARE(IniFile::read(m_state->configPath(), "文号", "号码"), QString("12"));

        // the details of the parent's sub-record list the allocation
        g->setCurrentCell(rowOf("2"), Id);
        emit g->FixedCellClicked(rowOf("2"), 0); // expand again
        g->setCurrentCell(rowOf("3"), Id);
        QStringList listed;
        QString caption;
        // Runs inside detailsOfCurrentIndicator() below, so the locals it captures by reference
        // are still alive, and are filled by the time that call returns.
        m_inDetails = [&](AllocationDetailsWindow& d) {
            caption = d.windowTitle();
            // Row 0 is the header, so one allocation makes two rows, and a count of 1 after the
            // deletion means an empty list.
            for (int r = 1; r < d.grid()->rowCount(); ++r)
                listed << d.grid()->cellText(r, 2) + "|" + d.grid()->cellText(r, 6);
            // delete it again from the list
            d.grid()->setCurrentCell(1, 1);
            d.deleteCurrent();
            AllocationWindow* del = d.allocationWindow();
            // A failure here returns from the lambda only; it is recorded, and the test function
            // goes on after the list closes.
            QVERIFY(del);
            // Queued before the commit, which asks for confirmation when it deletes.
            m_dialogs.confirms = {true};
            del->commit();
            QCOMPARE(d.grid()->rowCount(), 1);
        };
        m_main->detailsOfCurrentIndicator();
        QCOMPARE(caption, QString("项目ID为‘3’的指标下达明细"));
        QCOMPARE(listed, QStringList{"Tolmar财建[2026]12号|1,500.25"});
        // The filter that narrowed the list to indicator 3 must not outlast the call.
        QVERIFY(m_state->detailsIndicatorFilter.isEmpty());

        QCOMPARE(stored(3), (QStringList{"2000", "0", "2000"}));
        QCOMPARE(stored(2), (QStringList{"5000", "0", "5000"}));
        QCOMPARE(cell("2", Balance), QString("5,000.00")); // the ledger was refreshed
        // The log reads newest first: the deletion is entry 0 and the allocation it undid is entry
        // 1.
        const auto log = OperationLog::readAll(*m_main->connection());
        QCOMPARE(log.size(), size_t(2));
        QVERIFY(log[0].text.startsWith("删除下达指标：ID-1|Tolmar财建[2026]12号|县卫生局|"));
        QCOMPARE(log[1].text, QString("下达指标：Tolmar财建[2026]12号|县卫生局|学前教育|城区补助|"
                                      "1,500.25|"));
    }

    void doubleClickOnTheIdCellAllocatesFromThatRow() {
        // A 序号 cell of a data row is no sort header: the double-click's first
        // click leaves the rows in place and the allocation is of the row clicked.
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
        GridControl* g = m_main->grid();
        const int row = rowOf("1");
        QVERIFY(row >= 0);
        // Sends the double click to the cell itself instead of emitting the signal, because the
        // effect of the first click is what is being tested; hence the wait for an exposed window.
        test::doubleClickCell(*g, row, Id);
        AllocationWindow* w = m_main->allocationWindow();
        QVERIFY(w);
        QCOMPARE(w->form().indicatorId, QString("1"));
        QCOMPARE(w->form().parentId, QString("-1"));
        // Had the first click counted as a sort, the order or the row's place would have changed.
        QCOMPARE(m_state->ledgerSortOrder, QString("desc"));
        QCOMPARE(g->currentRow(), row);
    }

    void aWindowThatCannotOpenLeavesNoFlagSet() {
        m_main->grid()->setCurrentCell(rowOf("1"), Id);
        const QString ledger = m_state->databasePath;
        m_state->databasePath = m_dir->filePath("gone.db"); // the windows' connections fail
        QVERIFY(!m_main->openIndicatorEntry());
        QVERIFY(!m_state->entryWindowOpen);
        m_main->allocateFromCurrentRow();
        QVERIFY(!m_main->allocationWindow());
        QVERIFY(!m_state->allocationWindowOpen);
        // One message for the entry window and one for the allocation window.
        QCOMPARE(m_dialogs.messages.size(), 2); // each failure was reported
        m_state->databasePath = ledger;
        m_main->allocateFromCurrentRow(); // "下达指标" works again
        QVERIFY(m_main->allocationWindow());
        QCOMPARE(m_main->allocationWindow()->form().indicatorId, QString("1"));
    }

    // After a commit the ledger shows what running its query again shows:
    // rows, texts, totals, colours and the current row. Most commits read
    // only the rows they wrote again; `whole` says when the ledger is read
    // again whole instead.
    void commitRefreshesAsAQuery_data() {
        // `setup` names a branch of the test below, and an empty one keeps the ledger as opened.
        // `whole` is checked by counting model resets.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<bool>("whole");
        QTest::newRow("first order") << ""
                                     << "4"
                                     << "100" << false;
        // 300 out of 300 leaves 0, so the commit itself turns the row into one the query leaves
        // out.
        QTest::newRow("balance reaches zero under 不显示零剩余记录") << "zero"
                                                                     << "6"
                                                                     << "300" << false;
        // 600 less 500 is 100, a balance no other indicator has, so the row's new place is
        // certain.
        QTest::newRow("sorted by 指标结余: the row moves") << "balance"
                                                           << "4"
                                                           << "500" << false;
        // 600 less 300 is 300, the same as indicator 6. The sort value alone no longer says which
        // comes first, so the ledger is read again whole.
        QTest::newRow("sorted by 指标结余, onto an equal balance") << "balance"
                                                                   << "4"
                                                                   << "300" << true;
        // One cent is enough to set indicator 5 apart from the others, which are all at 0.
        QTest::newRow("sorted by 累计已下达指标") << "allocated"
                                                  << "5"
                                                  << "0.01" << false;
        // Two visible rows change here, the sub-record and its parent.
        QTest::newRow("a sub-record with its parent expanded") << "expand"
                                                               << "3"
                                                               << "1,500.25" << false;
        QTest::newRow("sorted by 单位名称") << "unit"
                                            << "1"
                                            << "50" << false;
        QTest::newRow("a filter typed but not yet run") << "typed"
                                                        << "1"
                                                        << "50" << true;
    }

    void commitRefreshesAsAQuery() {
        QFETCH(QString, setup);
        QFETCH(QString, id);
        QFETCH(QString, amount);
        QFETCH(bool, whole);
        GridControl* g = m_main->grid();
        if (setup == "zero")
            QTest::mouseClick(unit<QCheckBox>(m_main.get(), "选择框2"), Qt::LeftButton);
        else if (setup == "balance")
            emit g->FixedCellClicked(0, Balance);
        else if (setup == "allocated")
            emit g->FixedCellClicked(0, Allocated);
        else if (setup == "unit")
            emit g->FixedCellClicked(0, Unit);
        else if (setup == "expand")
            emit g->FixedCellClicked(rowOf("2"), Marker);
        else if (setup == "typed")
            unit<QLineEdit>(m_main.get(), "编辑框3")->setText("项目");

        // Follows the setup, which may have moved the row or only just brought it into the grid.
        g->setCurrentCell(rowOf(id), Project);
        emit g->doubleClicked();
        AllocationWindow* w = m_main->allocationWindow();
        QVERIFY(w);
        unit<QLineEdit>(w, "编辑框8")->setText(amount);
        // Created after the setup, so that resets caused by sorting or filtering are not counted
        // as the commit's.
        QSignalSpy resets(g->model(), &QAbstractItemModel::modelReset);
        w->commit();
        QCOMPARE(m_dialogs.lastMessage(), QString("指标下达成功！"));
        QCOMPARE(resets.count(), whole ? 1 : 0);

        // Taken before the query runs again, since that overwrites what the commit left on screen.
        const QStringList refreshed = snapshot();
        m_main->runQuery();
        QCOMPARE(refreshed, snapshot());
    }

    void noAllocationWhileTheEntryWindowIsOpen() {
        m_main->grid()->setCurrentCell(rowOf("1"), Id);
        QVERIFY(m_main->openIndicatorEntry());
        m_main->allocateFromCurrentRow();
        QVERIFY(!m_main->allocationWindow());
        emit m_main->grid()->doubleClicked(); // picks the row for the entry window instead
        QVERIFY(!m_main->allocationWindow());
    }

    void detailsCloseAnOpenAllocationWindow() {
        m_main->grid()->setCurrentCell(rowOf("1"), Id);
        m_main->allocateFromCurrentRow();
        // A QPointer turns null when the window is destroyed, so the hook can test for that
        // without touching a dead object.
        QPointer<AllocationWindow> w = m_main->allocationWindow();
        QVERIFY(w);
        // Stays at -1 if the hook never runs or stops early, so the 0 expected below also proves
        // that the list opened.
        int listed = -1;
        m_inDetails = [&](AllocationDetailsWindow& d) {
            QVERIFY(!w); // closed before the list opened
            QCOMPARE(d.windowTitle(), QString("全部指标下达明细"));
            listed = d.grid()->rowCount() - 1;
        };
        QTest::mouseClick(unit<QPushButton>(m_main.get(), "销售明细"), Qt::LeftButton);
        QCOMPARE(listed, 0);
        QVERIFY(!m_state->allocationWindowOpen);
    }

    void closingTheMainWindowClosesItsWindows() {
        m_main->grid()->setCurrentCell(rowOf("1"), Id);
        QPointer<IndicatorEntryWindow> entry = m_main->openIndicatorEntry();
        QVERIFY(entry && entry->isVisible());
        m_main->close();
        // Retried with events running, as the entry window may be destroyed only after close() has
        // returned.
        QTRY_VERIFY(!entry);
        QVERIFY(!m_state->entryWindowOpen);
    }

    // A second double click moves the open window to another indicator: the ID and balance are
    // loaded anew, while the amount already typed stays.
    void retargetingReloadsTheIndicator() {
        GridControl* g = m_main->grid();
        g->setCurrentCell(rowOf("1"), Id);
        emit g->doubleClicked();
        AllocationWindow* w = m_main->allocationWindow();
        unit<QLineEdit>(w, "编辑框8")->setText("10");
        // Expands the parent, since sub-record 3 has no row to select until then.
        emit g->FixedCellClicked(rowOf("2"), 0);
        g->setCurrentCell(rowOf("3"), Id);
        emit g->doubleClicked();
        QCOMPARE(m_main->allocationWindow(), w); // one window
        QCOMPARE(w->form().indicatorId, QString("3"));
        QCOMPARE(w->form().balance, QString("2,000.00"));
        QCOMPARE(w->form().amount, QString("10"));
    }
};

QTEST_MAIN(LedgerCommandsTest)
#include "test_ledgercommands.moc"
