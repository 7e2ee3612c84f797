// Reading workbooks (.xls and .xlsx) into the import preview, the files that
// must be refused, the amount cells, and the all-or-nothing import.
#include "core/db/Connection.h"
#include "core/db/LedgerWrites.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/import/ExcelImport.h"
#include "core/import/ImportPreview.h"
#include "core/import/ImportUndo.h"
#include "core/import/Workbook.h"
#include "support/Engines.h"
#include "support/TestSupport.h"
#include "support/WorkbookFiles.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;
using test::Engine;

namespace {

// The folder comes from the VELMORA_FIXTURES_DIR macro, which has to expand to a string literal
// because it is joined to "/import/" at compile time. The name is relative to that import folder.
QString fixture(const QString& name) {
    return QStringLiteral(VELMORA_FIXTURES_DIR "/import/") + name;
}

// The README's preview rows, columns A..K joined with "|".
const QStringList kSheet1 = {
    "县教育局|学前教育资助|本级安排|2050201|学前教育|100|200|0||专项业务费|第一批",
    "县卫生局|基本公共卫生服务|上级追加|2100408|基本公共卫生服务|0|150000|-2500.5|20000.75|"
    "项目支出|",
    "县农业局|测土配方施肥|上级追加|2130106|科技转化与推广服务|12000.5|0|0|86000.05|"
    "收支两条线预留经费|",
    "县政府办公室|机关运行经费|本级安排|2010301|行政运行|0|1200000|0|0|基本支出|含'三公'经费",
    "县民政局|城市居民最低生活保障|上级追加|2081901|城市最低生活保障金支出|3500.25|7654321.5|0|"
    "123456.78|专项业务费|备注：按户发放"};
// An empty column K leaves a trailing "|", so both lists hold eleven fields per row, as joined()
// gives them.
const QStringList kSecondQuarter = {
    "县交通运输局|农村公路养护|本级安排|2140106|公路养护|0|500000|0|0|项目支出|二季度",
    "县水利局|小型农田水利设施建设|上级追加|2130305|农田水利|0|0|0|300000|项目支出|"};

// Drops everything but the cell texts. Amounts, number flags and repeat marks don't show here, so
// a test that cares about those has to compare them separately.
QStringList joined(const std::vector<PreviewRow>& rows) {
    QStringList out;
    for (const PreviewRow& r : rows)
        out << QStringList(r.cells.begin(), r.cells.end()).join('|');
    return out;
}

// Rows as "number:A|B|...|K".
QStringList rowTexts(const SheetRows& rows) {
    // The row number is kept in front so that a skipped empty row shows as a gap: a jump from "2:"
    // to "4:" means row 3 gave nothing.
    QStringList out;
    for (const SheetRow& r : rows)
        out << QString::number(r.number) + ':' +
                   QStringList(r.cells.begin(), r.cells.end()).join('|');
    return out;
}

// A worksheet of every kind of cell the .xls writers give, and the rows it
// reads back as.
const test::SheetSpec kCellKinds{
    "指标表",
    {{"单位名称", "金额", "比例", "标志", QVariant(), QVariant(), QVariant(), QVariant(),
      QVariant(), QVariant(), QVariant(), "列L"},
     {" 县财政局 ", 1234.0, 0.25, true, 2050201.0, -2500.5, 20000.75, 1e15, 0.1, -0.01, "第一批",
      99.0},
     {},
     {"县教育局（二）", 7654321.5, -3.0, false, QVariant(), 45352.0, 123456.78, 0.0, 3.14159,
      QString(), QString(70, u'长')},
     {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
      QVariant(), QVariant(), QVariant(), QVariant(), "只有L"}}};
// Sheet row 3 is empty and row 5 has text only in column L, so neither appears, and the L cells of
// rows 1 and 2 are dropped. Numbers come back in their shortest plain form: 1234.0 as "1234", 1e15
// without an exponent, true as "1". The spaces around the unit name in row 2 must survive, since
// trimming belongs to the preview and not to the reader.
const QStringList kCellKindRows = {
    "1:单位名称|金额|比例|标志|||||||",
    "2: 县财政局 |1234|0.25|1|2050201|-2500.5|20000.75|1000000000000000|0.1|-0.01|第一批",
    "4:县教育局（二）|7654321.5|-3|0||45352|123456.78|0|3.14159||" + QString(70, u'长')};

// Builds a preview row without a workbook. QStringList::value gives an empty string past the end
// of the list, so fewer than kSheetColumns cells are padded with blanks instead of failing.
PreviewRow previewOf(const QStringList& cells) {
    std::array<QString, kSheetColumns> a;
    for (int k = 0; k < kSheetColumns; ++k)
        a[size_t(k)] = cells.value(k);
    return ImportPreview::fromCells(a);
}

} // namespace

// Needed so that the error kind can be a column of a QTest data table and be fetched again in
// refused(). The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(WorkbookError::Kind)

class ExcelImportTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Raised before each use in repeatsCountAndUndo, so each data row, one per engine, works in a
    // ledger with its own name: repeats1, repeats2 and so on.
    int m_ledgers = 0;

    // Names a file in the one temporary directory that the whole test object shares. Files written
    // by a _data function are therefore still there when the matching test runs, and file names
    // must not clash between tests.
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // The ledger's rows as "unit|[5]", by id.
    static QStringList unitsAndTotals(Connection& c) {
        // The fixed ID order makes two of these lists comparable, so a check before and after an
        // operation shows rows that were added, removed or given another total.
        QStringList out;
        RecordSet rs = c.query("select a, [5] from data order by ID");
        while (rs.next())
            out << rs.text(0) + '|' + rs.text(1);
        return out;
    }

private slots:
    void fixtures_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QStringList>("preview");
        // Both formats must give identical previews, so each file gets the same three rows: the
        // first sheet, the second, and the first again in lower case.
        for (const char* file : {"指标导入.xls", "指标导入.xlsx"}) {
            QTest::addRow("%s Sheet1", file) << fixture(file) << "Sheet1" << kSheet1;
            QTest::addRow("%s 二季度", file) << fixture(file) << "二季度" << kSecondQuarter;
            // Excel's names ignore letter case
            QTest::addRow("%s sheet1", file) << fixture(file) << "sheet1" << kSheet1;
        }
    }

    void fixtures() {
        QFETCH(QString, file);
        QFETCH(QString, sheet);
        QFETCH(QStringList, preview);
        auto book = openWorkbook(file);
        // Sheet names come back in workbook order and with their stored letter case, whichever
        // spelling is asked for later.
        QCOMPARE(book->sheetNames(), (QStringList{"Sheet1", "二季度"}));
        const auto rows = book->readSheet(sheet);
        QVERIFY(rows);
        // the header row, then the data; texts as stored, before trimming
        QCOMPARE(rows->front().cells[0], QString("单位名称"));
        QCOMPARE(rows->front().number, 1);
        // Index 2 is the sheet's third row, the second one of data. Its surrounding spaces are
        // still there in the raw rows but gone in kSheet1, which shows that
        // ImportPreview::fromSheet does the trimming.
        if (sheet != "二季度")
            QCOMPARE(rows->at(2).cells[0], QString("  县卫生局 "));
        QCOMPARE(joined(ImportPreview::fromSheet(*rows)), preview);
        // An unknown sheet is an empty result, not an exception. The name with a "$" at the end is
        // unknown too: the reader takes names exactly, apart from letter case.
        QVERIFY(!book->readSheet("Sheet3"));
        QVERIFY(!book->readSheet("Sheet1$"));
        // the load the window asks for gives the same rows and nothing to say
        const ExcelImport::SheetLoad load = ExcelImport::loadSheet(*book, sheet);
        QCOMPARE(load.outcome, ExcelImport::SheetLoad::Rows);
        QCOMPARE(joined(load.rows), preview);
        QCOMPARE(ExcelImport::noRowsMessage(load), QString());
    }

    // Sheets that give no rows, as other programs save them: each says why,
    // which sheets the workbook has and which other one has rows.
    void sheetsWithoutRows_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("otherRows");
        using L = ExcelImport::SheetLoad;
        const QVariant none;
        // Seven column names, two more than the message quotes: the expected text lists the first
        // five and then an ellipsis.
        const std::vector<QVariant> names = {"单位名称",    "项目名称",     "指标来源",
                                             "分类科目ID",  "分类科目名称", "上年结转",
                                             "年初预算安排"};
        const test::SheetSpec data{
            "数据",
            {names,
             {"县财政局", "乡镇补助", "本级安排", "2010301", "行政运行", 1.0},
             {"县教育局", "学前教育", "本级安排", "2050201", "学前教育", 2.0}}};
        // Eleven empty cells fill A to K, so the only text falls in column L, the first one the
        // import doesn't read.
        std::vector<QVariant> onlyL(11, none);
        onlyL.push_back("单位名称");
        const QString list = "\n工作簿中的工作表：Sheet1";
        // The two-argument arg() fills both places at once: the row number of the column names,
        // then the reason why nothing follows them.
        const QString header = "工作表“Sheet1”只有一行列名（第%1行：单位名称、项目名称、指标来源、"
                               "分类科目ID、分类科目名称……），%2导入时第一行作为列名，从下一行起"
                               "读取数据。";
        // One sheet situation, written later as both .xlsx and .xls. The sheet field is the name
        // asked for, which may differ in letter case from the stored one or not exist at all.
        struct Case {
            const char* tag;
            std::vector<test::SheetSpec> sheets;
            QString sheet;
            L::Outcome outcome;
            QString message;
            // Number of data rows expected from another sheet of the workbook, without its header
            // row; 0 when no other sheet is to be suggested.
            int otherRows;
        };
        // The last two flags of a sheet, where given, are for a picture and for a cell comment.
        // The case with names on row 3 checks three things at once: the header is found below
        // empty rows and reported as row 3, an ideographic space (U+3000) counts as blank, and
        // asking for "sheet1" still gives a message with the stored name "Sheet1".
        const std::vector<Case> cases = {
            {"empty",
             {{"Sheet1", {}}},
             "Sheet1",
             L::Empty,
             "工作表“Sheet1”是空表，没有任何内容。" + list,
             0},
            {"names only",
             {{"Sheet1", {names}}},
             "Sheet1",
             L::HeaderOnly,
             header.arg("1", "下面没有数据行。") + list,
             0},
            {"names on row 3, spaces below",
             {{"Sheet1", {{}, {}, names, {" ", none, "  "}, {"\u3000"}}}},
             "sheet1",
             L::HeaderOnly,
             header.arg("3", "下面的行中只有空格，没有数据行。") + list,
             0},
            {"names and a picture",
             {{"Sheet1", {names}, true}},
             "Sheet1",
             L::HeaderOnly,
             header.arg("1", "下面没有数据行。") + "表中另有图片或图表，其中的内容无法导入。" +
                 list,
             0},
            // a comment on a column name is no picture
            {"names with a comment",
             {{"Sheet1", {names}, false, true}},
             "Sheet1",
             L::HeaderOnly,
             header.arg("1", "下面没有数据行。") + list,
             0},
            {"spaces only",
             {{"Sheet1", {{" ", "  "}, {none, " "}}}},
             "Sheet1",
             L::BlankOnly,
             "工作表“Sheet1”的单元格中只有空格，没有可导入的数据。" + list,
             0},
            {"picture only",
             {{"Sheet1", {}, true}},
             "Sheet1",
             L::DrawingsOnly,
             "工作表“Sheet1”中只有图片、图表或图形，没有单元格数据；图片中的内容无法导入，"
             "请将数据录入单元格后再导入。" +
                 list,
             0},
            {"beyond column K",
             {{"Sheet1", {onlyL}}},
             "Sheet1",
             L::BeyondColumns,
             "工作表“Sheet1”的A至K列没有内容，数据都在K列之后；导入只读取A至K列（单位名称至备注）"
             "。" +
                 list,
             0},
            {"empty first sheet, data on the second",
             {{"Sheet1", {}}, data},
             "Sheet1",
             L::Empty,
             "工作表“Sheet1”是空表，没有任何内容。" + list +
                 "、数据\n工作表“数据”有2行数据，"
                 "是否读取该工作表？",
             2},
            {"missing sheet", {{"Sheet1", {}}, data}, "数据2", L::NoSuchSheet, QString(), 0},
        };
        // an .xlsx chart sheet: a drawing and no sheet data at all
        auto parts = test::xlsxParts({data, {"图表1", {}}});
        // The binding is a reference, so assigning to bytes changes the part inside the list. The
        // chart sheet is the second one given to xlsxParts, hence sheet2.xml.
        for (auto& [part, bytes] : parts)
            if (part == "xl/worksheets/sheet2.xml")
                bytes = "<chartsheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                        "main\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                        "relationships\"><sheetViews><sheetView workbookViewId=\"0\"/>"
                        "</sheetViews><drawing r:id=\"rId1\"/></chartsheet>";
        QVERIFY(test::writeZip(path("chart.xlsx"), parts));
        // The expected 2 are the two rows below the header in the sheet 数据, which the message
        // offers to read instead. There is no .xls twin of this row because the part is written by
        // hand as XML.
        QTest::newRow("chart sheet, xlsx")
            << path("chart.xlsx") << "图表1" << int(L::DrawingsOnly)
            << "工作表“图表1”中只有图片、图表或图形，没有单元格数据；图片中的内容无法导入，"
               "请将数据录入单元格后再导入。\n工作簿中的工作表：数据、图表1\n"
               "工作表“数据”有2行数据，是否读取该工作表？"
            << 2;
        for (const Case& c : cases) {
            for (const char* kind : {"xlsx", "xls"}) {
                // The tag doubles as the file name, so tags must be unique: "names only" becomes
                // names-only.xlsx and names-only.xls.
                const QString file = path(QString("%1.%2").arg(c.tag, kind).replace(' ', '-'));
                // Wrapping the literal in QLatin1String compares the text; two bare char pointers
                // would compare addresses.
                QVERIFY(kind == QLatin1String("xls") ? test::writeXls(file, c.sheets)
                                                     : test::writeXlsx(file, c.sheets));
                QTest::addRow("%s, %s", c.tag, kind)
                    << file << c.sheet << int(c.outcome) << c.message << c.otherRows;
            }
        }
    }

    void sheetsWithoutRows() {
        QFETCH(QString, file);
        QFETCH(QString, sheet);
        QFETCH(int, outcome);
        QFETCH(QString, message);
        QFETCH(int, otherRows);
        auto book = openWorkbook(file);
        const ExcelImport::SheetLoad load = ExcelImport::loadSheet(*book, sheet);
        QCOMPARE(int(load.outcome), outcome);
        // Whatever the reason for giving no rows, load.rows stays empty. Rows found on another
        // sheet are kept apart in load.otherRows and are not mixed in.
        QVERIFY(load.rows.empty());
        QCOMPARE(ExcelImport::noRowsMessage(load), message);
        QCOMPARE(load.sheets, book->sheetNames());
        QCOMPARE(int(load.otherRows.size()), otherRows);
        // The last of the two suggested rows is 县教育局, so this also shows that the rows keep their
        // sheet order.
        if (otherRows > 0)
            QCOMPARE(load.otherRows.back().cells[0], QString("县教育局"));
    }

    // The prompt for a sheet that is not there keeps its words and lists the
    // sheets; a name that would break the message up is shown on one line.
    void missingSheetPrompt() {
        QCOMPARE(ExcelImport::missingSheetPrompt("D:\\指标.xlsx", "Sheet3", {"Sheet1", "二季度"}),
                 QString("     本系统已成功连接D:\\指标.xlsx，但找不到工作表'Sheet3'，请在下面输入"
                         "正确的工作表名：\n工作簿中的工作表：Sheet1、二季度"));
        QStringList many;
        // Forty sheets exceed what the list shows: it stops after the thirtieth name and gives the
        // total, "等，共40个".
        for (int k = 1; k <= 40; ++k)
            many << QString("表%1").arg(k);
        // The name has 44 characters including a line break. In the list the break turns into a
        // space and the name is cut to 30 characters, the four of "第一 行" plus 26 of the 40 长,
        // followed by an ellipsis.
        many[0] = "第一\n行" + QString(40, u'长');
        const QString list = ExcelImport::sheetList(many);
        QVERIFY(list.startsWith("工作簿中的工作表：第一 行" + QString(26, u'长') + "…、表2、"));
        QVERIFY(list.endsWith("、表30等，共40个"));
        QCOMPARE(ExcelImport::sheetList({}), QString("该工作簿中没有可读取的工作表。"));
    }

    // Every layout of an .xls the writing programs use: Excel 95 and 97-2003,
    // texts inline or shared (split over CONTINUE records), numbers plain or
    // packed, cells as formula results, small workbooks in the mini stream.
    void xlsLayouts_data() {
        // The five columns match the fields of test::XlsShape that xlsLayouts() sets, one for one.
        // Shared strings are switched on only for BIFF8, as Excel 95 files have no shared string
        // table.
        QTest::addColumn<int>("biff");
        QTest::addColumn<bool>("sharedStrings");
        QTest::addColumn<bool>("rk");
        QTest::addColumn<bool>("formulas");
        QTest::addColumn<bool>("miniStream");
        QTest::newRow("BIFF8 labels") << 8 << false << false << false << false;
        QTest::newRow("BIFF8 shared strings, RK") << 8 << true << true << false << false;
        QTest::newRow("BIFF8 formulas, mini stream") << 8 << false << false << true << true;
        QTest::newRow("BIFF8 all") << 8 << true << true << true << true;
        QTest::newRow("BIFF5 labels") << 5 << false << false << false << false;
        QTest::newRow("BIFF5 RK, formulas") << 5 << false << true << true << false;
        QTest::newRow("BIFF5 mini stream") << 5 << false << true << false << true;
    }

    // The layout must not show in the result: whatever the shape, the same two sheets are written
    // and compared with the same expected texts.
    void xlsLayouts() {
        QFETCH(int, biff);
        QFETCH(bool, sharedStrings);
        QFETCH(bool, rk);
        QFETCH(bool, formulas);
        QFETCH(bool, miniStream);
        test::XlsShape shape;
        shape.biff = biff;
        shape.sharedStrings = sharedStrings;
        shape.rk = rk;
        shape.formulas = formulas;
        shape.miniStream = miniStream;
        // a long second sheet puts the shared strings over many records
        test::SheetSpec longSheet{"Sheet2", {{"序号", "名称"}}};
        // arg() replaces both %1 at once, so row 300 reads "项目300 Item 300". The number in column
        // A is the data row, one less than the sheet row, because the header takes row 1.
        for (int r = 1; r <= 300; ++r)
            longSheet.rows.push_back({double(r), QString("项目%1 Item %1").arg(r)});
        // The data tag goes into the name so that the shapes don't overwrite each other's file,
        // for example layoutBIFF8labels.xls.
        const QString file = path(QString("layout%1.xls").arg(QTest::currentDataTag()).remove(' '));
        QVERIFY(test::writeXls(file, {kCellKinds, longSheet}, shape));
        auto book = openWorkbook(file);
        QCOMPARE(book->sheetNames(), (QStringList{"指标表", "Sheet2"}));
        const auto rows = book->readSheet("指标表");
        QVERIFY(rows);
        QCOMPARE(rowTexts(*rows), kCellKindRows);
        // Asked for in lower case on purpose, since the stored name is "Sheet2".
        const auto second = book->readSheet("sheet2");
        QVERIFY(second);
        // One header row plus 300 data rows.
        QCOMPARE(second->size(), size_t(301));
        QCOMPARE(rowTexts(*second).last(), QString("301:300|项目300 Item 300|||||||||"));
    }

    // The Excel 97-2003 file LibreOffice wrote from a sheet of 300 number
    // formats (tests/fixtures/xls/README.md).
    void manyFormats() {
        const QString file = QStringLiteral(VELMORA_FIXTURES_DIR "/xls/excel97-formats.xls");
        auto book = openWorkbook(file);
        QCOMPARE(book->sheetNames(), (QStringList{"Sheet1", "二季度"}));
        const auto rows = book->readSheet("Sheet1");
        QVERIFY(rows);
        const QStringList texts = rowTexts(*rows);
        // The header, three rows of particular cells checked one by one below, and 300 generated
        // rows: 1 + 3 + 300.
        QCOMPARE(texts.size(), 304);
        QCOMPARE(texts[1], QString("2:县教育局|学前教育资助|本级安排|2050201|学前教育|100|200|0||"
                                   "专项业务费|第一批"));
        // K3 is a formula whose cached result LibreOffice wrote as the number 0
        QCOMPARE(texts[2], QString("3:  县卫生局 |基本公共卫生服务|上级追加|2100408|"
                                   "基本公共卫生服务|0|150000|-2500.5|20000.75|项目支出|0"));
        // F4 the formula =F2+G2, J4 the formula =1<2, K4 a date: its serial number
        QCOMPARE(texts[3],
                 QString("4:县农业局|测土配方施肥|上级追加|2130106|科技转化|300|7654321.5|"
                         "0.1|-0.01|1|45352"));
        // The generated rows start at index 4, which is sheet row 5. For n = 7 the expected text
        // is "12:单位7|项目|本级安排|2010308|科目|7.25|7000|||基本支出|", whatever number format the cells
        // carry.
        for (int n = 0; n < 300; ++n)
            QCOMPARE(texts[4 + n], QString("%1:单位%2|项目|本级安排|%3|科目|%2.25|%4|||基本支出|")
                                       .arg(n + 5)
                                       .arg(n)
                                       .arg(2010301 + n)
                                       .arg(n * 1000));
        QCOMPARE(rowTexts(*book->readSheet("二季度")),
                 (QStringList{"1:单位名称|金额|||||||||", "2:县水利局|300000|||||||||"}));
    }

    void refused_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<WorkbookError::Kind>("kind");
        // False means openWorkbook itself must throw; true means the file must open and only
        // readSheet may throw. refused() fails if the error comes too late.
        QTest::addColumn<bool>("whenRead"); // refused only when the sheet is read

        QTest::newRow("broken.xls") << fixture("broken.xls") << WorkbookError::Broken << false;
        QTest::newRow("not-excel.xls")
            << fixture("not-excel.xls") << WorkbookError::NotWorkbook << false;
        QTest::newRow("missing") << path("nothing.xlsx") << WorkbookError::CannotOpen << false;

        // A sound zip archive with no workbook inside: this must be reported as not a workbook,
        // not as a broken one.
        QVERIFY(test::writeZip(path("other.xlsx"), {{"readme.txt", "单位名称,项目名称"}}));
        QTest::newRow("zip of something else")
            << path("other.xlsx") << WorkbookError::NotWorkbook << false;

        // A zip keeps its directory at the end, so half the file still starts like an .xlsx but
        // can't be unpacked. It is expected to count as broken.
        const qint64 size = QFileInfo(fixture("指标导入.xlsx")).size();
        QVERIFY(test::writeTruncated(fixture("指标导入.xlsx"), path("cut.xlsx"), size / 2));
        QTest::newRow("truncated xlsx") << path("cut.xlsx") << WorkbookError::Broken << false;

        // an .xlsx saved with a password is an OLE2 file holding "EncryptedPackage"
        QByteArray bytes = test::fileBytes(fixture("指标导入.xls"));
        // The explicit length of 18 is needed because the literal contains zero bytes: eight
        // UTF-16 characters of two bytes each plus a two-byte terminator.
        const QByteArray workbook("W\0o\0r\0k\0b\0o\0o\0k\0\0\0", 18);
        const qsizetype entry = bytes.indexOf(workbook);
        // Guards the writes below: if the name weren't found, indexOf would give -1 and the patch
        // would hit the wrong bytes.
        QVERIFY(entry > 0);
        const QString encrypted = "EncryptedPackage";
        // Overwrites the directory entry's name in place. "EncryptedPackage" has 16 characters, so
        // as UTF-16 it fills these 32 bytes exactly, with the character in the even byte and zero
        // in the odd one.
        for (int k = 0; k < 32; ++k)
            bytes[entry + k] =
                k < encrypted.size() * 2 ? char(k % 2 ? 0 : encrypted[k / 2].toLatin1()) : '\0';
        // The name field of an OLE2 directory entry is 64 bytes long and is followed by the name's
        // length in bytes, terminator included: (16 + 1) * 2 = 34.
        bytes[entry + 64] = char((encrypted.size() + 1) * 2);
        QVERIFY(test::writeFile(path("secret.xlsx"), bytes));
        QTest::newRow("encrypted") << path("secret.xlsx") << WorkbookError::Encrypted << false;

        // Excel 97-2003 and Excel 95 saved with a password
        const test::SheetSpec small{"Sheet1", {{"单位名称", 1.0}}};
        test::XlsShape encrypted8;
        encrypted8.encrypted = true;
        QVERIFY(test::writeXls(path("password97.xls"), {small}, encrypted8));
        QTest::newRow("password, BIFF8")
            << path("password97.xls") << WorkbookError::Encrypted << false;
        // Copies the encrypted flag from the BIFF8 shape, so only the file version differs between
        // the two.
        test::XlsShape encrypted5 = encrypted8;
        encrypted5.biff = 5;
        QVERIFY(test::writeXls(path("password95.xls"), {small}, encrypted5));
        QTest::newRow("password, BIFF5")
            << path("password95.xls") << WorkbookError::Encrypted << false;

        // an Excel 4.0 worksheet, under either name
        for (const char* name : {"excel4.xls", "excel4.xlsx"}) {
            // The same content is written under both extensions, so the expected kind has to come
            // from the content and not from the file name.
            QVERIFY(test::writeExcel4Sheet(path(name), small));
            QTest::newRow(name) << path(name) << WorkbookError::OldExcel << false;
        }

        // a shared string the table does not hold; a sheet cut before its end
        test::XlsShape shared;
        shared.sharedStrings = true;
        QVERIFY(test::writeXls(path("sst.xls"), {small}, shared));
        QByteArray sst = test::fileBytes(path("sst.xls"));
        // The pattern is the cell's record header, row, column and format, ten bytes in total; the
        // index into the shared strings follows them, which is why the patch goes to offset 10.
        // The sheet has only one text, at index 0, so index 9 points at nothing. The file still
        // opens, and the error comes when the cell is read.
        const qsizetype labelSst = sst.indexOf(QByteArray::fromHex("FD000A00000000001000"));
        QVERIFY(labelSst > 0);
        sst[labelSst + 10] = '\x09';
        QVERIFY(test::writeFile(path("sst.xls"), sst));
        QTest::newRow("shared string missing") << path("sst.xls") << WorkbookError::Broken << true;
        QByteArray cut = test::fileBytes(path("password97.xls"));
        // Renaming the password record is enough to make this file open normally, since the cells
        // written by the test helper can then be read.
        cut.replace(QByteArray::fromHex("2F00"), QByteArray::fromHex("3000")); // no FILEPASS
        QVERIFY(test::writeFile(path("readable.xls"), cut));
        // Proves that the file is sound up to here, so the refusal below can only come from the
        // missing end record.
        QVERIFY(openWorkbook(path("readable.xls"))->readSheet("Sheet1"));
        // Turns the empty end-of-stream record into a record of another type. replace() changes
        // every occurrence, so no other one is left for the reader to stop at.
        cut.replace(QByteArray::fromHex("0A000000"), QByteArray::fromHex("0B000000"));
        QVERIFY(test::writeFile(path("no-eof.xls"), cut));
        QTest::newRow("no EOF") << path("no-eof.xls") << WorkbookError::Broken << false;

        // more than a million rows
        auto parts = test::xlsxParts({{"Sheet1", {}}});
        QByteArray sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/"
                           "2006/main\"><sheetData>";
        sheet += QByteArray("<row/>").repeated(WorkbookLimits::kMaxRows + 1);
        sheet += "</sheetData></worksheet>";
        // Relies on xlsxParts putting its only worksheet last in the list. The same holds for the
        // later test that replaces the sheet's bytes.
        parts.back().second = sheet;
        QVERIFY(test::writeZip(path("huge.xlsx"), parts));
        QTest::newRow("too many rows") << path("huge.xlsx") << WorkbookError::TooLarge << true;

        // a small part that unpacks into millions of empty shared strings
        parts = test::xlsxParts({{"Sheet1", {{"单位名称"}}}});
        test::addSharedStrings(
            parts, "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
                       QByteArray("<si/>").repeated(WorkbookLimits::kMaxSharedStrings + 1) +
                       "</sst>");
        QVERIFY(test::writeZip(path("strings.xlsx"), parts));
        // The archive stays under 100 KiB because repeated text compresses so well. The size of
        // the file on disk therefore can't serve as the limit; what it unpacks to has to be
        // counted.
        QVERIFY(QFileInfo(path("strings.xlsx")).size() < 100 * 1024);
        QTest::newRow("many empty shared strings")
            << path("strings.xlsx") << WorkbookError::TooMuchContent << true;

        // fewer rows than the limit, each a number, more than their memory may be
        parts = test::xlsxParts({{"Sheet1", {}}});
        sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/"
                "2006/main\"><sheetData>";
        // One row below kMaxRows, so the row limit can't be what refuses it. The expected kind is
        // TooMuchContent where the sheet with kMaxRows + 1 rows gives TooLarge.
        sheet += QByteArray("<row><c><v>1</v></c></row>").repeated(WorkbookLimits::kMaxRows - 1);
        sheet += "</sheetData></worksheet>";
        parts.back().second = sheet;
        QVERIFY(test::writeZip(path("rows.xlsx"), parts));
        QTest::newRow("rows over the memory limit")
            << path("rows.xlsx") << WorkbookError::TooMuchContent << true;
    }

    // Opening and reading share one try block. Opening a file that should have been refused fails
    // at QVERIFY2, reading it fails at QFAIL, and only a WorkbookError gets as far as the checks
    // on its kind and message.
    void refused() {
        QFETCH(QString, file);
        QFETCH(WorkbookError::Kind, kind);
        QFETCH(bool, whenRead);
        try {
            auto book = openWorkbook(file);
            QVERIFY2(whenRead, "opened");
            book->readSheet("Sheet1");
            QFAIL("read");
        } catch (const WorkbookError& e) {
            QCOMPARE(e.kind(), kind);
            // the file, "连接失败！", and for a file that opened, why
            QVERIFY(e.message().startsWith(QDir::toNativeSeparators(file) + "连接失败！"));
            // When the file can't be opened at all the message is a single line; the other kinds
            // add a second line with the reason.
            QCOMPARE(e.message().contains('\n'), kind != WorkbookError::CannotOpen);
            if (kind == WorkbookError::Encrypted)
                QCOMPARE(e.message().section('\n', 1),
                         QString("该工作簿设有打开密码，请在Excel或WPS中取消密码后再导入。"));
            if (kind == WorkbookError::OldExcel)
                QCOMPARE(
                    e.message().section('\n', 1),
                    QString("这是Excel 4.0或更早的工作表，请在Excel或WPS中另存为.xlsx后再导入。"));
        }
    }

    void writtenWorkbooksReadBack() {
        // Four rows are written, the third of them empty, and the last has an empty first cell.
        const std::vector<test::SheetSpec> sheets{
            {"数据", {{"单位名称", "金额"}, {" 县财政局 ", 1234.5}, {}, {QVariant(), -0.25}}}};
        for (const char* name : {"w.xls", "w.xlsx"}) {
            const QString file = path(name);
            QVERIFY(file.endsWith(".xls") ? test::writeXls(file, sheets)
                                          : test::writeXlsx(file, sheets));
            const auto rows = openWorkbook(file)->readSheet("数据");
            QVERIFY2(rows, name);
            // the empty row is no row
            QCOMPARE(rows->size(), size_t(3));
            QCOMPARE(rows->at(1).cells[0], QString(" 县财政局 "));
            QCOMPARE(rows->at(1).cells[1], QString("1234.5"));
            // The row keeps its number from the sheet even though it is the third one returned, so
            // messages can point to the place the user sees in Excel.
            QCOMPARE(rows->at(2).number, 4);
            QCOMPARE(rows->at(2).cells[1], QString("-0.25"));
        }
    }

    void amounts_data() {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("notNumber");
        // Amounts are compared in cents, and the shown text drops trailing zeros: "1.5E+3" becomes
        // 150000 cents and is shown as "1500". An empty cell counts as 0 without being marked,
        // while text that isn't a number counts as 0, stays visible and is marked.
        QTest::newRow("number") << "7654321.5" << qint64(765432150) << "7654321.5" << false;
        QTest::newRow("separators") << "1,234.56" << qint64(123456) << "1234.56" << false;
        QTest::newRow("spaces") << " 100 " << qint64(10000) << "100" << false;
        QTest::newRow("negative") << "-2500.5" << qint64(-250050) << "-2500.5" << false;
        // Halves round away from zero on the decimal text: 1.005 gives 101 cents and -2.675 gives
        // -268. Going through a double would break this, since the nearest double to 1.005 lies
        // just below it and would round to 100.
        QTest::newRow("three decimals up") << "1.005" << qint64(101) << "1.01" << false;
        QTest::newRow("three decimals down") << "1.004" << qint64(100) << "1" << false;
        QTest::newRow("negative half") << "-2.675" << qint64(-268) << "-2.68" << false;
        QTest::newRow("a cent") << "0.01" << qint64(1) << "0.01" << false;
        QTest::newRow("exponent") << "1.5E+3" << qint64(150000) << "1500" << false;
        QTest::newRow("empty") << "" << qint64(0) << "" << false;
        QTest::newRow("text") << "一百" << qint64(0) << "一百" << true;
        QTest::newRow("number then text") << "12abc" << qint64(0) << "12abc" << true;
        QTest::newRow("dash") << " - " << qint64(0) << "-" << true;
    }

    void amounts() {
        QFETCH(QString, cell);
        QFETCH(qint64, cents);
        QFETCH(QString, shown);
        QFETCH(bool, notNumber);
        // Puts the same text in each of the four amount columns in turn, leaving the other cells
        // empty, so that no column can have rules of its own.
        for (int k = 0; k < 4; ++k) {
            QStringList cells(kSheetColumns);
            cells[ImportPreview::kFirstAmountColumn + k] = cell;
            const PreviewRow row = previewOf(cells);
            QCOMPARE(row.amounts[size_t(k)].cents(), cents);
            QCOMPARE(row.cells[size_t(ImportPreview::kFirstAmountColumn + k)], shown);
            QCOMPARE(row.notNumber[size_t(k)], notNumber);
            // The row is passed twice so that the result shows a sum, 2, and not merely whether a
            // bad cell exists.
            QCOMPARE(ImportPreview::notNumberCount({row, row}), notNumber ? 2 : 0);
        }
    }

    // The sheet's rows that repeat the ledger's carry the id they repeat;
    // an import says how many rows came in and their 合计; the last import
    // is taken back whole, or not at all while one of its rows has moved
    // on, and the refusal names the row.
    void repeatsCountAndUndo_data() { test::addEngineRows(); }
    void repeatsCountAndUndo() {
        QFETCH(Engine, engine);
        VELMORA_NEED_ENGINE(engine);
        const QString name = QStringLiteral("repeats%1").arg(++m_ledgers);
        QDir().mkpath(path(name));
        auto c = test::emptyLedger(engine, path(name), name);
        const QDateTime now(QDate(2026, 3, 1), QTime(14, 5, 9));
        std::vector<PreviewRow> sheet;
        for (const QString& r : kSheet1)
            sheet.push_back(previewOf(r.split('|')));
        // Only the first three of five rows go in at first, which leaves two new ones for the
        // second import.
        const std::vector<PreviewRow> first(sheet.begin(), sheet.begin() + 3);
        ExcelImport::ImportOutcome done =
            ExcelImport::run(*c, first, "a.xls", "Sheet1", "张会计", now);
        QVERIFY2(done.done(), qPrintable(done.refused));
        QCOMPARE(done.appended, 3);
        // The rows add up to 300.00, 167,500.25 and 98,000.55, each being the sum of its four
        // amounts.
        QCOMPARE(FormatAmount(done.total), QString("265,800.80"));
        QCOMPARE(
            ExcelImport::doneMessage(done, 2),
            QString(
                "导入完成！\n共导入3行，合计265,800.80。\n另有2行与账中已有指标重复，未导入。"));
        // The real ids are read back instead of assumed, because the expected repeat marks contain
        // them and the test runs on more than one engine.
        const QStringList ids = [&] {
            QStringList out;
            RecordSet rs = c->query("select ID from data order by ID");
            while (rs.next())
                out << rs.text(0);
            return out;
        }();

        // the same sheet again, with a row that differs by a cent and one
        // whose classification's name differs
        std::vector<PreviewRow> again = sheet;
        again.push_back(previewOf(kSheet1[0].split('|')));
        // Only the parsed amount changes and the cell text stays as it was, so this row counts as
        // new only if the comparison uses the amounts.
        again.back().amounts[3] = Money::fromCents(1);
        again.push_back(previewOf(kSheet1[1].split('|')));
        again.back().cells[ImportPreview::SubjectE] = "公共卫生";
        // Writes the found id into the rows themselves; repeatMark and withoutRepeats read it from
        // there, so this call has to come first.
        QCOMPARE(ImportPreview::markRepeats(*c, again), 3);
        QStringList marks;
        for (const PreviewRow& r : again)
            marks << ImportPreview::repeatMark(r);
        QCOMPARE(marks, (QStringList{"重复（ID " + ids[0] + "）", "重复（ID " + ids[1] + "）",
                                     "重复（ID " + ids[2] + "）", "", "", "", ""}));
        const std::vector<PreviewRow> rest = ImportPreview::withoutRepeats(again);
        done = ExcelImport::run(*c, rest, "b.xls", "Sheet1", "张会计", now);
        QCOMPARE(done.appended, 4);
        // Four rows are left: 1,200,000.00 and 7,781,278.53 from the sheet, 300.01 for the row
        // changed by a cent and 167,500.25 for the one with another classification name.
        QCOMPARE(FormatAmount(done.total), QString("9,149,078.79"));

        // refused while one row is allocated: the row named, nothing removed
        ImportUndo::Offer offer = ImportUndo::offer(*c);
        QVERIFY(offer.last);
        QCOMPARE(offer.last->id, done.importId);
        QCOMPARE(offer.last->rowCount, 4);
        QCOMPARE(offer.last->logText, ExcelImport::logText("b.xls", "Sheet1", 4));
        AllocationWrite a;
        // The highest ID belongs to the last row of the second import, which is why the refusal
        // names row 4.
        RecordSet last = c->query("select max(ID) from data");
        QVERIFY(last.next());
        a.fields.indicatorId = last.value(0).toLongLong();
        a.fields.documentNumber = "财[2026]1号";
        a.fields.amount = Money::fromWhole(1);
        a.user = "张会计";
        a.day = now.date();
        a.now = now;
        const WriteOutcome allocated = LedgerWrites::writeAllocation(*c, a);
        QVERIFY2(allocated.done(), qPrintable(allocated.message));
        // Taken after the allocation, so the comparison below covers just what the refused undo
        // did.
        const QStringList before = unitsAndTotals(*c);
        const WriteOutcome refused = ImportUndo::undo(*c, m_dir.path(), *offer.last, "张会计", now);
        QVERIFY(refused.refused());
        QCOMPARE(refused.message, "上次导入的以下行在导入后已有变动，不能撤销：\n第4行（ID " +
                                      last.value(0).toString() + "）已下达");
        QCOMPARE(unitsAndTotals(*c), before);

        // allowed once the allocation is gone
        c->exec("delete from data1");
        // Deleting the allocation with plain SQL leaves the totals in data untouched. This puts
        // them back to what an import writes, [6] at 0 and [7] equal to [5], so that the rows
        // count as unchanged again.
        c->exec("update data set [6] = 0, [7] = [5]");
        const int logBefore = test::rowCount(*c, "rz");
        const WriteOutcome undone = ImportUndo::undo(*c, m_dir.path(), *offer.last, "张会计", now);
        QVERIFY2(undone.done(), qPrintable(undone.message));
        QCOMPARE(undone.message, QString("已撤销上次导入：删除4行，合计9,149,078.79。"));
        // Of the seven rows the three from the first import remain, and the third still has its
        // old unit and total.
        QCOMPARE(unitsAndTotals(*c).size(), qsizetype(3));
        QCOMPARE(unitsAndTotals(*c).value(2), before.value(2));
        // An undo adds a log entry of its own; the entry of the import it took back is not
        // removed.
        QCOMPARE(test::rowCount(*c, "rz"), logBefore + 1);
        RecordSet log = c->query("select bz from rz order by id desc");
        QVERIFY(log.next());
        QCOMPARE(log.text(0), ImportUndo::logText(*offer.last));
        QVERIFY(log.text(0).startsWith("撤销导入：导入记录 " + QString::number(done.importId) +
                                       "（Excel导入：b.xls|Sheet1|4条，合计9,149,078.79）"));
        // and only once; the import before it stays
        offer = ImportUndo::offer(*c);
        QVERIFY(!offer.last);
        QVERIFY(offer.refused.startsWith("上次导入已于"));
    }

    void importIsAllOrNothing() {
        QTemporaryDir dir;
        auto db = test::makeLedger(dir.path());
        const QDateTime now(QDate(2026, 3, 1), QTime(14, 5, 9));
        std::vector<PreviewRow> rows;
        for (const QString& r : kSheet1)
            rows.push_back(previewOf(r.split('|')));

        // one row too long for its columns among valid ones: nothing is written
        std::vector<PreviewRow> bad = rows;
        // Rows are counted from 1 in the messages, so bad[1] is reported as row 2 and bad[3] as
        // row 4. Two faults sit in the same row on purpose: the refusal has to list them all, not
        // stop at the first.
        bad[1].cells[ImportPreview::SubjectE] = QString(21, u'科');
        bad[1].cells[ImportPreview::RemarkK] = QString(25, u'注');
        bad[3].amounts[2] = Money::fromWhole(10'000'000'000);
        const QString message = ExcelImport::run(*db, bad, "a.xls", "Sheet1", "admin", now).refused;
        QVERIFY(message.contains("第2行“分类科目名称”太长：最多20个字，现有21个字，多了1个字。"));
        QVERIFY(message.contains("第2行“备注”太长：最多20个字，现有25个字，多了5个字。"));
        QVERIFY(message.contains("第4行“调整预算”超出范围"));
        QCOMPARE(test::rowCount(*db, "data"), 0);
        QCOMPARE(test::rowCount(*db, "rz"), 0);

        // the database refusing the last row takes the earlier ones back too
        QCOMPARE(test::execRaw(db->path(), {"CREATE TRIGGER refuse BEFORE INSERT ON data WHEN "
                                            "NEW.a = '县民政局' BEGIN SELECT RAISE(ABORT, "
                                            "'refused'); END"}),
                 QString());
        // A failure inside the database arrives as an exception, unlike the checks made
        // beforehand, which come back as text in the refused field.
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 ExcelImport::run(*db, rows, "a.xls", "Sheet1", "admin", now));
        QCOMPARE(test::rowCount(*db, "data"), 0);
        QCOMPARE(test::rowCount(*db, "rz"), 0);
        // The trigger has to go before the next run, which imports the same rows and must succeed.
        QCOMPARE(test::execRaw(db->path(), {"DROP TRIGGER refuse"}), QString());

        int progress = 0;
        QCOMPARE(ExcelImport::run(*db, rows, "指标导入.xls", "Sheet1", "admin", now,
                                  [&](int n) { progress = n; })
                     .refused,
                 QString());
        // The callback's last value is the number of rows imported, so progress ends at 5.
        QCOMPARE(progress, 5);
        RecordSet rs = db->query("select a, i, d, h, g, [1], [2], [3], [4], [5], [6], [7], [8], "
                                 "[9], day1 from data order by id");
        QStringList stored;
        while (rs.next()) {
            QStringList r;
            // Has to match the number of columns in the select above; [1] to [9] start at index 5.
            for (int c = 0; c < 15; ++c)
                r << rs.text(c);
            stored << r.join('|');
        }
        // Columns [1] to [4] hold the sheet's amounts with the empty one stored as 0, [5] is their
        // sum of 300, [6] starts at 0 and [7] equals [5]. The row's day is stored as midnight,
        // although the import ran at 14:05:09.
        QCOMPARE(stored.value(0), QString("县教育局|2050201|学前教育|专项业务费|第一批|100|200|0|0|"
                                          "300|0|300|-1|0|2026-03-01 00:00:00"));
        QCOMPARE(stored.value(1), QString("县卫生局|2100408|基本公共卫生服务|项目支出||0|150000|-"
                                          "2500.5|20000.75|167500.25|0|167500.25|-1|0|2026-03-01 "
                                          "00:00:00"));
        // Field 9 is [5]: 3500.25 + 7654321.5 + 0 + 123456.78.
        QCOMPARE(stored.value(4).section('|', 9, 9), QString("7781278.53"));
        RecordSet log = db->query("select username, bz, day1 from rz");
        // Three runs were made, but only the successful one may leave an entry, hence the check
        // below that no second row follows. Unlike the rows in data, the log keeps the time of
        // day.
        QVERIFY(log.next());
        QCOMPARE(log.text(0), QString("admin "));
        QCOMPARE(log.text(1), QString("Excel导入：指标导入.xls|Sheet1|5条"));
        QCOMPARE(log.text(2), QString("2026-03-01 14:05:09"));
        QVERIFY(!log.next());
    }
};

// The tests need no window, so this main creates only a QCoreApplication and can run without a
// display.
QTEST_GUILESS_MAIN(ExcelImportTest)
#include "test_excel_import.moc"
