// Reading workbooks (.xls and .xlsx) into the import preview, the files that
// must be refused, the amount cells, and the all-or-nothing import.
#include "core/db/Connection.h"
#include "core/db/DatabaseFiles.h"
#include "core/import/ExcelImport.h"
#include "core/import/ImportPreview.h"
#include "core/import/Workbook.h"
#include "support/TestSupport.h"
#include "support/WorkbookFiles.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;

namespace {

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
const QStringList kSecondQuarter = {
    "县交通运输局|农村公路养护|本级安排|2140106|公路养护|0|500000|0|0|项目支出|二季度",
    "县水利局|小型农田水利设施建设|上级追加|2130305|农田水利|0|0|0|300000|项目支出|"};

QStringList joined(const std::vector<PreviewRow>& rows) {
    QStringList out;
    for (const PreviewRow& r : rows)
        out << QStringList(r.cells.begin(), r.cells.end()).join('|');
    return out;
}

PreviewRow previewOf(const QStringList& cells) {
    std::array<QString, kSheetColumns> a;
    for (int k = 0; k < kSheetColumns; ++k)
        a[size_t(k)] = cells.value(k);
    return ImportPreview::fromCells(a);
}

} // namespace

Q_DECLARE_METATYPE(WorkbookError::Kind)

class ExcelImportTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void fixtures_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QStringList>("preview");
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
        QCOMPARE(book->sheetNames(), (QStringList{"Sheet1", "二季度"}));
        const auto rows = book->readSheet(sheet);
        QVERIFY(rows);
        // the header row, then the data; texts as stored, before trimming
        QCOMPARE(rows->front().cells[0], QString("单位名称"));
        QCOMPARE(rows->front().number, 1);
        if (sheet != "二季度")
            QCOMPARE(rows->at(2).cells[0], QString("  县卫生局 "));
        QCOMPARE(joined(ImportPreview::fromSheet(*rows)), preview);
        QVERIFY(!book->readSheet("Sheet3"));
        QVERIFY(!book->readSheet("Sheet1$"));
    }

    void refused_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<WorkbookError::Kind>("kind");
        QTest::addColumn<bool>("whenRead"); // refused only when the sheet is read

        QTest::newRow("broken.xls") << fixture("broken.xls") << WorkbookError::Broken << false;
        QTest::newRow("not-excel.xls")
            << fixture("not-excel.xls") << WorkbookError::NotWorkbook << false;
        QTest::newRow("missing") << path("nothing.xlsx") << WorkbookError::CannotOpen << false;

        QVERIFY(test::writeZip(path("other.xlsx"), {{"readme.txt", "单位名称,项目名称"}}));
        QTest::newRow("zip of something else")
            << path("other.xlsx") << WorkbookError::NotWorkbook << false;

        const qint64 size = QFileInfo(fixture("指标导入.xlsx")).size();
        QVERIFY(test::writeTruncated(fixture("指标导入.xlsx"), path("cut.xlsx"), size / 2));
        QTest::newRow("truncated xlsx") << path("cut.xlsx") << WorkbookError::Broken << false;

        // an .xlsx saved with a password is an OLE2 file holding "EncryptedPackage"
        QByteArray bytes = test::fileBytes(fixture("指标导入.xls"));
        const QByteArray workbook("W\0o\0r\0k\0b\0o\0o\0k\0\0\0", 18);
        const qsizetype entry = bytes.indexOf(workbook);
        QVERIFY(entry > 0);
        const QString encrypted = "EncryptedPackage";
        for (int k = 0; k < 32; ++k)
            bytes[entry + k] =
                k < encrypted.size() * 2 ? char(k % 2 ? 0 : encrypted[k / 2].toLatin1()) : '\0';
        bytes[entry + 64] = char((encrypted.size() + 1) * 2);
        QVERIFY(test::writeFile(path("secret.xlsx"), bytes));
        QTest::newRow("encrypted") << path("secret.xlsx") << WorkbookError::Encrypted << false;

        // more than a million rows
        auto parts = test::xlsxParts({{"Sheet1", {}}});
        QByteArray sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/"
                           "2006/main\"><sheetData>";
        sheet += QByteArray("<row/>").repeated(WorkbookLimits::kMaxRows + 1);
        sheet += "</sheetData></worksheet>";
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
        QVERIFY(QFileInfo(path("strings.xlsx")).size() < 100 * 1024);
        QTest::newRow("many empty shared strings")
            << path("strings.xlsx") << WorkbookError::TooMuchContent << true;

        // fewer rows than the limit, each a number, more than their memory may be
        parts = test::xlsxParts({{"Sheet1", {}}});
        sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/"
                "2006/main\"><sheetData>";
        sheet += QByteArray("<row><c><v>1</v></c></row>").repeated(WorkbookLimits::kMaxRows - 1);
        sheet += "</sheetData></worksheet>";
        parts.back().second = sheet;
        QVERIFY(test::writeZip(path("rows.xlsx"), parts));
        QTest::newRow("rows over the memory limit")
            << path("rows.xlsx") << WorkbookError::TooMuchContent << true;
    }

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
            QCOMPARE(e.message().contains('\n'), kind != WorkbookError::CannotOpen);
        }
    }

    void writtenWorkbooksReadBack() {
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
            QCOMPARE(rows->at(2).number, 4);
            QCOMPARE(rows->at(2).cells[1], QString("-0.25"));
        }
    }

    void amounts_data() {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("notNumber");
        QTest::newRow("number") << "7654321.5" << qint64(765432150) << "7654321.5" << false;
        QTest::newRow("separators") << "1,234.56" << qint64(123456) << "1234.56" << false;
        QTest::newRow("spaces") << " 100 " << qint64(10000) << "100" << false;
        QTest::newRow("negative") << "-2500.5" << qint64(-250050) << "-2500.5" << false;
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
        for (int k = 0; k < 4; ++k) {
            QStringList cells(kSheetColumns);
            cells[ImportPreview::kFirstAmountColumn + k] = cell;
            const PreviewRow row = previewOf(cells);
            QCOMPARE(row.amounts[size_t(k)].cents(), cents);
            QCOMPARE(row.cells[size_t(ImportPreview::kFirstAmountColumn + k)], shown);
            QCOMPARE(row.notNumber[size_t(k)], notNumber);
            QCOMPARE(ImportPreview::notNumberCount({row, row}), notNumber ? 2 : 0);
        }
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
        bad[1].cells[ImportPreview::SubjectE] = QString(21, u'科');
        bad[1].cells[ImportPreview::RemarkK] = QString(25, u'注');
        bad[3].amounts[2] = Money::fromWhole(10'000'000'000);
        const QString message = ExcelImport::run(*db, bad, "a.xls", "Sheet1", "admin", now);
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
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 ExcelImport::run(*db, rows, "a.xls", "Sheet1", "admin", now));
        QCOMPARE(test::rowCount(*db, "data"), 0);
        QCOMPARE(test::rowCount(*db, "rz"), 0);
        QCOMPARE(test::execRaw(db->path(), {"DROP TRIGGER refuse"}), QString());

        int progress = 0;
        QCOMPARE(ExcelImport::run(*db, rows, "指标导入.xls", "Sheet1", "admin", now,
                                  [&](int n) { progress = n; }),
                 QString());
        QCOMPARE(progress, 5);
        RecordSet rs = db->query("select a, i, d, h, g, [1], [2], [3], [4], [5], [6], [7], [8], "
                                 "[9], day1 from data order by id");
        QStringList stored;
        while (rs.next()) {
            QStringList r;
            for (int c = 0; c < 15; ++c)
                r << rs.text(c);
            stored << r.join('|');
        }
        QCOMPARE(stored.value(0), QString("县教育局|2050201|学前教育|专项业务费|第一批|100|200|0|0|"
                                          "300|0|300|-1|0|2026-03-01 00:00:00"));
        QCOMPARE(stored.value(1), QString("县卫生局|2100408|基本公共卫生服务|项目支出||0|150000|-"
                                          "2500.5|20000.75|167500.25|0|167500.25|-1|0|2026-03-01 "
                                          "00:00:00"));
        QCOMPARE(stored.value(4).section('|', 9, 9), QString("7781278.53"));
        RecordSet log = db->query("select username, bz, day1 from rz");
        QVERIFY(log.next());
        QCOMPARE(log.text(0), QString("admin "));
        QCOMPARE(log.text(1), QString("Excel导入：指标导入.xls|Sheet1|5条"));
        QCOMPARE(log.text(2), QString("2026-03-01 14:05:09"));
        QVERIFY(!log.next());
    }
};

QTEST_GUILESS_MAIN(ExcelImportTest)
#include "test_excel_import.moc"
