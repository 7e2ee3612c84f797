// The totals bar: parts keep their design widths while there is room; when
// there is not, no text is ever cut or runs into the next one.
#include "gui/shell/StatusParts.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QWheelEvent>
#include <QtTest>

using namespace velmora;

namespace {

const QList<int> kTotalsWidths{20, 165, 188, 165, 165, 160, 200, 200};

QStringList hugeTotals() {
    return {QString(),
            "上年结转：10,000,001,999.00",
            "年初预算安排：10,009,154,320.50",
            "调整预算：-1,000,000,000.00",
            "本年追加：10,000,001,999.00",
            "合计：10,009,154,320.50",
            "累计已下达指标：10,000,001,999.00",
            "指标结余：10,009,154,320.50"};
}

QList<QLabel*> parts(StatusParts& bar) {
    QList<QLabel*> out;
    for (int k = 0; k < bar.partCount(); ++k)
        out << bar.findChild<QLabel*>(QStringLiteral("part%1").arg(k));
    return out;
}

// The part's place in the bar's own coordinates.
QRect placeIn(StatusParts& bar, QLabel* part) {
    return QRect(part->mapTo(&bar, QPoint(0, 0)), part->size());
}

} // namespace

class StatusPartsTest : public QObject {
    Q_OBJECT

private slots:
    void designWidthsWhileThereIsRoom() {
        StatusParts bar(kTotalsWidths);
        for (int k = 1; k < 8; ++k)
            bar.setPartText(k, "合计：0.00");
        bar.resize(1600, 20);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        const QList<QLabel*> labels = parts(bar);
        for (int k = 0; k < labels.size(); ++k)
            QCOMPARE(labels[k]->width(), kTotalsWidths[k]);
        QCOMPARE(bar.partText(7), QString("合计：0.00"));
    }

    // Widths: the main window at its design width (grid 1094), maximised on
    // 1920 x 1080 at 2x (954; drawn at 2x in test_statusparts_2x, where the
    // fonts' advances are those of the doubled pixel size), and too narrow
    // even for the smallest text.
    void totalsAreNeverCut_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("inSight"); // all of them without scrolling
        QTest::addColumn<qreal>("scale");
        if (test::runScale() == 1.0) {
            QTest::newRow("design width") << 1094 << true << 1.0;
            QTest::newRow("width of the maximised window at 2x") << 954 << false << 1.0;
            QTest::newRow("too narrow for the smallest text") << 600 << false << 1.0;
        } else if (test::runScale() == 2.0) {
            QTest::newRow("maximised at 2x") << 954 << false << 2.0;
        }
    }

    void totalsAreNeverCut() {
        QFETCH(int, width);
        QFETCH(bool, inSight);
        QFETCH(qreal, scale);
        StatusParts bar(kTotalsWidths);
        const QStringList texts = hugeTotals();
        for (int k = 0; k < texts.size(); ++k)
            bar.setPartText(k, texts[k]);
        bar.resize(width, 20);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QCOMPARE(bar.devicePixelRatio(), scale);

        // Every part comes into sight, whole, as the wheel scrolls the bar.
        const QList<QLabel*> labels = parts(bar);
        QSet<QLabel*> seen;
        for (int notch = 0; notch < labels.size(); ++notch) {
            int right = 0;
            for (QLabel* label : labels) {
                if (!label->isVisibleTo(&bar))
                    continue;
                const QRect place = placeIn(bar, label);
                QVERIFY2(label->contentsRect().width() >=
                             label->fontMetrics().horizontalAdvance(label->text()),
                         qPrintable(label->text()));
                QVERIFY2(place.left() >= right, qPrintable(label->text())); // no overlap
                QVERIFY2(place.right() < width, qPrintable(label->text()));
                QCOMPARE(label->toolTip(), label->text());
                right = place.right() + 1;
                seen << label;
            }
            if (notch == 0 && inSight)
                QCOMPARE(seen.size(), labels.size());
            QWheelEvent wheel(QPointF(10, 10), bar.mapToGlobal(QPointF(10, 10)), QPoint(),
                              QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false);
            QApplication::sendEvent(&bar, &wheel);
        }
        QCOMPARE(seen.size(), labels.size());
    }
};

QTEST_MAIN(StatusPartsTest)
#include "test_statusparts.moc"
