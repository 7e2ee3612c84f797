// Transfers driven through the real windows: 指标调剂... from the ledger's
// menu, a target chosen in the chooser, the amount typed, the commit, the
// ledger rows moved, then the transfer list: the notice previewed and
// exported, and the transfer reversed.
#include "core/db/Connection.h"
#include "core/ledger/LedgerFill.h"
#include "core/reports/ReportLayout.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/settings/IniFile.h"
#include "gui/grid/GridControl.h"
#include "gui/reports/ReportPreview.h"
#include "gui/shell/MainWindow.h"
#include "gui/transfer/TransferListWindow.h"
#include "gui/transfer/TransferWindow.h"
#include "support/MainWindowFixture.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"
#include "support/XlsxReader.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QDateEdit>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

using namespace velmora;
using velmora::test::unit;
using namespace velmora::LedgerGrid;

// Carries out a transfer between two indicators of a small ledger and compares it in three places:
// the stored columns, the ledger grid and the transfer list. init() writes the numbering settings
// and a ledger of three rows before it opens the main window, and cleanup() closes that window
// after each test. The long test is one chain: the transfer makes the record that is printed,
// exported and reversed, so its steps cannot be reordered. Answers to questions are queued before
// the click that asks them.
class TransferWindowTest : public test::MainWindowTestCase {
    Q_OBJECT

public:
    // The fixed date reaches the document number, the transfer's date box and the printed notice.
    TransferWindowTest()
        : test::MainWindowTestCase(QDateTime(QDate(2026, 5, 6), QTime(9, 30, 0))) {}

private:
    // Looks the row up by its ID on each call, so the tests do not depend on where the grid places
    // a row.
    int rowOf(const QString& id) { return test::gridRowOf(*m_main->grid(), Id, id, kHeaderRows); }
    QString cell(const QString& id, int column) {
        return m_main->grid()->cellText(rowOf(id), column);
    }
    // Reads the database itself, so that the stored figures are checked apart from what the grid
    // shows. A missing row gives an empty list, which then fails the comparison.
    QStringList stored(qint64 id) {
        RecordSet rs =
            m_main->connection()->query("select [3], [5], [6], [7] from data where ID = ?", {id});
        return rs.next() ? QStringList{rs.text(0), rs.text(1), rs.text(2), rs.text(3)}
                         : QStringList{};
    }
    // Where renders go for a person to look at.
    static void save(QWidget& w, const char* stem) {
        const QString problem = test::saveRender(w, QString::fromUtf8(stem), 1.0);
        // QVERIFY2 returns from this helper only; the test is marked as failed but its caller
        // carries on.
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

private slots:
    void init() {
        freshOffice();
        IniFile::write(m_state->configPath(), "文号", "编号头", "财调");
        // The last number used is 11, so the next transfer gets 12 and its reversal 13.
        IniFile::write(m_state->configPath(), "文号", "号码", "11");
        auto db = test::makeLedger(m_dir->path(), "2026");
        // Nothing has been moved or spent yet, so the total also goes into [5] and [7], while [3]
        // and [6] start at zero.
        auto add = [&](const QString& a, double total, double parent, double subs) {
            test::addIndicator(*db, {{"a", a},
                                     {"b", a + "项目"},
                                     {"c", "本级安排"},
                                     {"2", total},
                                     {"3", 0.0},
                                     {"5", total},
                                     {"6", 0.0},
                                     {"7", total},
                                     {"8", parent},
                                     {"9", subs},
                                     {"day1", "2026-01-02 00:00:00"}});
        };
        // The parent value is -1 for a row standing alone, 0 for a parent at the top and otherwise
        // the parent's ID. The order matters, since the tests address the rows by the IDs 1, 2 and
        // 3.
        add("县教育局", 1000, -1, 0); // 1
        add("县卫生局", 5000, 0, 1);  // 2: parent of 3
        add("卫生院", 2000, 2, 0);    // 3
        // Gives up the set-up connection before the main window opens the same file.
        db.reset();
        QVERIFY(openMain("2026.db"));
    }
    void cleanup() { closeMain(); }

    void transferPrintExportAndReverse() {
        GridControl* g = m_main->grid();
        // The source of the transfer is the grid's current row, so it has to be set before the
        // command runs.
        g->setCurrentCell(rowOf("1"), Id);
        QAction* open = m_main->ledgerMenu()->findChild<QAction*>("指标调剂...");
        QVERIFY(open);
        open->trigger();
        // The command returns while the window is still open, so the test can look it up and work
        // in it step by step.
        auto* w = m_main->findChild<TransferWindow*>("TransferWindow");
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QCOMPARE(w->windowTitle(), QString("指标调剂"));
        QCOMPARE(unit<QLineEdit>(w, "调出ID")->text(), QString("1"));
        QCOMPARE(unit<QLineEdit>(w, "调出单位")->text(), QString("县教育局"));
        QCOMPARE(unit<QLineEdit>(w, "调出结余")->text(), QString("1,000.00"));
        // Prefix from the settings, year from the clock, and 11 + 1.
        QCOMPARE(unit<QLineEdit>(w, "调剂文号")->text(), QString("财调[2026]12号"));
        QCOMPARE(unit<QDateEdit>(w, "调剂日期")->date(), QDate(2026, 5, 6));

        // the chooser lists the ledger but the source and the parent with
        // sub-records, its sub-record too, and finds by unit
        auto* chooser = unit<QTableView>(w, "调入指标");
        // Three rows less the source (1) and the parent (2) leave only row 3.
        QCOMPARE(chooser->model()->rowCount(), 1);
        QCOMPARE(chooser->model()->index(0, 0).data().toString(), QString("3"));
        // Searching for the parent by name finds nothing, so the search cannot bring back a row
        // that the chooser leaves out.
        unit<QLineEdit>(w, "调入查找")->setText("县卫生局");
        QCOMPARE(chooser->model()->rowCount(), 0);
        unit<QLineEdit>(w, "调入查找")->setText("卫生院");
        QCOMPARE(chooser->model()->rowCount(), 1);
        QCOMPARE(chooser->model()->index(0, 0).data().toString(), QString("3"));
        QCOMPARE(chooser->model()->index(0, 3).data().toString(), QString("2,000.00"));
        // A table view draws its cells in the viewport, so the click is sent there, in the
        // coordinates that visualRect() returns.
        QTest::mouseClick(chooser->viewport(), Qt::LeftButton, {},
                          chooser->visualRect(chooser->model()->index(0, 1)).center());
        QCOMPARE(unit<QLineEdit>(w, "调入ID")->text(), QString("3"));

        auto* amount = unit<QLineEdit>(w, "调剂金额");
        // The keyboard focus takes effect only in the active window, so the window is made active
        // before the amount box gets the focus.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        amount->setFocus();
        QTest::keyClicks(amount, "250.5");
        unit<QLineEdit>(w, "调剂理由")->setText("项目调整");
        // Leaving the amount box is what turns the typed 250.5 into 250.50.
        unit<QLineEdit>(w, "调剂理由")->setFocus();
        QCOMPARE(amount->text(), QString("250.50"));
        save(*w, "transfer-window");

        // Answers the question about the notice, which comes up while the click below is being
        // handled.
        m_dialogs.confirms.push_back(false); // no notice now
        QTest::mouseClick(unit<QPushButton>(w, "确定调剂"), Qt::LeftButton);
        QVERIFY(m_dialogs.messages.contains("调剂成功！"));
        // The window goes away through the event loop, hence the retry. From here on w and its
        // units must not be used.
        QTRY_VERIFY(!m_main->transferWindow());

        // the source, the target and the target's parent, to the cent; [6] untouched
        QCOMPARE(stored(1), (QStringList{"-250.5", "749.5", "0", "749.5"}));
        QCOMPARE(stored(3), (QStringList{"250.5", "2250.5", "0", "2250.5"}));
        // The parent follows its sub-record: 5000 + 250.5 = 5250.5. If it did not, it would no
        // longer match the rows below it.
        QCOMPARE(stored(2), (QStringList{"250.5", "5250.5", "0", "5250.5"}));
        // The open grid must show the new figures without the ledger being opened again.
        QCOMPARE(cell("1", Balance), QString("749.50"));
        QCOMPARE(cell("1", Adjustment), QString("-250.50"));
        QCOMPARE(cell("2", Total), QString("5,250.50"));

        // the list, opened from the toolbar
        QTest::mouseClick(unit<QPushButton>(m_main.get(), "调剂记录"), Qt::LeftButton);
        TransferListWindow* list = m_main->transferListWindow();
        QVERIFY(list);
        QCOMPARE(list->objectName(), QString("TransferListWindow"));
        QCOMPARE(list->windowTitle(), QString("指标调剂记录"));
        GridControl* rows = list->grid();
        // One header row and one record, so the record is in row 1.
        QCOMPARE(rows->rowCount(), 2);
        QCOMPARE(rows->cellText(1, TransferListWindow::Number), QString("财调[2026]12号"));
        QCOMPARE(rows->cellText(1, TransferListWindow::SourceUnit), QString("县教育局"));
        QCOMPARE(rows->cellText(1, TransferListWindow::TargetUnit), QString("卫生院"));
        QCOMPARE(rows->cellText(1, TransferListWindow::Amount), QString("250.50"));
        QCOMPARE(rows->cellText(1, TransferListWindow::Operator), QString("admin"));

        // the notice: one page in the preview
        int pages = -1;
        // Runs while the dialog is open, the only time its layout can be read and its picture
        // taken. The cast passes over dialogs of other kinds.
        m_inModal = [&](QDialog& d) {
            if (auto* preview = qobject_cast<ReportPreview*>(&d)) {
                pages = preview->layout().pageCount();
                preview->resize(900, 700);
                preview->show();
                save(*preview, "transfer-notice-preview");
            }
        };
        QTest::mouseClick(unit<QPushButton>(list, "打印调剂通知单"), Qt::LeftButton);
        QCOMPARE(pages, 1);

        // and its workbook in the data directory
        QTest::mouseClick(unit<QPushButton>(list, "导出调剂通知单"), Qt::LeftButton);
        // The fake opener notes the path of the workbook, so the test can read the file without
        // starting another program.
        QCOMPARE(m_opener.opened.size(), 1);
        QCOMPARE(m_opener.opened[0], m_dir->filePath("TiaoJiTongZhiDan.xlsx"));
        const test::XlsxSheet sheet = test::readXlsx(m_opener.opened[0]);
        QVERIFY2(sheet.ok, qPrintable(sheet.error));
        // All cells are joined into one text, because the test asks whether the notice says these
        // things and not in which cell. The amount must appear both in Chinese words and in
        // figures.
        const QString cells = sheet.cells.values().join('|');
        for (const char* text :
             {"财调[2026]12号", "县教育局（县教育局项目）", "卫生院（卫生院项目）",
              "二百五十元零五角(250.50)", "项目调整", "2026年5月6日"})
            QVERIFY2(cells.contains(QString::fromUtf8(text)), qPrintable(cells));

        // reversed: the rows back as they were, the two records naming each other
        m_dialogs.confirms.push_back(true);
        QTest::mouseClick(unit<QPushButton>(list, "冲回调剂"), Qt::LeftButton);
        QVERIFY2(m_dialogs.lastMessage().startsWith("冲回成功！"),
                 qPrintable(m_dialogs.lastMessage()));
        // The adjustment in [3] is back to 0, so the reversal cancels the amount and does not just
        // add to the totals.
        QCOMPARE(stored(1), (QStringList{"0", "1000", "0", "1000"}));
        QCOMPARE(stored(3), (QStringList{"0", "2000", "0", "2000"}));
        QCOMPARE(stored(2), (QStringList{"0", "5000", "0", "5000"}));
        QCOMPARE(cell("1", Balance), QString("1,000.00"));
        // The header, the reversal and the transfer. The reversal is a record of its own on top,
        // in row 1, which moves the transfer down to row 2.
        QCOMPARE(rows->rowCount(), 3);
        QCOMPARE(rows->cellText(1, TransferListWindow::Reason), QString("冲回：财调[2026]12号"));
        QCOMPARE(rows->cellText(1, TransferListWindow::ReversedBy),
                 QString("冲回：财调[2026]12号"));
        // The transfer names number 13, the reversal's own number, while the reversal names number
        // 12.
        QCOMPARE(rows->cellText(2, TransferListWindow::ReversedBy),
                 QString("已冲回：财调[2026]13号"));
        list->resize(1100, 400);
        save(*list, "transfer-list");

        // neither can be reversed again
        for (int row : {1, 2}) {
            rows->setCurrentCell(row, 0);
            // A yes is queued so that the refusal cannot come from an unanswered question.
            m_dialogs.confirms.push_back(true);
            QTest::mouseClick(unit<QPushButton>(list, "冲回调剂"), Qt::LeftButton);
            QVERIFY(!m_dialogs.lastMessage().startsWith("冲回成功！"));
        }
        // The refused tries have added no record.
        QCOMPARE(rows->rowCount(), 3);
    }

    // A parent with sub-records is no source: the command says so and no
    // window opens.
    void aParentIsNoSource() {
        // Row 2 is the parent of row 3. Its total has to follow its sub-records, so the money must
        // leave from one of those.
        m_main->grid()->setCurrentCell(rowOf("2"), Id);
        m_main->ledgerMenu()->findChild<QAction*>("指标调剂...")->trigger();
        QCOMPARE(m_dialogs.lastMessage(), QString("调出指标有下级指标，请从其下级指标调出！"));
        QTRY_VERIFY(!m_main->transferWindow());
    }
};

// Starts the tests under a QApplication, which the windows need.
QTEST_MAIN(TransferWindowTest)
#include "test_transfer_window.moc"
