// A server that the release at d2f2210 prepared (replayed from the statements
// it sent, tests/fixtures/server/previous-release.sql), brought up to date by
// --server-init: its administrator, made with CREATEROLE then, can no longer
// reach the owner role, the server's programs or another login, and no row
// or log record changes on the way. The test functions run in order: the
// old server, the upgrade, the upgraded server, the upgrade once more.
#include "core/db/Connection.h"
#include "core/db/OperationLog.h"
#include "core/db/server/ServerAccount.h"
#include "core/db/server/ServerSchema.h"
#include "support/PgCluster.h"
#include "support/ServerState.h"

#include <QtTest>

using namespace velmora;

namespace {

const QString kAdmin = QStringLiteral("zhang");
const QString kClerk = QStringLiteral("li");
// the ledger --server-init made, with the clerk's indicator and allocation,
// and the one the administrator made (and owned)
const QString kLedger = QStringLiteral("zhibiao");
const QStringList kSchemas = {QStringLiteral("velmora_users"), kLedger,
                              QStringLiteral("shangchuan")};

std::unique_ptr<Connection> ownerConnection(const test::PgCluster& cluster) {
    return Connection::openServer(cluster.ledger(QString(), test::PgCluster::owner()),
                                  cluster.password(), QStringLiteral("owner"), false);
}

QStringList allRows(Connection& c) {
    QStringList out;
    for (const QString& schema : kSchemas)
        out << test::rows(c, schema);
    return out;
}

// The login's attributes and memberships: "CREATEROLE CREATEDB limit|groups".
QString loginOf(Connection& c, const QString& login) {
    RecordSet rs = c.query(
        QStringLiteral("select case when rolcreaterole then 'CREATEROLE ' else '' end || "
                       "case when rolcreatedb then 'CREATEDB ' else '' end || rolconnlimit || "
                       "'|' || coalesce((select string_agg(g.rolname, ',' order by g.rolname) "
                       "from pg_auth_members m join pg_roles g on g.oid = m.roleid where "
                       "m.member = u.oid), '') from pg_roles u where rolname = ?"),
        {login});
    return rs.next() ? rs.text(0) : QStringLiteral("(none)");
}

// The administrator's ways to more than his routines, each tried in a
// transaction of his own that is rolled back. `before`: whether the old
// server lets it through.
void escalations() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("before");
    QTest::addColumn<QString>("refusal"); // a word of the upgraded server's answer
    const auto row = [](const char* name, const char* sql, bool before, const char* refusal) {
        QTest::newRow(name) << QStringLiteral("BEGIN; %1; ROLLBACK").arg(QString::fromUtf8(sql))
                            << before << QString::fromUtf8(refusal);
    };
    // the owner role is new with the upgrade
    row("join the owner role", "GRANT velmora_owner TO zhang", false, "admin option");
    row("write a ledger as its owner", "SET ROLE velmora_owner; UPDATE zhibiao.data SET \"7\" = 0",
        false, "permission denied to set role");
    row("write a ledger as the database owner",
        "SET ROLE office; UPDATE zhibiao.data SET \"7\" = 0", true,
        "permission denied to set role");
    row("write a ledger", "UPDATE zhibiao.data SET \"7\" = 0", true, "permission denied");
    row("join the server's programs", "GRANT pg_execute_server_program TO zhang", true,
        "admin option");
    // a program that reads what it is sent: one that does not ('true') may
    // leave the server writing to a closed pipe, which fails the COPY
    row("run a program on the server", "COPY (SELECT 1) TO PROGRAM 'cat > /dev/null'", true,
        "pg_execute_server_program");
    row("the database owner's password", "ALTER ROLE office PASSWORD 'x'", true,
        "permission denied");
    row("a login of his own", "CREATE ROLE evil LOGIN", true, "permission denied");
}

} // namespace

class ServerUpgradeTest : public QObject {
    Q_OBJECT

    QStringList m_rows;

private slots:
    void initTestCase() {
        test::PgCluster::setPrepared(false);
        VELMORA_NEED_SERVER(cluster);
        const QString replayed = test::replay(
            *cluster, QStringLiteral(VELMORA_FIXTURES_DIR "/server/previous-release.sql"));
        QVERIFY2(replayed.isEmpty(), qPrintable(replayed));
        // what the administrator could then do, and did: his own right to the
        // server's programs, the database owner's rights, making databases;
        // the clerk an administrator besides
        const QString done = test::attempt(
            *cluster, kAdmin,
            QStringLiteral("GRANT pg_execute_server_program TO zhang; GRANT office TO zhang; "
                           "ALTER ROLE zhang CREATEDB; GRANT \"管理员\" TO li"));
        QVERIFY2(done.isEmpty(), qPrintable(done));
        auto super = cluster->admin();
        m_rows = allRows(*super);
        QVERIFY(m_rows.filter(QStringLiteral("data1:")).size() == 1);
        QCOMPARE(loginOf(*super, kAdmin),
                 QStringLiteral("CREATEROLE CREATEDB -1|office,pg_execute_server_program,管理员"));
    }

    void oldServerLetsHimThrough_data() { escalations(); }
    void oldServerLetsHimThrough() {
        VELMORA_NEED_SERVER(cluster);
        QFETCH(QString, sql);
        QFETCH(bool, before);
        const QString error = test::attempt(*cluster, kAdmin, sql);
        QVERIFY2(!error.startsWith(QStringLiteral("cannot connect")), qPrintable(error));
        QVERIFY2(error.isEmpty() == before,
                 qPrintable(error.isEmpty() ? QStringLiteral("ran") : error));
        QCOMPARE(allRows(*cluster->admin()), m_rows);
    }

    // --server-init's preparation, on the old server: the logins lose what
    // the routines never give, and it says so; rows and logs stay.
    void upgrade() {
        VELMORA_NEED_SERVER(cluster);
        auto owner = ownerConnection(*cluster);
        const QStringList changed = ServerSchema::createUserStore(*owner);
        QCOMPARE(changed, QStringList({
                              QStringLiteral("用户“li”：取消成员资格 普通用户"),
                              QStringLiteral("用户“li”：连接数上限设为 12"),
                              QStringLiteral("用户“zhang”：取消成员资格 office"),
                              QStringLiteral("用户“zhang”：取消成员资格 pg_execute_server_program"),
                              QStringLiteral("用户“zhang”：取消 CREATEROLE"),
                              QStringLiteral("用户“zhang”：取消 CREATEDB"),
                              QStringLiteral("用户“zhang”：连接数上限设为 12"),
                          }));
        auto super = cluster->admin();
        QCOMPARE(allRows(*super), m_rows);
        const QString limit = QString::number(ServerSchema::kLoginConnectionLimit);
        QCOMPARE(loginOf(*super, kAdmin), limit + QStringLiteral("|管理员"));
        QCOMPARE(loginOf(*super, kClerk), limit + QStringLiteral("|管理员"));
        // the ledger stamps its indicators' writes from now on (a start kept
        // on a clerk's computer reads the rows written since)
        {
            RecordSet versions =
                super->query(QStringLiteral("select to_regclass(?) is not null"),
                             {SqlDialect::identifier(kLedger) + QStringLiteral(".data_version")});
            QVERIFY(versions.next() && versions.value(0).toBool());
        }
        // the log's chain is whole, and the clerk still works in the ledger
        auto clerk = Connection::openServer(cluster->ledger(kLedger, kClerk), cluster->password(),
                                            QStringLiteral("clerk"));
        const OperationLog::LogCheck log = OperationLog::check(*clerk);
        QVERIFY2(log.finding == OperationLog::LogCheck::Finding::Intact, qPrintable(log.message));
        QCOMPARE(ServerAccount::roleOf(*clerk), QStringLiteral("管理员"));
    }

    void upgradedServerRefusesHim_data() { escalations(); }
    void upgradedServerRefusesHim() {
        VELMORA_NEED_SERVER(cluster);
        QFETCH(QString, sql);
        QFETCH(QString, refusal);
        auto super = cluster->admin();
        const QStringList before = test::state(*super, kLedger);
        const QString error = test::attempt(*cluster, kAdmin, sql);
        QVERIFY2(!error.isEmpty(), "ran");
        QVERIFY2(!error.startsWith(QStringLiteral("cannot connect")), qPrintable(error));
        QVERIFY2(error.contains(refusal), qPrintable(error));
        QCOMPARE(test::state(*super, kLedger), before);
    }

    // Once more: nothing left to change, nothing said.
    void upgradeAgainChangesNothing() {
        VELMORA_NEED_SERVER(cluster);
        auto super = cluster->admin();
        QStringList before;
        for (const QString& schema : kSchemas)
            before << test::state(*super, schema);
        QCOMPARE(ServerSchema::createUserStore(*ownerConnection(*cluster)), QStringList());
        QStringList after;
        for (const QString& schema : kSchemas)
            after << test::state(*super, schema);
        QCOMPARE(after, before);
    }
};

QTEST_GUILESS_MAIN(ServerUpgradeTest)
#include "test_server_upgrade.moc"
