// The wait cursor of a long step: shown while the step runs, and given back
// however the step ends, by a return or by an exception that is not a
// DbError; given back early it is given back once only.
#include "gui/common/WaitCursor.h"

#include <QtTest>

#include <stdexcept>

using namespace velmora;

class WaitCursorTest : public QObject {
    Q_OBJECT

    static Qt::CursorShape shape() {
        const QCursor* c = QApplication::overrideCursor();
        return c ? c->shape() : Qt::ArrowCursor;
    }

private slots:
    void cleanup() {
        // a failed row leaves no cursor behind for the next
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }

    void givenBackHoweverTheStepEnds_data() {
        QTest::addColumn<bool>("underAnother"); // a cursor of its own shown around the step
        QTest::addColumn<bool>("releasedEarly");
        QTest::addColumn<bool>("throws"); // std::runtime_error, not a DbError

        QTest::newRow("returns") << false << false << false;
        QTest::newRow("throws std::runtime_error") << false << false << true;
        QTest::newRow("given back early, then throws, under another cursor")
            << true << true << true;
        QTest::newRow("given back early, then returns, under another cursor")
            << true << true << false;
        QTest::newRow("throws under another cursor") << true << false << true;
    }
    void givenBackHoweverTheStepEnds() {
        QFETCH(bool, underAnother);
        QFETCH(bool, releasedEarly);
        QFETCH(bool, throws);
        if (underAnother)
            QApplication::setOverrideCursor(Qt::BusyCursor);
        const Qt::CursorShape before = shape();

        bool caught = false;
        try {
            WaitCursor wait;
            QCOMPARE(shape(), Qt::WaitCursor);
            if (releasedEarly) {
                wait.release();
                QCOMPARE(shape(), before);
            }
            if (throws)
                throw std::runtime_error("the disk went away");
        } catch (const std::runtime_error&) {
            caught = true;
        }
        QCOMPARE(caught, throws);

        // the cursor around the step is back, and only the guard's own was taken
        QCOMPARE(shape(), before);
        if (underAnother) {
            QVERIFY(QApplication::overrideCursor());
            QApplication::restoreOverrideCursor();
        }
        QVERIFY(!QApplication::overrideCursor());
    }
};

QTEST_MAIN(WaitCursorTest)
#include "test_waitcursor.moc"
