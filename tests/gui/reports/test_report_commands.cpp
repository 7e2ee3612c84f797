// The report commands of the windows: the ledger report and its workbook,
// the grid workbooks, and the notices, printed to PDF and exported.
#include "core/db/Connection.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/ledger/LedgerFill.h"
#include "core/reports/ReportLayout.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "gui/common/ImportProgressWindow.h"
#include "gui/details/AllocationDetailsWindow.h"
#include "gui/details/NoticeCommands.h"
#include "gui/grid/GridControl.h"
#include "gui/reports/ReportPreview.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/Skin.h"
#include "support/MainWindowFixture.h"
#include "support/PdfText.h"
#include "support/ReportSupport.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"
#include "support/XlsxReader.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;
using velmora::test::unit;

namespace {

// The amount goes in twice, as the indicator's own amount and as column "2", while "1", "3", "4"
// and "9" are zero. Nothing is allocated, and the -1 is the same one the other top-level test
// indicators carry.
Fields indicator(const QString& unit, const QString& project, double amount) {
    return test::indicatorRow(unit, amount, 0.0, -1.0,
                              {{"b", project},
                               {"1", 0.0},
                               {"2", amount},
                               {"3", 0.0},
                               {"4", 0.0},
                               {"9", 0.0},
                               {"g", "第一批"}});
}

// Each record gets 1 in "2" and -1 in "3" whatever its unit, and the same subject and date.
// Records therefore differ just in number, unit, content, amount and remark, and a test that tells
// them apart has to go by one of these.
Fields allocation(const QString& number, const QString& unit, const QString& content, double amount,
                  const QString& remark) {
    return {{"a", number},
            {"b", unit},
            {"c", "小学教育"},
            {"d", content},
            {"1", amount},
            {"i", remark},
            {"2", 1.0},
            {"3", -1.0},
            {"y", "2050202"},
            {"z", "admin"},
            {"day1", "2026-03-01 00:00:00"}};
}

// Finds the action by its object name, not by its caption, and gives null when there is none.
// Callers use the result at once, so the text must match the name exactly.
QAction* menuItem(QMenu* menu, const char* text) {
    return menu->findChild<QAction*>(QString::fromUtf8(text));
}

// A notice beside the built-in ones: "danwei" above a grid of the listed
// rows' document numbers and contents (read only when it lists them).
const char kExtraTemplate[] = R"({
    "name": "测试通知",
    "page": { "paper": "A5", "margins": { "left": 10, "top": 10, "right": 10, "bottom": 10 } },
    "memos": [ { "name": "danwei", "x": 0, "y": 0, "width": 100, "height": 8 } ],
    "grid": { "x": 0, "y": 10, "columns": [ { "title": "批文", "field": "a", "width": 40 },
                                           { "title": "内容", "field": "d", "width": 60 } ] }
})";

} // namespace

// Drives the report commands as a clerk would, by menu item or button, and then reads back what
// came out: the workbook's cells, the PDF's text or the preview's laid-out page. init() makes a
// small ledger with known sums for each test, and m_db stays open beside the windows to look into
// their tables. m_dialogs answers the file dialogs and modal windows and keeps the messages, while
// m_opener records the files that would be opened. Expected dates come from the fixture's clock,
// so they do not depend on the day of the run.
class ReportCommandsTest : public test::MainWindowTestCase {
    Q_OBJECT

    std::unique_ptr<Connection> m_db;

    // The fixed-name exports are expected in this folder, beside the ledger, and notice templates
    // placed here are found by the details window.
    QString dataFile(const QString& name) const { return QDir(m_dir->path()).filePath(name); }

    // The main window on `ledger`; modal windows after the login are
    // rejected at once.
    std::unique_ptr<MainWindow> startMain(const QString& ledger = "账套.db") {
        // The qualified name reaches the base class's version, which this one hides; a plain call
        // would recurse. A test that wants its own handler for modal windows must set it after
        // this call, since the next line drops the handler.
        auto w = test::MainWindowTestCase::startMain(ledger);
        m_dialogs.onModal = nullptr;
        return w;
    }

    // This window is opened without a main window or a login, so it takes ledger, user and role
    // from m_state as init() or the test left them. A test that changes the role has to do so
    // before calling this.
    std::unique_ptr<AllocationDetailsWindow> openDetails() {
        auto w = std::make_unique<AllocationDetailsWindow>(*m_state, m_dialogs, m_clock);
        w->setFileOpener(m_opener);
        return w;
    }

private slots:
    void initTestCase() { Skin::installFontSubstitutes(); }

    // The sums checked later follow from these rows. Indicators: 7,654,321.50 + 1,500,000 =
    // 9,154,321.50. Allocations: 1,234.56 + 2,000 + 350.50 = 3,585.06, of which 县卫生局 has 2,350.50.
    // The grids list the newest first, so 财建[2026]3号 comes before 2号 and 1号.
    void init() {
        freshOffice();
        m_db = test::makeLedger(m_dir->path(), "账套");
        test::addIndicator(*m_db, indicator("县教育局", "义务教育", 7654321.5));
        test::addIndicator(*m_db, indicator("县卫生局", "公共卫生", 1500000));
        m_db->insert("data1",
                     allocation("财建[2026]1号", "县教育局", "校舍维修", 1234.56, "第一批"));
        m_db->insert("data1", allocation("财建[2026]2号", "县卫生局", "疫苗冷链", 2000, ""));
        m_db->insert("data1",
                     allocation("财建[2026]3号", "县卫生局", "乡镇卫生院", 350.5, "上级补助"));
        // A second ledger without any rows, opened by emptyLedgerPrintsNothing().
        DatabaseFiles::createLedger(m_dir->path(), "空账套");
        // The details window is created without a login, so the state a login would leave is set
        // by hand.
        m_state->databasePath = m_db->path();
        m_state->currentUser = "张会计";
        m_state->currentRole = "管理员";
    }
    // A preview that stays open beside its window could outlive its test, so such windows are
    // closed first.
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<ReportPreview*>(w))
                w->close();
        // Deletions that closing has posted are carried out here and not left for the next test's
        // event loop. The connection is released after that, and the folder holding its file goes
        // last.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_db.reset();
        m_dir.reset();
    }

    void ledgerReportWorkbook() {
        auto w = startMain();
        QVERIFY(w);
        const QString path = dataFile("ZhanXiangZhiBiaoBao.xlsx");
        // No file dialog is scripted: the path is fixed, so the second run meets the first one's
        // file. Each run must also hand the workbook to the opener once more.
        for (int run = 1; run <= 2; ++run) { // a second export overwrites the first
            menuItem(w->ledgerMenu(), "导出到Excel")->trigger();
            QCOMPARE(m_opener.opened.size(), run);
            QCOMPARE(m_opener.opened.last(), path);
        }
        const test::XlsxSheet sheet = test::readXlsx(path);
        QVERIFY2(sheet.ok, qPrintable(sheet.error));
        QCOMPARE(sheet.cell("A1"), QString("专项指标表"));
        QVERIFY(sheet.cells.values().contains("制表日期：2026年12月13日"));
        QCOMPARE(sheet.cell("A3"), QString("单位名称"));
        QCOMPARE(sheet.cell("E3"), QString("功能分类科目"));
        // the grid's rows in the grid's order (newest first), the code apart
        QCOMPARE(sheet.cell("A4"), QString("县卫生局"));
        QCOMPARE(sheet.cell("A5"), QString("县教育局"));
        QCOMPARE(sheet.cell("D5"), QString("2050202"));
        QCOMPARE(sheet.cell("E5"), QString("小学教育"));
        // amounts are numbers shown with separators, the total too; the
        // entry date a day; texts stay texts, a code of digits included
        QCOMPARE(sheet.cell("G5"), QString("7654321.5"));
        QCOMPARE(sheet.types.value("G5"), QString("n"));
        QCOMPARE(sheet.formats.value("G5"), QString("#,##0.00"));
        QCOMPARE(sheet.cell("A6"), QString("合  计"));
        // The total is taken over both indicators: 7654321.5 + 1500000 = 9154321.5. It is compared
        // without separators because the cell holds the bare number and the separators come from
        // its format.
        QCOMPARE(sheet.cell("G6"), QString("9154321.5"));
        QCOMPARE(sheet.formats.value("G6"), QString("#,##0.00"));
        QCOMPARE(sheet.formats.value("N5"), QString("yyyy-mm-dd"));
        QCOMPARE(sheet.types.value("D5"), QString("inlineStr"));
        QCOMPARE(sheet.formats.value("D5"), QString("@"));
        // the scratch rows are emptied by the worker, and the flag says so
        QTRY_COMPARE(test::rowCount(*m_db, "data_temp"), 0);
        // Both checks wait, because the emptying runs beside the test and may not be over when the
        // command returns.
        QTRY_VERIFY(m_state->scratchTableCleared.load());

        // a desktop with no program for workbooks: the clerk is told where
        // the file is
        m_opener.accepts = false;
        // The workbook is still written when nothing can open it, so the message must name the
        // full path in the platform's own notation.
        menuItem(w->ledgerMenu(), "导出到Excel")->trigger();
        QCOMPARE(m_dialogs.lastMessage(), "文件已保存为“" + QDir::toNativeSeparators(path) +
                                              "”，但本机没有能打开它的程序。");
    }

    void ledgerReportPreviewStaysOpenBeside() {
        auto w = startMain();
        QVERIFY(w);
        // Modal windows are rejected at once in this test, so a preview that is visible afterwards
        // was shown beside the main window.
        menuItem(w->ledgerMenu(), "打印")->trigger();
        ReportPreview* preview = w->findChild<ReportPreview*>();
        QVERIFY(preview);
        QVERIFY(preview->isVisible());
        QVERIFY(!preview->isModal());
        // the rows were read before the scratch table was emptied
        QTRY_COMPARE(test::rowCount(*m_db, "data_temp"), 0);
        const LaidPage page = preview->layout().page(0);
        QVERIFY(test::findText(page, "县卫生局"));
        QVERIFY(test::findText(page, "制表日期：2026年12月13日"));
        QVERIFY(preview->pdfAction());
        // Closed here by the test itself; cleanup() then carries out whatever deletion this posts.
        preview->close();
    }

    // Scratch rows that cannot be written fail the command with their
    // message: no preview, and no workbook in place of the older one.
    void ledgerReportScratchFailure_data() {
        // The two values are object names of menu items. Both commands go through the scratch
        // table, so the same failure has to stop both.
        QTest::addColumn<QString>("command");
        QTest::newRow("打印") << "打印";
        QTest::newRow("导出到Excel") << "导出到Excel";
    }
    void ledgerReportScratchFailure() {
        QFETCH(QString, command);
        // The trigger is not a temporary one, so it is stored in the ledger file and also stops
        // inserts made over the main window's own connection. The abort text must come through to
        // the clerk's message.
        m_db->exec("create trigger refuse before insert on data_temp "
                   "begin select raise(abort, '磁盘已满'); end");
        const QString path = dataFile("ZhanXiangZhiBiaoBao.xlsx");
        QVERIFY(test::writeFile(path, "an older file"));
        auto w = startMain();
        QVERIFY(w);
        menuItem(w->ledgerMenu(), command.toUtf8().constData())->trigger();
        QVERIFY2(m_dialogs.lastMessage().startsWith("数据库操作失败（") &&
                     m_dialogs.lastMessage().contains("磁盘已满"),
                 qPrintable(m_dialogs.lastMessage()));
        QVERIFY(!w->findChild<ReportPreview*>());
        QVERIFY(m_opener.opened.isEmpty());
        // The older workbook must be unchanged byte for byte, and the folder listing shows that no
        // half-written .xlsx was left next to it.
        QCOMPARE(test::fileBytes(path), QByteArray("an older file"));
        QCOMPARE(test::entryNames(m_dir->path()).filter(".xlsx"),
                 QStringList{"ZhanXiangZhiBiaoBao.xlsx"});
        QCOMPARE(test::rowCount(*m_db, "data_temp"), 0);
        // The flag has to come back to true after a failed command as well, not just after a
        // report that worked.
        QTRY_VERIFY(m_state->scratchTableCleared.load());
    }

    void emptyLedgerPrintsNothing() {
        auto w = startMain("空账套.db");
        QVERIFY(w);
        auto db = Connection::open(dataFile("空账套.db"), "check");
        // A leftover scratch row serves as a marker. If either command filled or emptied the table
        // before noticing that the ledger has no rows, the count of 1 at the end would change.
        db->insert("data_temp", {{"a", "left from before"}});
        // Compared with its own earlier value and not with a fixed one, since the point is that
        // neither command touches it.
        const bool flag = m_state->scratchTableCleared.load();
        menuItem(w->ledgerMenu(), "打印")->trigger();
        menuItem(w->ledgerMenu(), "导出到Excel")->trigger();
        QVERIFY(!w->findChild<ReportPreview*>());
        QVERIFY(m_opener.opened.isEmpty());
        QVERIFY(!QFileInfo::exists(dataFile("ZhanXiangZhiBiaoBao.xlsx")));
        QCOMPARE(test::rowCount(*db, "data_temp"), 1);
        QCOMPARE(m_state->scratchTableCleared.load(), flag);
    }

    void ledgerGridWorkbook() {
        auto w = startMain();
        QVERIFY(w);
        // Set after the window is up, so the export has to take it into account at the moment of
        // the click. With 项目名称 gone, 指标来源 moves from D to C.
        m_state->ledgerHiddenColumns[3] = 1; // 项目名称 hidden: later columns move left
        const QString path = dataFile("台账.xlsx");
        QVERIFY(test::writeFile(path, "an older file"));
        m_dialogs.files = {path};
        unit<QPushButton>(w.get(), "按钮2")->click();
        QCOMPARE(m_opener.opened, QStringList{path});
        const test::XlsxSheet sheet = test::readXlsx(path);
        QVERIFY2(sheet.ok, qPrintable(sheet.error));
        QCOMPARE(sheet.cell("A1"), QString("Velmora"));
        QCOMPARE(sheet.cell("A2"), QString("序号"));
        QCOMPARE(sheet.cell("B2"), QString("单位名称"));
        QCOMPARE(sheet.cell("C2"), QString("指标来源"));
        QCOMPARE(sheet.cell("E2"), QString("预算指标"));
        QCOMPARE(sheet.cell("F3"), QString("年初预算安排"));
        QCOMPARE(sheet.cell("A4"), QString("2"));
        // Unlike the ledger report, this workbook is a copy of what the grid shows: amounts are
        // texts with their separators, and cellsNotText() must find no other kind of cell.
        QCOMPARE(sheet.cell("F5"), QString("7,654,321.50"));
        QCOMPARE(sheet.cell("M5"), QString("2026-01-05"));
        QCOMPARE(sheet.cell("N5"), QString("-1"));
        QVERIFY(!sheet.cells.contains("O5"));
        // One title row, two header rows and two indicators; the grid's copy has no total row.
        QCOMPARE(sheet.rowCount(), 5);
        QCOMPARE(sheet.cellsNotText(), QStringList());
        // the same through the popup entry, into a folder that is not there
        const QString bad = dataFile("nosuch/台账.xlsx");
        // The failed write must name the path in its message and open nothing, so the opener still
        // counts the one earlier file.
        m_dialogs.files = {bad};
        menuItem(w->ledgerMenu(), "导出表格到Excel...")->trigger();
        QVERIFY(m_dialogs.lastMessage().contains(QDir::toNativeSeparators(bad)));
        QCOMPARE(m_opener.opened.size(), 1);
    }

    void detailsGridWorkbook() {
        // The role is changed before the window is created, in place of the administrator that
        // init() sets.
        m_state->currentRole = "普通用户"; // the indicator id column is hidden for the role
        auto w = openDetails();
        const QString path = dataFile("明细.xlsx");
        m_dialogs.files = {path};
        menuItem(w->menu(), "导出表格到Excel...")->trigger();
        QCOMPARE(m_opener.opened, QStringList{path});
        const test::XlsxSheet sheet = test::readXlsx(path);
        QVERIFY2(sheet.ok, qPrintable(sheet.error));
        QCOMPARE(sheet.cell("A1"), QString("经建科2026年下达预算单位指标通知单"));
        QCOMPARE(sheet.cell("A2"), QString("科室：经济建设科"));
        QCOMPARE(sheet.cell("A3"), QString("序号"));
        QCOMPARE(sheet.cell("F3"), QString("指标额"));
        QCOMPARE(sheet.cell("I3"), QString("日期"));
        QCOMPARE(sheet.cell("A4"), QString("3"));
        QCOMPARE(sheet.cell("F4"), QString("350.50"));
        QCOMPARE(sheet.cell("H4"), QString("-1"));
        // Two title lines and the headings fill rows 1 to 3, the three records rows 4 to 6, and
        // this line closes the sheet at row 7. It holds captions, 合计： and 合计数, rather than a sum.
        QCOMPARE(sheet.cell("A7"), QString("合计："));
        QCOMPARE(sheet.cell("F7"), QString("合计数"));
        QCOMPARE(sheet.rowCount(), 7);
        // cancelling the dialog writes nothing
        m_dialogs.files = {};
        unit<QPushButton>(w.get(), "按钮2")->click();
        QCOMPARE(m_opener.opened.size(), 1);
    }

    void indicatorNoticeOfTheFilteredRowsToPdf() {
        auto w = openDetails();
        unit<QLineEdit>(w.get(), "编辑框3")->setText("县卫生局");
        unit<QPushButton>(w.get(), "销售查询")->click();
        // The header and the two records of 县卫生局.
        QCOMPARE(w->grid()->rowCount(), 3);
        const QString pdf = dataFile("通知单.pdf");
        QStringList modal;
        // The handler stands in for the clerk while the preview is up. The file name is scripted
        // right before the PDF action asks for it, and Rejected then closes the preview. Recording
        // each window's name shows that the button brought up one modal window and no other.
        m_dialogs.onModal = [&](QDialog& d) {
            modal << d.objectName();
            if (auto* preview = qobject_cast<ReportPreview*>(&d)) {
                m_dialogs.files = {pdf};
                preview->pdfAction()->trigger();
            }
            return int(QDialog::Rejected);
        };
        unit<QPushButton>(w.get(), "按钮5")->click();
        QCOMPARE(modal, QStringList{"ReportPreview"});
        QCOMPARE(m_opener.opened, QStringList{pdf});
        const QString text = test::pdfPages(pdf).join('\n');
        QVERIFY2(text.contains("预算单位指标通知单"), qPrintable(text));
        // the listed rows, in the list's order, and none of the others
        const qsizetype third = text.indexOf("财建[2026]3号");
        const qsizetype second = text.indexOf("财建[2026]2号");
        QVERIFY(third >= 0 && second > third);
        QVERIFY(text.contains("疫苗冷链") && text.contains("乡镇卫生院"));
        QVERIFY(!text.contains("财建[2026]1号") && !text.contains("校舍维修"));
        // 2,000.00 + 350.50, so the total follows the filter; all three records would give
        // 3,585.06.
        QVERIFY(text.contains("2,350.50"));
        // (the PDF's text comes back in NFKC: "：" reads ":")
        QVERIFY(text.contains(QString("经办人：张会计").normalized(QString::NormalizationForm_KC)));
        QVERIFY(text.contains("2026年12月13日"));
    }

    void noticeWorkbooks() {
        auto w = openDetails();
        // Row 0 is the header and the newest record is in row 1, so the oldest of the three is in
        // row 3. The first two notices are made from this current row.
        w->grid()->setCurrentCell(3, 1); // 财建[2026]1号, with a remark
        menuItem(w->menu(), "导出 预算追加通知书")->trigger();
        menuItem(w->menu(), "导出 入账通知单")->trigger();
        menuItem(w->menu(), "导出 指标通知单")->trigger();
        // The parentheses around the list are needed: the preprocessor does not treat braces as
        // grouping, so the commas would split it into further macro arguments.
        QCOMPARE(m_opener.opened, (QStringList{dataFile("ZhuiJiaTongZhiShu.xlsx"),
                                               dataFile("RuZhangTongZhiShu.xlsx"),
                                               dataFile("ZhiBiaoTongZhiDan.xlsx")}));
        const test::XlsxSheet letter = test::readXlsx(m_opener.opened[0]);
        QCOMPARE(letter.cell("A1"), QString("预算追加通知书")); // in the order of the paper
        const QStringList supplement = letter.cells.values();
        QVERIFY(supplement.contains("财建[2026]1号"));
        QVERIFY(supplement.contains("县教育局："));
        QVERIFY(supplement.contains("    科目：2050202小学教育"));
        // The remark follows the content in parentheses. This is why the current row is one with a
        // remark.
        QVERIFY(supplement.contains("内容：\n    校舍维修(第一批)"));
        QVERIFY(supplement.contains("    金额：一千二百三十四元五角六分(1,234.56)"));
        QVERIFY(supplement.contains("2026-03-01"));
        QVERIFY(supplement.contains("经办人：张会计"));
        const QStringList posting = test::readXlsx(m_opener.opened[1]).cells.values();
        QVERIFY(posting.contains("县教育局："));
        QVERIFY(
            posting.contains("    你单位项目：校舍维修1,234.56元，已由财政局直接支付，具体见附件，"
                             "请以此据入账。本次拨款资金来源：第一批。"));
        // the indicator notice lists every row; jbr and riqi keep the template's texts
        const test::XlsxSheet list = test::readXlsx(m_opener.opened[2]);
        QCOMPARE(list.cell("A4"), QString("财建[2026]3号"));
        QCOMPARE(list.cell("A6"), QString("财建[2026]1号"));
        // The sum of all three records, 350.50 + 2,000 + 1,234.56, although the current row is
        // just one of them.
        QCOMPARE(list.cell("E7"), QString("3585.06"));
        QCOMPARE(list.formats.value("E7"), QString("#,##0.00"));
        QCOMPARE(list.formats.value("G4"), QString("yyyy-mm-dd"));
        QVERIFY(list.cells.values().contains("经办人："));
        QVERIFY(!list.cells.values().contains("经办人：张会计"));
    }

    // A notice registered beside the built-in ones gets its menu items after
    // theirs and its button, and is previewed and exported like them.
    void registeredNotice_data() {
        QTest::addColumn<bool>("listsRows");
        QTest::addColumn<QString>("danwei");
        QTest::newRow("listed rows") << true << "张会计";
        QTest::newRow("current row") << false << "县教育局：";
    }
    // The same template is registered once for the listed rows and once for the current row. What
    // differs is the text in "danwei" and whether the document numbers appear, and this is checked
    // first on the preview and then in the workbook.
    void registeredNotice() {
        QFETCH(bool, listsRows);
        QFETCH(QString, danwei);
        const auto fill =
            listsRows ? Notices::NoticeFill::ListedRows : Notices::NoticeFill::CurrentRow;
        const QStringList numbers{"财建[2026]3号", "财建[2026]2号", "财建[2026]1号"};
        QVERIFY(test::writeFile(dataFile("测试通知.grf"), kExtraTemplate));
        // A copy of the registry, so the added notice does not reach the other tests.
        std::vector<Notices::NoticeDefinition> definitions = Notices::registry();
        definitions.push_back({"extra", "测试通知", "按钮6", "测试通知.grf", "CeShiTongZhi.xlsx",
                               fill, false,
                               [](const Notices::NoticeInput& in) -> Notices::MemoTexts {
                                   // A notice for the listed rows is filled without a current row,
                                   // so the unit is empty and the user's name is taken. With a
                                   // current row the text is its unit, here 县教育局：.
                                   if (in.row.unit.isEmpty())
                                       return {{"danwei", in.currentUser}};
                                   return {{"danwei", in.row.unit + "："}};
                               }});
        AllocationDetailsWindow w(*m_state, m_dialogs, m_clock,
                                  NoticeCommands::laidOut(definitions));
        w.setFileOpener(m_opener);

        QStringList items;
        for (QAction* a : w.menu()->actions())
            items << (a->isSeparator() ? "-" : a->objectName());
        // Two record commands, a separator, four print items, a separator and four export items
        // make twelve. The entries after them are left out of the comparison.
        QCOMPARE(items.mid(0, 12),
                 (QStringList{"修改下达记录", "删除下达记录", "-", "打印 指标通知单",
                              "打印 预算追加通知书", "打印 入账通知单", "打印 测试通知", "-",
                              "导出 指标通知单", "导出 预算追加通知书", "导出 入账通知单",
                              "导出 测试通知"}));
        auto* button = unit<QPushButton>(&w, "按钮6");
        QCOMPARE(button->parentWidget()->objectName(), QString("外形框1"));
        // beside the built-in buttons, as wide as its caption
        QCOMPARE(button->geometry(), QRect(1040, 16, 48, 48));
        QCOMPARE(button->text(), QString("打印测试通知"));

        // The current row is 财建[2026]1号, yet its number must not show in the current-row case,
        // because the template's grid is filled just for listed rows.
        w.grid()->setCurrentCell(3, 1); // 财建[2026]1号 of 县教育局
        QStringList shown;
        m_dialogs.onModal = [&](QDialog& d) {
            if (auto* preview = qobject_cast<ReportPreview*>(&d))
                shown = test::pageTexts(preview->layout().page(0));
            return int(QDialog::Rejected);
        };
        button->click();
        QVERIFY2(shown.contains(danwei), qPrintable(shown.join('|')));
        // One comparison covers both cases: with listed rows each of the three numbers must be on
        // the page, with the current row none of them may be.
        for (const QString& number : numbers)
            QVERIFY2(shown.contains(number) == listsRows, qPrintable(number));

        menuItem(w.menu(), "导出 测试通知")->trigger();
        QCOMPARE(m_opener.opened, QStringList{dataFile("CeShiTongZhi.xlsx")});
        const test::XlsxSheet sheet = test::readXlsx(m_opener.opened[0]);
        QVERIFY2(sheet.ok, qPrintable(sheet.error));
        const QStringList cells = sheet.cells.values();
        QVERIFY2(cells.contains(danwei), qPrintable(cells.join('|')));
        for (const QString& number : numbers)
            QVERIFY2(cells.contains(number) == listsRows, qPrintable(number));
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    // The window offers every notice of the registry, in its order.
    void builtInNoticesFollowTheRegistry() {
        QStringList registered, offered;
        for (const Notices::NoticeDefinition& n : Notices::registry())
            registered << n.key;
        for (const NoticeCommand& c : NoticeCommands::builtIn())
            offered << c.notice.key;
        // Comparing the lists of keys catches a notice that is absent, doubled or out of order.
        QCOMPARE(offered, registered);
    }

    void emptyListOrBrokenTemplate() {
        auto w = openDetails();
        // This template lies beside the ledger and cannot be parsed, so the command has to stop
        // with a message that names the file.
        QVERIFY(test::writeFile(dataFile("入账通知单.grf"), "{ broken"));
        unit<QPushButton>(w.get(), "按钮3")->click();
        QVERIFY(
            m_dialogs.lastMessage().contains(QDir::toNativeSeparators(dataFile("入账通知单.grf"))));
        // Cleared so that the check at the end speaks for the empty list alone.
        m_dialogs.messages.clear();
        unit<QLineEdit>(w.get(), "编辑框3")->setText("没有这个单位");
        unit<QPushButton>(w.get(), "销售查询")->click();
        // Just the header is left, so there is neither a listed row nor a current record to fill a
        // notice from.
        QCOMPARE(w->grid()->rowCount(), 1);
        int modal = 0;
        // The comma operator counts the window and then yields the rejection as the handler's
        // result.
        m_dialogs.onModal = [&](QDialog&) { return ++modal, int(QDialog::Rejected); };
        for (const char* button : {"按钮5", "按钮1", "按钮3"})
            unit<QPushButton>(w.get(), button)->click();
        for (const char* item : {"导出 指标通知单", "导出 预算追加通知书", "导出 入账通知单"})
            menuItem(w->menu(), item)->trigger();
        QCOMPARE(modal, 0);
        // The broken 入账通知单.grf is still in place, so the silence also shows that an empty list
        // ends the command before a template is complained about.
        QVERIFY(m_dialogs.messages.isEmpty());
        QVERIFY(m_opener.opened.isEmpty());
    }
};

QTEST_MAIN(ReportCommandsTest)
#include "test_report_commands.moc"
