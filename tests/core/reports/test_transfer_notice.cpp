// 调剂通知单: the memo texts of a transfer, and the built-in template's
// boxes for them.
#include "core/reports/ReportTemplate.h"
#include "core/reports/TransferNotice.h"

#include <QtTest>

using namespace velmora;

// Checks the texts TransferNotice::memos makes from a transfer, then that the built-in template
// can show them. The data rows vary the source project and the amount, and the metatype lets the
// expected texts travel as a column. The memos then drive a walk over the parsed template.
Q_DECLARE_METATYPE(Notices::MemoTexts)

class TransferNoticeTest : public QObject {
    Q_OBJECT

private slots:
    void memos_data() {
        QTest::addColumn<QString>("project"); // the source's
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<Notices::MemoTexts>("expected");
        // The texts written out here must match the record memos() fills in, so change both
        // together.
        const auto texts = [](const char* diaochu, const char* jine) {
            return Notices::MemoTexts{{"zhihao", "财调[2024]7号"},
                                      {"diaochu", QString::fromUtf8(diaochu)},
                                      {"diaoru", "县卫生局（乡村卫生室）"},
                                      {"jine", QString::fromUtf8(jine)},
                                      {"liyou", "项目调整"},
                                      {"riqi", "2024年5月6日"},
                                      {"jbr", "张会计"}};
        };
        // 1'000'000 cents are 10,000.00: with no 角 or 分 the words end in 整.
        QTest::newRow("whole amount") << "校舍维修" << qint64(1'000'000)
                                      << texts("县教育局（校舍维修）", "一万元整(10,000.00)");
        // An empty project leaves the unit without brackets; 123'456'789 cents are 1,234,567.89,
        // so 八角九分 takes the place of 整.
        QTest::newRow("cents, no project")
            << "" << qint64(123'456'789)
            << texts("县教育局", "一百二十三万四千五百六十七元八角九分(1,234,567.89)");
    }
    void memos() {
        QFETCH(QString, project);
        QFETCH(qint64, cents);
        QFETCH(Notices::MemoTexts, expected);
        TransferRecord r;
        r.number = "财调[2024]7号";
        r.sourceUnit = "县教育局";
        r.sourceProject = project;
        r.targetUnit = "县卫生局";
        r.targetProject = "乡村卫生室";
        r.amount = Money::fromCents(cents);
        r.reason = "项目调整";
        r.day = QDate(2024, 5, 6);
        const Notices::MemoTexts memos = TransferNotice::memos(r, "张会计");
        QCOMPARE(memos, expected);

        // the built-in template has a box for each, inside the page
        const QString file = QString::fromUtf16(TransferNotice::kTemplate);
        QVERIFY(ReportTemplates::builtInNames().contains(file));
        QString error;
        auto t = ReportTemplates::parse(ReportTemplates::builtIn(file), &error);
        QVERIFY2(t, qPrintable(error));
        // Starts at 0,0 with the printable area's size, so boxes are measured from that area's
        // corner, not the sheet's.
        const QRectF area(QPointF(0, 0), t->printableArea().size());
        for (const auto& [name, text] : memos) {
            QVERIFY2(t->memo(name), qPrintable(name));
            QVERIFY2(area.contains(t->memo(name)->box), qPrintable(name));
        }
    }
};

QTEST_GUILESS_MAIN(TransferNoticeTest)
#include "test_transfer_notice.moc"
