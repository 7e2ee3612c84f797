// What one clerk's sessions can do to the others on a server ledger: two
// administrators at the same moment never leave the office without one; a
// session that holds a ledger's rows (an open transaction, timeouts of its
// own, a long statement after a routine, an aborted transaction) is ended by
// the server once it has held them past the office's limit, and the other
// clerk's save goes through; before that he is told the rows are busy; and
// one login cannot take more than its share of the server's connections.
#include "core/db/Connection.h"
#include "core/db/LedgerWrites.h"
#include "core/db/server/ServerAccount.h"
#include "core/db/server/ServerSchema.h"
#include "support/PgCluster.h"
#include "support/PgSession.h"
#include "support/ServerState.h"

#include <QtTest>
#include <memory>
#include <vector>

using namespace velmora;

namespace {

const QString kHolder = QStringLiteral("clerk_hold");
const QString kOther = QStringLiteral("clerk_oth");
const QString kAdmin = QStringLiteral("admin_s");

// An allocation of 1.00 from indicator 1, as the program writes one.
WriteOutcome allocateOne(Connection& c) {
    AllocationWrite allocation;
    allocation.fields.documentNumber = QStringLiteral("财[2026]9号");
    allocation.fields.amount = Money::fromCents(100);
    allocation.fields.indicatorId = 1;
    allocation.day = QDate(2026, 3, 9);
    allocation.logText = QStringLiteral("第二小学||||1.00|");
    return LedgerWrites::writeAllocation(c, allocation);
}

// The administrators among the program's logins.
int administrators(Connection& super) {
    RecordSet rs = super.query(
        QStringLiteral("select count(*) from pg_auth_members m join pg_roles g on g.oid = "
                       "m.roleid join pg_roles u on u.oid = m.member where g.rolname = ? and "
                       "u.rolcanlogin"),
        {QString::fromUtf16(ServerSchema::kAdminRole)});
    return rs.next() ? rs.value(0).toInt() : -1;
}

} // namespace

class ServerSessionsTest : public QObject {
    Q_OBJECT

    QString m_ledger;

    void setStallSeconds(int seconds) {
        VELMORA_NEED_SERVER(cluster);
        cluster->admin()->exec(QStringLiteral("update velmora_users.limits set seconds = ? "
                                              "where name = 'stall'"),
                               {seconds});
    }

private slots:
    void initTestCase() {
        VELMORA_NEED_SERVER(cluster);
        auto owner = Connection::openServer(cluster->ledger(QString(), test::PgCluster::owner()),
                                            cluster->password(), QStringLiteral("owner"), false);
        ServerAccount::createLogin(*owner, kAdmin, cluster->password(), QStringLiteral("管理员"));
        for (const QString& clerk : {kHolder, kOther})
            ServerAccount::createLogin(*owner, clerk, cluster->password(),
                                       QStringLiteral("普通用户"));
        m_ledger = cluster->newLedger(QStringLiteral("会话账套"));
        test::writeServerFixture(*cluster, m_ledger, kOther);
    }

    void cleanup() { setStallSeconds(ServerSchema::kStallSeconds); }

    // Two administrators, each taking the other's rights or login at the
    // same moment (one of them inside an open transaction, or both): one of
    // the two is refused, and one administrator stays.
    void lastAdministratorUnderRaces_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("bothInTransactions");
        const QString demote =
            QStringLiteral("select velmora_users.user_set_role('%1', '普通用户')");
        const QString drop = QStringLiteral("select velmora_users.user_drop('%1')");
        QTest::newRow("each demotes the other") << demote << demote << false;
        QTest::newRow("each drops the other") << drop << drop << false;
        QTest::newRow("one demotes, one drops") << demote << drop << false;
        QTest::newRow("both in open transactions") << drop << demote << true;
    }
    void lastAdministratorUnderRaces() {
        VELMORA_NEED_SERVER(cluster);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, bothInTransactions);
        auto super = cluster->admin();
        // the two administrators of an office: the test's own one is made an
        // ordinary user for the time being
        const QString a = QStringLiteral("adm_a"), b = QStringLiteral("adm_b");
        auto owner = Connection::openServer(cluster->ledger(QString(), test::PgCluster::owner()),
                                            cluster->password(), QStringLiteral("owner"), false);
        ServerAccount::createLogin(*owner, a, cluster->password(), QStringLiteral("管理员"));
        ServerAccount::createLogin(*owner, b, cluster->password(), QStringLiteral("管理员"));
        ServerAccount::setRole(*owner, kAdmin, QStringLiteral("普通用户"));
        const auto restore = qScopeGuard([&] {
            for (const QString& name : {a, b}) {
                super->exec(QStringLiteral("delete from velmora_users.yh where username = ?"),
                            {name});
                super->exec(QStringLiteral("drop role if exists %1").arg(name));
            }
            ServerAccount::setRole(*super, kAdmin, QStringLiteral("管理员"));
        });
        QCOMPARE(administrators(*super), 2);

        test::PgSession sa(*cluster, a), sb(*cluster, b);
        QVERIFY(sa.connected() && sb.connected());
        QVERIFY(sa.exec(QStringLiteral("begin")).ran());
        const test::PgSession::Outcome firstDone = sa.exec(first.arg(b));
        QVERIFY2(firstDone.ran(), qPrintable(firstDone.message));
        // the second waits for the first's transaction
        QVERIFY(
            sb.send((bothInTransactions ? QStringLiteral("begin; ") : QString()) + second.arg(a)));
        QTest::qWait(500);
        QVERIFY(sa.exec(QStringLiteral("commit")).ran());
        const test::PgSession::Outcome secondDone = sb.finish();
        if (bothInTransactions)
            sb.exec(QStringLiteral("commit"));
        QVERIFY2(secondDone.refused(),
                 qPrintable(secondDone.ran() ? QStringLiteral("ran") : secondDone.message));
        QCOMPARE(administrators(*super), 1);
    }

    // A session that holds the ledger's rows and then does nothing more: the
    // other clerk's allocation waits, the server ends the holder once it has
    // held them past the office's limit (2 s here), and the allocation is
    // saved; what the holder did is not.
    void noSessionHoldsTheOthersUp_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("hold");
        QTest::addColumn<bool>("waitForIt"); // false: a statement still running
        const QString newIndicator =
            QStringLiteral("select %L.indicator_new('{\"a\":\"占\"}', '{1,0,0,0}', NULL, "
                           "'2026-03-01 00:00:00', 'x')");
        QTest::newRow("an open transaction after a routine")
            << kHolder
            << QStringLiteral("begin; set local idle_in_transaction_session_timeout = 0; ") +
                   newIndicator
            << true;
        QTest::newRow("timeouts of its own")
            << kHolder
            << QStringLiteral("set idle_in_transaction_session_timeout = 0; set "
                              "statement_timeout = 0; set lock_timeout = 0; begin; select * from "
                              "%L.allocation_new(1, 'x', '占', '', '', '', '', 1, "
                              "'2026-03-09 00:00:00', '', '', 'x')")
            << true;
        QTest::newRow("a long statement after a routine")
            << kHolder << newIndicator + QStringLiteral("; select pg_sleep(120)") << false;
        QTest::newRow("an aborted transaction with its locks")
            << kHolder
            << QStringLiteral("begin; select * from %L.allocation_new(1, 'x', '占', '', '', '', "
                              "'', 999999999, '2026-03-09 00:00:00', '', '', 'x')")
            << true;
        QTest::newRow("the user store held by an administrator")
            << kAdmin
            << QStringLiteral("begin; select velmora_users.user_set_role('clerk_hold', '普通用户')")
            << true;
    }
    void noSessionHoldsTheOthersUp() {
        VELMORA_NEED_SERVER(cluster);
        QFETCH(QString, user);
        QFETCH(QString, hold);
        QFETCH(bool, waitForIt);
        setStallSeconds(2);
        auto super = cluster->admin(m_ledger);
        test::PgSession holder(*cluster, user);
        QVERIFY(holder.connected());
        hold.replace(QLatin1String("%L"), m_ledger);
        if (waitForIt)
            holder.exec(hold);
        else
            QVERIFY(holder.send(hold));
        QTest::qWait(200);

        if (user == kAdmin) {
            // another administrator's change of a user
            auto other =
                Connection::openServer(cluster->ledger(QString(), kAdmin), cluster->password(),
                                       QStringLiteral("other"), false);
            ServerAccount::setRole(*other, kOther, QStringLiteral("普通用户"));
        } else {
            auto other = Connection::openServer(cluster->ledger(m_ledger, kOther),
                                                cluster->password(), QStringLiteral("other"));
            const WriteOutcome saved = allocateOne(*other);
            QVERIFY2(!saved.refused(), qPrintable(saved.message));
        }
        QVERIFY(!holder.alive());
        RecordSet held =
            super->query(QStringLiteral("select count(*) from data where a = '占' or b = '占'"));
        QVERIFY(held.next());
        QCOMPARE(held.value(0).toInt(), 0);
        QCOMPARE(test::brokenRules(*super), QStringList());
    }

    // Before the holder has held the rows that long, the other clerk is
    // told within a few seconds that they are busy, and nothing is saved.
    void toldWhileTheRowsAreBusy() {
        VELMORA_NEED_SERVER(cluster);
        setStallSeconds(600);
        test::PgSession holder(*cluster, kHolder);
        QVERIFY(holder
                    .exec(QStringLiteral("begin; select * from %1.allocation_new(1, 'x', '', "
                                         "'', '', '', '', 1, '2026-03-09 00:00:00', '', '', "
                                         "'x')")
                              .arg(m_ledger))
                    .ran());
        auto other = Connection::openServer(cluster->ledger(m_ledger, kOther), cluster->password(),
                                            QStringLiteral("other"));
        QString said;
        try {
            said = allocateOne(*other).message;
        } catch (const DbError& e) {
            said = e.message();
        }
        QVERIFY2(said.contains(QStringLiteral("其他用户正在修改")), qPrintable(said));
        QVERIFY(holder.alive());
        QVERIFY(holder.exec(QStringLiteral("rollback")).ran());
    }

    // One login has at most kLoginConnectionLimit sessions; the next one is
    // refused with a message that says why.
    void oneLoginHasItsShareOfConnections() {
        VELMORA_NEED_SERVER(cluster);
        // the sessions this program keeps open for a next window are closed
        // with the logins
        Connection::forgetServerLogins();
        std::vector<std::unique_ptr<test::PgSession>> sessions;
        for (int k = 0; k < ServerSchema::kLoginConnectionLimit; ++k) {
            sessions.push_back(std::make_unique<test::PgSession>(*cluster, kOther));
            QVERIFY2(sessions.back()->connected(), qPrintable(sessions.back()->error()));
        }
        test::PgSession extra(*cluster, kOther);
        QVERIFY(!extra.connected());
        QVERIFY2(extra.error().contains(QStringLiteral("too many connections")),
                 qPrintable(extra.error()));
        try {
            Connection::openServer(cluster->ledger(m_ledger, kOther), cluster->password(),
                                   QStringLiteral("extra"));
            QFAIL("a connection beyond the limit was opened");
        } catch (const DbError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("上限")), qPrintable(e.message()));
        }
        // another login is not held up by it
        test::PgSession holder(*cluster, kHolder);
        QVERIFY(holder.connected());
    }
};

QTEST_GUILESS_MAIN(ServerSessionsTest)
#include "test_server_sessions.moc"
