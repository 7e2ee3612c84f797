// The Excel import window: from the ledger's popup menu to the new rows in
// the ledger, the worksheet prompt, the preview rows and the checks before
// anything is written.
#include "core/db/Connection.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/import/ExcelImport.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/users/UserAdmin.h"
#include "gui/grid/GridControl.h"
#include "gui/import/ExcelImportWindow.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/StatusParts.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"
#include "support/WorkbookFiles.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;
using velmora::test::unit;

namespace {

// Drives the Excel import window through its widgets, found by object name, with scripted answers
// in place of the file, input, question and modal dialogs. The answers have to be in m_dialogs
// before a click, because the click runs the whole load or import before it returns; the tests
// then read the preview grid, the recorded messages and the ledger database. The preview grid
// keeps a header in row 0, so its row count is one more than the number of rows to import. QTest
// calls init() before each test function, which gives every case its own empty ledger.
QString fixture(const QString& name) {
    // The macro has to be a string literal: it is joined with "/import/" at compile time inside
    // QStringLiteral.
    return QStringLiteral(VELMORA_FIXTURES_DIR "/import/") + name;
}

// Columns 1..`last` of a grid row.
QStringList rowCells(GridControl* g, int row, int last) {
    QStringList out;
    // Starts at 1 because column 0 holds the running row number.
    for (int c = 1; c <= last; ++c)
        out << g->cellText(row, c);
    return out;
}

// The default firstRow skips the header, so a preview without rows gives an empty list and can be
// compared with {}.
QStringList column(GridControl* g, int c, int firstRow = 1) {
    return test::gridColumn(*g, c, firstRow);
}

// Workbooks whose typed sheet gives no rows, what the window says, and what
// the preview and the sheet box show after the clerk's answer.
struct NoRowsCase {
    // Names the data row in the test output.
    const char* tag;
    std::vector<test::SheetSpec> sheets;
    // Picks both the writer and the file extension, so the cases cover the two formats between
    // them.
    bool xls;
    QString sheet;       // typed in 编辑框2
    // Matters only where the message is an offer; the cases with a single sheet set it to true,
    // but there is no other sheet to take.
    bool readOther;      // the answer to the offer of another sheet
    QString message;     // the last text shown
    // Its length is also the number of ledger rows expected after "导入" is pressed.
    QStringList preview; // column 1 of the preview afterwards
    QString sheetBox;    // 编辑框2 afterwards
};

const std::vector<NoRowsCase>& noRowsCases() {
    // Built once on first use. The data function and the test both index this same list, so an
    // index handed from one to the other keeps its meaning.
    static const std::vector<NoRowsCase> cases = [] {
        // Six names on purpose: the "names only" message quotes the first five and ends in an
        // ellipsis.
        const std::vector<QVariant> names = {"单位名称",   "项目名称",     "指标来源",
                                             "分类科目ID", "分类科目名称", "上年结转"};
        // The amounts 1.0 and 2.0 are what the import later reports as 2 rows and 3.00.
        const test::SheetSpec data{
            "数据",
            {names,
             {"县财政局", "乡镇补助", "本级安排", "2010301", "行政运行", 1.0},
             {"县教育局", "学前教育", "本级安排", "2050201", "学前教育", 2.0}}};
        const QString empty = "工作表“Sheet1”是空表，没有任何内容。\n工作簿中的工作表：Sheet1";
        const QString picture = "工作表“Sheet1”中只有图片、图表或图形，没有单元格数据；图片中的"
                                "内容无法导入，请将数据录入单元格后再导入。\n工作簿中的工作表："
                                "Sheet1";
        // The empty-sheet text ends with the list of sheets, so appending "、数据" extends that list
        // to "Sheet1、数据" before the question follows on a new line.
        const QString offer = empty + "、数据\n工作表“数据”有2行数据，是否读取该工作表？";
        return std::vector<NoRowsCase>{
            {"empty", {{"Sheet1", {}}}, false, "Sheet1", true, empty, {}, "Sheet1"},
            {"names only",
             {{"Sheet1", {names}}},
             true,
             "Sheet1",
             true,
             "工作表“Sheet1”只有一行列名（第1行：单位名称、项目名称、指标来源、分类科目ID、"
             "分类科目名称……），下面没有数据行。导入时第一行作为列名，从下一行起读取数据。"
             "\n工作簿中的工作表：Sheet1",
             {},
             "Sheet1"},
            {"picture only, xlsx",
             {{"Sheet1", {}, true}},
             false,
             "Sheet1",
             true,
             picture,
             {},
             "Sheet1"},
            {"picture only, xls",
             {{"Sheet1", {}, true}},
             true,
             "Sheet1",
             true,
             picture,
             {},
             "Sheet1"},
            {"data on the second sheet, read",
             {{"Sheet1", {}}, data},
             false,
             "Sheet1",
             true,
             offer,
             {"县财政局", "县教育局"},
             "数据"},
            {"data on the second sheet, declined",
             {{"Sheet1", {}}, data},
             true,
             "Sheet1",
             false,
             offer,
             {},
             "Sheet1"},
        };
    }();
    return cases;
}

} // namespace

class ExcelImportWindowTest : public test::WindowTestCase {
    Q_OBJECT

    // Chooses `file` with `sheet` typed as the worksheet name.
    void load(ExcelImportWindow& w, const QString& file, const QString& sheet = "Sheet1") {
        // The sheet name and the file answer are set first, since the click reads both.
        unit<QLineEdit>(&w, "编辑框2")->setText(sheet);
        m_dialogs.files = {file};
        unit<QPushButton>(&w, "按钮3")->click();
    }
    // Counts in the database through a connection of its own rather than in a grid, so it shows
    // what was really written.
    int ledgerRows() {
        auto db = Connection::open(m_state->databasePath, "check");
        return test::rowCount(*db, "data");
    }

private slots:
    void init() {
        freshProgram();
        // Most tests open the import window without a login, so the current user is set by hand;
        // the undo message later names this user.
        m_state->currentUser = "张会计";
        m_state->currentRole = "普通用户";
        UserAdmin::createUserStore(m_dir->path(), "admin", "secret", m_clock.now());
        // The user store must exist before this row can be added. The menu test logs in with
        // exactly this name and password.
        auto users = Connection::open(m_state->userStorePath(), "setup");
        users->insert("yh", {{"username", "张会计"}, {"password", "888"}, {"a", "普通用户"}});
        // The new ledger has no rows, so ledgerRows() counts from 0 and the first imported rows
        // get the ids 1, 2, 3.
        m_state->databasePath = DatabaseFiles::createLedger(m_dir->path(), "2010年指标");
    }

    // A clerk imports both fixture workbooks from the ledger's menu and sees
    // the README's totals.
    void importsFromTheLedgerMenu() {
        // Declared before the handler that captures it by reference and filled in later. It is
        // still empty while main.start() runs the login, which is why the handler deals with the
        // login first: calling an empty std::function throws.
        std::function<void(ExcelImportWindow&)> drive;
        m_dialogs.onModal = [&](QDialog& d) {
            if (test::answerLogin(d, "2010年指标.db", "张会计", "888"))
                return d.result();
            if (auto* w = qobject_cast<ExcelImportWindow*>(&d))
                drive(*w);
            // The import window also ends here after drive() has run, so its result is Rejected
            // even after an import; the ledger is expected to show the new rows all the same.
            return int(QDialog::Rejected);
        };
        MainWindow main(*m_state, m_dialogs, m_clock);
        QVERIFY(main.start());
        QAction* item = main.ledgerMenu()->findChild<QAction*>("从Excel导入");
        QVERIFY(item);

        // A failing QCOMPARE in here returns from the lambda only; the test is marked as failed,
        // but the code after the trigger still runs.
        drive = [&](ExcelImportWindow& w) {
            QCOMPARE(w.windowTitle(), QString("导入Excel"));
            QCOMPARE(w.size(), QSize(1003, 447));
            QCOMPARE(unit<QLineEdit>(&w, "编辑框2")->text(), QString("Sheet1"));
            GridControl* g = w.grid();
            // Only the header row: nothing is loaded yet.
            QCOMPARE(g->rowCount(), 1);
            QCOMPARE(g->cellText(0, 4), QString("分类科目ID"));
            QCOMPARE(g->columnWidth(5), 110);
            load(w, fixture("指标导入.xls"));
            QCOMPARE(unit<QLineEdit>(&w, "编辑框1")->text(),
                     QDir::toNativeSeparators(fixture("指标导入.xls")));
            QCOMPARE(column(g, 0), (QStringList{"1", "2", "3", "4", "5"}));
            QCOMPARE(column(g, 1),
                     (QStringList{"县教育局", "县卫生局", "县农业局", "县政府办公室", "县民政局"}));
            QCOMPARE(g->cellText(1, 4), QString("2050201"));
            unit<QPushButton>(&w, "按钮1")->click();
            QCOMPARE(g->rowCount(), 1); // emptied
        };
        // The modal window runs inside trigger(), so the import is finished when the next line
        // reads the message.
        item->trigger();
        QCOMPARE(m_dialogs.lastMessage(), QString("导入完成！\n共导入5行，合计9,247,079.33。"));
        GridControl* ledger = main.grid();
        // Two rows of the ledger grid are not imported ones; the first new row is row 2, which is
        // checked below.
        QCOMPARE(ledger->rowCount(), 2 + 5);
        // The total is the sum of the first four parts: 15,600.75 + 9,004,521.50 - 2,500.50 +
        // 229,457.58 = 9,247,079.33. Nothing has been issued, so the balance equals it.
        const QStringList totals = {"上年结转：15,600.75",   "年初预算安排：9,004,521.50",
                                    "调整预算：-2,500.50",   "本年追加：229,457.58",
                                    "合计：9,247,079.33",    "累计已下达指标：0.00",
                                    "指标结余：9,247,079.33"};
        // The expected texts count from 0, the parts of the bar compared here from 1.
        for (int k = 0; k < 7; ++k)
            QCOMPARE(main.totalsBar()->partText(k + 1), totals[k]);
        // new top-level rows without sub-records, dated today
        QCOMPARE(ledger->cellText(2, 15), QString("-1"));
        QCOMPARE(ledger->cellText(2, 16), QString("0"));
        QCOMPARE(ledger->cellText(2, 14), QString("2026-12-13"));

        // The handler holds a reference to drive, so assigning a new function is enough to change
        // what the next window does.
        drive = [&](ExcelImportWindow& w) {
            load(w, fixture("指标导入.xlsx"), "二季度");
            QCOMPARE(w.grid()->rowCount(), 3);
            unit<QPushButton>(&w, "按钮1")->click();
        };
        item->trigger();
        // The 5 rows of the first import plus the 2 of this one.
        QCOMPARE(ledger->rowCount(), 2 + 7);
        QCOMPARE(main.totalsBar()->partText(2), QString("年初预算安排：9,504,521.50"));
        // The total grows by 800,000.00, of which 500,000.00 is in the part checked above.
        QCOMPARE(main.totalsBar()->partText(5), QString("合计：10,047,079.33"));
    }

    void missingSheetAsksForIt() {
        ExcelImportWindow w(*m_state, m_dialogs, m_clock);
        const QString file = fixture("指标导入.xlsx");
        // Answers to the prompt, taken in order: "Sheet8" is missing too and brings a second
        // prompt, "二季度" exists and ends the asking.
        m_dialogs.inputs = {"Sheet8", "二季度"};
        load(w, file, "Sheet9");
        // Keeps %1 open for the sheet name, so one text serves for both prompts.
        const QString prompt = "     本系统已成功连接" + QDir::toNativeSeparators(file) +
                               "，但找不到工作表'%1'，请在下面输入正确的工作表名：\n"
                               "工作簿中的工作表：Sheet1、二季度";
        QCOMPARE(m_dialogs.messages, (QStringList{prompt.arg("Sheet9"), prompt.arg("Sheet8")}));
        QCOMPARE(w.grid()->rowCount(), 3);
        QCOMPARE(unit<QLineEdit>(&w, "编辑框2")->text(), QString("二季度"));
        // The name that was found is remembered, not the ones that failed.
        QCOMPARE(m_state->importSheetName, QString("二季度"));

        // cancelled: the preview keeps its rows
        m_dialogs.messages.clear();
        // Both scripted inputs are used up, so this prompt gets no answer and the load is given up
        // after one message.
        load(w, file, "没有");
        QCOMPARE(m_dialogs.messages.size(), 1);
        QCOMPARE(column(w.grid(), 1), (QStringList{"县交通运输局", "县水利局"}));
    }

    void sheetsWithoutRowsSayWhy_data() {
        QTest::addColumn<int>("index");
        // Passes only the index, because an int needs no metatype registration, which NoRowsCase
        // would.
        for (size_t k = 0; k < noRowsCases().size(); ++k)
            QTest::newRow(noRowsCases()[k].tag) << int(k);
    }

    // The clerk loads a sheet that gives no rows over a preview of another
    // file: one message says why and names the sheets; "导入" then does
    // nothing unless the clerk took the other sheet offered.
    void sheetsWithoutRowsSayWhy() {
        QFETCH(int, index);
        const NoRowsCase& c = noRowsCases()[size_t(index)];
        const QString file = m_dir->filePath(c.xls ? "book.xls" : "book.xlsx");
        QVERIFY(c.xls ? test::writeXls(file, c.sheets) : test::writeXlsx(file, c.sheets));
        ExcelImportWindow w(*m_state, m_dialogs, m_clock);
        // Fills the preview first (header plus 5 rows), so the test can tell whether old rows are
        // left behind. A sheet that is found but has no rows empties the preview, unlike a missing
        // sheet or a refused file, which leave it alone.
        load(w, fixture("指标导入.xls"));
        QCOMPARE(w.grid()->rowCount(), 6);

        m_dialogs.messages.clear();
        m_dialogs.confirms = {c.readOther};
        load(w, file, c.sheet);
        // Comparing the whole list also proves that there was just one message; an offer counts as
        // one, since questions are recorded as well.
        QCOMPARE(m_dialogs.messages, QStringList{c.message});
        QCOMPARE(column(w.grid(), 1), c.preview);
        QCOMPARE(unit<QLineEdit>(&w, "编辑框2")->text(), c.sheetBox);
        // The remembered name follows the box: it becomes "数据" only when the offer was accepted.
        QCOMPARE(m_state->importSheetName, c.sheetBox);

        unit<QPushButton>(&w, "按钮1")->click();
        QCOMPARE(ledgerRows(), int(c.preview.size()));
        if (c.preview.isEmpty()) {
            QCOMPARE(m_dialogs.messages.size(), 1); // nothing to import: nothing said
        } else {
            QCOMPARE(m_dialogs.lastMessage(), QString("导入完成！\n共导入2行，合计3.00。"));
            auto db = Connection::open(m_state->databasePath, "check");
            RecordSet rs = db->query("select bz from rz");
            QVERIFY(rs.next());
            // The log text has to name the sheet that was read, "数据", and not "Sheet1" as typed.
            QCOMPARE(rs.text(0), ExcelImport::logText("book.xlsx", "数据", 2));
        }
    }

    void refusedFilesKeepThePreview() {
        ExcelImportWindow w(*m_state, m_dialogs, m_clock);
        load(w, fixture("指标导入.xls"));
        QCOMPARE(w.grid()->rowCount(), 6);
        // The preview is checked after each file, so a refusal that cleared it would show at once.
        for (const char* name : {"broken.xls", "not-excel.xls"}) {
            load(w, fixture(name));
            QVERIFY(m_dialogs.lastMessage().startsWith(QDir::toNativeSeparators(fixture(name)) +
                                                       "连接失败！\n"));
            QCOMPARE(w.grid()->rowCount(), 6);
        }
        // a cancelled file dialog changes nothing
        m_dialogs.messages.clear();
        // An empty list stands for a cancelled file dialog.
        m_dialogs.files.clear();
        unit<QPushButton>(&w, "按钮3")->click();
        QVERIFY(m_dialogs.messages.isEmpty());
        // previewRows() leaves out the header: 5 here against 6 in the grid.
        QCOMPARE(w.previewRows().size(), size_t(5));
    }

    // The .xls files units send, as a clerk meets them: an Excel 95 and an
    // Excel 97-2003 file with many cell formats previewed with their values,
    // a file with a password and an Excel 4.0 worksheet refused with why.
    void xlsFromOtherPrograms() {
        ExcelImportWindow w(*m_state, m_dialogs, m_clock);
        // The header has four cells and the data row nine; the cells beyond the last name must
        // still reach the preview. Numbers should come out in their shortest form, 2010301.0 as
        // "2010301" and 0.25 unchanged, and the empty QVariant as "".
        const test::SheetSpec sheet{"Sheet1",
                                    {{"单位名称", "项目名称", "指标来源", "分类科目ID"},
                                     {"县财政局", "乡镇补助", "本级安排", 2010301.0, "行政运行",
                                      1500.5, 20000.0, QVariant(), 0.25}}};
        test::XlsShape excel95;
        // BIFF5 is the record format of Excel 95, and RK is its packed form for numbers.
        excel95.biff = 5;
        excel95.rk = true;
        QVERIFY(test::writeXls(m_dir->filePath("excel95.xls"), {sheet}, excel95));
        load(w, m_dir->filePath("excel95.xls"));
        QCOMPARE(w.grid()->rowCount(), 2);
        QCOMPARE(rowCells(w.grid(), 1, 9),
                 (QStringList{"县财政局", "乡镇补助", "本级安排", "2010301", "行政运行", "1500.5",
                              "20000", "", "0.25"}));

        load(w, QStringLiteral(VELMORA_FIXTURES_DIR "/xls/excel97-formats.xls"));
        // The header plus 303 rows, so row 303 read below is the last one. The refused files
        // further down must leave this count as it is.
        QCOMPARE(w.grid()->rowCount(), 304);
        QCOMPARE(rowCells(w.grid(), 303, 7), (QStringList{"单位299", "项目", "本级安排", "2010600",
                                                          "科目", "299.25", "299000"}));

        test::XlsShape password;
        password.encrypted = true;
        QVERIFY(test::writeXls(m_dir->filePath("password.xls"), {sheet}, password));
        QVERIFY(test::writeExcel4Sheet(m_dir->filePath("excel4.xls"), sheet));
        // Each reason is the end of the message, after the file's path and "连接失败！".
        const std::pair<const char*, QString> refused[] = {
            {"password.xls", "该工作簿设有打开密码，请在Excel或WPS中取消密码后再导入。"},
            {"excel4.xls", "这是Excel 4.0或更早的工作表，请在Excel或WPS中另存为.xlsx后再导入。"}};
        for (const auto& [name, why] : refused) {
            load(w, m_dir->filePath(name));
            QCOMPARE(m_dialogs.lastMessage(),
                     QDir::toNativeSeparators(m_dir->filePath(name)) + "连接失败！\n" + why);
            QCOMPARE(w.grid()->rowCount(), 304);
        }
    }

    void deletingRowsRenumbers() {
        ExcelImportWindow w(*m_state, m_dialogs, m_clock);
        GridControl* g = w.grid();
        unit<QPushButton>(&w, "按钮1")->click(); // empty preview: nothing at all
        QVERIFY(m_dialogs.messages.isEmpty());
        load(w, fixture("指标导入.xls"));
        // Row 3 is "县农业局". The rows below it move up and column 0 is numbered again without a gap.
        g->setCurrentCell(3, 1);
        w.deletePreviewRow();
        QCOMPARE(column(g, 0), (QStringList{"1", "2", "3", "4"}));
        QCOMPARE(column(g, 1), (QStringList{"县教育局", "县卫生局", "县政府办公室", "县民政局"}));
        QCOMPARE(w.previewRows().size(), size_t(4));
        // The list counts from 0 and has no number column, so grid row 3, column 1 is
        // previewRows()[2].cells[0].
        QCOMPARE(w.previewRows()[2].cells[0], QString("县政府办公室"));
        g->setCurrentCell(0, 1);
        w.deletePreviewRow(); // the header row stays
        QCOMPARE(g->rowCount(), 5);
        unit<QPushButton>(&w, "按钮1")->click();
        // The deleted row must not reach the ledger: 4 of the 5 rows are written.
        QCOMPARE(ledgerRows(), 4);
    }

    // The same workbook twice: its rows already in the ledger are marked
    // with the id they repeat and left out by default; the last import is
    // then taken back by "撤销上次导入", once.
    void repeatsAreLeftOutAndTheImportTakenBack() {
        ExcelImportWindow w(*m_state, m_dialogs, m_clock);
        GridControl* g = w.grid();
        QCOMPARE(g->cellText(0, 12), QString("重复"));
        load(w, fixture("指标导入.xls"));
        // The ledger is still empty, so nothing can be a repeat.
        QCOMPARE(column(g, 12), (QStringList{"", "", "", "", ""}));
        // Deletes from the bottom up, so removing row 5 does not shift row 4.
        g->setCurrentCell(5, 1);
        w.deletePreviewRow();
        g->setCurrentCell(4, 1);
        w.deletePreviewRow();
        unit<QPushButton>(&w, "按钮1")->click();
        QCOMPARE(m_dialogs.lastMessage(), QString("导入完成！\n共导入3行，合计265,800.80。"));

        load(w, fixture("指标导入.xls"));
        // The first three rows were imported above and match the ids 1 to 3; the two deleted
        // before that import are new.
        QCOMPARE(column(g, 12),
                 (QStringList{"重复（ID 1）", "重复（ID 2）", "重复（ID 3）", "", ""}));
        // A repeated row has a different background from a new one.
        QVERIFY(g->model()->index(1, 1).data(Qt::BackgroundRole) !=
                g->model()->index(4, 1).data(Qt::BackgroundRole));
        QVERIFY(unit<QLabel>(&w, "标签3")->text().contains("其中3行与账中已有指标相同"));
        m_dialogs.messages.clear();
        m_dialogs.confirms = {false}; // the question's default: leave them out
        unit<QPushButton>(&w, "按钮1")->click();
        // The amounts of the two imports, 265,800.80 and 8,981,278.53, add up to 9,247,079.33, the
        // total of the whole workbook, so no row was counted twice or lost.
        QCOMPARE(m_dialogs.messages, (QStringList{ExcelImport::repeatsQuestion(3, 5),
                                                  "导入完成！\n共导入2行，合计8,981,278.53。\n"
                                                  "另有3行与账中已有指标重复，未导入。"}));
        QCOMPARE(ledgerRows(), 5);

        m_dialogs.messages.clear();
        unit<QPushButton>(&w, "撤销上次导入")->click();
        QCOMPARE(m_dialogs.messages.size(), 2);
        QVERIFY(m_dialogs.messages[0].startsWith("上次导入：Excel导入：指标导入.xls|Sheet1|2条\n"));
        QCOMPARE(m_dialogs.messages[1], QString("已撤销上次导入：删除2行，合计8,981,278.53。"));
        // Only the 2 rows of the last import go; the 3 from the one before stay.
        QCOMPARE(ledgerRows(), 3);
        // A second press does not go on to the earlier import. It only reports when and by whom
        // the last one was taken back, and the row count stays at 3.
        unit<QPushButton>(&w, "撤销上次导入")->click();
        QVERIFY(m_dialogs.lastMessage().startsWith("上次导入已于"));
        QVERIFY(m_dialogs.lastMessage().endsWith("由张会计撤销。"));
        QCOMPARE(ledgerRows(), 3);
    }

    void uncheckedCellsAreAskedAbout() {
        const QString file = m_dir->filePath("cells.xlsx");
        // An invalid QVariant leaves the cell blank.
        const QVariant none;
        // All eleven names are the same, so the import can only be going by column position, not
        // by name.
        std::vector<QVariant> header(11, QString("列"));
        QVERIFY(test::writeXlsx(
            file,
            {{"Sheet1",
              {header,
               {"县财政局", "一", "本级安排", "201", "科目", "一百", " 1,234.567 ", none, 5.0},
               {QString(300, u'长'), "二", "本级安排", "202", "科目", 1.0}}}}));
        ExcelImportWindow w(*m_state, m_dialogs, m_clock);
        load(w, file);
        GridControl* g = w.grid();
        QCOMPARE(g->cellText(1, 6), QString("一百"));
        // Spaces and the thousands separator are dropped and the value is rounded to two decimals:
        // " 1,234.567 " becomes 1234.57.
        QCOMPARE(g->cellText(1, 7), QString("1234.57"));
        // The amount that cannot be read has a different background from the one that can.
        QVERIFY(g->model()->index(1, 6).data(Qt::BackgroundRole) !=
                g->model()->index(1, 7).data(Qt::BackgroundRole));

        // the over-long row stops everything, and says where
        unit<QPushButton>(&w, "按钮1")->click();
        QVERIFY(m_dialogs.lastMessage().contains("第2行“单位名称”太长：最多255个字，现有300个字"));
        QCOMPARE(ledgerRows(), 0);

        g->setCurrentCell(2, 1);
        w.deletePreviewRow();
        // Declining writes nothing and keeps the preview, so the clerk can still correct it or try
        // again.
        m_dialogs.confirms = {false};
        unit<QPushButton>(&w, "按钮1")->click();
        QVERIFY(m_dialogs.lastMessage().contains("1个金额单元格不是数字"));
        QCOMPARE(ledgerRows(), 0);
        QCOMPARE(g->rowCount(), 2);

        // Accepting imports the unreadable amount as 0, leaving 1234.57 + 5 = 1239.57.
        m_dialogs.confirms = {true};
        unit<QPushButton>(&w, "按钮1")->click();
        QCOMPARE(m_dialogs.lastMessage(), QString("导入完成！\n共导入1行，合计1,239.57。"));
        auto db = Connection::open(m_state->databasePath, "check");
        // [1] holds the 0 put in for "一百"; [5] and [7] both hold the sum, 1239.57.
        RecordSet rs = db->query("select [1], [2], [3], [4], [5], [7] from data");
        QVERIFY(rs.next());
        QCOMPARE(rs.text(0), QString("0"));
        QCOMPARE(rs.text(1), QString("1234.57"));
        QCOMPARE(rs.text(3), QString("5"));
        QCOMPARE(rs.text(4), QString("1239.57"));
        QCOMPARE(rs.text(5), QString("1239.57"));
    }
};

// Supplies main(). The class is declared in a .cpp file, so the moc output has to be included
// after it.
QTEST_MAIN(ExcelImportWindowTest)
#include "test_excel_import_window.moc"
