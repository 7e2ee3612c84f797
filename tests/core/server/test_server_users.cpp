// Logins to a server ledger and the user administration on a server: every
// user is a login of the server, its password checked and kept by the server.

#include "core/db/Connection.h"
#include "core/db/LedgerWrites.h"
#include "core/db/OperationLog.h"
#include "core/db/Schema.h"
#include "core/db/server/ServerAccount.h"
#include "core/db/server/ServerSchema.h"
#include "core/settings/Settings.h"
#include "core/users/ServerLogin.h"
#include "core/users/UserAdmin.h"
#include "support/PgCluster.h"

#include <QDateTime>
#include <QtTest>

using namespace velmora;

namespace {

// Takes only host, port and database from the cluster's address, asked for with an empty ledger
// name. User and password are not part of these settings, so every call that uses them passes its
// own.
Settings::ServerSettings settingsOf(const test::PgCluster& cluster) {
    const ServerLedger l = cluster.ledger(QString());
    Settings::ServerSettings s;
    s.host = l.host;
    s.port = l.port;
    s.database = l.database;
    return s;
}

// Makes a fresh login on each call, so a changed password, role or deletion shows in the next
// result. The caller reads `ok` and `message`, and after a successful login `role`, `ledgers` and
// `ledger`.
ServerLogin::Result logIn(const test::PgCluster& cluster, const QString& ledger,
                          const QString& user, const QString& password) {
    return ServerLogin::logIn(settingsOf(cluster), ledger, user, password, nullptr);
}

// The user store as `user` sees it.
std::unique_ptr<Connection> storeAs(const test::PgCluster& cluster, const QString& user,
                                    const QString& password) {
    // The empty ledger name means that no ledger is chosen; the user table `yh` is read through
    // such a connection. The rights are those of `user` on the server, which is what the tests of
    // refused administration rely on.
    return Connection::openServer(cluster.ledger(QString(), user), password,
                                  QStringLiteral("users"));
}

// initTestCase creates this administrator and the ledger below; the later slots log in with them.
// The password is repeated as a literal at each login and has to stay the same everywhere.
const QString kAdmin = QStringLiteral("管理员甲");
const QString kLedger = QStringLiteral("2027年专项指标");

} // namespace

// Qt Test runs the slots in the order they are declared, and what they create stays on the server.
// initTestCase makes the administrator and the ledger the others need, and olderLedgerIsUpgraded
// makes the ledger 旧账套 and the login 旧账套员 that olderRoutinesAreReplaced opens again. Moving a slot
// or running one alone can therefore break it.
class ServerUsersTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before the other slots and skips them all if it fails, so none of them
    // starts without the administrator and the ledger.
    void initTestCase() {
        VELMORA_NEED_SERVER(cluster);
        // An empty string is the success answer of initializeServer. Comparing it, instead of only
        // testing for emptiness, prints the returned text when the call fails.
        QCOMPARE(ServerLogin::initializeServer(settingsOf(*cluster), test::PgCluster::owner(),
                                               cluster->password(), kAdmin,
                                               QStringLiteral("甲的密码"), kLedger),
                 QString());
        // a second run makes no second administrator and keeps the first
        QCOMPARE(ServerLogin::initializeServer(settingsOf(*cluster), test::PgCluster::owner(),
                                               cluster->password(), QStringLiteral("管理员乙"),
                                               QStringLiteral("x"), QString()),
                 QString());
        // The second run also returned the empty string, so only this failed login shows that 管理员乙
        // was not made.
        QVERIFY(!logIn(*cluster, kLedger, QStringLiteral("管理员乙"), QStringLiteral("x")).ok);
    }

    void administratorManagesLogins() {
        VELMORA_NEED_SERVER(cluster);
        const ServerLogin::Result admin =
            logIn(*cluster, kLedger, kAdmin, QStringLiteral("甲的密码"));
        QVERIFY2(admin.ok, qPrintable(admin.message));
        QCOMPARE(admin.role, QStringLiteral("管理员"));
        QVERIFY(admin.ledgers.contains(kLedger));
        // every window of the session opens the ledger by its address alone
        QVERIFY(Connection::open(admin.ledger.address(), QStringLiteral("window"))->isServer());

        // Stays open for the whole slot and carries each of the administrator's actions below,
        // while the effects are checked through separate logins.
        auto a = storeAs(*cluster, kAdmin, QStringLiteral("甲的密码"));
        // an administrator, not the database's owner, makes ledgers
        ServerSchema::createLedger(*a, QStringLiteral("管理员建的账套"));
        // A fixed time keeps the test independent of the clock.
        const QDateTime now(QDate(2027, 1, 4), QTime(9, 0));
        // The password is given twice, as typed and as repeated. The `false` asks for an ordinary
        // user, which the role of the clerk's login confirms below.
        QVERIFY(UserAdmin::addUser(*a, kAdmin, QStringLiteral("李四"), QStringLiteral("p1"),
                                   QStringLiteral("p1"), false, now)
                    .changed);
        // The same call again: a duplicate name comes back as a message in the result, not as an
        // exception.
        QCOMPARE(UserAdmin::addUser(*a, kAdmin, QStringLiteral("李四"), QStringLiteral("p1"),
                                    QStringLiteral("p1"), false, now)
                     .message,
                 QStringLiteral("该用户已存在！"));
        const ServerLogin::Result clerk =
            logIn(*cluster, kLedger, QStringLiteral("李四"), QStringLiteral("p1"));
        QVERIFY2(clerk.ok, qPrintable(clerk.message));
        QCOMPARE(clerk.role, QStringLiteral("普通用户"));
        // no password of a user is in the user store
        RecordSet stored = a->query(QStringLiteral("select password from yh where username = ?"),
                                    {QStringLiteral("李四")});
        // The row has to exist first: the user is listed in `yh`, and only the password column is
        // empty.
        QVERIFY(stored.next());
        QCOMPARE(stored.text(0), QString());

        // a clerk manages no one, whatever the program is told
        auto c = storeAs(*cluster, QStringLiteral("李四"), QStringLiteral("p1"));
        // The clerk gives his own name here and asks for an administrator to be made.
        QCOMPARE(UserAdmin::addUser(*c, QStringLiteral("李四"), QStringLiteral("王五"),
                                    QStringLiteral("p"), QStringLiteral("p"), true, now)
                     .message,
                 UserAdmin::kAdministratorsOnly);
        // Now the clerk's connection names kAdmin as the one acting. The refusal must come from
        // who is logged in on `c`, not from the name passed in.
        QCOMPARE(UserAdmin::addUser(*c, kAdmin, QStringLiteral("王五"), QStringLiteral("p"),
                                    QStringLiteral("p"), true, now)
                     .message,
                 UserAdmin::kAdministratorsOnly);

        // own password: the old one is checked by the server
        QCOMPARE(UserAdmin::changeOwnPassword(*c, QStringLiteral("李四"), QStringLiteral("bad"),
                                              QStringLiteral("p2"), QStringLiteral("p2"))
                     .message,
                 QStringLiteral("原密码不对！"));
        // The old password p1 is still accepted here, so the refused attempt with "bad" left it
        // unchanged.
        QVERIFY(UserAdmin::changeOwnPassword(*c, QStringLiteral("李四"), QStringLiteral("p1"),
                                             QStringLiteral("p2"), QStringLiteral("p2"))
                    .changed);
        // `c` was let in before the change and proves nothing about it; only new logins show that
        // p1 is dead and p2 works.
        QVERIFY(!logIn(*cluster, kLedger, QStringLiteral("李四"), QStringLiteral("p1")).ok);
        QVERIFY(logIn(*cluster, kLedger, QStringLiteral("李四"), QStringLiteral("p2")).ok);

        // reset, promote, delete
        QVERIFY(UserAdmin::resetPassword(*a, kAdmin, QStringLiteral("李四"), QStringLiteral("586"))
                    .changed);
        QVERIFY(logIn(*cluster, kLedger, QStringLiteral("李四"), QStringLiteral("586")).ok);
        // `true` makes 李四 an administrator, and the `false` further down makes him an ordinary
        // user again.
        QVERIFY(UserAdmin::changeRole(*a, kAdmin, QStringLiteral("李四"), true).changed);
        // Opened after the promotion and with the reset password, so this session begins with the
        // new role.
        auto promoted = storeAs(*cluster, QStringLiteral("李四"), QStringLiteral("586"));
        // The promotion has to give real rights: 李四 now adds the very user he was refused twice
        // above. That 王五 can be added at all also shows that the refused calls left no such user
        // behind.
        QVERIFY(UserAdmin::addUser(*promoted, QStringLiteral("李四"), QStringLiteral("王五"),
                                   QStringLiteral("p5"), QStringLiteral("p5"), false, now)
                    .changed);
        QVERIFY(logIn(*cluster, kLedger, QStringLiteral("王五"), QStringLiteral("p5")).ok);
        QVERIFY(UserAdmin::changeRole(*a, kAdmin, QStringLiteral("李四"), false).changed);
        QCOMPARE(logIn(*cluster, kLedger, QStringLiteral("李四"), QStringLiteral("586")).role,
                 QStringLiteral("普通用户"));
        QVERIFY(UserAdmin::deleteUser(*a, kAdmin, QStringLiteral("王五")).changed);
        QVERIFY(!logIn(*cluster, kLedger, QStringLiteral("王五"), QStringLiteral("p5")).ok);
        // the last administrator stays
        QVERIFY(!UserAdmin::deleteUser(*a, kAdmin, kAdmin).changed);
    }

    // Each row is one refused login. The message column holds a part of the expected text, since
    // refusedLogins looks for it inside the whole message.
    void refusedLogins_data() {
        QTest::addColumn<QString>("ledger");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password")
            << kLedger << kAdmin << QStringLiteral("x") << QStringLiteral("用户名或密码错误");
        // The same text as for a wrong password, so the answer does not tell whether a user name
        // exists.
        QTest::newRow("unknown user") << kLedger << QStringLiteral("无名") << QStringLiteral("x")
                                      << QStringLiteral("用户名或密码错误");
        // Name and password are right here and in the next row; only the ledger is at fault, so
        // the result must still list the ledgers.
        QTest::newRow("no such ledger")
            << QStringLiteral("不存在") << kAdmin << QStringLiteral("甲的密码")
            << QStringLiteral("服务器上没有账套“不存在”");
        QTest::newRow("ledger not chosen") << QString() << kAdmin << QStringLiteral("甲的密码")
                                           << QStringLiteral("请选择一个数据库！");
        QTest::newRow("no password")
            << kLedger << kAdmin << QString() << QStringLiteral("请输入密码！");
        // This login exists on the server and its password is right, but it was created without
        // any of the program's roles. refusedLogins creates it before the first row is tried.
        QTest::newRow("a login of another program")
            << kLedger << QStringLiteral("outsider") << QStringLiteral("o")
            << QStringLiteral("不是本程序的用户");
    }
    void refusedLogins() {
        VELMORA_NEED_SERVER(cluster);
        QFETCH(QString, ledger);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, message);
        // The slot runs once per data row, and a second CREATE ROLE for the same name would fail.
        // The static flag keeps the creation to the first run.
        static bool outsider = false;
        if (!outsider) {
            cluster->admin()->exec(QStringLiteral("CREATE ROLE outsider LOGIN PASSWORD 'o'"));
            outsider = true;
        }
        const ServerLogin::Result r = logIn(*cluster, ledger, user, password);
        QVERIFY(!r.ok);
        QVERIFY2(r.message.contains(message), qPrintable(r.message));
        // once the server let the user in, its ledgers are known
        if (message != QStringLiteral("用户名或密码错误") && !password.isEmpty())
            QVERIFY(r.ledgers.contains(kLedger));
    }

    // A ledger as the previous version made it (owned by the administrator
    // who made it, the clerks' rights to write its tables, no routines) is
    // handed to the owner role and given its routines when the database is
    // prepared again; its rows stay, and from then on clerks change it only
    // through the routines.
    void olderLedgerIsUpgraded() {
        VELMORA_NEED_SERVER(cluster);
        const QString old = QStringLiteral("旧账套");
        const QString maker = QStringLiteral("老管理员");
        {
            auto super = cluster->admin();
            // The new role is a member of 管理员 and gets the cluster's own password, which the
            // connection below then uses.
            super->exec(QStringLiteral("CREATE ROLE \"%1\" LOGIN PASSWORD '%2' IN ROLE \"管理员\"")
                            .arg(maker, cluster->password()));
            // PostgreSQL asks for the CREATE right on the database before a role may make a schema
            // in it.
            super->exec(QStringLiteral("GRANT CREATE ON DATABASE velmora TO \"%1\"").arg(maker));
        }
        {
            // The maker connects himself, so the schema and its tables belong to him. That
            // ownership is what the preparation has to take over.
            auto a = Connection::openServer(cluster->ledger(QString(), maker), cluster->password(),
                                            QStringLiteral("old"), false);
            // SET LOCAL lasts only until the transaction ends, so the search path and all
            // unqualified names below depend on this transaction.
            Transaction tx(*a);
            a->exec(QStringLiteral("CREATE SCHEMA \"%1\"").arg(old));
            a->exec(QStringLiteral("SET LOCAL search_path TO \"%1\"").arg(old));
            // Runs the current table statements except those the old ledger lacked. The test is on
            // text: " batch" with its leading blank also catches a name such as `batches`.
            for (const QString& sql : schema::createStatements(SqlDialect::server()))
                // nor the batch tables, which came later
                if (!sql.contains(QLatin1String(" yh ")) && !sql.contains(QLatin1String(" yh (")) &&
                    !sql.contains(QLatin1String(" batch")))
                    a->exec(sql);
            // The head of an empty log chain: last id 0 and no hash yet. The clerk's later writes
            // continue from it, and the log check at the end follows them.
            a->exec(QStringLiteral("INSERT INTO rz_chain_head (k, start_id, last_id, hash) "
                                   "VALUES (1, 1, 0, '')"));
            a->exec(QStringLiteral("CREATE TABLE doc_counter (id INTEGER PRIMARY KEY, serial "
                                   "BIGINT NOT NULL)"));
            a->exec(QStringLiteral("INSERT INTO doc_counter VALUES (1, 0)"));
            // The first row of a new table, addressed below as indicator 1. It starts with 0 in
            // [6] and 100 in [7], the two amounts the allocation will move.
            a->exec(QStringLiteral("INSERT INTO data (a, [1], [5], [6], [7], [8], [9]) VALUES "
                                   "('旧单位', 100, 100, 0, 100, -1, 0)"));
            a->exec(QStringLiteral("COMMENT ON SCHEMA \"%1\" IS '%2'")
                        .arg(old, QLatin1String(ServerSchema::kLedgerMark)));
            a->exec(QStringLiteral("GRANT USAGE ON SCHEMA \"%1\" TO \"管理员\", \"普通用户\"")
                        .arg(old));
            // ON ALL TABLES covers only tables that exist at that moment, so it has to follow the
            // CREATE statements. USAGE on the schema is needed as well, or the tables could not be
            // reached.
            a->exec(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA "
                                   "\"%1\" TO \"管理员\", \"普通用户\"")
                        .arg(old));
            tx.commit();
        }
        // With no administrator and no ledger named, this run only prepares what the database
        // already holds, 旧账套 included.
        QCOMPARE(ServerLogin::initializeServer(settingsOf(*cluster), test::PgCluster::owner(),
                                               cluster->password(), QString(), QString()),
                 QString());
        auto super = cluster->admin();
        RecordSet owner = super->query(
            QStringLiteral("select pg_get_userbyid(nspowner) from pg_namespace where nspname = ?"),
            {old});
        QVERIFY(owner.next());
        QCOMPARE(owner.text(0), QLatin1String(ServerSchema::kOwnerRole));

        auto a = storeAs(*cluster, kAdmin, QStringLiteral("甲的密码"));
        ServerAccount::createLogin(*a, QStringLiteral("旧账套员"), QStringLiteral("p"),
                                   QStringLiteral("普通用户"));
        // Opened on the old ledger itself, so the unqualified `data` and `batches` below are the
        // tables of that schema.
        auto clerk = Connection::openServer(cluster->ledger(old, QStringLiteral("旧账套员")),
                                            QStringLiteral("p"), QStringLiteral("clerk"));
        // The grant made above allowed exactly this UPDATE, so the error shows that the
        // preparation took the right away.
        QVERIFY_THROWS_EXCEPTION(DbError, clerk->exec(QStringLiteral("update data set [7] = 0")));
        AllocationWrite w;
        w.fields.documentNumber = QStringLiteral("旧[2027]1号");
        // 4'000 cents are 40.00, the amount the log text below also states.
        w.fields.amount = Money::fromCents(4'000);
        w.fields.indicatorId = 1;
        w.day = QDate(2027, 1, 4);
        w.logText = QStringLiteral("旧单位||||40.00|");
        QVERIFY(!LedgerWrites::writeAllocation(*clerk, w).refused());
        // Read by the cluster's administrator, whose connection is not on this ledger; hence the
        // schema name in front of the table.
        RecordSet row =
            super->query(QStringLiteral("select [6], [7] from \"%1\".data where ID = 1").arg(old));
        QVERIFY(row.next());
        // The allocation of 40.00 raised [6] from 0 to 40.00 and lowered [7] from 100.00 to 60.00,
        // so the old row was kept and the routine worked on it.
        QCOMPARE(row.amount(0), Money::fromCents(4'000));
        QCOMPARE(row.amount(1), Money::fromCents(6'000));
        // the batch tables came with the preparation, written through the routine alone
        BatchWrite batch;
        batch.number = QStringLiteral("旧[2027]2号");
        batch.year = 2027;
        batch.day = QDate(2027, 1, 4);
        // A copy of the allocation just written, with its amount then set to 10.00, which the
        // remaining 60.00 covers. The copy still carries document number 1, yet the outcome below
        // must name only the batch's number.
        batch.rows.push_back(w.fields);
        batch.rows.back().amount = Money::fromCents(1'000);
        const WriteOutcome written = LedgerWrites::writeBatch(*clerk, batch);
        QVERIFY2(!written.refused(), qPrintable(written.message));
        QCOMPARE(written.numbers, QStringList{batch.number});
        QVERIFY_THROWS_EXCEPTION(DbError, clerk->exec(QStringLiteral("delete from batches")));
        QCOMPARE(OperationLog::check(*clerk).finding, OperationLog::LogCheck::Finding::Intact);
    }

    // Routines of an older version (other arguments) are replaced by the next
    // preparation of the database, and the ledger's writes go on.
    void olderRoutinesAreReplaced() {
        // Needs the ledger and the clerk login that olderLedgerIsUpgraded left on the server.
        VELMORA_NEED_SERVER(cluster);
        const QString old = QStringLiteral("旧账套");
        {
            auto super = cluster->admin();
            Transaction tx(*super);
            super->execVerbatim(QStringLiteral("SET LOCAL ROLE velmora_owner"));
            // Replaces the version the last preparation left, so the ledger now reports '1'.
            super->execVerbatim(
                QStringLiteral("CREATE OR REPLACE FUNCTION \"%1\".routines_version() RETURNS text "
                               "LANGUAGE sql IMMUTABLE AS $$SELECT '1'$$")
                    .arg(old));
            // PostgreSQL tells functions apart by name and argument types. This one therefore
            // stands beside the current indicator_new as an overload, and merely creating the
            // current one again would not remove it.
            super->execVerbatim(
                QStringLiteral("CREATE FUNCTION \"%1\".indicator_new(text, text) RETURNS bigint "
                               "LANGUAGE sql AS 'SELECT 0::bigint'")
                    .arg(old));
            tx.commit();
        }
        QCOMPARE(ServerLogin::initializeServer(settingsOf(*cluster), test::PgCluster::owner(),
                                               cluster->password(), QString(), QString()),
                 QString());
        auto super = cluster->admin();
        // The regprocedure text includes the argument types, which is how the check below tells
        // the old function from the current one.
        RecordSet routines = super->query(
            QStringLiteral("select p.oid::regprocedure::text from pg_proc p join pg_namespace n "
                           "on n.oid = p.pronamespace where n.nspname = ? and p.proname = "
                           "'indicator_new'"),
            {old});
        QStringList found;
        while (routines.next())
            found << routines.text(0);
        // Two entries would mean that the old overload survived, none that the routine was dropped
        // and not made again. QCOMPARE leaves the slot on failure, so `found[0]` is read only when
        // it exists.
        QCOMPARE(found.size(), 1);
        QVERIFY2(found[0].contains(QLatin1String("jsonb")), qPrintable(found[0]));
        auto clerk = Connection::openServer(cluster->ledger(old, QStringLiteral("旧账套员")),
                                            QStringLiteral("p"), QStringLiteral("clerk"));
        IndicatorWrite w;
        w.fields[LedgerGrid::Unit] = QStringLiteral("升级后");
        // Four amounts, with 5.00 in the first and the others zero.
        w.fields.amounts = {Money::fromCents(500), Money(), Money(), Money()};
        w.day = QDate(2027, 1, 5);
        w.logText = QStringLiteral("指标入库：升级后");
        QVERIFY(!LedgerWrites::writeIndicator(*clerk, w).refused());
        // The chain now holds this write after those of olderLedgerIsUpgraded, so replacing the
        // routines did not break it.
        QCOMPARE(OperationLog::check(*clerk).finding, OperationLog::LogCheck::Finding::Intact);
    }
};

// Runs the slots with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(ServerUsersTest)
#include "test_server_users.moc"
