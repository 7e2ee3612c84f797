// The hint over a grid: shown when the mouse rests, and never over a tooltip
// that the grid shows itself (a cell's whole text).
#include "gui/common/HintBalloon.h"

#include <QToolTip>
#include <QWidget>
#include <QtTest>

using namespace velmora;

class HintBalloonTest : public QObject {
    Q_OBJECT

private slots:
    void leavesAnotherTooltipAlone() {
        QWidget over;
        over.resize(300, 200);
        over.show();
        QVERIFY(QTest::qWaitForWindowExposed(&over));
        over.setAttribute(Qt::WA_UnderMouse);
        QString hint = "双击记录下达指标";
        HintBalloon balloon(&over, [&] { return hint; });

        balloon.show();
        QCOMPARE(QToolTip::text(), hint);
        hint = "序号：2"; // its own earlier hint gives way to the new one
        balloon.show();
        QCOMPARE(QToolTip::text(), hint);

        QToolTip::showText(QPoint(10, 10), "9,999,999,999.00", &over);
        balloon.show();
        QCOMPARE(QToolTip::text(), QString("9,999,999,999.00"));
        QToolTip::hideText();
    }
};

QTEST_MAIN(HintBalloonTest)
#include "test_hintballoon.moc"
