// A ledger on a PostgreSQL server against the same ledger in a file: the
// main paths of the data layer give the same rows and texts on both engines;
// then what only the server has to hold: two clerks committing at once, a
// connection lost during a commit, the notifications of a commit and the
// rights of the two group roles.
#include "core/allocation/AllocationCommit.h"
#include "core/allocation/DocumentNumber.h"
#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/DirectRead.h"
#include "core/db/ImportStore.h"
#include "core/db/IndicatorStore.h"
#include "core/db/LedgerWrites.h"
#include "core/db/OperationLog.h"
#include "core/db/UserStore.h"
#include "core/db/server/LedgerChanges.h"
#include "core/db/server/ServerAccount.h"
#include "core/db/server/ServerSchema.h"
#include "core/details/DetailsQuery.h"
#include "core/entry/IndicatorSave.h"
#include "core/ledger/LedgerFill.h"
#include "core/ledger/LedgerQuery.h"
#include "core/ledger/LogWatch.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/settings/IniFile.h"
#include "support/Engines.h"
#include "support/LedgerDump.h"
#include "support/PgCluster.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>

using namespace velmora;

namespace {

const QDateTime kNow(QDate(2026, 3, 9), QTime(10, 15, 0));

// Every row of the ledger's tables, as texts; a server writes its log
// records at its own time.
QStringList dump(Connection& c) {
    return test::dumpLedger(c, test::ledgerTables(), test::LogTime::Hidden);
}

IndicatorRequest entry(const QString& unit, Money amount) {
    IndicatorRequest r;
    r.fields[LedgerGrid::Unit] = unit;
    r.fields[LedgerGrid::Project] = QStringLiteral("项目") + unit;
    r.fields[LedgerGrid::Source] = QStringLiteral("本级安排");
    r.fields[LedgerGrid::Subject] = QStringLiteral("小学教育");
    r.fields[LedgerGrid::SubjectCode] = QStringLiteral("2050202");
    r.fields[LedgerGrid::Economic] = QStringLiteral("专项业务费");
    r.fields.amounts = {amount, Money(), Money(), Money()};
    r.shownAmounts = {FormatAmount(amount), QString(), QString(), QString()};
    r.entryDate = QDate(2026, 3, 1);
    return r;
}

AllocationRequest allocation(qint64 indicator, Money amount, Money balance,
                             const QString& number = QStringLiteral("财[2026]1号")) {
    AllocationRequest r;
    r.documentNumber = number;
    r.unit = QStringLiteral("第一小学");
    r.subjectCode = QStringLiteral("2050202");
    r.subjectName = QStringLiteral("小学教育");
    r.amount = amount;
    r.balance = balance;
    r.indicatorId = indicator;
    r.allocationDate = QDate(2026, 3, 9);
    return r;
}

// A scenario on one ledger, returning what it read: `c` is the clerk's
// connection (state.currentUser's login on a server), `setup` one that may
// write rows directly to prepare the ledger (the same on a file).
using Scenario = std::function<QStringList(Connection& c, Connection& setup, AppState&)>;

QStringList entryScenario(Connection& c, Connection&, AppState& state) {
    QStringList out;
    IndicatorRequest top = entry(QStringLiteral("教育局"), Money::fromCents(1'234'567));
    out << IndicatorSave::save(c, top, state.currentUser, kNow).message;
    IndicatorRequest sub = entry(QStringLiteral("第一小学"), Money::fromCents(33'301));
    sub.asSubRecord = true;
    sub.recordId = 1;
    out << IndicatorSave::save(c, sub, state.currentUser, kNow).message;
    IndicatorRequest change = entry(QStringLiteral("教育局"), Money::fromCents(999'999'999'900));
    change.mode = EntryMode::Modify;
    change.recordId = 1;
    out << IndicatorSave::save(c, change, state.currentUser, kNow).message;
    IndicatorRequest gone = entry(QStringLiteral("x"), Money());
    gone.mode = EntryMode::Delete;
    gone.recordId = 1; // has a sub-record: refused
    out << IndicatorSave::save(c, gone, state.currentUser, kNow).message;
    gone.recordId = 2;
    out << IndicatorSave::save(c, gone, state.currentUser, kNow).message;
    const auto balance = IndicatorStore::balance(c, 1);
    out << (balance ? FormatAmount(balance->balance) : QStringLiteral("none"));
    return out;
}

QStringList allocationScenario(Connection& c, Connection& setup, AppState& state) {
    QStringList out;
    test::addIndicator(setup, test::indicatorRow(QStringLiteral("教育局"), 1000.10, 0, -1));
    test::addIndicator(setup, test::indicatorRow(QStringLiteral("第一小学"), 300.30, 0, 1));
    const QString number = DocumentNumber::compose(state, c, 2026);
    out << number;
    AllocationRequest first =
        allocation(2, Money::fromCents(10'001), Money::fromCents(30'030), number);
    first.parentMarker = 1;
    out << AllocationCommit::commitNew(c, state, FixedClock(kNow), first).message;
    out << DocumentNumber::compose(state, c, 2026);
    AllocationRequest over = first;
    over.amount = Money::fromCents(20'030);
    over.balance = Money::fromCents(99'999); // the window's stale balance: the row decides
    out << AllocationCommit::commitNew(c, state, FixedClock(kNow), over).message;
    AllocationRequest change = first;
    change.mode = AllocationMode::Modify;
    change.allocationId = 1;
    change.amount = Money::fromCents(5);
    change.loadedAmount = Money::fromCents(10'001);
    out << AllocationCommit::commitModify(c, state, FixedClock(kNow), change).message;
    AllocationRequest second = allocation(1, Money::fromCents(70'000), Money::fromCents(100'010));
    out << AllocationCommit::commitNew(c, state, FixedClock(kNow), second).message;
    AllocationRequest remove = second;
    remove.mode = AllocationMode::Delete;
    remove.allocationId = 2;
    out << AllocationCommit::commitDelete(c, state, FixedClock(kNow), remove, {}).message;
    Money total;
    const std::vector<QString> rows = DetailsGrid::readRows(
        c, DetailsQuery::compose({}, QStringLiteral("id"), QString()), &total);
    out << QStringList(rows.begin(), rows.end()) << FormatAmount(total);
    return out;
}

QStringList ledgerReadScenario(Connection& c, Connection& setup, AppState&) {
    // sorted by pinyin (an hui, bei jing, chong qing), filtered, with sub-records
    for (const char* unit : {"重庆", "北京", "安徽", "Beijing", "beijing2"})
        test::addIndicator(setup, test::indicatorRow(QString::fromUtf8(unit), 12.34, 0.01, -1));
    test::addIndicator(setup, test::indicatorRow(QStringLiteral("下级"), 5, 5, 2));
    // texts a streamed read must give back as stored: its separators, line
    // ends, its escape character and its NULL mark as plain text
    test::addIndicator(setup,
                       test::indicatorRow(QStringLiteral("南京"), 7, 0, -1,
                                          {{"b", QStringLiteral("制表\t换行\n回车\r反斜\\末")},
                                           {"c", QStringLiteral("\\N")},
                                           {"d", QStringLiteral("\\")}}));
    QStringList out;
    for (const char* sort : {"a", "id", "7"}) {
        const std::vector<QString> rows =
            LedgerGrid::readRows(c, LedgerQuery::compose({}, QLatin1String(sort), QString()));
        out << QStringList(rows.begin(), rows.end());
    }
    LedgerFilters f;
    f.unit = QStringLiteral("BEI"); // the case of Latin letters does not count
    f.dateRange = true;
    f.from = QDate(2026, 1, 5);
    f.to = QDate(2026, 1, 5);
    f.hideZeroBalance = true;
    const std::vector<QString> rows =
        LedgerGrid::readRows(c, LedgerQuery::compose(f, "a", " desc"));
    out << QStringList(rows.begin(), rows.end());
    const LedgerGrid::LedgerRows subs = LedgerGrid::readSubRecords(c, 2);
    out << QString::number(subs.size());
    out << IndicatorStore::distinctValues(c, 'c');
    return out;
}

QStringList importScenario(Connection& c, Connection&, AppState& state) {
    std::vector<NewIndicator> rows(3);
    for (int k = 0; k < 3; ++k) {
        rows[size_t(k)][LedgerGrid::Unit] = QStringLiteral("单位%1").arg(k);
        rows[size_t(k)].amounts = {Money::fromCents(101 * k + 1), Money::fromCents(-3),
                                   Money::fromCents(999'999'999'900), Money()};
    }
    LedgerWrites::importIndicators(c, rows, QDate(2026, 2, 1), state.currentUser,
                                   QStringLiteral("Excel导入：x.xlsx|Sheet1|3条"), kNow);
    return {};
}

// The ledger's rules where they are kept (this program for a file, the
// server's routines for a server ledger), each write handed to the ledger
// directly, past the windows' own checks: the same refusals, the same rows.
QStringList rulesScenario(Connection& c, Connection& setup, AppState& state) {
    test::addIndicator(setup, test::indicatorRow(QStringLiteral("教育局"), 500, 0, -1));
    QStringList out;
    const auto said = [&out](const WriteOutcome& r) {
        out << (r.refused() ? QStringLiteral("refused: ") + r.message
                            : QStringLiteral("done: ") + r.note);
    };
    const auto indicator = [&](IndicatorWrite::Kind kind, std::optional<qint64> id, bool sub,
                               qint64 cents) {
        IndicatorWrite w;
        w.kind = kind;
        w.id = id;
        w.asSubRecord = sub;
        w.fields[LedgerGrid::Unit] = QStringLiteral("单位");
        w.fields.amounts = {Money::fromCents(cents), Money::fromCents(1), Money(), Money()};
        w.user = state.currentUser;
        w.day = QDate(2026, 3, 1);
        w.logText = QStringLiteral("log");
        w.now = kNow;
        return LedgerWrites::writeIndicator(c, w);
    };
    const auto allocate = [&](AllocationWrite::Kind kind, std::optional<qint64> allocationId,
                              qint64 indicatorId, qint64 parent, qint64 cents) {
        AllocationWrite w;
        w.kind = kind;
        w.allocationId = allocationId;
        w.fields.documentNumber = QStringLiteral("财[2026]%1号").arg(cents);
        w.fields.amount = Money::fromCents(cents);
        w.fields.indicatorId = indicatorId;
        w.fields.parentMarker = parent;
        w.fields.operatorName = state.currentUser;
        w.day = QDate(2026, 3, 9);
        w.user = state.currentUser;
        w.logText = QStringLiteral("log");
        w.now = kNow;
        return LedgerWrites::writeAllocation(c, w);
    };
    using IK = IndicatorWrite::Kind;
    using AK = AllocationWrite::Kind;
    said(indicator(IK::New, 1, true, 10'000));   // 2 under 1
    said(indicator(IK::New, 2, true, 10'000));   // under a sub-record
    said(indicator(IK::New, 99, true, 10'000));  // under nothing
    said(allocate(AK::New, {}, 2, 1, 10'002));   // above 2's balance
    said(allocate(AK::New, {}, 2, 1, 10'001));   // all of it
    said(allocate(AK::New, {}, 99, -1, 1));      // from nothing
    said(allocate(AK::Modify, 1, 2, 1, 10'002)); // above balance + own amount
    said(allocate(AK::Modify, 1, 2, 1, 150));    // down to 1.50
    said(allocate(AK::Modify, 9, 2, 1, 1));      // an allocation that is gone
    said(indicator(IK::Delete, 2, false, 0));    // 1.50 allocated
    said(indicator(IK::Delete, 1, false, 0));    // has a sub-record
    said(indicator(IK::Modify, 2, false, 100));  // [7] = [5] - [6]: 1.01 - 1.50
    said(allocate(AK::Delete, 1, 2, 1, 0));      // given back to 2 and 1
    said(indicator(IK::Delete, 2, false, 0));    // now it may go
    said(indicator(IK::Delete, 2, false, 0));    // gone
    said(indicator(IK::Modify, 2, false, 0));    // gone
    return out;
}

// The user store's statements on both engines (on a server only its owner's
// routines run them: here a superuser's connection).
QStringList userScenario(Connection&, Connection& c, AppState&) {
    UserStore::insert(c, QStringLiteral("王五"), QStringLiteral("$argon2id$x"), kNow,
                      QStringLiteral("普通用户"));
    UserStore::insert(c, QStringLiteral("赵六"), QStringLiteral("$argon2id$y"), kNow,
                      QStringLiteral("管理员"));
    UserStore::setRole(c, QStringLiteral("王五"), QStringLiteral("管理员"));
    UserStore::recordLogin(c, QStringLiteral("赵六"), kNow);
    QStringList out;
    out << QString::number(UserStore::countWithRole(c, QStringLiteral("管理员")));
    for (const UserRecord& u : UserStore::listAll(c))
        out << u.username + QLatin1Char('|') + u.day + QLatin1Char('|') + u.role;
    out << QString::number(UserStore::remove(c, QStringLiteral("王五")));
    out << QString::number(UserStore::find(c, QStringLiteral("王五")).has_value());
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Scenario)

class ServerLedgerTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_files = 0;

    // A fresh ledger of `engine`, with a program directory.
    std::unique_ptr<Connection> fresh(test::Engine engine, AppState& state) {
        state.programDirectory = m_dir.path();
        return test::emptyLedger(engine, m_dir.path(), QStringLiteral("l%1").arg(++m_files));
    }

    // The clerk `name` (a 普通用户 login on the server) on the ledger
    // `setup` is on; on a file, nothing (the file's own connection serves).
    static std::unique_ptr<Connection> clerkOn(Connection& setup, const QString& name) {
        if (!setup.isServer())
            return nullptr;
        test::PgCluster* cluster = test::PgCluster::shared();
        if (!setup.query(QStringLiteral("select 1 from pg_roles where rolname = ?"), {name}).next())
            ServerAccount::createLogin(setup, name, cluster->password(),
                                       QStringLiteral("普通用户"));
        return Connection::openServer(cluster->ledger(setup.server().schema, name),
                                      cluster->password(), QStringLiteral("clerk"));
    }

private slots:
    void sameOnBothEngines_data() {
        QTest::addColumn<Scenario>("scenario");
        QTest::newRow("ledger read") << Scenario(ledgerReadScenario);
        QTest::newRow("entry save") << Scenario(entryScenario);
        QTest::newRow("allocation commit") << Scenario(allocationScenario);
        QTest::newRow("import") << Scenario(importScenario);
        QTest::newRow("rules") << Scenario(rulesScenario);
        QTest::newRow("users") << Scenario(userScenario);
    }
    void sameOnBothEngines() {
        VELMORA_NEED_SERVER(cluster);
        QFETCH(Scenario, scenario);
        QStringList results[2];
        for (const test::Engine engine : test::kEngines) {
            const bool server = engine == test::Engine::Server;
            AppState state;
            auto c = fresh(engine, state);
            // the user store is a schema of its own on the server; emptied
            // for each run
            if (server)
                c->exec(QStringLiteral("delete from yh"));
            state.currentUser = QStringLiteral("张三");
            auto clerk = clerkOn(*c, state.currentUser);
            QStringList out;
            try {
                out = scenario(clerk ? *clerk : *c, *c, state);
                out << dump(*c);
            } catch (const DbError& e) {
                QFAIL(qPrintable(e.message()));
            }
            if (server)
                c->exec(QStringLiteral("delete from yh"));
            results[server] = out;
        }
        QCOMPARE(results[1], results[0]);
        QVERIFY(!results[0].isEmpty());
    }

    // Two clerks on two connections allocate from one indicator at once, 1.00
    // at a time, 200 times each, with 300.00 to give: 300 succeed, the rest
    // are refused with the balance message; the balance never goes below 0
    // and no two allocations carry the same number.
    void raceForTheLastMoney() {
        VELMORA_NEED_SERVER(cluster);
        const QString schema = cluster->newLedger(QStringLiteral("race"));
        {
            auto c = cluster->admin(schema);
            test::addIndicator(*c, test::indicatorRow(QStringLiteral("教育局"), 300, 0, -1));
        }
        std::atomic_int done{0}, refused{0}, other{0};
        std::atomic_bool negative{false};
        auto clerk = [&](int n) {
            AppState state;
            state.programDirectory = m_dir.path();
            auto c = Connection::openServer(cluster->ledger(schema), cluster->password(),
                                            QStringLiteral("clerk%1").arg(n));
            for (int k = 0; k < 200; ++k) {
                try {
                    const QString number = DocumentNumber::compose(state, *c, 2026);
                    const auto b = IndicatorStore::balance(*c, 1);
                    if (b->balance < Money())
                        negative = true;
                    const WriteOutcome r = AllocationCommit::commitNew(
                        *c, state, FixedClock(kNow),
                        allocation(1, Money::fromCents(100), Money::fromCents(30'000), number));
                    if (r.done())
                        ++done;
                    else if (r.message == QStringLiteral("下达指标金额不能大于剩余指标金额！"))
                        ++refused;
                    else
                        ++other;
                } catch (const DbError&) {
                    ++other;
                }
            }
        };
        std::thread a(clerk, 1), b(clerk, 2);
        a.join();
        b.join();
        QCOMPARE(other.load(), 0);
        QVERIFY(!negative);
        QCOMPARE(done.load(), 300);
        QCOMPARE(refused.load(), 100);
        auto c = cluster->admin(schema);
        RecordSet rs = c->query(QStringLiteral(
            "select (select [7] from data where ID = 1), (select [6] from data where ID = 1), "
            "(select count(*) from data1), (select count(distinct a) from data1), "
            "(select sum([1]) from data1), (select serial from doc_counter)"));
        QVERIFY(rs.next());
        QCOMPARE(rs.amount(0), Money());
        QCOMPARE(rs.amount(1), Money::fromCents(30'000));
        QCOMPARE(rs.text(2), QStringLiteral("300"));
        QCOMPARE(rs.text(3), QStringLiteral("300"));
        QCOMPARE(rs.amount(4), Money::fromCents(30'000));
        QCOMPARE(rs.text(5), QStringLiteral("300"));
    }

    // The connection is cut while a commit holds its locks: the server keeps
    // the state of before, the commit is reported failed, and the same
    // connection opens again for the next commit with the session's login.
    void connectionLostDuringCommit() {
        VELMORA_NEED_SERVER(cluster);
        const QString schema = cluster->newLedger(QStringLiteral("lost"));
        auto c = cluster->admin(schema);
        test::addIndicator(*c, test::indicatorRow(QStringLiteral("教育局"), 300, 0, -1));
        const QStringList before = dump(*c);
        // the clerk's own login, so the cut reaches it alone
        c->exec(QStringLiteral("CREATE ROLE clerk_lost LOGIN PASSWORD '%1' IN ROLE \"普通用户\"")
                    .arg(cluster->password()));
        const ServerLedger login = cluster->ledger(schema, QStringLiteral("clerk_lost"));
        Connection::rememberServerLogin(login, cluster->password());
        auto clerk = Connection::open(login.address(), QStringLiteral("clerk"));
        AppState state;
        state.programDirectory = m_dir.path();
        QString message;
        try {
            // the allocation written and charged, its locks held, not committed
            Transaction tx(*clerk);
            clerk->call(
                QStringLiteral("select o_id from allocation_new(1, 'x', '', '', '', '', '', "
                               "1.00, '2026-03-09 00:00:00', '', '', 'x')"));
            cluster->terminateSessionsOf(QStringLiteral("clerk_lost"));
            tx.commit();
        } catch (const DbError& e) {
            message = e.message();
        }
        QVERIFY2(message.contains(QStringLiteral("连接已断开")), qPrintable(message));
        QVERIFY(clerk->isBroken());
        QCOMPARE(dump(*c), before);
        const WriteOutcome r = AllocationCommit::commitNew(
            *clerk, state, FixedClock(kNow),
            allocation(1, Money::fromCents(100), Money::fromCents(30'000)));
        QVERIFY2(r.done(), qPrintable(r.message));
        QCOMPARE(IndicatorStore::balance(*c, 1)->balance, Money::fromCents(29'900));
    }

    // A streamed read left after its first row, or refused by the server,
    // leaves the connection ready for the next statement.
    void streamedReadLeftEarly() {
        VELMORA_NEED_SERVER(cluster);
        AppState state;
        auto c = fresh(test::Engine::Server, state);
        for (const char* unit : {"甲", "乙", "丙"})
            test::addIndicator(*c, test::indicatorRow(QString::fromUtf8(unit), 1, 0, -1));
        {
            DirectRead read(*c, QStringLiteral("select a from data order by id"), {});
            QVERIFY(read.next());
            QCOMPARE(read.text(0), QStringLiteral("甲"));
        }
        QVERIFY_THROWS_EXCEPTION(DbError, DirectRead(*c, QStringLiteral("select nothing"), {}));
        DirectRead read(*c, QStringLiteral("select a, id from data order by id desc"), {});
        QStringList units;
        while (read.next())
            units << read.text(0) + read.wholeText(1);
        QCOMPARE(units, (QStringList{"丙3", "乙2", "甲1"}));
        QCOMPARE(read.columnName(1), QStringLiteral("id"));
    }

    // A connection whose server session ended while idle (a server restart).
    // A read outside a transaction is run again on the connection opened
    // again and works at once, without a word; a write, and anything in a
    // transaction, fails with a message saying it was not saved and that the
    // connection was opened again, and the same step then works. A
    // read-only connection stays read-only.
    void idleConnectionLost_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("readAgain");
        QTest::newRow("query") << "query" << true;
        QTest::newRow("ledger read") << "ledger read" << true;
        QTest::newRow("read-only query") << "read-only" << true;
        QTest::newRow("statement") << "exec" << false;
        QTest::newRow("insert") << "insert" << false;
        QTest::newRow("transaction") << "transaction" << false;
        QTest::newRow("query in a transaction") << "transaction query" << false;
    }
    void idleConnectionLost() {
        QFETCH(QString, step);
        QFETCH(bool, readAgain);
        VELMORA_NEED_SERVER(cluster);
        const QString schema = cluster->newLedger(QStringLiteral("idle"));
        auto c = cluster->admin(schema);
        test::addIndicator(*c, test::indicatorRow(QStringLiteral("教育局"), 300, 0, -1));
        const ServerLedger login = cluster->ledger(schema);
        Connection::rememberServerLogin(login, cluster->password());
        auto clerk = step == "read-only"
                         ? openQueryOnly(login.address(), QStringLiteral("clerk"))
                         : Connection::open(login.address(), QStringLiteral("clerk"));
        const auto count = [](Connection& on) {
            RecordSet rs = on.query(QStringLiteral("select count(*) from data"));
            return rs.next() ? rs.value(0).toLongLong() : -1;
        };
        int cuts = 0;
        const auto cut = [&] {
            if (!cuts++)
                cluster->terminate(*clerk);
        };
        const std::function<void()> run = [&] {
            if (step == "ledger read") {
                QCOMPARE(LedgerGrid::read(*clerk, LedgerQuery::allTopLevel()).size(), 1);
            } else if (step == "exec") {
                clerk->exec(QStringLiteral("update data set b = ? where ID = 1"),
                            {QStringLiteral("改")});
            } else if (step == "insert") {
                test::addIndicator(*clerk, test::indicatorRow(QStringLiteral("文化局"), 5, 0, -1));
            } else if (step == "transaction") {
                Transaction tx(*clerk);
                clerk->exec(QStringLiteral("update data set b = ? where ID = 1"),
                            {QStringLiteral("改")});
                tx.commit();
            } else if (step == "transaction query") {
                Transaction tx(*clerk);
                cut(); // after the BEGIN
                QCOMPARE(count(*clerk), 1);
                tx.commit();
            } else {
                QCOMPARE(count(*clerk), 1);
            }
        };
        if (step != "transaction query")
            cut();
        QString message;
        try {
            run();
        } catch (const DbError& e) {
            message = e.message();
        }
        if (readAgain) {
            QCOMPARE(message, QString());
        } else {
            QVERIFY2(message.contains(QStringLiteral("连接已断开，未完成的修改没有保存")) &&
                         (message.contains(QStringLiteral("已重新连接")) ||
                          message.contains(QStringLiteral("下一步操作时将重新连接"))),
                     qPrintable(message));
            // nothing of the step reached the server
            QCOMPARE(count(*c), 1);
            RecordSet rs = c->query(QStringLiteral("select b from data where ID = 1"));
            QVERIFY(rs.next());
            QVERIFY(rs.text(0) != QStringLiteral("改"));
            run();
        }
        if (step == "exec" || step == "transaction") {
            RecordSet rs = c->query(QStringLiteral("select b from data where ID = 1"));
            QVERIFY(rs.next());
            QCOMPARE(rs.text(0), QStringLiteral("改"));
        }
        if (step == "insert")
            QCOMPARE(count(*c), 2);
        if (step == "read-only")
            QVERIFY_THROWS_EXCEPTION(
                DbError, clerk->exec(QStringLiteral("update data set b = 'x' where ID = 1")));
    }

    // The database's owner rewrites a server ledger's log and hashes its
    // chain again from the start: the chain holds together, but the record
    // this computer saw (remembered through one login's connection, checked
    // through another's) no longer stands in it.
    void logRewrittenAndHashedAgainIsFound() {
        VELMORA_NEED_SERVER(cluster);
        const QString schema = cluster->newLedger(QStringLiteral("rewritten"));
        auto owner = cluster->admin(schema);
        for (const char* text : {"录入指标：教育局", "下达指标：财建[2027]1号", "删除指标：ID-1"})
            OperationLog::write(*owner, QStringLiteral("管理员甲"), text, kNow);
        QTemporaryDir dir;
        LogWatch::noteOpened(dir.path(), *owner);
        const ServerLedger login = cluster->ledger(schema);
        Connection::rememberServerLogin(login, cluster->password());
        auto checking = Connection::open(login.address(), QStringLiteral("check"));
        QCOMPARE(LogWatch::check(dir.path(), *checking).finding,
                 OperationLog::LogCheck::Finding::Intact);

        owner->exec(QStringLiteral("update rz set bz = ? where id = 2"),
                    {QStringLiteral("下达指标：财建[2027]9号")});
        test::rehashLog(*owner);
        QCOMPARE(OperationLog::check(*checking).finding, OperationLog::LogCheck::Finding::Intact);
        const OperationLog::LogCheck found = LogWatch::check(dir.path(), *checking);
        QCOMPARE(found.finding, OperationLog::LogCheck::Finding::Rewritten);
        QCOMPARE(found.id, qint64(3));
        QVERIFY2(found.message.startsWith(QStringLiteral("日志已被改动：本机上次看到的 ID 3 ")),
                 qPrintable(found.message));
    }

    // A listener whose connection is lost listens again by itself, says so,
    // and hears the next commit.
    void listenerListensAgain() {
        VELMORA_NEED_SERVER(cluster);
        const QString schema = cluster->newLedger(QStringLiteral("listen"));
        auto c = cluster->admin(schema);
        test::addIndicator(*c, test::indicatorRow(QStringLiteral("教育局"), 300, 0, -1));
        const ServerLedger login = cluster->ledger(schema);
        Connection::rememberServerLogin(login, cluster->password());
        qRegisterMetaType<ChangedRows>();
        auto connection = Connection::open(login.address(), QStringLiteral("listener"));
        Connection* listening = connection.get();
        LedgerListener listener(std::move(connection));
        QSignalSpy back(&listener, &LedgerListener::reconnected);
        QSignalSpy heard(&listener, &LedgerListener::changed);
        cluster->terminate(*listening);
        QVERIFY(back.wait(5000));
        QVERIFY(listener.isListening());
        AppState state;
        state.programDirectory = m_dir.path();
        QVERIFY(AllocationCommit::commitNew(
                    *c, state, FixedClock(kNow),
                    allocation(1, Money::fromCents(100), Money::fromCents(30'000)))
                    .done());
        QVERIFY(heard.wait(2000));
        QCOMPARE(heard.last().at(0).value<ChangedRows>().indicators, (std::vector<qint64>{1}));
    }

    // The windows of one login share the program's session with the server;
    // a login's own check of the password, and a connection of its own, do
    // not. A statement run again is kept under a name and still answers
    // when the session lost it.
    void windowsShareTheSession() {
        VELMORA_NEED_SERVER(cluster);
        const QString schema = cluster->newLedger(QStringLiteral("shared"));
        auto c = cluster->admin(schema);
        test::addIndicator(*c, test::indicatorRow(QStringLiteral("教育局"), 300, 0, -1));
        const ServerLedger login = cluster->ledger(schema);
        Connection::rememberServerLogin(login, cluster->password());
        const auto backend = [](Connection& on) {
            RecordSet rs = on.query(QStringLiteral("select pg_backend_pid()"));
            return rs.next() ? rs.value(0).toLongLong() : -1;
        };
        auto first = Connection::open(login.address(), QStringLiteral("first"));
        auto second = Connection::open(login.address(), QStringLiteral("second"));
        QCOMPARE(backend(*second), backend(*first));
        auto own = Connection::openServer(login, cluster->password(), QStringLiteral("own"), true,
                                          Connection::Session::Own);
        QVERIFY(backend(*own) != backend(*first));
        auto checked = Connection::openServer(login, cluster->password(), QStringLiteral("check"));
        QVERIFY(backend(*checked) != backend(*first));

        // kept under a name once it ran twice, and read the same every time
        const QString balance = QStringLiteral("select [7] from data where id = ?");
        for (int k = 0; k < 3; ++k) {
            RecordSet rs = first->query(balance, {1});
            QVERIFY(rs.next());
            QCOMPARE(rs.amount(0), Money::fromCents(30'000));
        }
        RecordSet named = first->query(QStringLiteral(
            "select count(*) from pg_prepared_statements where name like 'velmora_%'"));
        QVERIFY(named.next());
        QVERIFY(named.value(0).toLongLong() >= 1);
        first->exec(QStringLiteral("DEALLOCATE ALL"));
        RecordSet again = second->query(balance, {1});
        QVERIFY(again.next());
        QCOMPARE(again.amount(0), Money::fromCents(30'000));

        // a commit announced while the session was reading rows is heard
        qRegisterMetaType<ChangedRows>();
        LedgerListener listener(Connection::open(login.address(), QStringLiteral("listener")));
        QSignalSpy heard(&listener, &LedgerListener::changed);
        AppState state;
        state.programDirectory = m_dir.path();
        QVERIFY(AllocationCommit::commitNew(
                    *c, state, FixedClock(kNow),
                    allocation(1, Money::fromCents(100), Money::fromCents(30'000)))
                    .done());
        // the notification reaches the session's socket while no event loop
        // runs, and the read takes it in with its rows
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        {
            DirectRead read(*second, QStringLiteral("select id from data"), {});
            while (read.next()) {
            }
        }
        QVERIFY(heard.wait(2000));
        QCOMPARE(heard.last().at(0).value<ChangedRows>().indicators, (std::vector<qint64>{1}));
    }

    // Another program's commit reaches a listener with the ids it changed,
    // after the commit and only then.
    void commitIsAnnounced() {
        VELMORA_NEED_SERVER(cluster);
        // a Chinese name, as offices name their ledgers
        const QString schema = cluster->newLedger(QStringLiteral("2026年专项指标"));
        auto c = cluster->admin(schema);
        test::addIndicator(*c, test::indicatorRow(QStringLiteral("教育局"), 300, 0, -1));
        test::addIndicator(*c, test::indicatorRow(QStringLiteral("一小"), 100, 0, 1));
        qRegisterMetaType<ChangedRows>();
        LedgerListener listener(cluster->admin(schema));
        QVERIFY(listener.isListening());
        QSignalSpy spy(&listener, &LedgerListener::changed);
        {
            // rolled back: nobody hears of it
            Transaction tx(*c);
            LedgerChanges::announce(*c, {{7}, {8}});
        }
        AppState state;
        state.programDirectory = m_dir.path();
        AllocationRequest r = allocation(2, Money::fromCents(100), Money::fromCents(10'000));
        r.parentMarker = 1;
        QVERIFY(AllocationCommit::commitNew(*c, state, FixedClock(kNow), r).done());
        QVERIFY(spy.wait(1000));
        QCOMPARE(spy.size(), 1);
        const auto rows = spy.at(0).at(0).value<ChangedRows>();
        QCOMPARE(rows.indicators, (std::vector<qint64>{2, 1}));
        QCOMPARE(rows.allocations, (std::vector<qint64>{1}));
        // the commit's log record is chained on the server too
        const OperationLog::LogCheck log = OperationLog::check(*c);
        QVERIFY2(log.finding == OperationLog::LogCheck::Finding::Intact, qPrintable(log.message));
    }

    // A 普通用户 connecting with any client may read the user store but not
    // change it, nor the log; a 管理员 may change the user store.
    void rolesAreEnforcedByTheServer_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("allowed");
        const QString user = QStringLiteral("普通用户"), admin = QStringLiteral("管理员");
        QTest::newRow("user reads users") << user << "select count(*) from yh" << true;
        QTest::newRow("user changes a password")
            << user << "update yh set password = 'x' where username = 'a'" << false;
        QTest::newRow("user adds a user")
            << user << "insert into yh (username) values ('b')" << false;
        QTest::newRow("user changes the log") << user << "delete from rz" << false;
        QTest::newRow("user allocates")
            << user << "update data set [7] = [7] where ID = 1" << false;
        QTest::newRow("admin changes a password")
            << admin << "update yh set password = 'x' where username = 'a'" << false;
        QTest::newRow("admin changes the log") << admin << "update rz set bz = ''" << false;
    }
    void rolesAreEnforcedByTheServer() {
        VELMORA_NEED_SERVER(cluster);
        QFETCH(QString, role);
        QFETCH(QString, sql);
        QFETCH(bool, allowed);
        static const QString schema = cluster->newLedger(QStringLiteral("roles"));
        static int logins = 0;
        const QString login = QStringLiteral("clerk_role%1").arg(++logins);
        cluster->admin()->exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2' IN ROLE \"%3\"")
                                   .arg(login, cluster->password(), role));
        auto c = Connection::openServer(cluster->ledger(schema, login), cluster->password(),
                                        QStringLiteral("role"));
        QString error;
        try {
            c->exec(sql);
        } catch (const DbError& e) {
            error = e.message();
        }
        QCOMPARE(error.isEmpty(), allowed);
        if (!allowed)
            QVERIFY2(error.contains(QStringLiteral("没有权限")), qPrintable(error));
    }

    // Logins made, changed and dropped by an administrator; a clerk cannot
    // change another's password, even with a client of their own.
    void loginRoles() {
        VELMORA_NEED_SERVER(cluster);
        auto admin = cluster->admin();
        const QString clerk = QStringLiteral("小王"), boss = QStringLiteral("老李");
        const auto login = [&](const QString& user, const QString& password) {
            return Connection::openServer(cluster->ledger(QString(), user), password,
                                          QStringLiteral("login"));
        };
        ServerAccount::createLogin(*admin, boss, QStringLiteral("boss'pw"),
                                   QStringLiteral("管理员"));
        auto bossConnection = login(boss, QStringLiteral("boss'pw"));
        ServerAccount::createLogin(*bossConnection, clerk, QStringLiteral("old"),
                                   QStringLiteral("普通用户"));
        QVERIFY(login(clerk, QStringLiteral("old")));
        ServerAccount::setPassword(*bossConnection, clerk, QStringLiteral("新密码"));
        QVERIFY_THROWS_EXCEPTION(DbError, login(clerk, QStringLiteral("old")));
        auto clerkConnection = login(clerk, QStringLiteral("新密码"));
        // a clerk's own password may change; another's may not
        ServerAccount::setPassword(*clerkConnection, clerk, QStringLiteral("mine"));
        QVERIFY_THROWS_EXCEPTION(
            DbError, ServerAccount::setPassword(*clerkConnection, boss, QStringLiteral("x")));
        QVERIFY_THROWS_EXCEPTION(
            DbError, ServerAccount::createLogin(*clerkConnection, QStringLiteral("x"),
                                                QStringLiteral("x"), QStringLiteral("管理员")));
        clerkConnection.reset();
        ServerAccount::dropLogin(*bossConnection, clerk);
        QVERIFY_THROWS_EXCEPTION(DbError, login(clerk, QStringLiteral("mine")));
        bossConnection.reset();
        ServerAccount::dropLogin(*admin, boss);
    }

    void wrongPasswordIsRefused() {
        VELMORA_NEED_SERVER(cluster);
        try {
            Connection::openServer(cluster->ledger(QString()), QStringLiteral("wrong"),
                                   QStringLiteral("t"));
            QFAIL("a wrong password was taken");
        } catch (const DbError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("用户名或密码错误")),
                     qPrintable(e.message()));
        }
    }
};

QTEST_GUILESS_MAIN(ServerLedgerTest)
#include "test_server_ledger.moc"
