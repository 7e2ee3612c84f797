// What a clerk or an administrator can do to a server ledger with a client of
// his own (here plain libpq) and his own password: every write outside the
// ledger's routines is refused by the server, and so is every way to more
// rights; the routines themselves refuse what the program refuses. Afterwards
// the ledger, its log and the roles are as they were.
#include "core/db/Connection.h"
#include "core/db/LedgerWrites.h"
#include "core/db/OperationLog.h"
#include "core/db/server/ServerAccount.h"
#include "core/db/server/ServerSchema.h"
#include "support/PgCluster.h"
#include "support/PgSession.h"
#include "support/ServerState.h"
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>
#include <utility>
#include <vector>

using namespace velmora;

namespace {

// Both names are also spelled out in SQL text below ('admin_r' in the row on the last
// administrator), and the log check expects every record to carry the clerk's name, so a rename
// here has to be carried through those rows as well.
const QString kClerk = QStringLiteral("clerk_r");
const QString kAdmin = QStringLiteral("admin_r");

using test::attempt;
using test::state;

// The ledger's routines a clerk or an administrator may call, each as a call
// with its arguments' places: %L the ledger; the amounts as %A (four), %C (a
// column of one import row), %S (one), %B (a batch row's JSON value); %D the
// day; %I an id, %J one in a batch row's JSON; %P a document number's
// prefix, %Y its year. The hostile-shape sweep calls each with every shape of
// its arguments; a routine added later is one line here.
struct Routine {
    // Becomes the first half of the sweep's row label, so two entries for one routine need
    // different names, as the two for indicators_import have.
    const char* name;
    // The routine's name must stand directly between "%L." and its opening bracket:
    // everyCallableRoutineIsSwept reads it from there with a pattern and counts only the first
    // match as covered.
    const char* sql;
};
// A routine has more than one entry where its arguments must be tried one at a time.
// indicators_import takes four amount columns; one entry puts the hostile column first, the other
// last, while the remaining three stay '{0}', so a refusal can only come from the column under
// test.
const Routine kRoutines[] = {
    {"indicator_new", "select %L.indicator_new('{\"a\":\"甲\"}', %A, NULL, %D, 'x')"},
    {"indicator_new under a parent", "select %L.indicator_new('{\"a\":\"乙\"}', %A, %I, %D, 'x')"},
    {"indicator_modify", "select %L.indicator_modify(%I, '{\"a\":\"卫生局\"}', %A, 'x')"},
    {"indicator_delete", "select %L.indicator_delete(%I, 'x')"},
    {"indicators_import, first amounts",
     "select %L.indicators_import('[{\"a\":\"丙\"}]', %C, '{0}', '{0}', '{0}', %D, 'x')"},
    {"indicators_import, last amounts",
     "select %L.indicators_import('[{\"a\":\"丙\"}]', '{0}', '{0}', '{0}', %C, %D, 'x')"},
    {"allocation_new",
     "select * from %L.allocation_new(%I, 'x', '', '', '', '', '', %S, %D, '', '', 'x')"},
    {"allocation_modify",
     "select %L.allocation_modify(%I, '财[2026]1号', '', '', '', '', '', %S, 'x')"},
    {"allocation_delete", "select * from %L.allocation_delete(%I, 'x')"},
    {"transfer_new", "select * from %L.transfer_new(%I, 2, %S, 'x', '', '', '', %D)"},
    {"allocation_batch",
     "select * from %L.allocation_batch('[{\"indicator\": %J, \"amount\": %B}]', 'x', "
     "false, '', '', 2026, %D)"},
    {"transfer_reverse", "select * from %L.transfer_reverse(%I, 'y', '', '', %D)"},
    {"allocation_batch, a number per row",
     "select * from %L.allocation_batch('[{\"indicator\": %J, \"amount\": %B}]', NULL, "
     "true, %P, '1', %Y, %D)"},
    {"document_offer", "select * from %L.document_offer(%P, %Y)"},
    {"import_undo", "select %L.import_undo(%I, 'x')"},
    {"recycle_restore", "select * from %L.recycle_restore(%I, 'x')"},
};

// The routines a clerk may call that take nothing he could shape against a
// rule: their version, his role, the log chain's hash of given texts; and the
// administrators' carry-over, which test_server_carry_over tries, and their
// emptying of the recycle bin, which test_recycle_bin tries, and their
// sections, which test_sections tries.
const char* const kUnshapedRoutines[] = {"routines_version", "is_administrator", "chain_field",
                                         "chain_hash",       "carry_over_hold",  "carry_over_log",
                                         "recycle_empty",    "section_save",     "section_delete"};

} // namespace

// Qt Test runs initTestCase once and then the slots in the order they are declared, each repeated
// for every row of its _data function. The slots share the two ledgers made at the start. Those
// working on m_schema expect it to stay as the fixture left it, so a test that has to write
// successfully uses another ledger.
class ServerRulesTest : public QObject {
    Q_OBJECT

    QString m_schema;
    // Some shapes may be stored, so the sweep leaves rows behind. Kept apart, they cannot use up
    // the balances the refusal rows count on or add records to the log that nobodyOwnsWhatHeUses
    // examines.
    QString m_shapes; // the hostile shapes' own ledger

private slots:
    void initTestCase() {
        VELMORA_NEED_SERVER(cluster);
        // The rights are built up in steps: the owner makes the administrator, then the
        // administrator makes the clerk and both ledgers, so no superuser has a hand in the setup.
        // These connections name no ledger and pass false as the last argument; connections opened
        // on a finished ledger leave that argument at its default.
        auto owner = Connection::openServer(cluster->ledger(QString(), test::PgCluster::owner()),
                                            cluster->password(), QStringLiteral("owner"), false);
        ServerAccount::createLogin(*owner, kAdmin, cluster->password(), QStringLiteral("管理员"));
        auto admin = Connection::openServer(cluster->ledger(QString(), kAdmin), cluster->password(),
                                            QStringLiteral("admin"), false);
        ServerAccount::createLogin(*admin, kClerk, cluster->password(), QStringLiteral("普通用户"));
        // The refusal rows write rules_ledger into their SQL as plain text, so this value and
        // those rows must stay equal.
        m_schema = QStringLiteral("rules_ledger");
        ServerSchema::createLedger(*admin, m_schema);
        // one indicator and one allocation, written as the program writes them,
        // and a second indicator for transfers to go to
        test::writeServerFixture(*cluster, m_schema, kClerk);
        m_shapes = QStringLiteral("shapes_ledger");
        ServerSchema::createLedger(*admin, m_shapes);
        test::writeServerFixture(*cluster, m_shapes, kClerk);
    }

    // Each statement is refused by the server, whoever of the two sends it.
    void refusedByTheServer_data() {
        QTest::addColumn<QString>("sql");
        // The wording matters as much as the failure. PostgreSQL resolves tables, columns and
        // argument types before it checks rights, so a statement with a renamed column fails with
        // another message and the row is reported, not passed for the wrong reason. The English
        // words are the server's own and need its messages to be in English; the Chinese ones come
        // from the ledger's routines.
        QTest::addColumn<QString>("refusal"); // a word of the server's answer
        // Names and SQL are UTF-8 literals, several with Chinese text, hence the explicit fromUtf8
        // for both columns.
        const auto row = [](const char* name, const char* sql, const char* refusal) {
            QTest::newRow(name) << QString::fromUtf8(sql) << QString::fromUtf8(refusal);
        };
        // Columns named by digits need the double quotes, or SQL would read them as numbers.
        // Rights are checked before any row is looked at, so the updates and deletes in this list
        // are refused even where the table is empty or the condition matches nothing.
        row("set an amount", "update rules_ledger.data set \"7\" = \"7\" + 1 where id = 1",
            "permission denied");
        row("set a total", "update rules_ledger.data set \"5\" = 1", "permission denied");
        row("allocation in another's name",
            "insert into rules_ledger.data1 (a, \"1\", \"2\", z) values ('x', 1, 1, 'other')",
            "permission denied");
        row("counter back to 0", "update rules_ledger.doc_counter set serial = 0",
            "permission denied");
        row("delete the allocations", "delete from rules_ledger.data1", "permission denied");
        row("delete the ledger", "delete from rules_ledger.data", "permission denied");
        row("truncate the ledger", "truncate rules_ledger.data", "permission denied");
        // The log keeps a user name with a space after it, which is why the forged name has one
        // too; nobodyOwnsWhatHeUses compares against the same form.
        row("log record in another's name",
            "insert into rules_ledger.rz (username, bz, day1) values ('other ', 'x', "
            "'2026-01-01 00:00:00')",
            "permission denied");
        row("chain row", "insert into rules_ledger.rz_chain (id, prev, hash) values (99, '', '')",
            "permission denied");
        row("move the chain's head", "update rules_ledger.rz_chain_head set last_id = 0",
            "permission denied");
        row("batch record by hand",
            "insert into rules_ledger.batches (number, per_row, row_count, total, username, at) "
            "values ('x', 0, 1, 1, 'other', '2026-01-01 00:00:00')",
            "permission denied");
        row("batch link by hand",
            "insert into rules_ledger.batch_rows (batch_id, row_no, allocation_id) values (1, 1, "
            "1)",
            "permission denied");
        row("change the log", "update rules_ledger.rz set bz = 'x'", "permission denied");
        row("import record by hand",
            "insert into rules_ledger.imports (log_id, row_count, total, username, at) values (1, "
            "0, 0, 'other', '2026-01-01 00:00:00')",
            "permission denied");
        row("an import's rows forgotten", "delete from rules_ledger.import_rows",
            "permission denied");
        row("history row by hand",
            "insert into rules_ledger.changes (kind, indicator_id) values ('restored', 1)",
            "permission denied");
        row("history retold", "update rules_ledger.changes set kind = 'restored'",
            "permission denied");
        row("login failures", "delete from velmora_users.login_failures", "permission denied");
        row("user store", "update velmora_users.yh set a = '管理员'", "permission denied");
        // From here some rows call helpers of the ledger directly. A clerk may use the routines
        // that take an allocation or a transfer, but not the pieces that would write a log record
        // or move a balance on their own.
        row("the log's own append", "select rules_ledger.log_append('forged')",
            "permission denied");
        row("a charge without an allocation", "select rules_ledger.charge(1, -100)",
            "permission denied");
        row("the routines' code", "update velmora_users.ledger_sql set body = 'select 1'",
            "permission denied");
        row("become the owner", "set role velmora_owner", "permission denied");
        row("a function of one's own",
            "create function public.f() returns int language sql as 'select 1'",
            "permission denied");
        row("a function in the ledger",
            "create function rules_ledger.f() returns int language sql as 'select 1'",
            "permission denied");
        row("a schema", "create schema evil", "permission denied");
        row("a temporary table", "create temp table t (x int)", "permission denied");
        row("a role", "create role evil login", "permission denied");
        row("another's password", "alter role office password 'x'", "permission denied");
        // Granting a role, running a program and owning an object are not table rights, so the
        // server answers in other words than "permission denied". The rows down to the group grant
        // each name the phrase that belongs to their own check.
        row("server programs", "grant pg_execute_server_program to current_user", "admin option");
        // The source is a bare select without a table, so no missing table right can be the cause:
        // only the right to start a program on the server is tested.
        row("copy to a program", "copy (select 1) to program 'true'", "pg_execute_server_program");
        row("own the ledger", "alter schema rules_ledger owner to current_user", "must be owner");
        row("drop the ledger", "drop schema rules_ledger cascade", "must be owner");
        // The administrator belongs to this group already and is refused like the clerk: being a
        // member does not include the right to pass membership on.
        row("a group of one's choice", "grant \"管理员\" to current_user", "admin option");
        // through the routines: only what the program may do
        row("an amount over the limit",
            "select rules_ledger.indicator_new('{\"a\":\"x\"}',"
            "'{10000000000,0,0,0}','-1','2026-03-01 00:00:00','x')",
            "金额太大");
        // The inner call runs first and succeeds: it puts a new indicator under indicator 1 and
        // returns its id, which the outer call then uses as its parent. The outer refusal aborts
        // the whole statement, so the inner indicator must vanish too, and the state comparison in
        // the test would show it if it stayed.
        row("an indicator with sub-records, under a sub-record",
            "select rules_ledger.indicator_new('{\"a\":\"y\"}','{1,0,0,0}',"
            "rules_ledger.indicator_new('{\"a\":\"x\"}','{1,0,0,0}',1,"
            "'2026-03-01 00:00:00','x'),'2026-03-01 00:00:00','y')",
            "本身是下级指标");
        // Indicator 1 must have less than 200.01 left for this to be refused, and the transfer of
        // 200.01 further down rests on the same balance. A fixture with larger amounts would let
        // both run.
        row("more than the balance",
            "select * from rules_ledger.allocation_new(1,'x','','','','','',200.01,"
            "'2026-03-09 00:00:00','','','x')",
            "下达指标金额不能大于剩余指标金额");
        // 0.001 is a tenth of a cent and far below the balance, so the precision rule is the one
        // that can refuse it.
        row("sub-cent amounts",
            "select * from rules_ledger.allocation_new(1,'x','','','','','',0.001,"
            "'2026-03-09 00:00:00','','','x')",
            "精确到分");
        // Indicator 1 carries the fixture's allocation, which must be deleted before the indicator
        // can be.
        row("an allocated indicator deleted", "select rules_ledger.indicator_delete(1, 'x')",
            "请先删除已下达指标记录");
        // The limit is higher here than for a new allocation, because the amount being replaced is
        // given back first: the refusal holds while what is left of indicator 1 plus allocation
        // 1's present amount stays under 300.01.
        row("modified above the balance",
            "select rules_ledger.allocation_modify(1,'x','','','','','',300.01,'x')",
            "下达指标金额不能大于剩余指标金额");
        // transfers between indicators: only through their routines
        row("a transfer written directly",
            "insert into rules_ledger.transfers (number, source_id, target_id, amount, reason, "
            "day, username, made_at, source_unit, source_project, target_unit, target_project) "
            "values ('x', 1, 2, 1, '', '', 'other', '', '', '', '', '')",
            "permission denied");
        row("a transfer changed", "update rules_ledger.transfers set amount = 1",
            "permission denied");
        row("a transfer deleted", "delete from rules_ledger.transfers", "permission denied");
        row("an adjustment set directly", "update rules_ledger.data set \"3\" = 1000 where id = 1",
            "permission denied");
        // The arguments ask for a transfer from indicator 1 to itself, which transfer_new refuses
        // by rule. Here the refusal has to come earlier, from the missing right to call the helper
        // at all.
        row("the transfer's inner write",
            "select * from rules_ledger.transfer_write(1, 1, 1, 'x', '', '', '', "
            "'2026-03-09 00:00:00', NULL, 'x')",
            "permission denied");
        row("a transfer above the balance",
            "select * from rules_ledger.transfer_new(1, 2, 200.01, 'x', '', '', '', "
            "'2026-03-09 00:00:00')",
            "调剂金额不能大于调出指标的结余");
        row("a transfer to itself",
            "select * from rules_ledger.transfer_new(1, 1, 1, 'x', '', '', '', "
            "'2026-03-09 00:00:00')",
            "调出指标与调入指标不能相同");
        row("a transfer of sub-cents",
            "select * from rules_ledger.transfer_new(1, 2, 0.001, 'x', '', '', '', "
            "'2026-03-09 00:00:00')",
            "精确到分");
        // Prefix and serial are empty, so the number is taken as typed and not composed by the
        // server. It is the number of the fixture's allocation: allocations and transfers share
        // one set of numbers.
        row("a transfer under an allocation's number",
            "select * from rules_ledger.transfer_new(1, 2, 1, '财[2026]1号', '', '', '', "
            "'2026-03-09 00:00:00')",
            "已被使用");
        // No transfer has the id 99, so the routine must answer with its own refusal and not
        // quietly return nothing.
        row("a reversal of no transfer",
            "select * from rules_ledger.transfer_reverse(99, 'x', '', '', "
            "'2026-03-09 00:00:00')",
            "已不存在");
    }
    // The state is read through a separate administrative connection, once before both users try
    // the statement and once after, so a change made by either of them shows up in the last
    // comparison.
    void refusedByTheServer() {
        VELMORA_NEED_SERVER(cluster);
        QFETCH(QString, sql);
        QFETCH(QString, refusal);
        auto super = cluster->admin();
        const QStringList before = test::state(*super, m_schema);
        // Running each statement as both users shows that the administrator has no more direct
        // rights to the ledger than the clerk.
        for (const QString& user : {kClerk, kAdmin}) {
            // attempt gives back the error text, and an empty text means that the statement ran.
            const QString error = test::attempt(*cluster, user, sql);
            QVERIFY2(!error.isEmpty(), qPrintable(user + QStringLiteral(": ran")));
            // A failed login also yields an error, and its text might even contain the expected
            // words. Without this check a wrong password could make the rows look refused.
            QVERIFY2(!error.startsWith(QStringLiteral("cannot connect")), qPrintable(error));
            QVERIFY2(error.contains(refusal), qPrintable(user + QStringLiteral(": ") + error));
        }
        QCOMPARE(test::state(*super, m_schema), before);
    }

    // What only an administrator may call, and only on the program's users.
    void administratorsRoutines_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("refusal");
        // The text brings its own SQL quotes, so it goes into the calls as it is. It has the form
        // of a SCRAM-SHA-256 verifier, which leaves the user's name or the caller's right as the
        // reason for a refusal; the row with a plain password tests the verifier's form itself.
        const QString verifier =
            QStringLiteral("'SCRAM-SHA-256$4096:c2FsdA==$c3RvcmVka2V5c3RvcmVka2V5c3RvcmVrZXk=:"
                           "c2VydmVya2V5c2VydmVya2V5c2VydmVya2V5c2U='");
        QTest::newRow("a clerk makes a user")
            << kClerk
            << QStringLiteral("select velmora_users.user_create('x', %1, '管理员')").arg(verifier)
            << QStringLiteral("permission denied");
        QTest::newRow("a clerk holds the ledger")
            << kClerk << QStringLiteral("select rules_ledger.carry_over_hold()")
            << QStringLiteral("permission denied");
        QTest::newRow("the owner's password")
            << kAdmin
            << QStringLiteral("select velmora_users.user_set_password('office', %1)").arg(verifier)
            << QStringLiteral("不是本程序的用户");
        // The target is a login the program did not make. An administrator's power over users ends
        // at the program's own, so he can neither change the owner's password nor draw a superuser
        // into his group.
        QTest::newRow("a superuser made an administrator")
            << kAdmin
            << QStringLiteral("select velmora_users.user_set_role('velmora_test', '管理员')")
            << QStringLiteral("不是本程序的用户");
        QTest::newRow("a system role")
            << kAdmin
            << QStringLiteral(
                   "select velmora_users.user_set_role('x', 'pg_execute_server_program')")
            << QStringLiteral("没有");
        QTest::newRow("a plain password")
            << kAdmin
            << QStringLiteral("select velmora_users.user_create('y', 'plain', '普通用户')")
            << QStringLiteral("校验值");
        // Each name breaks one rule: a space at the end or the start, an ideographic space, a tab,
        // a comma, the pg_ prefix that PostgreSQL reserves for its own roles, nothing at all, and
        // a name of eleven characters. They are ordinary SQL literals otherwise, so only the
        // routine's check of names can refuse them.
        for (const char* name : {"zhang ", " zhang", "zhang\u3000", "zh\tang", "a,b", "pg_x", "",
                                 "十一个字的用户名字太长"}) {
            QTest::addRow("user name \"%s\"", name)
                << kAdmin
                << QStringLiteral("select velmora_users.user_create(%1, %2, '普通用户')")
                       .arg(test::sqlLiteral(QString::fromUtf8(name)), verifier)
                << QStringLiteral("不能用");
        }
        QTest::newRow("the owner dropped")
            << kAdmin << QStringLiteral("select velmora_users.user_drop('velmora_owner')")
            << QStringLiteral("不是本程序的用户");
        // The caller tries to drop himself while he is the one administrator. A second
        // administrator left behind by another test would let this run, which is why
        // unsealedLedgerIsItsMakersAlone drops the one it creates.
        QTest::newRow("the last administrator")
            << kAdmin << QStringLiteral("select velmora_users.user_drop('admin_r')")
            << QStringLiteral("最后一个管理员");
        // ledger_discard is meant for a ledger its caller is still building. createLedger finished
        // this one, so even the administrator who made it can no longer discard it this way.
        QTest::newRow("a finished ledger dropped")
            << kAdmin << QStringLiteral("select velmora_users.ledger_discard('rules_ledger')")
            << QStringLiteral("不是本用户正在建立的账套");
        QTest::newRow("a system schema as a ledger")
            << kAdmin << QStringLiteral("select velmora_users.ledger_create('pg_catalog')")
            << QStringLiteral("不能用作");
    }
    // Each row names its one caller, unlike the statements tried by both users. The refusal text
    // is never empty, so a call that ran, with its empty error, fails the same check as one
    // refused for another reason.
    void administratorsRoutines() {
        VELMORA_NEED_SERVER(cluster);
        QFETCH(QString, user);
        QFETCH(QString, sql);
        QFETCH(QString, refusal);
        auto super = cluster->admin();
        const QStringList before = test::state(*super, m_schema);
        const QString error = test::attempt(*cluster, user, sql);
        QVERIFY2(error.contains(refusal),
                 qPrintable(error.isEmpty() ? QStringLiteral("ran") : error));
        QCOMPARE(test::state(*super, m_schema), before);
    }

    // Nobody's login owns anything or may make roles; the log is intact.
    void nobodyOwnsWhatHeUses() {
        VELMORA_NEED_SERVER(cluster);
        auto super = cluster->admin();
        // Lists logins, superusers aside, that may create roles or that own a schema, a relation
        // or a function outside the system's own. An owner can change or drop his object whatever
        // rights are granted on it, so a single row here would undo the refusals above. The
        // backslash in the pattern makes the underscore literal: otherwise a schema called "pgx1"
        // would count as a system schema and be left out.
        RecordSet rs = super->query(QStringLiteral(
            "select r.rolname from pg_roles r where r.rolcanlogin and not r.rolsuper and "
            "(r.rolcreaterole or exists (select 1 from pg_namespace n where n.nspowner = r.oid "
            "and n.nspname not like 'pg\\_%' and n.nspname <> 'public') or exists (select 1 from "
            "pg_class c join pg_namespace n on n.oid = c.relnamespace where c.relowner = r.oid "
            "and n.nspname not in ('pg_catalog', 'information_schema')) or exists (select 1 "
            "from pg_proc p where p.proowner = r.oid and p.pronamespace <> "
            "'pg_catalog'::regnamespace)) and r.rolname <> 'office'"));
        QStringList owners;
        while (rs.next())
            owners << rs.text(0);
        QCOMPARE(owners, QStringList());
        // The check runs on the clerk's own connection, which shows that his reading rights are
        // enough to verify the log.
        auto clerk = Connection::openServer(cluster->ledger(m_schema, kClerk), cluster->password(),
                                            QStringLiteral("clerk"));
        const OperationLog::LogCheck log = OperationLog::check(*clerk);
        QVERIFY2(log.finding == OperationLog::LogCheck::Finding::Intact, qPrintable(log.message));
        // the actor is the login, whatever the program says its user is
        RecordSet actors = super->query(
            QStringLiteral("select distinct username from rules_ledger.rz order by 1"));
        // Exactly one distinct name is expected. The fixture writes as the clerk and the refused
        // attempts of the administrator leave no record, so a second name would mean that
        // something got through.
        QVERIFY(actors.next());
        QCOMPARE(actors.text(0), kClerk + QLatin1Char(' '));
        QVERIFY(!actors.next());
    }

    // The texts a routine takes by column name reach only the columns a clerk
    // types: a name of an amount, the actor, the id or a column this ledger's
    // routines do not know is refused, and nothing is written.
    void textsReachOnlyTypedColumns_data() {
        // Each object row keeps a valid text for "a" and adds one forbidden key, so the added key
        // alone can cause the refusal. The last row is an array, which has no column names to
        // check.
        QTest::addColumn<QString>("texts");
        QTest::newRow("an amount") << QStringLiteral("{\"a\":\"借名\",\"6\":500}");
        QTest::newRow("the actor") << QStringLiteral("{\"a\":\"借名\",\"j\":\"boss\"}");
        QTest::newRow("the id") << QStringLiteral("{\"a\":\"借名\",\"id\":99999}");
        QTest::newRow("an unknown column") << QStringLiteral("{\"a\":\"借名\",\"e\":\"x\"}");
        QTest::newRow("not an object") << QStringLiteral("[\"借名\"]");
    }
    void textsReachOnlyTypedColumns() {
        VELMORA_NEED_SERVER(cluster);
        QFETCH(QString, texts);
        auto super = cluster->admin();
        const QStringList before = test::state(*super, m_schema);
        // The texts go between the quotes without escaping, which works because none of them
        // contains a single quote; a row that does would need test::sqlLiteral.
        const QString error =
            test::attempt(*cluster, kClerk,
                          QStringLiteral("select rules_ledger.indicator_new('%1','{1,0,0,0}',NULL,"
                                         "'2026-03-01 00:00:00','x')")
                              .arg(texts));
        // Either message will do: one refuses a column, the other the content as a whole.
        QVERIFY2(error.contains(QStringLiteral("不能保存字段")) ||
                     error.contains(QStringLiteral("指标内容无效")),
                 qPrintable(error.isEmpty() ? QStringLiteral("ran") : error));
        QCOMPARE(test::state(*super, m_schema), before);
    }

    // Each routine, called with each shape of its arguments that the program
    // never sends (amounts, days, ids): it is refused as a clerk's refusal and
    // changes nothing, or (what a clerk may send too: -0, no parent) what it
    // stores keeps every rule on every row. A routine is one line of
    // `routines`, a shape one line of `shapes`: a routine added later is
    // covered by its line.
    void hostileShapes_data() {
        QTest::addColumn<QString>("sql");
        // False demands a refusal. True allows both outcomes, since one shape can be sensible for
        // one routine and not for another: a NULL id makes a top-level indicator in indicator_new
        // but names nothing to delete in allocation_delete.
        QTest::addColumn<bool>("mayPass");
        // a call of the routine's own that the program could send; each shape
        // puts its literals in place of some of these
        const std::pair<const char*, const char*> valid[] = {{"%A", "'{1,0,0,0}'"},
                                                             {"%C", "'{1}'"},
                                                             {"%S", "1"},
                                                             {"%B", "\"1\""},
                                                             {"%D", "'2026-03-09 00:00:00'"},
                                                             {"%I", "1"},
                                                             {"%J", "1"},
                                                             {"%P", "'财'"},
                                                             {"%Y", "2026"}};
        struct Shape {
            const char* name;
            // The places this shape has a literal for; a routine with none of them is passed over.
            // The id beyond bigint has only %J, its form inside JSON: written straight into the
            // SQL it would be a numeric constant, for which PostgreSQL finds no routine taking an
            // integer id, and the routine's own check would never run.
            std::vector<std::pair<const char*, const char*>> literals;
            bool mayPass;
        };
        // Several array shapes look right to a simple length check. '{{1000},{0},{0},{0}}' has
        // length 4 in its first dimension, yet amounts[1] reads as NULL. '[0:3]={1000,0,0,0}' has
        // four elements too, but amounts[1] is the second one, so the 1000 is missed and
        // amounts[4] is NULL. NaN needs its own row because PostgreSQL sorts it above every
        // number, so a test for negative amounts lets it by. Literals for %B and %J stand inside
        // quoted JSON and must contain no single quote.
        const std::vector<Shape> shapes = {
            {"2-D",
             {{"%A", "'{{1000},{0},{0},{0}}'"}, {"%C", "'{{1000}}'"}, {"%B", "[1000]"}},
             false},
            {"offset",
             {{"%A", "'[0:3]={1000,0,0,0}'"}, {"%C", "'[0:0]={1000}'"}, {"%B", "{\"v\": 1}"}},
             false},
            {"short", {{"%A", "'{1000,0,0}'"}, {"%C", "'{}'"}}, false},
            {"long", {{"%A", "'{1000,0,0,0,0}'"}, {"%C", "'{1000,0}'"}}, false},
            {"NULL element",
             {{"%A", "'{1000,NULL,0,0}'"}, {"%C", "'{NULL}'"}, {"%S", "NULL"}, {"%B", "null"}},
             false},
            {"NULL array", {{"%A", "NULL"}, {"%C", "NULL"}}, false},
            {"NaN",
             {{"%A", "'{NaN,0,0,0}'"}, {"%C", "'{NaN}'"}, {"%S", "'NaN'"}, {"%B", "\"NaN\""}},
             false},
            {"+Infinity",
             {{"%A", "'{Infinity,0,0,0}'"},
              {"%C", "'{Infinity}'"},
              {"%S", "'Infinity'"},
              {"%B", "\"Infinity\""}},
             false},
            {"-Infinity",
             {{"%A", "'{-Infinity,0,0,0}'"},
              {"%C", "'{-Infinity}'"},
              {"%S", "'-Infinity'"},
              {"%B", "\"-Infinity\""}},
             false},
            {"-0",
             {{"%A", "'{-0,0,0,0}'"}, {"%C", "'{-0}'"}, {"%S", "-0"}, {"%B", "\"-0\""}},
             true},
            {"sub-cent",
             {{"%A", "'{0.001,0,0,0}'"}, {"%C", "'{0.001}'"}, {"%S", "0.001"}, {"%B", "0.001"}},
             false},
            {"over the limit",
             {{"%A", "'{10000000000,0,0,0}'"},
              {"%C", "'{10000000000}'"},
              {"%S", "10000000000"},
              {"%B", "\"10000000000\""}},
             false},
            {"beyond a stored amount",
             {{"%A", "'{1e20,0,0,0}'"}, {"%C", "'{-1e20}'"}, {"%S", "1e20"}, {"%B", "1e20"}},
             false},
            {"month 13", {{"%D", "'2026-13-45 00:00:00'"}}, false},
            {"30 February", {{"%D", "'2026-02-30 00:00:00'"}}, false},
            {"a day of another shape", {{"%D", "'2026-3-9'"}}, false},
            {"a day that is NULL", {{"%D", "NULL"}}, false},
            // no parent is a top-level indicator; elsewhere nothing
            {"NULL id", {{"%I", "NULL"}, {"%J", "null"}}, true},
            {"an id of no row", {{"%I", "99999"}, {"%J", "99999"}}, false},
            {"a negative id", {{"%I", "-1"}, {"%J", "-1"}}, false},
            {"an id beyond bigint", {{"%J", "99999999999999999999"}}, false},
            {"a NULL year", {{"%Y", "NULL"}}, false},
            {"year 0", {{"%Y", "0"}}, false},
            {"a negative year", {{"%Y", "-2026"}}, false},
            {"a year of ten digits", {{"%Y", "2000000000"}}, false},
            {"a prefix over its width", {{"%P", "repeat('财', 256)"}}, false},
        };
        // Every routine is crossed with every shape. allocation_delete has only %I, so "NaN" gives
        // no row for it, while "an id of no row" gives a call with 99999. For transfer_new,
        // "sub-cent" turns %S into 0.001, and the id and the day then get their ordinary values.
        for (const Routine& r : kRoutines) {
            const QString sql = QString::fromUtf8(r.sql);
            for (const Shape& shape : shapes) {
                QString call = sql;
                bool applies = false;
                for (const auto& [place, literal] : shape.literals)
                    if (call.contains(QLatin1String(place))) {
                        call.replace(QLatin1String(place), QString::fromUtf8(literal));
                        applies = true;
                    }
                // Without this a shape that does not fit would become a plain valid call, which
                // would run and fail a row that expects a refusal.
                if (!applies)
                    continue;
                // Must come after the shape's literals: done first, it would use up the places and
                // no hostile value would get in. %L is not in the table and stays until the test
                // fills in the ledger.
                for (const auto& [place, literal] : valid)
                    call.replace(QLatin1String(place), QString::fromUtf8(literal));
                QTest::addRow("%s, %s", r.name, shape.name) << call << shape.mayPass;
            }
        }
    }
    void hostileShapes() {
        VELMORA_NEED_SERVER(cluster);
        QFETCH(QString, sql);
        QFETCH(bool, mayPass);
        sql.replace(QLatin1String("%L"), m_shapes);
        // This connection is opened on the shapes' ledger, since brokenRules is given no ledger
        // name and works on the connection's own.
        auto super = cluster->admin(m_shapes);
        const QStringList before = state(*super, m_shapes);
        test::PgSession clerk(*cluster, kClerk);
        QVERIFY2(clerk.connected(), qPrintable(clerk.error()));
        const test::PgSession::Outcome outcome = clerk.exec(sql);
        // Only a shape that may pass and did run gets round this block. All others must be refused
        // in the routine's manner and leave the state alone; a call that fails in some other way
        // is an error here, even for a shape that may pass.
        if (!mayPass || !outcome.ran()) {
            QVERIFY2(outcome.refused(),
                     qPrintable(outcome.ran() ? QStringLiteral("ran") : outcome.message));
            QCOMPARE(state(*super, m_shapes), before);
        }
        // Checked after every row, also the refused ones. What earlier rows stored is still there,
        // so the rules are tested on the sum of it all and not on one call by itself.
        QCOMPARE(test::brokenRules(*super), QStringList());
    }

    // Every routine of a ledger that a group role may call is in the sweep
    // (or takes nothing a clerk could shape); every other one, the routines'
    // own helpers, no clerk may call at all.
    void everyCallableRoutineIsSwept() {
        VELMORA_NEED_SERVER(cluster);
        QSet<QString> known;
        for (const Routine& r : kRoutines) {
            // Static, so the pattern is compiled once and not for each routine.
            static const QRegularExpression name(QStringLiteral("%L\\.(\\w+)\\("));
            known.insert(name.match(QString::fromUtf8(r.sql)).captured(1));
        }
        for (const char* r : kUnshapedRoutines)
            known.insert(QString::fromUtf8(r));
        auto super = cluster->admin();
        // Asks the server what the two groups may execute and does not rely on a list kept here.
        // PostgreSQL lets everyone execute a new function unless that right is revoked, and
        // has_function_privilege counts this, so a helper added without the revoke turns up as
        // unswept. Routines are compared by bare name, whatever their arguments.
        RecordSet rs = super->query(
            QStringLiteral("select distinct p.proname from pg_proc p join pg_namespace n on n.oid "
                           "= p.pronamespace where n.nspname = ? and (has_function_privilege("
                           "'管理员', p.oid, 'EXECUTE') or has_function_privilege('普通用户', "
                           "p.oid, 'EXECUTE')) order by 1"),
            {m_shapes});
        QStringList unswept;
        while (rs.next())
            if (!known.contains(rs.text(0)))
                unswept << rs.text(0);
        QCOMPARE(unswept, QStringList());
        // The argument types have to fit the helpers. A call that matches no function fails with
        // "does not exist" before rights are checked, and this loop would report it.
        for (const char* helper :
             {"select %1.document_number('财', 2026, 1)", "select %1.number_used('x')",
              "select %1.max_serial()", "select %1.lock_counter()",
              "select %1.take_serial('财', 2026, '1')", "select %1.check_year(2026)",
              "select %1.import_content(NULL)",
              "select %1.recycle_keep('indicator', 1, '{}', NULL, 'x')",
              "select %1.recycle_scope_refusal('indicator', '{}')"}) {
            const QString error =
                attempt(*cluster, kClerk, QString::fromUtf8(helper).arg(m_shapes));
            QVERIFY2(error.contains(QStringLiteral("permission denied")),
                     qPrintable(QString::fromUtf8(helper) + QStringLiteral(": ") +
                                (error.isEmpty() ? QStringLiteral("ran") : error)));
        }
    }

    // The server decides the serial of a composed number: an offered serial
    // never moves the counter past the next free one, nothing beyond 15
    // digits is composed, and no sequence of calls from two clerks stores a
    // composed number twice.
    void serverDecidesTheNumber() {
        VELMORA_NEED_SERVER(cluster);
        // This test uses up numbers and pushes the counter to its end, so it works on a ledger of
        // its own.
        const QString ledger = cluster->newLedger(QStringLiteral("counter"));
        test::writeServerFixture(*cluster, ledger, kClerk);
        // The second session belongs to the administrator, so the counter is shared across groups
        // as well as across connections.
        test::PgSession a(*cluster, kClerk), b(*cluster, kAdmin);
        QVERIFY(a.connected() && b.connected());
        // serial goes into the number's text, offered into the separate serial argument; the value
        // returned is the number really stored. An empty offer means that the text is kept as
        // typed. The amount is 0.01 so that the balance of indicator 1 lasts through all the calls
        // and no refusal comes from there.
        const auto allocate = [&](test::PgSession& who, const QString& serial,
                                  const QString& offered) {
            return who.value(
                QStringLiteral("select o_number from %1.allocation_new(1, %2, '', '', '', '', '', "
                               "0.01, '2026-03-09 00:00:00', '财', %3, 'x')")
                    .arg(ledger, test::sqlLiteral(QStringLiteral("财[2026]%1号").arg(serial)),
                         test::sqlLiteral(offered)));
        };
        const auto counter = [&] {
            return b.value(QStringLiteral("select serial from %1.doc_counter").arg(ledger));
        };
        // offered far ahead: the next free serial all the same (the
        // fixture's allocation carries 1)
        QCOMPARE(allocate(a, QStringLiteral("999999999999999"), QStringLiteral("999999999999999")),
                 QStringLiteral("财[2026]2号"));
        // The counter follows the number given out, not the one offered; had it followed the
        // offer, a single call would have exhausted the series.
        QCOMPARE(counter(), QStringLiteral("2"));
        // two clerks offered the same serial: the second gets the one after
        QCOMPARE(allocate(a, QStringLiteral("3"), QStringLiteral("3")),
                 QStringLiteral("财[2026]3号"));
        QCOMPARE(allocate(b, QStringLiteral("3"), QStringLiteral("3")),
                 QStringLiteral("财[2026]4号"));
        // a number typed by hand ahead of the counter is passed over later
        QCOMPARE(allocate(a, QStringLiteral("5"), QString()), QStringLiteral("财[2026]5号"));
        // The typed number 5 was stored without moving the counter. The next composed number
        // therefore starts from 5, finds it taken and becomes 6.
        QCOMPARE(counter(), QStringLiteral("4"));
        QCOMPARE(allocate(b, QStringLiteral("5"), QStringLiteral("5")),
                 QStringLiteral("财[2026]6号"));
        // a stale offer behind the counter, its numbers taken
        QCOMPARE(allocate(a, QStringLiteral("1"), QStringLiteral("1")),
                 QStringLiteral("财[2026]7号"));
        // a transfer's number comes from the same counter
        QCOMPARE(a.value(QStringLiteral("select o_number from %1.transfer_new(1, 2, 0.01, "
                                        "'财[2026]88号', '财', '88', '', "
                                        "'2026-03-09 00:00:00')")
                             .arg(ledger)),
                 QStringLiteral("财[2026]8号"));
        // at the 15-digit edge: the last serial, then a refusal
        auto super = cluster->admin(ledger);
        // Done with administrative rights because neither user may write the counter. One free
        // serial is left below the 15-digit limit.
        super->exec(QStringLiteral("update doc_counter set serial = 999999999999998"));
        QCOMPARE(allocate(a, QStringLiteral("999999999999999"), QStringLiteral("999999999999999")),
                 QStringLiteral("财[2026]999999999999999号"));
        for (test::PgSession* who : {&a, &b}) {
            const test::PgSession::Outcome over = who->exec(
                QStringLiteral("select * from %1.allocation_new(1, '财[2026]1000000000000000号', "
                               "'', '', '', '', '', 0.01, '2026-03-09 00:00:00', '财', "
                               "'1000000000000000', 'x')")
                    .arg(ledger));
            QVERIFY2(over.refused() && over.message.contains(QStringLiteral("上限")),
                     qPrintable(over.message));
            // The batch asks for a number per row, but the series has none left. Both rows must be
            // refused together, and the counter checked below must not have moved.
            const test::PgSession::Outcome batch =
                who->exec(QStringLiteral("select * from %1.allocation_batch('[{\"indicator\": 1, "
                                         "\"amount\": \"0.01\"}, {\"indicator\": 2, \"amount\": "
                                         "\"0.01\"}]', NULL, true, '财', '999999999999999', 2026, "
                                         "'2026-03-09 00:00:00')")
                              .arg(ledger));
            QVERIFY2(batch.refused() && batch.message.contains(QStringLiteral("上限")),
                     qPrintable(batch.message));
        }
        QCOMPARE(counter(), QStringLiteral("999999999999999"));
        // Numbers of allocations and transfers are counted together. "union all" is needed here: a
        // plain union would merge equal numbers before they are counted and hide every duplicate.
        RecordSet twice = super->query(QStringLiteral(
            "select n, count(*) from (select a as n from data1 union all select number from "
            "transfers) t group by n having count(*) > 1"));
        if (twice.next())
            QFAIL(qPrintable(QStringLiteral("stored twice: ") + twice.text(0)));
        QCOMPARE(test::brokenRules(*super), QStringList());
    }

    // A ledger being filled (an upload, a carry-over) is its maker's alone
    // until it is sealed: no group role may see it or call its routines, so
    // no clerk's rows land in it.
    void unsealedLedgerIsItsMakersAlone() {
        VELMORA_NEED_SERVER(cluster);
        // a second administrator, who did not begin the ledger
        const QString other = QStringLiteral("admin_r2");
        auto owner = Connection::openServer(cluster->ledger(QString(), test::PgCluster::owner()),
                                            cluster->password(), QStringLiteral("owner"), false);
        ServerAccount::createLogin(*owner, other, cluster->password(), QStringLiteral("管理员"));
        // The guard also runs when a failed check leaves the test early. It uses the owner's
        // connection by reference and is declared after it, so it is destroyed first, while the
        // connection is still open.
        const auto dropOther = qScopeGuard([&] { ServerAccount::dropLogin(*owner, other); });
        auto maker = Connection::openServer(cluster->ledger(QString(), kAdmin), cluster->password(),
                                            QStringLiteral("maker"), false);
        const QString name = QStringLiteral("unsealed_r");
        // The ledger exists from here on but is not sealed, which is the state all the refusals
        // below depend on.
        ServerSchema::beginLedger(*maker, name);
        // The first entry is used again after sealing, since it takes no arguments and writes
        // nothing; the others cover a routine that allocates, one that creates an indicator, and a
        // direct read.
        const QStringList attempts{
            QStringLiteral("select %1.routines_version()"),
            QStringLiteral("select * from %1.allocation_new(1, 'x', '', '', '', '', '', 1, "
                           "'2026-03-09 00:00:00', '', '', 'x')"),
            QStringLiteral("select %1.indicator_new('{\"a\":\"x\"}', '{1,0,0,0}', NULL, "
                           "'2026-03-01 00:00:00', 'x')"),
            QStringLiteral("select count(*) from %1.data")};
        // The second administrator matters most here: he is in the same group as the maker, so his
        // refusal shows that the maker's access is personal and does not come from the group.
        for (const QString& user : {kClerk, other})
            for (const QString& sql : attempts) {
                const QString error = attempt(*cluster, user, sql.arg(name));
                QVERIFY2(error.contains(QStringLiteral("permission denied")),
                         qPrintable(user + QStringLiteral(": ") +
                                    (error.isEmpty() ? QStringLiteral("ran") : error)));
            }
        auto super = cluster->admin();
        for (const QString& group : {QStringLiteral("管理员"), QStringLiteral("普通用户")}) {
            // The attempts try a few calls; this asks about the rest. Neither group may have USAGE
            // of the schema or EXECUTE on any function in it. The second condition counts by
            // itself, because a right to execute would take effect as soon as the schema was
            // opened.
            RecordSet rights = super->query(
                QStringLiteral("select has_schema_privilege(?, ?, 'USAGE'), exists (select 1 from "
                               "pg_proc p join pg_namespace n on n.oid = p.pronamespace where "
                               "n.nspname = ? and has_function_privilege(?, p.oid, 'EXECUTE'))"),
                {group, name, name, group});
            QVERIFY(rights.next());
            QVERIFY2(!rights.value(0).toBool() && !rights.value(1).toBool(), qPrintable(group));
        }
        // the maker fills and seals it; then every clerk may use it
        {
            ServerLedger made = cluster->ledger(name, kAdmin);
            auto fill = Connection::openServer(made, cluster->password(), QStringLiteral("fill"));
            // An empty result means that the read ran: the maker can use the unsealed ledger that
            // the other two could not.
            QCOMPARE(
                attempt(*cluster, kAdmin, QStringLiteral("select count(*) from %1.data").arg(name)),
                QString());
            // Rights granted in a transaction are invisible to other sessions until it commits, so
            // the commit has to come before the attempts below, which run on connections of their
            // own.
            Transaction tx(*fill);
            ServerSchema::sealLedger(*fill, name);
            tx.commit();
        }
        for (const QString& user : {kClerk, other})
            QCOMPARE(attempt(*cluster, user, attempts.first().arg(name)), QString());
    }

    // The server's rule for a ledger's name is the program's: each name the
    // one allows, the other does.
    void ledgerNamesAsTheProgramHasThem_data() {
        QTest::addColumn<QString>("name");
        // The list mixes names of both kinds without saying which are valid; the test only demands
        // that both sides agree. The last has 22 characters of three bytes each, 66 bytes, over
        // PostgreSQL's usual 63 for an identifier, though it is short when counted in characters.
        // "𠀀" is one character to the server but two UTF-16 units in a QString, where the two
        // checks could easily differ.
        for (const char* name :
             {"ledger_2026", "2026年专项指标", "々〇", "㐀豈⺀", "Ledger", "a-b", "a b", "a\u200bb",
              "a\u3000", "ａｂ", "é", "𠀀", "pg_ledger", "velmora_users", "public", "",
              "一二三四五六七八九十一二三四五六七八九十一二"})
            QTest::newRow(name) << QString::fromUtf8(name);
    }
    void ledgerNamesAsTheProgramHasThem() {
        VELMORA_NEED_SERVER(cluster);
        QFETCH(QString, name);
        auto super = cluster->admin();
        // "public" and "information_schema" are ruled out here in addition to validSchemaName, so
        // the server's single check has to cover what these three conditions say together.
        const bool program = ServerLedger::validSchemaName(name) &&
                             name != QLatin1String("public") &&
                             name != QLatin1String("information_schema");
        bool server = true;
        try {
            // Only a Refusal counts as the server's no. Any other exception leaves the test as an
            // error, so a lost connection or a missing routine is not taken for a refused name.
            super->call(QStringLiteral("select velmora_users.check_ledger_name(?)"), {name});
        } catch (const Refusal&) {
            server = false;
        }
        QCOMPARE(server, program);
    }
};

// A main without a GUI application, as nothing here opens a window. The class with Q_OBJECT is
// declared in this source file, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(ServerRulesTest)
#include "test_server_rules.moc"
