// The notices' texts, the ledger report's scratch rows, and the report
// written to workbooks and PDF files.
#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/ScratchTable.h"
#include "core/import/Workbook.h"
#include "core/ledger/LedgerFill.h"
#include "core/ledger/LedgerQuery.h"
#include "core/reports/FastDeflate.h"
#include "core/reports/LedgerReport.h"
#include "core/reports/Notices.h"
#include "core/reports/Report.h"
#include "core/reports/ReportLayout.h"
#include "core/reports/ReportPainter.h"
#include "core/reports/ReportTemplate.h"
#include "core/reports/ReportWorkbook.h"
#include "core/reports/WorkbookWriter.h"
#include "gui/shell/Skin.h"
#include "support/PdfText.h"
#include "support/ReportSupport.h"
#include "support/TestSupport.h"
#include "support/XlsxReader.h"

#include <QTemporaryDir>
#include <QtTest>
#include <zlib.h>

using namespace velmora;

namespace {

// Follows the ledger's rows on their way out: into notice texts, into the scratch rows of
// data_temp, and from there or straight from memory into workbooks and PDF files. Most tests
// produce the same thing by two routes, or write a file and read it back with a separate reader,
// and compare the results cell for cell. Scratch rows of several fills can lie in data_temp
// together, and the Fill a writer returns is what tells them apart. The writers return an error
// text that is empty on success, and the failure tests also check that older files stay whole and
// no temporary file is left.
Notices::AllocationRow allocation(const QString& amount, const QString& remark) {
    return {"财建[2026]12号", "县教育局", "2050202小学教育", "校舍维修",
            amount,           remark,     "2026-03-09"};
}

// zlib's raw deflate (as in zip entries) of `data` at `level`, and back.
QByteArray rawDeflate(const QByteArray& data, int level) {
    // Zeroed because zlib reads the allocator fields during the init call; null there selects its
    // own allocator.
    z_stream stream{};
    // Negative window bits make zlib write bare deflate data without its header and checksum,
    // which is the form a zip entry holds. rawInflate has to use the same setting.
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound needs the initialised stream. A buffer of that size holds the whole result of
    // one Z_FINISH call, so anything but Z_STREAM_END counts as failure and gives an empty array.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return done ? out : QByteArray();
}

// size is the length the content should have. A stream that ends early or breaks off gives fewer
// bytes, which the caller finds by comparing the sizes.
QByteArray rawInflate(const QByteArray& data, quint32 size) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return {};
    QByteArray out(qsizetype(size), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    inflate(&stream, Z_FINISH);
    out.truncate(qsizetype(stream.total_out));
    inflateEnd(&stream);
    return out;
}

QString memo(const Notices::MemoTexts& texts, const QString& name) {
    for (const auto& [n, t] : texts)
        if (n == name)
            return t;
    return "<none>";
}

// Collects one named column over the statement's rows, in the order the statement returns them.
QStringList scratchTexts(Connection& db, const Statement& st, const char* column) {
    QStringList out;
    RecordSet rs = db.query(st.sql, st.params);
    while (rs.next())
        out << rs.text(QString::fromLatin1(column));
    return out;
}

// Puts each name into the first text, column a, of a row of its own; the other texts stay unset.
ScratchTable::Fill fillNames(Connection& db, const QStringList& names) {
    return ScratchTable::fill(db, int(names.size()),
                              [&](int r, ScratchTable::Row& row) { row[0] = names[r]; });
}

// Every cell of a table, row by row.
QStringList cellsOf(const TextTable& table) {
    QStringList out;
    for (int r = 0; r < table.rowCount(); ++r)
        for (int c = 0; c < table.columnCount(); ++c)
            out << table.cell(r, c).toString();
    return out;
}

// The ledger report's own template, or one whose grid also shows the scratch
// row's id and columns data_temp leaves empty or does not have.
ReportTemplate ledgerTemplate(bool oddColumns) {
    QByteArray json = ReportTemplates::builtIn(QString::fromUtf16(Notices::kLedgerTemplate));
    if (oddColumns)
        json = R"({ "name": "t", "page": { "paper": "A4" },
            "grid": { "x": 0, "y": 0, "columns": [
                { "title": "号", "field": "ID", "width": 10, "format": "whole" },
                { "title": "单位", "field": "A", "width": 20 },
                { "title": "结转", "field": "e", "width": 20, "format": "amount" },
                { "title": "日期", "field": "m", "width": 20, "format": "date" },
                { "title": "空", "field": "r", "width": 10, "format": "amount" },
                { "title": "日", "field": "day1", "width": 10, "format": "date" },
                { "title": "无", "field": "nosuch", "width": 10 } ],
              "total": { "label": "合计", "labelColumn": 0, "sum": ["e", "r"] } } })";
    // A template that does not parse ends the whole run, as no report test could say anything
    // without it.
    QString error;
    auto t = ReportTemplates::parse(json, &error);
    if (!t)
        qFatal("template: %s", qPrintable(error));
    return *t;
}

// A small ledger as the grid shows it: an expanded parent with its two
// sub-records, zero and negative amounts, and cells set by odd texts.
LedgerGrid::LedgerRows oddLedgerRows(Connection& db) {
    // Field 9 holds 2.0 for the two sub-records added below, which carry this id as their parent.
    const qint64 parent = test::addIndicator(
        db, test::indicatorRow("县教育局", 7654321.5, 1234.56, -1, {{"9", 2.0}}));
    test::addIndicator(db, test::indicatorRow("县教育局", 1000, 0, double(parent),
                                              {{"b", " 前后有空格 "}, {"g", "多行\n备注"}}));
    test::addIndicator(db, test::indicatorRow("二中", -250.75, -0.01, double(parent)));
    test::addIndicator(db, test::indicatorRow("县卫生局", 0, 0, -1, {{"i", ""}, {"g", "'\"<&>"}}));
    LedgerGrid::LedgerRows rows = LedgerGrid::read(db, LedgerQuery::compose({}, "id", ""));
    const LedgerGrid::LedgerRows subs = LedgerGrid::readSubRecords(db, parent);
    // Each copy goes in right below the parent and after the copies already there, at + 1 + i, so
    // the sub-records keep their own order.
    const int at = rows.find(parent);
    for (int i = 0; i < subs.size(); ++i)
        rows.insertCopy(at + 1 + i, subs, i);
    rows.setMarker(at, '-');
    // Columns 7 and 12 are amounts, 2 is the unit and 14 a date. The texts put a word and a
    // negative zero where amounts belong, characters outside the 16-bit range and a tab in the
    // unit, and a date that is not in the yyyy-mm-dd form.
    rows.setText(0, 7, "待定");
    rows.setText(1, 12, "-0.00");
    rows.setText(2, 2, "𠀋单位\t😀");
    rows.setText(3, 14, "2026/3/5");
    // Comes last because it moves the rows from 1 on down by one; done earlier, the row numbers
    // used above would mean other rows.
    rows.insertBlank(1, 1);
    return rows;
}

// Goes column by column from a on, not row by row, and leaves the ids out, so two fills of the
// same rows compare equal although their ids differ.
QStringList dataTempRows(Connection& db, const ScratchTable::Fill& fill) {
    QStringList out;
    for (int k = 0; k < ScratchTable::kTexts; ++k)
        out << scratchTexts(db, ScratchTable::rowsOf(fill),
                            QByteArray(1, char('a' + k)).constData());
    return out;
}

} // namespace

// The tests that write files or open a ledger do so in a temporary directory of their own, so none
// depends on what another left.
class ReportExportsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test, so the font substitutes are in place for all
    // layouts and PDF files.
    void initTestCase() { Skin::installFontSubstitutes(); }

    // neirong is a heading, a CRLF, four spaces and the content, with the remark in brackets only
    // when there is one. jine is the amount in words followed by the amount's text in brackets.
    void supplementNotice_data() {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("neirong");
        QTest::addColumn<QString>("jine");
        QTest::newRow("with a remark") << "1,234.56"
                                       << "第一批"
                                       << "内容：\r\n    校舍维修(第一批)"
                                       << "一千二百三十四元五角六分(1,234.56)";
        // 100,000.00 keeps the leading 一 in 一十万, and 整 closes an amount without jiao or fen.
        QTest::newRow("without a remark") << "100,000.00"
                                          << ""
                                          << "内容：\r\n    校舍维修"
                                          << "一十万元整(100,000.00)";
        // A text that is no amount is worded as zero, while the brackets still show it as it was
        // given.
        QTest::newRow("an amount that is no number") << "abc"
                                                     << ""
                                                     << "内容：\r\n    校舍维修"
                                                     << "零元整(abc)";
    }
    void supplementNotice() {
        QFETCH(QString, amount);
        QFETCH(QString, remark);
        QFETCH(QString, neirong);
        QFETCH(QString, jine);
        const auto texts = Notices::supplementNotice(allocation(amount, remark), "张会计");
        QStringList names;
        for (const auto& [n, t] : texts)
            names << n;
        // Compares the names as a list, so their order and the absence of further memos are
        // checked too.
        QCOMPARE(names,
                 (QStringList{"zhihao", "danwei", "kemu", "neirong", "jine", "riqi", "jbr"}));
        QCOMPARE(memo(texts, "zhihao"), QString("财建[2026]12号"));
        QCOMPARE(memo(texts, "danwei"), QString("县教育局"));
        QCOMPARE(memo(texts, "kemu"), QString("2050202小学教育"));
        QCOMPARE(memo(texts, "neirong"), neirong);
        QCOMPARE(memo(texts, "jine"), jine);
        QCOMPARE(memo(texts, "riqi"), QString("2026-03-09"));
        QCOMPARE(memo(texts, "jbr"), QString("张会计"));
    }

    void postingNotice_data() {
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("neirong");
        QTest::newRow("with a remark")
            << "上级补助"
            << "    你单位项目：校舍维修1,234.56元，已由财政局直接支付，具体见附件，"
               "请以此据入账。本次拨款资金来源：上级补助。";
        // Without a remark the whole sentence on the source of the funds is left out, not just the
        // remark inside it.
        QTest::newRow("without a remark")
            << ""
            << "    你单位项目：校舍维修1,234.56元，已由财政局直接支付，具体见附件，请以此据入账。";
    }
    void postingNotice() {
        QFETCH(QString, remark);
        QFETCH(QString, neirong);
        const auto texts = Notices::postingNotice(allocation("1,234.56", remark));
        // This notice has just two memos, and its unit ends in a full-width colon, which the
        // supplement notice's does not.
        QCOMPARE(texts.size(), size_t(2));
        QCOMPARE(memo(texts, "danwei"), QString("县教育局："));
        QCOMPARE(memo(texts, "neirong"), neirong);
        // Month and day are written without leading zeros.
        QCOMPARE(Notices::chineseDate(QDate(2024, 5, 6)), QString("2024年5月6日"));
    }

    void ledgerRowsBecomeScratchRows() {
        // grid columns 0..18 of one ledger row
        const QStringList grid{"+",
                               "7",
                               "县教育局",
                               "义务教育",
                               "本级安排",
                               "2050202小学教育",
                               "0.00",
                               "7,654,321.50",
                               "0.00",
                               "0.00",
                               "7,654,321.50",
                               "0.00",
                               "7,654,321.50",
                               "专项业务费",
                               "2010-03-05",
                               "0",
                               "2",
                               "备注",
                               "2050202"};
        ScratchTable::Row row;
        // The callback is asked by grid column. Columns 0 and 1, the marker and the id, are not
        // carried over, so the 19 columns give 17 texts and text k comes from column k + 2. Column
        // 5 is the exception: "2050202小学教育" loses its code, which column 18 delivers as the last
        // text.
        LedgerReport::scratchRow([&](int c) { return grid[c]; }, row);
        QCOMPARE(
            QStringList(row.begin(), row.end()),
            (QStringList{"县教育局", "义务教育", "本级安排", "小学教育", "0.00", "7,654,321.50",
                         "0.00", "0.00", "7,654,321.50", "0.00", "7,654,321.50", "专项业务费",
                         "2010-03-05", "0", "2", "备注", "2050202"}));
    }

    // The scratch rows made from the typed rows are the texts the grid
    // shows, cell for cell: a cell set by text, a blank row and a
    // classification stored without its code included.
    void scratchRowsFromTypedRows_data() {
        // A column of -1 puts a blank row in at row, and -7 does the same and then sets column 7
        // of that blank row. Columns from 0 up are set directly.
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::newRow("as read") << -1 << 0 << QString();
        QTest::newRow("amount set by a text that is no number") << 0 << 7 << "待定";
        QTest::newRow("amount set to another amount") << 1 << 12 << "-0.5";
        QTest::newRow("unit set") << 0 << 2 << "县财政局";
        QTest::newRow("classification set without its code") << 1 << 5 << "普通教育";
        QTest::newRow("code set") << 0 << 18 << "20502";
        QTest::newRow("blank row") << 1 << -1 << QString();
        QTest::newRow("cell of a blank row set") << 1 << -7 << "12";
    }
    void scratchRowsFromTypedRows() {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, text);
        QTemporaryDir dir;
        auto db = test::makeLedger(dir.path());
        test::addIndicator(*db, test::indicatorRow("县教育局", 7654321.5, 1234.56, -1, {}));
        test::addIndicator(
            *db, test::indicatorRow("县卫生局", 0.5, 0, 0, {{"i", ""}, {"g", "备注"}, {"9", 2.0}}));
        LedgerGrid::LedgerRows rows = LedgerGrid::read(*db, LedgerQuery::compose({}, "id", ""));
        QCOMPARE(rows.size(), 2);
        // The blank row goes in first, so that the -7 case sets its text in the new row and not in
        // the ledger row that stood there.
        if (column == -1 || column == -7)
            rows.insertBlank(row, 1);
        if (column >= 0)
            rows.setText(row, column, text);
        else if (column == -7)
            rows.setText(row, 7, text);

        // The same rows are filled twice: once from their typed values, once through scratchRow
        // from the texts the grid shows. Both fills stay in data_temp, and rowsOf() picks out
        // each.
        const auto typed = LedgerReport::fillScratch(*db, rows);
        const auto shown = ScratchTable::fill(*db, rows.size(), [&](int r, ScratchTable::Row& out) {
            LedgerReport::scratchRow([&](int c) { return rows.text(r, c); }, out);
        });
        QCOMPARE(typed.rows(), rows.size());
        for (int k = 0; k < ScratchTable::kTexts; ++k) {
            const char letter[] = {char('a' + k), 0};
            QCOMPARE(scratchTexts(*db, ScratchTable::rowsOf(typed), letter),
                     scratchTexts(*db, ScratchTable::rowsOf(shown), letter));
        }
        // Two fills wrong in the same way would still agree, so the text that was set is looked up
        // directly. Column 12 is letter 'a' + 10, k, which must hold "-0.5" unchanged. Columns 5
        // and 18, the classification and its code, are left to the comparison above.
        if (row >= 0 && column >= 2 && column != 5 && column != 18)
            QCOMPARE(scratchTexts(*db, ScratchTable::rowsOf(typed),
                                  QByteArray(1, char('a' + column - 2)).constData())[row],
                     text);
    }

    void scratchFillsAreToldApart() {
        QTemporaryDir dir;
        auto db = test::makeLedger(dir.path());
        std::atomic_bool cleared{true};
        ScratchCleaner cleaner(cleared);
        // beginFill() lowers the cleared flag and hands out a number for this fill; cleanLater()
        // is given that number back with the rows to delete.
        const int first = cleaner.beginFill();
        QVERIFY(!cleared);
        const auto one = fillNames(*db, {"甲", "乙"});
        // a second report fills while the first one's clean-up is still to run
        const int second = cleaner.beginFill();
        const auto two = fillNames(*db, {"丙"});
        QCOMPARE(scratchTexts(*db, ScratchTable::rowsOf(one), "a"), (QStringList{"甲", "乙"}));
        QCOMPARE(scratchTexts(*db, ScratchTable::rowsOf(two), "a"), QStringList{"丙"});
        // By now the second fill has begun, so first is no longer the newest number. Raising the
        // flag here would tell the main window that data_temp is clean while the row of 丙 is still
        // in it.
        cleaner.cleanLater(db->path(), one, first);
        cleaner.wait();
        // the first clean-up took its own rows only and left the flag alone
        QCOMPARE(test::rowCount(*db, "data_temp"), 1);
        QVERIFY(!cleared);
        // This is the newest fill, so its clean-up empties the table and may raise the flag.
        cleaner.cleanLater(db->path(), two, second);
        cleaner.wait();
        QCOMPARE(test::rowCount(*db, "data_temp"), 0);
        QVERIFY(cleared);
        // the main window's clean-up then has nothing left to do
        QVERIFY(!ScratchTable::cleanup(cleared, db.get()));
    }

    // The report laid out from the rows in memory while the scratch rows are
    // written is the report read back from those scratch rows: the same
    // cells in the same order, the same totals and the same workbook; and
    // data_temp holds what a fill on the window's connection writes.
    void reportFromMemoryIsTheReadBack_data() {
        QTest::addColumn<bool>("oddColumns");
        QTest::newRow("the ledger report") << false;
        QTest::newRow("ids and empty columns") << true;
    }
    void reportFromMemoryIsTheReadBack() {
        QFETCH(bool, oddColumns);
        QTemporaryDir dir;
        auto db = test::makeLedger(dir.path());
        const LedgerGrid::LedgerRows rows = oddLedgerRows(*db);
        const ReportTemplate t = ledgerTemplate(oddColumns);

        Report fromMemory;
        fromMemory.setTemplate(t);
        fromMemory.setMemoText("riqi", "2026年3月5日");
        // The writer is given the ledger's path, not the open connection, and fills data_temp
        // while the report is laid out from detailRows().
        LedgerReport::ScratchWriter writer(db->path(), rows, t);
        fromMemory.setDetailRows(writer.detailRows());
        const QString memoryBook = dir.filePath("memory.xlsx");
        // Takes the writer as well, because the workbook may only stand if the scratch rows were
        // written too; scratchFailureFailsTheWorkbook checks that side.
        QCOMPARE(LedgerReport::writeWorkbook(fromMemory, memoryBook, writer), QString());
        // finish() returns the fill, whose rows the second report then reads back from the file.
        const ScratchTable::Fill fill = writer.finish();
        QCOMPARE(fill.rows(), rows.size());

        Report readBack;
        readBack.setTemplate(t);
        readBack.setMemoText("riqi", "2026年3月5日");
        readBack.setDetailSource(db->path(), ScratchTable::rowsOf(fill));
        readBack.readDetail();
        const QString readBook = dir.filePath("read.xlsx");
        QCOMPARE(ReportWorkbook::write(readBack, readBook), QString());

        // Checked against the source rows first, so two reports that both lost rows could not pass
        // by agreeing with each other.
        QCOMPARE(fromMemory.detailRows().rowCount(), rows.size());
        QCOMPARE(cellsOf(fromMemory.detailRows()), cellsOf(readBack.detailRows()));
        QCOMPARE(fromMemory.totals(), readBack.totals());
        const test::XlsxSheet memorySheet = test::readXlsx(memoryBook);
        QVERIFY2(memorySheet.ok, qPrintable(memorySheet.error));
        QCOMPARE(memorySheet.cells, test::readXlsx(readBook).cells);
        // The odd template has no title, so its header is row 1 and the first detail row is row 2,
        // with the ID in column A. The report from memory must show the id the row really got in
        // data_temp.
        if (oddColumns)
            QCOMPARE(memorySheet.cell("A2"), QString::number(fill.first));

        // Fills data_temp once more through the open connection; the rows get other ids, which is
        // why dataTempRows compares only the texts.
        const ScratchTable::Fill onWindow = LedgerReport::fillScratch(*db, rows);
        QCOMPARE(dataTempRows(*db, fill), dataTempRows(*db, onWindow));
    }

    // The scratch rows failing fails the export with their message, the one
    // a fill on the window's connection gives, and no new workbook is left;
    // the workbook failing alone gives its own message, with the scratch
    // rows written (the clean-up takes them).
    void scratchFailureFailsTheWorkbook_data() {
        QTest::addColumn<bool>("scratchFails");
        QTest::addColumn<bool>("workbookFails");
        QTest::newRow("scratch rows fail") << true << false;
        QTest::newRow("both fail") << true << true;
        QTest::newRow("workbook fails") << false << true;
    }
    void scratchFailureFailsTheWorkbook() {
        QFETCH(bool, scratchFails);
        QFETCH(bool, workbookFails);
        QTemporaryDir dir;
        auto db = test::makeLedger(dir.path());
        const LedgerGrid::LedgerRows rows = oddLedgerRows(*db);
        // The trigger is stored in the database file, so it also stops the connection that the
        // scratch writer uses, not only this one.
        if (scratchFails)
            db->exec("create trigger refuse before insert on data_temp "
                     "begin select raise(abort, '磁盘已满'); end");
        QString windowMessage;
        try {
            LedgerReport::fillScratch(*db, rows);
        } catch (const DbError& e) {
            windowMessage = e.message();
        }
        // Makes sure the trigger really refuses in the failing cases and that the fill goes
        // through in the other.
        QCOMPARE(windowMessage.isEmpty(), !scratchFails);
        // Counted after the fill above, which leaves its rows behind when only the workbook fails.
        const int before = test::rowCount(*db, "data_temp");

        const ReportTemplate t = ledgerTemplate(false);
        Report report;
        report.setTemplate(t);
        LedgerReport::ScratchWriter writer(db->path(), rows, t);
        report.setDetailRows(writer.detailRows());
        // The folder nosuch does not exist, so no workbook can be written there. The older
        // out.xlsx is put in place in every case, whichever path is used.
        const QString path = dir.filePath(workbookFails ? "nosuch/out.xlsx" : "out.xlsx");
        QVERIFY(test::writeFile(dir.filePath("out.xlsx"), "an older file"));
        const QString error = LedgerReport::writeWorkbook(report, path, writer);
        if (scratchFails) {
            // When both fail, the scratch rows' message is the one returned, not the workbook's.
            QCOMPARE(error, windowMessage);
            QVERIFY2(error.contains("磁盘已满"), qPrintable(error));
            // finish() still throws after writeWorkbook has returned the error, so a caller cannot
            // take the fill for a good one.
            QVERIFY_THROWS_EXCEPTION(DbError, writer.finish());
            QCOMPARE(test::rowCount(*db, "data_temp"), before);
        } else {
            QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
            QCOMPARE(writer.finish().rows(), rows.size());
        }
        QCOMPARE(test::fileBytes(dir.filePath("out.xlsx")), QByteArray("an older file"));
        // Filtered by name because the ledger's own file lies in the same directory; a leftover
        // temporary workbook would show up beside out.xlsx.
        QCOMPARE(test::entryNames(dir.path()).filter(".xlsx"), QStringList{"out.xlsx"});
    }

    void scratchRowsHoldWholeTexts() {
        QTemporaryDir dir;
        // The connection makeLedger returns lives only for this statement, so the ledger is closed
        // before its table is replaced.
        const QString path = test::makeLedger(dir.path())->path();
        // a file of the first version still limits data_temp.d to 20 characters
        QCOMPARE(test::execRaw(path, {"drop table data_temp",
                                      "create table data_temp (ID INTEGER PRIMARY KEY "
                                      "AUTOINCREMENT, a TEXT CHECK (length(a) <= 255), b TEXT, "
                                      "c TEXT, d TEXT CHECK (length(d) <= 20), e TEXT, f TEXT, "
                                      "g TEXT, h TEXT, i TEXT CHECK (length(i) <= 20), j TEXT, k "
                                      "TEXT, l TEXT, m TEXT, n TEXT, o TEXT, p TEXT, q TEXT, r "
                                      "TEXT, s TEXT, t TEXT, u TEXT, v TEXT, w TEXT, x TEXT, y "
                                      "TEXT, z TEXT, [1] REAL, [2] REAL, [3] REAL, [4] REAL, [5] "
                                      "REAL, [6] REAL, [7] REAL, [8] REAL, [9] REAL, day1 TEXT, "
                                      "day2 TEXT, day3 TEXT, day4 TEXT, day5 TEXT, day6 TEXT)"}),
                 QString());
        auto db = Connection::open(path, "test");
        // 300 characters are over both old limits, 20 for d and i and 255 for a, so a limit still
        // in force would refuse the row.
        const QString longText(300, QChar(u'长'));
        const auto fill = ScratchTable::fill(*db, 1, [&](int, ScratchTable::Row& row) {
            // Texts 3 and 8 are columns d and i, the two that the older table holds to 20
            // characters.
            row[3] = longText;
            row[8] = longText;
        });
        QCOMPARE(scratchTexts(*db, ScratchTable::rowsOf(fill), "d"), QStringList{longText});
        QCOMPARE(scratchTexts(*db, ScratchTable::rowsOf(fill), "i"), QStringList{longText});
    }

    void reportWorkbookWithGrid() {
        QTemporaryDir dir;
        Report report = test::smallReport({{"县教育局", "1234.5"}, {"县卫生局", "0.5"}});
        report.setMemoText("riqi", "2024年5月6日");
        const QString path = dir.filePath("out.xlsx");
        QVERIFY(test::writeFile(path, "an older file"));
        QCOMPARE(ReportWorkbook::write(report, path), QString());
        const test::XlsxSheet sheet = test::readXlsx(path);
        QVERIFY2(sheet.ok, qPrintable(sheet.error));
        // the title over both columns, the date under it, the header once,
        // the rows, the total, the memo below
        QCOMPARE(sheet.cell("A1"), QString("标题"));
        QVERIFY(sheet.merged.contains("A1:B1"));
        QCOMPARE(sheet.cell("B2"), QString("2024年5月6日"));
        QCOMPARE(sheet.cell("A3"), QString("名称"));
        QCOMPARE(sheet.cell("B3"), QString("金额"));
        QCOMPARE(sheet.cell("A4"), QString("县教育局"));
        QCOMPARE(sheet.cell("B4"), QString("1234.5"));
        QCOMPARE(sheet.cell("B5"), QString("0.5"));
        QCOMPARE(sheet.cell("A6"), QString("合计"));
        // The cell holds the bare number 1234.5 + 0.5; grouping and decimals come from the cell's
        // format, checked below.
        QCOMPARE(sheet.cell("B6"), QString("1235"));
        QCOMPARE(sheet.cell("A7"), QString("经办人："));
        // the amounts and their total are numbers, every other cell a text
        QCOMPARE(sheet.numberCells("#,##0.00"), (QStringList{"B4", "B5", "B6"}));
        QCOMPARE(sheet.cellsNotText(), sheet.numberCells());
        // no temporary file stays beside it
        QCOMPARE(test::entryNames(dir.path()), QStringList{"out.xlsx"});
    }

    // Each detail cell as its column's kind: a number of that kind when its
    // text is one, the text as it is otherwise.
    void workbookCellKinds_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("type"); // "n" a number, "inlineStr" a text, "" a blank
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("code");
        const QString amount = "#,##0.00", text = "@", day = "yyyy-mm-dd", str = "inlineStr";
        const auto row = [](const char* name, const QString& format, const QString& cell,
                            const QString& type, const QString& value, const QString& code) {
            QTest::newRow(name) << format << cell << type << value << code;
        };
        // Grouping commas and closing zeros are not part of the stored number: "29,699.10" becomes
        // 29699.1 and the format shows it as before.
        row("amount", "amount", "29,699.10", "n", "29699.1", amount);
        row("amount cents", "amount", "-0.01", "n", "-0.01", amount);
        row("amount zero", "amount", "0.00", "n", "0", amount);
        // This amount has 15 significant digits, as many as a spreadsheet number keeps exactly.
        // The whole number of 16 digits further down is over that and stays text, so no digit is
        // lost.
        row("amount largest", "amount", "9,999,999,999,999.99", "n", "9999999999999.99", amount);
        row("amount plain", "amount", "1234567.5", "n", "1234567.5", amount);
        row("amount as a word", "amount", "待定", str, "待定", text);
        // Badly grouped text, a third decimal and an exponent are not amounts as the ledger writes
        // them, so they are kept as text rather than read as some other number.
        row("amount badly grouped", "amount", "1,23.00", str, "1,23.00", text);
        row("amount three decimals", "amount", "1.234", str, "1.234", text);
        row("amount exponent", "amount", "1e3", str, "1e3", text);
        row("amount empty", "amount", "", "", "", text);
        row("whole", "whole", "-42", "n", "-42", "0");
        row("whole of 15 digits", "whole", "-999999999999999", "n", "-999999999999999", "0");
        row("whole of 16 digits", "whole", "1234567890123457", str, "1234567890123457", text);
        row("whole with a space", "whole", " 42", str, " 42", text);
        // Dates are stored as day counts. 1900-03-01 is 61, and 2026-03-09 is 46090.
        row("date", "date", "2026-03-09", "n", "46090", day);
        row("first day counted", "date", "1900-03-01", "n", "61", day);
        // Spreadsheets count a 29 February 1900 that never was, so earlier dates would be a day
        // off; they stay text.
        row("date before", "date", "1900-02-28", str, "1900-02-28", text);
        row("date other form", "date", "2026/3/5", str, "2026/3/5", text);
        row("digits in a text column", "text", "2050202", str, "2050202", text);
        row("text with spaces", "text", " a<&> ", str, " a<&> ", text);
        // In a workbook's XML, _x0041_ is the escape for the letter A. Text that merely looks like
        // an escape must itself be escaped, or it would read back changed.
        row("control character", "text", "a\x01b_x0041_", str, "a\x01b_x0041_", text);
    }
    void workbookCellKinds() {
        QFETCH(QString, format);
        QFETCH(QString, text);
        QFETCH(QString, type);
        QFETCH(QString, value);
        QFETCH(QString, code);
        QString error;
        auto t = ReportTemplates::parse(QStringLiteral(R"({ "name": "t", "page": { "paper": "A4" },
            "grid": { "x": 0, "y": 0, "columns": [
                { "title": "单位", "field": "a", "width": 20 },
                { "title": "值", "field": "b", "width": 20, "format": "%1" } ] } })")
                                            .arg(format)
                                            .toUtf8(),
                                        &error);
        QVERIFY2(t, qPrintable(error));
        Report report;
        report.setTemplate(*t);
        // The table is two columns wide and filled cell by cell, so the two appends make one row.
        TextTable rows(2);
        rows.append(u"县教育局");
        rows.append(text);
        report.setDetailRows(std::move(rows));
        QTemporaryDir dir;
        const QString path = dir.filePath("kinds.xlsx");
        QCOMPARE(ReportWorkbook::write(report, path), QString());
        const test::XlsxSheet sheet = test::readXlsx(path);
        QVERIFY2(sheet.ok, qPrintable(sheet.error));
        QCOMPARE(sheet.cell("B1"), QString("值"));
        QCOMPARE(sheet.types.value("B2"), type);
        QCOMPARE(sheet.cell("B2"), value);
        // An empty amount is written as a blank, and its format is not checked.
        if (!type.isEmpty())
            QCOMPARE(sheet.formats.value("B2"), code);
        // Column A gives no format, and a column without one holds text.
        QCOMPARE(sheet.types.value("A2"), QString("inlineStr"));
    }

    // Cells of a row in any order (the last one written to a column wins), a
    // row with a height and no cells, a cell for a row already passed left
    // out; the import's own reader takes the file too.
    void writerRowsAndCells() {
        QTemporaryDir dir;
        const QString path = dir.filePath("rows.xlsx");
        // Rows and columns count from 0 here and from 1 in the sheet: row 0, column 0 is A1.
        WorkbookWriter book(path);
        book.setColumnWidth(0, 12);
        book.text(0, 2, u"丙");
        book.amount(0, 0, Money::fromCents(-250075));
        book.text(0, 1, u"乙");
        book.text(0, 2, u"丙二");
        book.setRowHeight(1, 30);
        // Starting row 2 closes the rows above it. That is why the text for row 0 further down
        // comes too late and D1 stays missing.
        book.whole(2, 0, 2050202);
        book.date(2, 1, QDate(2026, 3, 9));
        // Takes hundredths, so 1234 is stored as 12.34 with the format 0.00.
        book.hundredths(2, 2, 1234);
        book.text(0, 3, u"迟到");
        book.mergedText(3, 0, 2, u"合  计", WorkbookWriter::Bold);
        QCOMPARE(book.finish(), QString());

        const test::XlsxSheet sheet = test::readXlsx(path);
        QVERIFY2(sheet.ok, qPrintable(sheet.error));
        QCOMPARE(sheet.cell("A1"), QString("-2500.75"));
        QCOMPARE(sheet.cell("B1"), QString("乙"));
        QCOMPARE(sheet.cell("C1"), QString("丙二"));
        QVERIFY(!sheet.cells.contains("D1"));
        QCOMPARE(sheet.formats.value("A3"), QString("0"));
        QCOMPARE(sheet.cell("B3"), QString("46090"));
        QCOMPARE(sheet.cell("C3"), QString("12.34"));
        QCOMPARE(sheet.formats.value("C3"), QString("0.00"));
        QCOMPARE(sheet.merged, QStringList{"A4:C4"});
        QCOMPARE(sheet.cell("A4"), QString("合  计"));

        const auto read = openWorkbook(path)->readSheet("Sheet1");
        QVERIFY(read);
        // Three rows, not four: sheet row 2 has a height but no cells, and the reader passes over
        // it. The second row read therefore carries number 3.
        QCOMPARE(int(read->size()), 3);
        QCOMPARE(read->at(0).cells[0], QString("-2500.75"));
        QCOMPARE(read->at(0).cells[2], QString("丙二"));
        QCOMPARE(read->at(1).number, 3);
        QCOMPARE(read->at(1).cells[0], QString("2050202"));
    }

    void unwritableWorkbookLeavesNothing() {
        QTemporaryDir dir;
        Report report = test::smallReport({{"县教育局", "1"}});
        // a folder that does not exist, and a name taken by a folder
        const QString missing = dir.filePath("nosuch/out.xlsx");
        QString error = ReportWorkbook::write(report, missing);
        QVERIFY2(error.contains(QDir::toNativeSeparators(missing)), qPrintable(error));
        // The folder holds another folder, so it is not empty; it must still be there after the
        // refused write.
        QVERIFY(QDir(dir.path()).mkpath("taken.xlsx/inside"));
        const QString taken = dir.filePath("taken.xlsx");
        error = ReportWorkbook::write(report, taken);
        QVERIFY2(error.contains(QDir::toNativeSeparators(taken)), qPrintable(error));
        QVERIFY(QFileInfo(taken).isDir());
        QCOMPARE(test::entryNames(dir.path()), QStringList{"taken.xlsx"});
    }

    // Both writers: the file is its owner's only, an older one is replaced,
    // and a link in its place is refused, with what it points to untouched.
    void writtenFilesAreOwnersAndNoLinkIsFollowed_data() {
        QTest::addColumn<bool>("pdf");
        QTest::newRow("workbook") << false;
        QTest::newRow("pdf") << true;
    }
    void writtenFilesAreOwnersAndNoLinkIsFollowed() {
        QFETCH(bool, pdf);
        QTemporaryDir dir;
        Report report = test::smallReport({{"县教育局", "1"}});
        ReportLayout layout(report);
        // Gives both writers one form, so the same checks run for each; an empty text means the
        // file was written.
        const auto write = [&](const QString& path) {
            return pdf ? ReportPainter::writePdf(layout, path)
                       : ReportWorkbook::write(report, path);
        };
        const QString path = dir.filePath(pdf ? "表.pdf" : "表.xlsx");
        QVERIFY(test::writeFile(path, "an older file"));
        QCOMPARE(write(path), QString());
        QVERIFY(test::fileBytes(path) != "an older file");
        // The mask keeps Qt's user, group and other bits. 0x0600 is read and write for the user
        // and nothing for group or others.
        QCOMPARE(int(QFileInfo(path).permissions() & 0x0777), 0x0600);

        const QString target = dir.filePath("elsewhere");
        QVERIFY(test::writeFile(target, "kept"));
        const QString link = dir.filePath(pdf ? "链接.pdf" : "链接.xlsx");
        QVERIFY(QFile::link(target, link));
        const QString error = write(link);
        QVERIFY2(error.contains(QDir::toNativeSeparators(link)), qPrintable(error));
        QCOMPARE(test::fileBytes(target), QByteArray("kept"));
        // The link must still be a link, so the writer neither followed it nor put a file in its
        // place.
        QVERIFY(QFileInfo(link).isSymLink());
        // The written file, the link's target and the link; a fourth entry would be a leftover
        // temporary file.
        QCOMPARE(test::entryNames(dir.path()).size(), 3);
    }

    void pdfHasEveryPage() {
        QTemporaryDir dir;
        std::vector<std::pair<QString, QString>> rows;
        for (int i = 1; i <= 25; ++i)
            rows.push_back({QStringLiteral("单位%1").arg(i), QStringLiteral("%1").arg(i)});
        Report report = test::smallReport(rows);
        ReportLayout layout(report);
        const QString path = dir.filePath("小表.pdf");
        QList<int> progress;
        QCOMPARE(ReportPainter::writePdf(layout, path,
                                         [&](int done, int) {
                                             progress << done;
                                             return true;
                                         }),
                 QString());
        // The callback runs once before the first page and once after each page, so three pages
        // give 0 to 3. Returning true lets the writing go on.
        QCOMPARE(progress, (QList<int>{0, 1, 2, 3}));
        const QStringList pages = test::pdfPages(path);
        QCOMPARE(pages.size(), 3);
        QVERIFY2(pages[0].contains("单位1") && pages[0].contains("标题"), qPrintable(pages[0]));
        // Page 2 ends with row 23, so rows 24 and 25 are left for page 3 with the total, 1 + 2 +
        // ... + 25 = 325, and the memo.
        QVERIFY(pages[1].contains("单位23") && !pages[1].contains("单位24"));
        QVERIFY2(pages[2].contains("325.00") && pages[2].contains("经办人"), qPrintable(pages[2]));
        // The spaces are taken out first, since text read from a PDF may have them between the
        // characters.
        QVERIFY(QString(pages[2]).remove(' ').contains("第3"));

        // a cancel leaves nothing behind, and an older file stays whole
        const QByteArray before = test::fileBytes(path);
        bool cancelled = false;
        // Says yes at 0 and no at 1, so the cancel comes after one page has been drawn, when there
        // is already something to throw away.
        ReportPainter::writePdf(
            layout, path, [](int done, int) { return done < 1; }, &cancelled);
        QVERIFY(cancelled);
        QCOMPARE(test::fileBytes(path), before);
        QCOMPARE(test::entryNames(dir.path()), QStringList{"小表.pdf"});
    }

    // PDF files and workbooks are compressed at zlib's fastest level: a zlib
    // stream's second byte holds its level (0x01 fastest, 0x9C default), a
    // zip entry's flag bits 1 and 2 (both set: fastest). Default-level
    // compression anywhere else keeps its level.
    void filesCompressedForSpeedOnlyThere_data() {
        QTest::addColumn<bool>("pdf");
        QTest::newRow("PDF") << true;
        QTest::newRow("workbook") << false;
    }
    void filesCompressedForSpeedOnlyThere() {
        QFETCH(bool, pdf);
        if (!FastDeflate::active())
            QSKIP("this build compresses at the libraries' own level (configure check)");
        QTemporaryDir dir;
        Report report = test::smallReport({{QStringLiteral("县教育局"), QStringLiteral("12.50")}});
        const QString path = dir.filePath(pdf ? "小表.pdf" : "小表.xlsx");
        QCOMPARE(pdf ? ReportPainter::writePdf(ReportLayout(report), path)
                     : ReportWorkbook::write(report, path),
                 QString());
        const QByteArray bytes = test::fileBytes(path);
        int compressed = 0;
        if (pdf) {
            // "stream\n" is 7 bytes long, so the data starts at at + 7. The search also hits the
            // end of "endstream", which the letter d before it gives away.
            for (qsizetype at = bytes.indexOf("stream\n"); at >= 0;
                 at = bytes.indexOf("stream\n", at + 1)) {
                const QByteArray head = bytes.mid(at + 7, 2);
                if ((at > 0 && bytes[at - 1] == 'd') || head[0] != 'x')
                    continue; // "endstream", or a stream stored as it is
                QCOMPARE(head.toHex(), QByteArray("7801"));
                ++compressed;
            }
        } else {
            // each deflated zip entry is what the fastest level makes of its
            // content
            for (qsizetype at = bytes.indexOf("PK\x03\x04"); at >= 0;
                 at = bytes.indexOf("PK\x03\x04", at + 4)) {
                // Reads a field of the zip entry's local header, whose numbers are stored low byte
                // first; hence the loop from the last byte down.
                const auto field = [&](int offset, int size) {
                    quint32 v = 0;
                    for (int i = size - 1; i >= 0; --i)
                        v = v << 8 | quint8(bytes[at + offset + i]);
                    return v;
                };
                if (field(8, 2) != Z_DEFLATED)
                    continue;
                // The fixed header is 30 bytes long, followed by the name and the extra field,
                // whose lengths stand at 26 and 28. The packed size is at 18 and the unpacked size
                // at 22.
                const qsizetype data = at + 30 + field(26, 2) + field(28, 2);
                const QByteArray stored = bytes.mid(data, field(18, 4));
                const QByteArray content = rawInflate(stored, field(22, 4));
                QCOMPARE(content.size(), qsizetype(field(22, 4)));
                // Deflate data does not name its level, so the content is unpacked and packed
                // again at the fastest level, which must give the same bytes.
                QCOMPARE(rawDeflate(content, Z_BEST_SPEED), stored);
                // Level 6 has to give something else, or the comparison above would prove nothing.
                // Contents under 64 bytes may pack alike at both levels and are let through.
                QVERIFY(rawDeflate(content, 6) != stored || content.size() < 64);
                ++compressed;
            }
        }
        QVERIFY(compressed >= 2); // a page and a font, or the sheet and more

        // Compresses in the same process with the default level asked for: the header must still
        // read 789c, so the faster level has not spread to other users of zlib.
        const QByteArray text(4096, 'x');
        z_stream stream{};
        QCOMPARE(deflateInit(&stream, Z_DEFAULT_COMPRESSION), Z_OK);
        // Twice the size of the input, more than zlib can need for it, so one Z_FINISH call
        // reaches the end of the stream.
        QByteArray out(8192, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        stream.avail_in = uInt(text.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = uInt(out.size());
        QCOMPARE(deflate(&stream, Z_FINISH), Z_STREAM_END);
        deflateEnd(&stream);
        QCOMPARE(out.left(2).toHex(), QByteArray("789c"));
    }
};

// Starts a GUI application, which the fonts, the layouts and the PDF painting need.
QTEST_MAIN(ReportExportsTest)
#include "test_report_exports.moc"
