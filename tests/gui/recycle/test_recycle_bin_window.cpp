// The 回收站 window from the ledger's menu: a deleted indicator listed,
// put back by 恢复 and shown in the ledger again; the bin emptied by the
// administrator after his confirmation.
#include "core/db/Connection.h"
#include "core/db/LedgerWrites.h"
#include "gui/grid/GridControl.h"
#include "gui/recycle/RecycleBinWindow.h"
#include "gui/shell/MainWindow.h"
#include "support/MainWindowFixture.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

using namespace velmora;
using namespace velmora::LedgerGrid;

// Runs the bin against a ledger whose two indicators were already deleted. init() writes the
// ledger and the deletions through its own connection and then opens the main window on the file;
// restoreAndEmpty() goes through the menu, the bin's grid and the ledger's grid; cleanup() closes
// the main window. The one test is a sequence: the restore takes one record out, and the emptying
// counts on exactly one being left.
class RecycleBinWindowTest : public test::MainWindowTestCase {
    Q_OBJECT

public:
    RecycleBinWindowTest()
        : test::MainWindowTestCase(QDateTime(QDate(2026, 5, 6), QTime(9, 30, 0))) {}

private:
    RecycleBinWindow* openBin() {
        QAction* open = m_main->ledgerMenu()->findChild<QAction*>("回收站");
        if (!open)
            return nullptr;
        open->trigger();
        return m_main->findChild<RecycleBinWindow*>("RecycleBinWindow");
    }
    // Searches below the header rows and gives -1 for an id that is not listed, so a found row is
    // above 0.
    int rowOf(const QString& id) { return test::gridRowOf(*m_main->grid(), Id, id, kHeaderRows); }

private slots:
    void init() {
        freshOffice();
        auto db = test::makeLedger(m_dir->path(), "2026");
        for (const char* unit : {"县教育局", "县财政局"})
            test::addIndicator(*db, test::indicatorRow(QString::fromUtf8(unit), 1000, 0, -1,
                                                       {{"3", 0.0}, {"9", 0.0}}));
        IndicatorWrite w;
        w.kind = IndicatorWrite::Kind::Delete;
        w.logText = QStringLiteral("删除指标：ID-1|县教育局");
        w.user = QStringLiteral("admin");
        w.now = QDateTime(QDate(2026, 5, 5), QTime(8, 0, 0));
        // Ids follow the order of insertion in the new ledger: 1 is 县教育局, 2 is 县财政局. Id 2 is
        // deleted last.
        for (const qint64 id : {1, 2}) {
            w.id = id;
            QVERIFY(LedgerWrites::writeIndicator(*db, w).done());
        }
        // The setup's connection goes before the main window opens the same file, with both
        // deletions already in it.
        db.reset();
        QVERIFY(openMain("2026.db"));
    }
    void cleanup() { closeMain(); }

    void restoreAndEmpty() {
        QCOMPARE(rowOf("1"), -1);
        RecycleBinWindow* bin = openBin();
        QVERIFY(bin);
        QVERIFY(bin->isVisible());
        QCOMPARE(bin->grid()->rowCount(), 3);
        QCOMPARE(bin->grid()->cellText(1, RecycleBinWindow::Kind), QString("指标"));
        QCOMPARE(bin->grid()->cellText(2, RecycleBinWindow::OriginalId), QString("1"));
        QCOMPARE(bin->grid()->cellText(2, RecycleBinWindow::User), QString("admin"));

        // The bin lists the latest deletion first: row 0 is the header, row 1 is id 2 and row 2 is
        // id 1. 恢复 acts on the current row, so id 2 stays behind for the emptying.
        bin->grid()->setCurrentCell(2, RecycleBinWindow::Kind);
        bin->findChild<QPushButton*>("恢复")->click();
        QCOMPARE(m_dialogs.messages.value(0), QString("恢复成功！"));
        QCOMPARE(bin->grid()->rowCount(), 2);
        QVERIFY(rowOf("1") > 0);
        QCOMPARE(m_main->grid()->cellText(rowOf("1"), Unit), QString("县教育局"));

        auto* empty = bin->findChild<QPushButton*>("清空回收站");
        QVERIFY(empty->isVisibleTo(bin));
        // Scripted answers to the question: a refusal must leave the header and the one record,
        // and the consent after it just the header.
        m_dialogs.confirms = {false};
        empty->click();
        QCOMPARE(bin->grid()->rowCount(), 2);
        m_dialogs.confirms = {true};
        empty->click();
        QCOMPARE(m_dialogs.messages.last(), QString("回收站已清空（1条）。"));
        QCOMPARE(bin->grid()->rowCount(), 1);
        const QString problem = test::saveRender(*bin, QStringLiteral("recycle_bin"), 1.0);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
};

QTEST_MAIN(RecycleBinWindowTest)
#include "test_recycle_bin_window.moc"
