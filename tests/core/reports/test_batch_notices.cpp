// The notices of a batch: one report per unit with that unit's rows and
// total, laid out one after another, written into one workbook.
#include "core/reports/BatchNotices.h"
#include "core/reports/Report.h"
#include "core/reports/ReportWorkbook.h"
#include "gui/shell/Skin.h"
#include "support/ReportSupport.h"
#include "support/TestSupport.h"
#include "support/XlsxReader.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;

class BatchNoticesTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    ReportTemplate notice() {
        Report r;
        QString error;
        // no copy in the data directory: the built-in template
        if (!r.loadTemplate(
                QDir(m_dir.path()).filePath(QString::fromUtf16(BatchNotices::kTemplate)), &error))
            qFatal("template: %s", qPrintable(error));
        return r.reportTemplate();
    }

    static std::vector<BatchNoticeRow> rows() {
        const auto row = [](const char* number, const char* unit, const char* content, qint64 cents,
                            const char* remark) {
            return BatchNoticeRow{QString::fromUtf8(number), QString::fromUtf8(unit),
                                  QString::fromUtf8(content), Money::fromCents(cents),
                                  QString::fromUtf8(remark)};
        };
        // the first unit comes again after the second
        return {row("财[2026]12号", "第一小学", "校舍维修", 123'456, "首批"),
                row("财[2026]13号", "县医院", "设备购置", 50'000, ""),
                row("财[2026]14号", "第一小学", "课桌椅", 1, "")};
    }

private slots:
    void initTestCase() { Skin::installFontSubstitutes(); }

    // A page per unit, each with the unit's rows, their total in figures and
    // words, and nothing of the other unit.
    void onePagePerUnit() {
        const ReportBook book = BatchNotices::book(notice(), rows(), "张会计", QDate(2026, 3, 9));
        QCOMPARE(book.reports().size(), size_t(2));
        const BookLayout layout(book);
        QCOMPARE(layout.pageCount(), 2);
        const struct {
            QStringList present, absent;
        } pages[] = {
            {{"第一小学：", "财[2026]12号、财[2026]14号", "校舍维修", "1,234.56", "课桌椅", "0.01",
              "1,234.57", "合计金额：人民币一千二百三十四元五角七分（￥1,234.57）",
              "经办人：张会计", "2026年3月9日", "第 1 页  共 1 页"},
             {"县医院：", "设备购置"}},
            {{"县医院：", "财[2026]13号", "设备购置", "500.00",
              "合计金额：人民币五百元整（￥500.00）"},
             {"第一小学：", "校舍维修", "课桌椅"}},
        };
        for (int p = 0; p < 2; ++p) {
            const QStringList texts = test::pageTexts(layout.page(p));
            for (const QString& t : pages[p].present)
                QVERIFY2(texts.contains(t), qPrintable(QString("page %1 lacks %2").arg(p).arg(t)));
            for (const QString& t : pages[p].absent)
                QVERIFY2(!texts.contains(t), qPrintable(QString("page %1 has %2").arg(p).arg(t)));
        }
        QCOMPARE(layout.reportOf(1), 1);
    }

    // One workbook: the units one after another, each with its rows and total.
    void oneWorkbook() {
        const ReportBook book = BatchNotices::book(notice(), rows(), "张会计", QDate(2026, 3, 9));
        const QString path = m_dir.filePath(QString::fromUtf16(BatchNotices::kWorkbook));
        QCOMPARE(ReportWorkbook::writeBook(book, path), QString());
        const test::XlsxSheet sheet = test::readXlsx(path);
        QVERIFY2(sheet.ok, qPrintable(sheet.error));
        QStringList column;
        for (int r = 1; r <= sheet.rowCount(); ++r)
            if (const QString a = sheet.cell(QString("A%1").arg(r)); !a.isEmpty())
                column << a;
        const QStringList units = column.filter(QRegularExpression("：$"));
        QCOMPARE(units, (QStringList{"第一小学：", "县医院："}));
        QCOMPARE(column.count("合  计"), 2);
        QCOMPARE(column.filter("财[2026]1").size(), 3 + 2); // the rows, and the numbers above
        // the amounts of the rows and the totals are numbers, all else text
        QCOMPARE(sheet.numberCells().size(), 3 + 2);
        QCOMPARE(sheet.numberCells("#,##0.00"), sheet.numberCells());
        QCOMPARE(sheet.cellsNotText(), sheet.numberCells());
    }
};

QTEST_MAIN(BatchNoticesTest)
#include "test_batch_notices.moc"
