// The report engine's layout: which text lands on which page and where, rows
// flowing over pages, wrapping, and the templates it is given.
#include "core/reports/Notices.h"
#include "core/reports/Report.h"
#include "core/reports/ReportLayout.h"
#include "core/reports/ReportTemplate.h"
#include "gui/shell/Skin.h"
#include "support/ReportSupport.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;
using velmora::test::findText;
using velmora::test::pageTexts;
using velmora::test::smallReport;

namespace {

// Compares two positions in mm with a tolerance of 0.01, since edges reached by adding up row
// heights need not be equal to the last bit.
bool near(double a, double b) {
    return std::fabs(a - b) < 0.01;
}

// Builds n rows numbered from 1, with the row number as the amount, so the expected total is
// n(n+1)/2: 25 rows add up to 325.00.
std::vector<std::pair<QString, QString>> numberedRows(int n) {
    std::vector<std::pair<QString, QString>> rows;
    for (int i = 1; i <= n; ++i)
        rows.push_back({QStringLiteral("单位%1").arg(i), QStringLiteral("%1.00").arg(i)});
    return rows;
}

} // namespace

// Qt Test runs each private slot as a test, feeding it the rows of the slot with the same name
// plus "_data" where there is one. The rectangles checked are in mm from the corner of the paper,
// while the template places its boxes relative to the printable area, which starts at (10, 10) in
// the small template.
class ReportLayoutTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test. Wrapping and row heights depend on the
    // measured font, so the substitutes have to be in place before anything is laid out.
    void initTestCase() { Skin::installFontSubstitutes(); }

    void shortGridOnOnePage() {
        // The amounts go in as plain text and come out formatted: 1234.5 becomes 1,234.50, and the
        // total is 1234.5 - 0.5 = 1,234.00.
        Report report = smallReport({{"县教育局", "1234.5"}, {"县卫生局", "-0.5"}});
        report.setMemoText("riqi", "2024年5月6日");
        report.setMemoText("jbr", "张会计");
        ReportLayout layout(report);
        QCOMPARE(layout.pageCount(), 1);
        const LaidPage page = layout.page(0);
        // The comparison covers the order as well: memos above the grid, header, rows, total, the
        // memo below the grid, then the page footer.
        QCOMPARE(pageTexts(page), (QStringList{"标题", "2024年5月6日", "名称", "金额", "县教育局",
                                               "1,234.50", "县卫生局", "-0.50", "合计", "1,234.00",
                                               "经办人：张会计", "第 1 页 共 1 页"}));
        // memos above the grid where the template puts them
        QCOMPARE(findText(page, "标题")->rect, QRectF(10, 10, 80, 8));
        QCOMPARE(findText(page, "2024年5月6日")->rect, QRectF(50, 18, 40, 5));
        // the grid at y 15 of the printable area: header 6, rows 5 each
        QCOMPARE(findText(page, "名称")->rect, QRectF(10, 25, 40, 6));
        QCOMPARE(findText(page, "县教育局")->rect, QRectF(10, 31, 40, 5));
        // Second row, second column: the header ends at 25 + 6 = 31 and the first row at 36; the
        // first column is 40 wide, so the next one starts at x 50.
        QCOMPARE(findText(page, "-0.50")->rect, QRectF(50, 36, 40, 5));
        QCOMPARE(findText(page, "合计")->rect, QRectF(10, 41, 40, 5));
        // the memo below the grid keeps its distance (7 mm) from the grid's end
        QCOMPARE(findText(page, "经办人：张会计")->rect, QRectF(10, 53, 40, 5));
        // Unlike the memo below the grid, the page number stands at a fixed place; its top edge at
        // 85 is where the page body ends.
        QCOMPARE(findText(page, "第 1 页 共 1 页")->rect, QRectF(10, 85, 80, 5));
        // Tested as a bit, because the alignment may carry a vertical flag as well.
        QVERIFY(findText(page, "1,234.50")->align & Qt::AlignRight);
    }

    // The body reaches from 10 to 85. On the first page the header ends at 31, leaving 54 mm or 10
    // rows of 5 mm; on the second it ends at 16, leaving 69 mm or 13 rows. The remaining 2 rows go
    // to the third page.
    void rowsFlowOverPages() {
        Report report = smallReport(numberedRows(25));
        ReportLayout layout(report);
        QCOMPARE(layout.pageCount(), 3);
        QStringList seen;
        for (int p = 0; p < layout.pageCount(); ++p) {
            const LaidPage page = layout.page(p);
            // the header on every page, the page footer counting the pages
            QVERIFY(findText(page, "名称"));
            // Pages are indexed from 0 but printed from 1.
            QVERIFY(findText(page, QStringLiteral("第 %1 页 共 3 页").arg(p + 1)));
            for (const LaidText& t : page.texts) {
                // Header and total label are left out by their text, so that only the unit names
                // of the detail rows are collected.
                if (t.name == "a" && t.text != "名称" && t.text != "合计")
                    seen << t.text;
                // nothing runs past the foot of the page body
                if (!t.text.startsWith("第 "))
                    QVERIFY2(t.rect.bottom() <= 85.01, qPrintable(t.text));
            }
        }
        // every row once, in order: 10 on the first page, 13 on the second
        QStringList expected;
        for (int i = 1; i <= 25; ++i)
            expected << QStringLiteral("单位%1").arg(i);
        // Comparing the whole list catches a row lost or repeated at a page break as well as a
        // wrong order.
        QCOMPARE(seen, expected);
        const LaidPage second = layout.page(1);
        // Later pages have no title, so the grid moves up from 25 to the top margin at 10, and its
        // first row follows the 6 mm header at 16.
        QCOMPARE(findText(second, "名称")->rect.top(), 10.0);
        QCOMPARE(findText(second, "单位11")->rect.top(), 16.0);
        // 10 rows on the first page and 13 here make row 23 the last one on this page. The total
        // must wait for the page that holds the last row.
        QVERIFY(findText(second, "单位23"));
        QVERIFY(!findText(second, "合计"));
        const LaidPage last = layout.page(2);
        QVERIFY(findText(layout.page(0), "标题"));
        QVERIFY(!findText(last, "标题"));
        // Rows 24 and 25 stand at 16 and 21, so the total comes at 26. It sums all 25 rows, not
        // just the two on this page.
        QCOMPARE(findText(last, "合计")->rect.top(), 26.0);
        QCOMPARE(findText(last, "325.00")->rect.top(), 26.0);
        // The total ends at 31 and the memo keeps its 7 mm distance, giving 38. No name was set
        // for it, so its label stands alone.
        QCOMPARE(findText(last, "经办人：")->rect.top(), 38.0);
    }

    void longTextsWrapInsideTheirCell() {
        const QString longName = QString(60, QChar(u'长'));
        Report report = smallReport({{longName, "1"}, {"短", "2"}});
        ReportLayout layout(report);
        const LaidPage page = layout.page(0);
        const LaidText* wrapped = findText(page, longName);
        // findText gives a null pointer when the page lacks the text, so this has to hold before
        // the result is used.
        QVERIFY(wrapped);
        QVERIFY(wrapped->wrap);
        QVERIFY(wrapped->rect.height() > 10); // several lines, not cut to the 5 mm row
        // The cell grows downwards only; its width stays that of the column.
        QCOMPARE(wrapped->rect.width(), 40.0);
        // the whole row is as tall, and the next row starts below it
        QCOMPARE(findText(page, "1.00")->rect.height(), wrapped->rect.height());
        QVERIFY(near(findText(page, "短")->rect.top(), wrapped->rect.bottom()));
        QVERIFY(!findText(page, "短")->wrap);
    }

    // A text counts as a number here with an optional leading minus, grouping commas and at most
    // one decimal point. Dashes further in or a second point make it ordinary text, which wraps at
    // full size.
    void numbersTooWideAreSetSmallerNotBroken_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shrinks");
        QTest::newRow("amount") << "10,354,321.50" << true;
        QTest::newRow("negative amount") << "-1,354,321.50" << true;
        QTest::newRow("whole number") << "1234567890123" << true;
        QTest::newRow("words") << "县教育局县教育局" << false;
        QTest::newRow("date") << "2010-02-20-2010" << false;
        QTest::newRow("two points") << "1.354.321.50.00" << false;
    }
    void numbersTooWideAreSetSmallerNotBroken() {
        QFETCH(QString, text);
        QFETCH(bool, shrinks);
        TextMetrics metrics;
        ReportFont font;
        font.bold = true;
        const qreal width = 20; // mm, too narrow for any of them in 10 pt
        bool wrapped = false;
        // Only the flag matters here, not the height. It proves that the text really overflows 20
        // mm, so a badly chosen case is told apart from a broken shrinking rule.
        metrics.height(font, text, width, &wrapped);
        QVERIFY2(wrapped, "the case should not fit its cell in the column's font");

        const TextMetrics::Cell cell = metrics.cell(font, text, width);
        if (shrinks) {
            QVERIFY(!cell.wrapped);
            QVERIFY(cell.font.size < font.size);
            // Shrinking has a lower limit, so a number does not become unreadably small to fit its
            // cell.
            QVERIFY(cell.font.size >= TextMetrics::kSmallestNumberSize);
            QCOMPARE(cell.font.bold, true);
            // one line of the column's font: the row keeps its height
            QCOMPARE(cell.height, metrics.height(font, QStringLiteral("1"), width));
        } else {
            // Text that is not a number keeps the column's font size and takes more lines instead.
            QVERIFY(cell.wrapped);
            QCOMPARE(cell.font.size, font.size);
        }
    }

    void wideAmountStaysOnOneLineInTheGrid() {
        // the small template with its amount column narrowed to 16 mm
        QByteArray json = test::smallTemplateJson();
        // The pattern must match the template's spacing exactly: replace leaves the JSON unchanged
        // when it finds nothing, and the column would then stay 40 mm wide.
        json.replace(R"("width": 40, "format": "amount")", R"("width": 16, "format": "amount")");
        QString error;
        const auto narrow = ReportTemplates::parse(json, &error);
        QVERIFY2(narrow, qPrintable(error));
        Report report;
        report.setTemplate(*narrow);
        // The table has two columns and is filled cell by cell from left to right, so the two
        // appends below make one row.
        TextTable rows(2);
        rows.append(QStringLiteral("县教育局"));
        rows.append(QStringLiteral("7,954,321.50"));
        report.setDetailRows(std::move(rows));

        ReportLayout layout(report);
        const LaidPage page = layout.page(0);
        // With a single row the total is 7,954,321.50 too, so the total row also holds an amount
        // too wide for 16 mm. The height of its label shows whether that row grew.
        for (const QString& text : {QStringLiteral("7,954,321.50"), QStringLiteral("合计")}) {
            const LaidText* t = findText(page, text);
            QVERIFY2(t, qPrintable(pageTexts(page).join('|')));
            QCOMPARE(t->rect.height(), 5.0); // rows keep the template's height
        }
        const LaidText* amount = findText(page, "7,954,321.50");
        QVERIFY(!amount->wrap);
        // The smaller size belongs to the one cell: the name in the same row keeps the grid's
        // font, as checked below.
        QVERIFY(amount->font.size < narrow->grid->font.size);
        QVERIFY(!findText(page, "县教育局")->wrap);
        QCOMPARE(findText(page, "县教育局")->font.size, narrow->grid->font.size);
    }

    void lastPageFilledWithRuledRows() {
        Report report = smallReport(numberedRows(2));
        // Counted before the option is set, as the baseline for the ruled lines that the empty
        // rows add.
        const size_t plainLines = ReportLayout(report).page(0).lines.size();
        report.setDetailGridOption(Report::kFillLastPage);
        ReportLayout layout(report);
        // The filling must not push the total or the memo onto a second page. Two rows end at 41;
        // five empty ones bring the total to 66 and the foot of the memo to 66 + 5 + 7 + 5 = 83. A
        // sixth would take it to 88, past 85.
        QCOMPARE(layout.pageCount(), 1);
        const LaidPage page = layout.page(0);
        // empty rows down to where the total and the memo below still fit
        QVERIFY(page.lines.size() >= plainLines + 5);
        QVERIFY(findText(page, "经办人：")->rect.bottom() <= 85.01);
        QVERIFY(findText(page, "合计")->rect.top() > 60);
    }

    void unknownMemoNameDoesNothing() {
        Report report = smallReport({{"县教育局", "1"}});
        // The texts before the two calls; the same list afterwards shows that an unknown or empty
        // name neither adds a box nor changes one.
        const QStringList before = pageTexts(ReportLayout(report).page(0));
        report.setMemoText("nosuch", "x");
        report.setMemoText("", "y");
        QCOMPARE(pageTexts(ReportLayout(report).page(0)), before);
        // The text is not kept either: reading the unknown name back gives an empty string.
        QCOMPARE(report.memoText("nosuch"), QString());
    }

    // A file that cannot be used gives a message naming the file and what is
    // wrong; a report the program knows then goes on with its built-in copy.
    void templateFiles_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<QString>("problem");    // empty: loads
        // Makes a grid of two columns and puts `inside` right after the column list, so a
        // non-empty argument must begin with a comma. With two columns the valid label indexes are
        // 0 and 1, which makes 2 the first one past the grid.
        auto grid = [](const char* inside) {
            return QByteArray(R"({"grid": {"columns": [{"field": "a", "width": 20},
                                                       {"field": "b", "width": 20}])") +
                   inside + "}}";
        };
        // A missing file with a built-in copy is no problem and leaves the error empty, whereas a
        // file that is present but unusable is reported even though the built-in copy takes over.
        QTest::newRow("missing: the built-in copy") << "专项指标表.grf" << QByteArray() << "";
        QTest::newRow("missing, no built-in copy") << "其他.grf" << QByteArray() << "不存在";
        QTest::newRow("invalid, no built-in copy")
            << "其他.grf" << QByteArray("{ \"memos\": 1 }") << "“memos”应为数组";
        QTest::newRow("not JSON") << "预算追加通知书.grf" << QByteArray("{ \"memos\": [ }")
                                  << "不是有效的模板文件";
        // Columns are counted from 1 in the messages, so the first one is 第1列.
        QTest::newRow("a column without a field")
            << "入账通知单.grf"
            << QByteArray(R"({"grid": {"columns": [{"title": "单位", "width": 20}]}})")
            << "明细表格第1列缺少绑定字段";
        QTest::newRow("a box without a width")
            << "入账通知单.grf" << QByteArray(R"({"memos": [{"name": "danwei", "height": 5}]})")
            << "文字框“danwei”缺少“width”";
        QTest::newRow("unknown paper")
            << "入账通知单.grf" << QByteArray(R"({"page": {"paper": "A9"}})") << "纸张“A9”未知";
        // numbers out of their range, each named by its key
        QTest::newRow("labelColumn past int")
            << "专项指标表.grf" << grid(R"(, "total": {"labelColumn": 3000000000})")
            << "合计行的“labelColumn”超出范围";
        QTest::newRow("labelColumn past the grid")
            << "专项指标表.grf" << grid(R"(, "total": {"labelColumn": 2})")
            << "合计行的“labelColumn”超出范围";
        QTest::newRow("labelColumn negative")
            << "专项指标表.grf" << grid(R"(, "total": {"labelColumn": -1})")
            << "合计行的“labelColumn”超出范围";
        QTest::newRow("labelColumn not whole")
            << "专项指标表.grf" << grid(R"(, "total": {"labelColumn": 0.5})")
            << "“labelColumn”应为整数";
        QTest::newRow("negative box width")
            << "入账通知单.grf"
            << QByteArray(R"({"memos": [{"name": "danwei", "width": -5, "height": 5}]})")
            << "文字框“danwei”的“width”超出范围";
        QTest::newRow("huge column width")
            << "专项指标表.grf"
            << QByteArray(R"({"grid": {"columns": [{"field": "a", "width": 1e300}]}})")
            << "明细表格第1列的“width”超出范围";
        QTest::newRow("huge box position")
            << "入账通知单.grf"
            << QByteArray(R"({"memos": [{"name": "danwei", "y": 9e15, "width": 5, "height": 5}]})")
            << "文字框“danwei”的“y”超出范围";
        QTest::newRow("hairline rows") << "专项指标表.grf" << grid(R"(, "rowHeight": 1e-300)")
                                       << "明细表格的“rowHeight”超出范围";
        QTest::newRow("huge font size")
            << "入账通知单.grf" << QByteArray(R"({"font": {"size": 1e9}})")
            << "模板的字体的“size”超出范围";
        QTest::newRow("huge paper")
            << "入账通知单.grf"
            << QByteArray(R"({"page": {"paper": {"width": 1e308, "height": 200}}})")
            << "纸张的“width”超出范围";
        // 1e999 does not fit a double, so the JSON itself is refused and the message is the one
        // for an invalid file, not one naming the margin.
        QTest::newRow("infinite margin")
            << "入账通知单.grf" << QByteArray(R"({"page": {"margins": {"left": 1e999}}})")
            << "不是有效的模板文件";
        // 201 columns, one more than the limit of 200. Each is valid by itself, so only their
        // number can be refused.
        QByteArray columns;
        for (int k = 0; k < 201; ++k)
            columns += QByteArray(k ? "," : "") + R"({"field": "a", "width": 1})";
        QTest::newRow("too many columns") << "专项指标表.grf"
                                          << "{\"grid\": {\"columns\": [" + columns + "]}}"
                                          << "超过200列";
        // 1100 KB of blanks before an empty object are still valid JSON, so the size alone is the
        // reason for the refusal.
        QTest::newRow("over 1 MB") << "入账通知单.grf" << QByteArray(1100 * 1024, ' ') + "{}"
                                   << "文件超过 1024 KB";
    }
    void templateFiles() {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);
        // Empty content means that no file is written, which is how the "missing" cases arise.
        if (!content.isEmpty())
            QVERIFY(test::writeFile(path, content));
        Report report;
        // Filled beforehand to show that loadTemplate clears the message when there is nothing to
        // report.
        QString error = "left over";
        const bool loaded = report.loadTemplate(path, &error);
        const QByteArray builtIn = ReportTemplates::builtIn(fileName);
        // No case supplies a usable file, so whether the report loads depends solely on a built-in
        // copy existing under that file name.
        QCOMPARE(loaded, !builtIn.isEmpty());
        QCOMPARE(report.isLoaded(), loaded);
        if (loaded) {
            // the built-in copy, whole, laid out
            QCOMPARE(report.reportTemplate().name, ReportTemplates::parse(builtIn, nullptr)->name);
            QCOMPARE(report.reportTemplate().memos.size(),
                     ReportTemplates::parse(builtIn, nullptr)->memos.size());
            QVERIFY(ReportLayout(report).pageCount() >= 1);
        }
        if (problem.isEmpty()) {
            QCOMPARE(error, QString());
            return;
        }
        // the message names the file and says what is wrong
        QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
        QVERIFY2(error.contains(problem), qPrintable(error));
        // The note that the built-in template is used instead must be there exactly when such a
        // copy was loaded, and absent when the load failed.
        QCOMPARE(error.contains("已改用程序自带的模板"), loaded);
    }

    // A template built in memory with its total's label outside the grid
    // still totals: the label is left out.
    void labelColumnOutsideTheGridInMemory() {
        auto t = ReportTemplates::parse(test::smallTemplateJson(), nullptr);
        QVERIFY(t && t->grid && t->grid->total);
        for (int column : {-1, 2, 3'000'000}) {
            // Set on the parsed template directly, because the parser refuses these values in a
            // file. -1 and 2 lie just outside the two columns.
            t->grid->total->labelColumn = column;
            Report report;
            report.setTemplate(*t);
            TextTable rows(2);
            rows.append(QStringLiteral("县教育局"));
            rows.append(QStringLiteral("1.50"));
            report.setDetailRows(std::move(rows));
            // One text per column: the label's place stays empty while the amount column is still
            // summed.
            QCOMPARE(report.totals(), QStringList({QString(), QStringLiteral("1.50")}));
        }
    }

    // The built-in templates carry every box the program fills.
    void builtInTemplates_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QStringList>("memos");
        QTest::addColumn<bool>("grid");
        QTest::newRow("ledger") << "专项指标表.grf" << QStringList{"riqi"} << true;
        QTest::newRow("indicator notice")
            << "预算单位指标通知单.grf" << QStringList{"jbr", "riqi"} << true;
        QTest::newRow("supplement notice")
            << "预算追加通知书.grf"
            << QStringList{"zhihao", "danwei", "kemu", "neirong", "jine", "riqi", "jbr"} << false;
        QTest::newRow("posting notice")
            << "入账通知单.grf" << QStringList{"danwei", "neirong"} << false;
    }
    void builtInTemplates() {
        QFETCH(QString, fileName);
        QFETCH(QStringList, memos);
        QFETCH(bool, grid);
        QString error;
        auto t = ReportTemplates::parse(ReportTemplates::builtIn(fileName), &error);
        QVERIFY2(t, qPrintable(error));
        for (const QString& name : memos)
            QVERIFY2(t->memo(name), qPrintable(name));
        QCOMPARE(bool(t->grid), grid);
        // everything inside the printable area
        const QRectF area(QPointF(0, 0), t->printableArea().size());
        for (const MemoBox& m : t->memos)
            QVERIFY2(area.contains(m.box), qPrintable(m.name));
        // Only the width is checked, as the grid's height depends on the number of rows. The 0.01
        // allows for rounding in the sum of the column widths.
        if (t->grid)
            QVERIFY(t->grid->x + t->grid->width() <= area.width() + 0.01);
    }

    // Every registered notice has a built-in template with the boxes its fill
    // sets, in a preview and in an export, and a grid when it lists rows.
    void registeredNoticeTemplates_data() {
        QTest::addColumn<QString>("key");
        // The cases come from the registry itself, so a notice added there is tested without a
        // change here.
        for (const Notices::NoticeDefinition& n : Notices::registry())
            QTest::newRow(qPrintable(n.key)) << n.key;
    }
    void registeredNoticeTemplates() {
        QFETCH(QString, key);
        const Notices::NoticeDefinition* notice = Notices::find(key);
        QVERIFY(notice);
        QVERIFY(ReportTemplates::builtInNames().contains(notice->templateFile));
        QString error;
        auto t = ReportTemplates::parse(ReportTemplates::builtIn(notice->templateFile), &error);
        QVERIFY2(t, qPrintable(error));
        // Holds in both directions: a notice that lists rows needs a grid, and one that does not
        // must have none.
        QCOMPARE(bool(t->grid), notice->fill == Notices::NoticeFill::ListedRows);
        QVERIFY(notice->workbookFile.endsWith(".xlsx"));
        Notices::NoticeInput input;
        input.row.unit = "县教育局";
        input.row.amount = "1.00";
        input.currentUser = "张会计";
        input.today = QDate(2024, 5, 6);
        // The memos may differ between preview and export, so both sets of names are looked up in
        // the template.
        for (bool preview : {true, false}) {
            input.preview = preview;
            for (const auto& [name, text] : notice->memos(input))
                QVERIFY2(t->memo(name), qPrintable(name));
        }
    }

    // Built-in copies are found by their data directory names only.
    void builtInCopies_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("found");
        QTest::newRow("ledger") << "专项指标表.grf" << true;
        QTest::newRow("notice") << "入账通知单.grf" << true;
        QTest::newRow("another name") << "posting-notice.grf" << false;
        // The path ends in a known file name but is still not found: the name is matched whole,
        // without stripping folders.
        QTest::newRow("a path") << "../reports/入账通知单.grf" << false;
        QTest::newRow("the folder") << "." << false;
        QTest::newRow("empty") << "" << false;
    }
    void builtInCopies() {
        QFETCH(QString, fileName);
        QFETCH(bool, found);
        // The lookup and the list of names must agree, since callers may use either to learn
        // whether a copy exists.
        QCOMPARE(!ReportTemplates::builtIn(fileName).isEmpty(), found);
        QCOMPARE(ReportTemplates::builtInNames().contains(fileName), found);
    }
};

// Starts the tests with a GUI application object, which Qt needs before fonts can be measured.
QTEST_MAIN(ReportLayoutTest)
#include "test_report_layout.moc"
