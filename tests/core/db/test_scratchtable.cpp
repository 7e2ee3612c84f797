// The report's scratch rows are emptied once when the main window goes.
#include "core/db/Connection.h"
#include "core/db/ScratchTable.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;

// An emptying of data_temp that may happen at most once is driven by an atomic flag that records
// whether it was already done. Each case puts one scratch row into a fresh ledger and checks the
// return value, the flag and the remaining rows together.
class ScratchTableTest : public QObject {
    Q_OBJECT

private slots:
    void emptiesOnce_data() {
        QTest::addColumn<bool>("alreadyCleared");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("runs");
        QTest::newRow("after a login, never printed") << false << true << true;
        QTest::newRow("the report's worker already emptied it") << true << true << false;
        QTest::newRow("login abandoned: no database open") << false << false << false;
    }

    void emptiesOnce() {
        QFETCH(bool, alreadyCleared);
        QFETCH(bool, connected);
        QFETCH(bool, runs);
        QTemporaryDir dir;
        auto db = test::makeLedger(dir.path());
        db->insert("data_temp", {{"a", "scratch"}});
        std::atomic_bool cleared{alreadyCleared};
        QCOMPARE(ScratchTable::cleanup(cleared, connected ? db.get() : nullptr), runs);
        // Without a connection nothing is deleted and the flag must stay false, so the row is not
        // reported as gone while it is still there.
        QCOMPARE(cleared.load(), alreadyCleared || runs);
        QCOMPARE(test::rowCount(*db, "data_temp"), runs ? 0 : 1);
        // a second run never deletes again
        QVERIFY(!ScratchTable::cleanup(cleared, connected && runs ? db.get() : nullptr));
    }
};

QTEST_GUILESS_MAIN(ScratchTableTest)
#include "test_scratchtable.moc"
