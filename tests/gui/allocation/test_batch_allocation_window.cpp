// The batch allocation window driven by objectName: from rows selected in the
// ledger (amounts typed, the marks, the save, the ledger after it, the
// notices), following another window's commits, and from a sheet (an
// ambiguous row resolved, an unmatched one deleted).
#include "core/db/Connection.h"
#include "core/ledger/LedgerFill.h"
#include "core/reports/ReportLayout.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/settings/IniFile.h"
#include "gui/allocation/AllocationWindow.h"
#include "gui/allocation/BatchAllocationWindow.h"
#include "gui/grid/GridControl.h"
#include "gui/reports/ReportPreview.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/Skin.h"
#include "support/MainWindowFixture.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"
#include "support/WorkbookFiles.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QtTest>

using namespace velmora;
using velmora::test::unit;
using namespace velmora::LedgerGrid;
using Col = BatchAllocationWindow::Column;

class BatchAllocationWindowTest : public test::MainWindowTestCase {
    Q_OBJECT

    int rowOf(const QString& id) { return test::gridRowOf(*m_main->grid(), Id, id, kHeaderRows); }
    QString cell(const QString& id, int column) {
        return m_main->grid()->cellText(rowOf(id), column);
    }
    BatchAllocationWindow* openBatch() {
        m_main->findChild<QAction*>("批量下达...")->trigger();
        return m_main->findChild<BatchAllocationWindow*>("BatchAllocationWindow");
    }
    static QStringList column(QTableWidget* t, int c) {
        QStringList out;
        for (int r = 0; r < t->rowCount(); ++r)
            out << (t->item(r, c) ? t->item(r, c)->text() : QString());
        return out;
    }
    static void render(QWidget& w, const QString& stem) {
        QCoreApplication::processEvents();
        const QString problem = test::saveRender(w, stem, w.devicePixelRatio());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

private slots:
    void initTestCase() { Skin::installFontSubstitutes(); }

    void init() {
        freshOffice();
        IniFile::write(m_state->configPath(), "文号", "编号头", "Tolmar财建");
        IniFile::write(m_state->configPath(), "文号", "号码", "11");
        auto db = test::makeLedger(m_dir->path(), "2026");
        auto add = [&](const QString& a, const QString& b, double total, double parent,
                       double subs) {
            test::addIndicator(*db, {{"a", a},
                                     {"b", b},
                                     {"c", "本级安排"},
                                     {"d", "学前教育"},
                                     {"i", "2050201"},
                                     {"2", total},
                                     {"5", total},
                                     {"6", 0.0},
                                     {"7", total},
                                     {"8", parent},
                                     {"9", subs},
                                     {"day1", "2026-01-02 00:00:00"}});
        };
        add("县教育局", "校舍改造", 1000, -1, 0); // 1
        add("县卫生局", "医疗设备", 5000, 0, 1);  // 2: parent of 3
        add("县卫生局", "医疗设备", 2000, 2, 0);  // 3
        add("县农业局", "农田水利", 600, -1, 0);  // 4
        add("县水利局", "农田水利", 1000, -1, 0); // 5
        db.reset();
        QVERIFY(openMain("2026.db"));
    }

    void cleanup() { closeMain(); }

    void fromTheLedgersSelection() {
        GridControl* g = m_main->grid();
        g->selectRows({rowOf("1"), rowOf("4"), rowOf("5")});
        // the current row is the first one, as for every other command
        QCOMPARE(g->currentRow(), rowOf("1"));
        BatchAllocationWindow* w = openBatch();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QString("批量下达"));
        auto* table = unit<QTableWidget>(w, "批量明细");
        // in the ledger's order, top to bottom
        QCOMPARE(column(table, Col::Indicator), (QStringList{"ID 5", "ID 4", "ID 1"}));
        QCOMPARE(column(table, Col::Unit), (QStringList{"县水利局", "县农业局", "县教育局"}));
        QCOMPARE(column(table, Col::Mark), (QStringList{"金额为空", "金额为空", "金额为空"}));

        // typed amounts; one over its balance is marked and the save refused
        // the first one typed into the cell as a clerk does
        w->show();
        table->setCurrentCell(0, Col::Amount);
        table->editItem(table->item(0, Col::Amount));
        auto* editor = table->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        QTest::keyClicks(editor, "999.99");
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(table->item(0, Col::Amount)->text(), QString("999.99"));
        table->item(1, Col::Amount)->setText("600.01");
        table->item(2, Col::Amount)->setText("100.5");
        QCOMPARE(column(table, Col::Amount), (QStringList{"999.99", "600.01", "100.50"}));
        QCOMPARE(column(table, Col::Mark), (QStringList{"", "超出结余", ""}));
        QCOMPARE(column(table, Col::BalanceAfter), (QStringList{"0.01", "-0.01", "899.50"}));
        QCOMPARE(unit<QLabel>(w, "合计")->text(), QString("合计：1,700.50"));
        QCOMPARE(unit<QLabel>(w, "行数")->text(), QString("共 3 行，其中 1 行有标记"));
        w->show();
        render(*w, "batch-window-marks");
        QTest::mouseClick(unit<QPushButton>(w, "确定下达"), Qt::LeftButton);
        QVERIFY2(m_dialogs.lastMessage().contains("第 2 行（县农业局，金额 600.01）：超出结余"),
                 qPrintable(m_dialogs.lastMessage()));
        QCOMPARE(cell("4", Allocated), QString("0.00"));

        table->item(1, Col::Amount)->setText("600");
        unit<QRadioButton>(w, "每行一个文号")->click();
        QTest::mouseClick(unit<QPushButton>(w, "确定下达"), Qt::LeftButton);
        QCOMPARE(m_dialogs.lastMessage(), QString("批量下达成功：3 笔，合计 1,700.49。"));
        QCOMPARE(unit<QLineEdit>(w, "文号")->text(),
                 QString("Tolmar财建[2026]12号–Tolmar财建[2026]14号"));
        QCOMPARE(IniFile::read(m_state->configPath(), "文号", "号码"), QString("14"));
        // the ledger shows what the batch charged
        QCOMPARE(cell("1", Allocated), QString("100.50"));
        QCOMPARE(cell("4", Balance), QString("0.00"));
        QCOMPARE(cell("5", Allocated), QString("999.99"));
        render(*w, "batch-window-saved");

        // the notices: one preview, a page per unit
        int pages = 0;
        m_inModal = [&](QDialog& d) {
            if (auto* preview = qobject_cast<ReportPreview*>(&d)) {
                pages = preview->pages().pageCount();
                preview->resize(900, 1100);
                for (int page = 0; page < pages; ++page) {
                    if (page > 0)
                        preview->findChild<QAction*>("下一页")->trigger();
                    render(*preview, QString("batch-notices-page%1").arg(page + 1));
                }
            }
        };
        QTest::mouseClick(unit<QPushButton>(w, "打印通知单"), Qt::LeftButton);
        QCOMPARE(pages, 3);
        QTest::mouseClick(unit<QPushButton>(w, "导出通知单"), Qt::LeftButton);
        const QString book = QDir(m_dir->path()).filePath("PiLiangXiaDa.xlsx");
        QVERIFY(QFileInfo::exists(book));
        QCOMPARE(m_opener.opened, QStringList{book});

        // the next "批量下达..." is a new batch in a new window
        g->selectRows({rowOf("1")});
        QPointer<BatchAllocationWindow> saved(w);
        m_main->findChild<QAction*>("批量下达...")->trigger();
        QTRY_VERIFY(!saved);
        auto* next = m_main->findChild<BatchAllocationWindow*>("BatchAllocationWindow");
        QVERIFY(next);
        QCOMPARE(column(unit<QTableWidget>(next, "批量明细"), Col::Indicator), QStringList{"ID 1"});
    }

    // Another window's commit reaches the open batch at once: the
    // allocation window takes 350.00 of indicator 4, and the batch's row of
    // 300.00 on it shows what that leaves and is marked before any save.
    // After the save the column shows the balances as stored, and goes on
    // following the ledger.
    void followsAnotherWindowsCommit() {
        GridControl* g = m_main->grid();
        g->selectRows({rowOf("4"), rowOf("1")});
        BatchAllocationWindow* w = openBatch();
        QVERIFY(w);
        auto* table = unit<QTableWidget>(w, "批量明细");
        QCOMPARE(column(table, Col::Indicator), (QStringList{"ID 4", "ID 1"}));
        table->item(0, Col::Amount)->setText("300");
        table->item(1, Col::Amount)->setText("100");
        QCOMPARE(column(table, Col::BalanceAfter), (QStringList{"300.00", "900.00"}));
        QCOMPARE(column(table, Col::Mark), (QStringList{"", ""}));

        const auto allocate = [&](const char* id, const char* amount) {
            g->setCurrentCell(rowOf(id), Id);
            m_main->allocateFromCurrentRow();
            AllocationWindow* a = m_main->allocationWindow();
            QVERIFY(a);
            unit<QLineEdit>(a, "编辑框8")->setText(amount);
            QTest::mouseClick(unit<QPushButton>(a, "销售确认"), Qt::LeftButton);
            QTRY_VERIFY(!m_main->allocationWindow());
            QCOMPARE(m_dialogs.lastMessage(), QString("指标下达成功！"));
        };
        allocate("4", "350");
        QCOMPARE(column(table, Col::BalanceAfter), (QStringList{"-50.00", "900.00"}));
        QCOMPARE(column(table, Col::Mark), (QStringList{"超出结余", ""}));
        QCOMPARE(unit<QLabel>(w, "行数")->text(), QString("共 2 行，其中 1 行有标记"));
        render(*w, "batch-window-followed");

        table->item(0, Col::Amount)->setText("250");
        QTest::mouseClick(unit<QPushButton>(w, "确定下达"), Qt::LeftButton);
        // (the allocation took the number the batch was offered: it says so)
        QVERIFY(m_dialogs.messages.contains("批量下达成功：2 笔，合计 350.00。"));
        QCOMPARE(column(table, Col::BalanceAfter), (QStringList{"0.00", "900.00"}));
        QCOMPARE(cell("1", Balance), QString("900.00"));

        // the stored batch shows the balances the ledger holds as they move
        allocate("1", "99.5");
        QCOMPARE(column(table, Col::BalanceAfter), (QStringList{"0.00", "800.50"}));
        QCOMPARE(column(table, Col::Mark), (QStringList{"", ""}));
        QCOMPARE(cell("1", Balance), QString("800.50"));
    }

    void fromASheet() {
        const QString path = m_dir->filePath("batch.xlsx");
        QVERIFY(test::writeXlsx(path, {{"Sheet1",
                                        {{"单位名称", "项目名称", "金额", "备注"},
                                         {"第一小学", "校舍改造", 200.0, "首批"},
                                         {"某村", "农田水利", 50.0, QVariant()},
                                         {"某镇", "农田水利", 20.0, QVariant()},
                                         {"某乡", "没有的项目", 10.0, QVariant()}}}}));
        m_main->grid()->setCurrentCell(rowOf("1"), Id);
        BatchAllocationWindow* w = openBatch();
        QVERIFY(w);
        // the current row came in; given an amount it stays beside the
        // sheet's rows (without one the sheet takes its place), deleted it goes
        auto* table = unit<QTableWidget>(w, "批量明细");
        table->item(0, Col::Amount)->setText("1");
        m_dialogs.files = {path};
        QTest::mouseClick(unit<QPushButton>(w, "从Excel读取"), Qt::LeftButton);
        QCOMPARE(table->rowCount(), 5);
        QCOMPARE(table->item(0, Col::Indicator)->text(), QString("ID 1"));
        table->selectRow(0);
        QTest::mouseClick(unit<QPushButton>(w, "删除行"), Qt::LeftButton);
        QCOMPARE(column(table, Col::Mark),
                 (QStringList{"", "不明确（ID 4、5）", "不明确（ID 4、5）", "未匹配"}));
        QCOMPARE(column(table, Col::Content), (QStringList{"校舍改造", "", "", ""}));
        w->show();
        render(*w, "batch-window-sheet");
        QTest::mouseClick(unit<QPushButton>(w, "确定下达"), Qt::LeftButton);
        QVERIFY(m_dialogs.lastMessage().startsWith("有 3 行未能下达"));

        // the clerk picks indicator 4 for one row, names the unit of
        // indicator 5 for the other, and deletes the row that matches nothing
        auto* chooser = unit<QComboBox>(w, "指标选择2");
        QVERIFY(chooser);
        chooser->setCurrentIndex(1);
        emit chooser->activated(1);
        QTRY_COMPARE(column(table, Col::Indicator).value(1), QString("ID 4"));
        table->item(2, Col::Unit)->setText("县水利局");
        QTRY_COMPARE(column(table, Col::Indicator),
                     (QStringList{"ID 1", "ID 4", "ID 5", "没有的项目"}));
        table->selectRow(3);
        QTest::mouseClick(unit<QPushButton>(w, "删除行"), Qt::LeftButton);
        QCOMPARE(column(table, Col::Mark), (QStringList{"", "", ""}));
        QTest::mouseClick(unit<QPushButton>(w, "确定下达"), Qt::LeftButton);
        QCOMPARE(m_dialogs.lastMessage(), QString("批量下达成功：3 笔，合计 270.00。"));
        QCOMPARE(cell("1", Allocated), QString("200.00"));
        QCOMPARE(cell("4", Allocated), QString("50.00"));
        QCOMPARE(cell("5", Allocated), QString("20.00"));
    }
};

QTEST_MAIN(BatchAllocationWindowTest)
#include "test_batch_allocation_window.moc"
