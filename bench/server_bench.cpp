// A ledger on a PostgreSQL server (a throw-away cluster on a Unix socket, as
// the tests make it, syncing its writes unless --no-sync) against the same
// ledger in a file:
//   - the ledger read of every indicator (83,443 rows by default), typed rows
//     as the grid gets them, median of --runs reads on each engine, and the
//     ratio (target: the server within 2x of the file);
//   - one allocation commit on the server, median of --commits (target
//     under 10 ms), beside the same on the file;
//   - the same commit by a clerk in a section, with the ledger's units
//     shared among eight sections (the row-level policies and the routine's
//     scope check at work; target under 10 ms);
//   - a commit's notification reaching a listener on another connection
//     (target under 1 s, aim 100 ms), median;
//   - --clerks clerks (20) committing at once for --seconds (60): commits,
//     refusals, errors, the throughput, and whether every indicator's
//     allocated total is the sum of its allocations (no lost update).
#include "BenchLedger.h"

#include "core/allocation/AllocationCommit.h"
#include "core/allocation/DocumentNumber.h"
#include "core/db/Connection.h"
#include "core/db/IndicatorStore.h"
#include "core/db/LedgerScope.h"
#include "core/db/SectionStore.h"
#include "core/db/server/LedgerChanges.h"
#include "core/db/server/ServerAccount.h"
#include "core/ledger/ExecutionOverview.h"
#include "core/ledger/LedgerFill.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "support/PgCluster.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <thread>

using namespace velmora;
using namespace velmora::bench;

namespace {

// "met" or "missed", after a figure and its target.
QString verdict(bool met) {
    return met ? QStringLiteral("met") : QStringLiteral("missed");
}

// The SQL is built once, and only LedgerGrid::read is inside the timed span. The row count of the
// last run goes out through rowsOut, so that the caller can check that both engines returned the
// same number of rows before it compares their times.
double readMedian(Connection& c, int runs, int* rowsOut) {
    const Statement st{allRowsSql(), {}};
    std::vector<double> times;
    for (int k = 0; k < runs; ++k) {
        const auto start = SteadyClock::now();
        const LedgerGrid::LedgerRows rows = LedgerGrid::read(c, st);
        times.push_back(msSince(start));
        *rowsOut = rows.size();
    }
    return median(times);
}

// Each round composes a document number and reads the balance before the clock starts, so the
// figure is the cost of commitNew alone. The balance has to be read anew in each round, because
// the round before has just allocated from the same indicator. The fixed clock's day lies in 2026,
// the year the number is composed for.
double commitMedian(Connection& c, AppState& state, qint64 indicator, int commits) {
    const FixedClock clock(QDateTime(QDate(2026, 3, 9), QTime(10, 0)));
    std::vector<double> times;
    for (int k = 0; k < commits; ++k) {
        const QString number = DocumentNumber::compose(state, c, 2026);
        const Money balance = IndicatorStore::balance(c, indicator)->balance;
        const auto start = SteadyClock::now();
        const WriteOutcome r = AllocationCommit::commitNew(
            c, state, clock, benchAllocation(indicator, balance, number));
        times.push_back(msSince(start));
        // A refused commit ends the benchmark, since its time would otherwise go into the median
        // as if something had been written.
        if (!r.done())
            die(QStringLiteral("commit refused: ") + r.message);
    }
    return median(times);
}

} // namespace

// The stages share one cluster and one schema, and their order matters. The plain commits are
// timed before any section exists, the sections are removed again before the clerks start, and the
// clerks' totals are compared with balances read after all the earlier commits.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption rowsOpt(QStringLiteral("rows"), QStringLiteral("indicators"),
                                     QStringLiteral("n"), QStringLiteral("83443"));
    const QCommandLineOption runsOpt(QStringLiteral("runs"), QStringLiteral("reads per engine"),
                                     QStringLiteral("n"), QStringLiteral("7"));
    const QCommandLineOption commitsOpt(QStringLiteral("commits"), QStringLiteral("commits timed"),
                                        QStringLiteral("n"), QStringLiteral("50"));
    const QCommandLineOption clerksOpt(QStringLiteral("clerks"),
                                       QStringLiteral("concurrent clerks"), QStringLiteral("n"),
                                       QStringLiteral("20"));
    const QCommandLineOption secondsOpt(QStringLiteral("seconds"),
                                        QStringLiteral("length of the concurrent run"),
                                        QStringLiteral("n"), QStringLiteral("60"));
    const QCommandLineOption noSync(QStringLiteral("no-sync"),
                                    QStringLiteral("a server that does not sync its writes"));
    parser.addOptions({rowsOpt, runsOpt, commitsOpt, clerksOpt, secondsOpt, noSync});
    parser.process(app);
    const int rowCount = positiveOption(parser, rowsOpt, 100);
    const int runs = positiveOption(parser, runsOpt, 1);
    const int commits = positiveOption(parser, commitsOpt, 1);
    const int clerks = positiveOption(parser, clerksOpt, 1);
    const int seconds = positiveOption(parser, secondsOpt, 1);

    // The choice has to be made before shared() is asked for the cluster on the next line. A null
    // cluster ends the run with the reason the cluster class gives.
    test::PgCluster::setDurable(!parser.isSet(noSync));
    test::PgCluster* cluster = test::PgCluster::shared();
    if (!cluster)
        die(test::PgCluster::skipReason());
    printLine(
        QStringLiteral("server: started in %1 ms, %2; load %3")
            .arg(cluster->startMs())
            .arg(parser.isSet(noSync) ? QStringLiteral("no sync") : QStringLiteral("fsync on"))
            .arg(loadAverage()));

    // One generated content fills both engines, so the indicator ids are the same in each, and a
    // target picked from this content can be used on either connection.
    const LedgerContent content = generateContent(rowCount, 0, 20100101);
    inTemporaryFolder(QString(), QStringLiteral("server-bench"), false, [&](const QString& dir) {
        QString path;
        buildLedger(dir, QStringLiteral("bench"), content, false, &path);
        auto file = Connection::open(path, QStringLiteral("bench-file"));
        const QString schema = cluster->newLedger(QStringLiteral("bench"));
        // This administrative connection fills the ledger and creates the logins. After the
        // concurrent run it also reads the totals.
        auto server = cluster->admin(schema);
        {
            // All the rows go in under one transaction. The inner scope ends it before the same
            // connection goes on to create a login.
            Transaction tx(*server);
            insertServer(*server, content);
            tx.commit();
        }
        // the commits go through the server's routines as a clerk's login
        const QString clerkLogin = QStringLiteral("clerk");
        ServerAccount::createLogin(*server, clerkLogin, cluster->password(),
                                   QStringLiteral("普通用户"));
        auto clerkConnection =
            Connection::openServer(cluster->ledger(schema, clerkLogin), cluster->password(),
                                   QStringLiteral("bench-clerk"));
        // The server is read through the clerk's login and not the administrative one, so the
        // figure is what an ordinary user would wait. Differing row counts end the run, because
        // the ratio would then compare two different reads.
        int fileRows = 0, serverRows = 0;
        const double fileMs = readMedian(*file, runs, &fileRows);
        const double serverMs = readMedian(*clerkConnection, runs, &serverRows);
        if (fileRows != serverRows)
            die(QStringLiteral("the engines read %1 and %2 rows").arg(fileRows).arg(serverRows));
        // The ratio is server time over file time: 100 ms on the file and 115 ms on the server
        // give 1.15, which is met, while 130 ms give 1.30, which is missed.
        printLine(QStringLiteral("ledger read, %1 rows: file %2 ms, server %3 ms, ratio %4 "
                                 "(target <= 1.2): %5")
                      .arg(serverRows)
                      .arg(ms(fileMs), ms(serverMs))
                      .arg(serverMs / fileMs, 0, 'f', 2)
                      .arg(verdict(serverMs / fileMs <= 1.2)));

        // the execution overview's reads (its window adds the table and the
        // charts, timed by overview_bench): all units, and one exactly
        {
            // The unit is taken from the first generated indicator, so the exact filter is sure to
            // match at least one row.
            LedgerFilters exact;
            exact.exactUnit = content.indicators.front().unit;
            for (const auto& [name, filters] :
                 {std::pair<const char*, LedgerFilters>{"all units", LedgerFilters{}},
                  std::pair<const char*, LedgerFilters>{"one unit exactly", exact}}) {
                double engineMs[2] = {0, 0};
                // The order of the engines, file and then server, is relied on by the line printed
                // below, which takes engineMs[0] as the file and engineMs[1] as the server.
                Connection* engines[2] = {file.get(), clerkConnection.get()};
                for (int e = 0; e < 2; ++e) {
                    std::vector<double> times;
                    for (int k = 0; k < runs; ++k) {
                        const auto start = SteadyClock::now();
                        ExecutionOverview::read(*engines[e], filters, 2010);
                        times.push_back(msSince(start));
                    }
                    engineMs[e] = median(times);
                }
                printLine(QStringLiteral("overview read, %1: file %2 ms, server %3 ms (window "
                                         "budget 300 ms)")
                              .arg(QString::fromUtf8(name), ms(engineMs[0]), ms(engineMs[1])));
            }
        }

        // the first plain indicator with a balance takes the commits
        qint64 target = 0;
        // The row must hold more than 100 cents for each planned commit: with the default 50
        // commits, more than 5,000 cents. The first match is taken, and its id serves the plain,
        // the sectioned and the notification commits alike.
        for (const Indicator& r : content.indicators)
            if (r.parentMarker == -1 && r.cents[6] > 100 * commits) {
                target = r.id;
                break;
            }
        AppState fileState, serverState;
        fileState.programDirectory = serverState.programDirectory = dir;
        // Both engines run the same number of commits on the same indicator, so the two medians
        // differ by the engine and not by the row.
        const double fileCommit = commitMedian(*file, fileState, target, commits);
        const double serverCommit = commitMedian(*clerkConnection, serverState, target, commits);
        printLine(QStringLiteral("allocation commit: file %1 ms, server %2 ms (target < 10 ms): %3")
                      .arg(ms(fileCommit), ms(serverCommit))
                      .arg(verdict(serverCommit < 10)));

        // the same commit with sections: every unit in one of eight, the
        // clerk in the one of the target's unit, a few other names in each
        {
            const QString adminLogin = QStringLiteral("benchadmin");
            ServerAccount::createLogin(*server, adminLogin, cluster->password(),
                                       QStringLiteral("管理员"));
            // Sections are saved and later removed through a login of its own, kept apart from the
            // clerk whose commits are timed.
            auto office =
                Connection::openServer(cluster->ledger(schema, adminLogin), cluster->password(),
                                       QStringLiteral("bench-admin"));
            QString targetUnit;
            QStringList units;
            // One pass finds the target's unit and gathers the distinct units in the order they
            // first appear. The position in that list decides the section below.
            for (const Indicator& r : content.indicators) {
                if (r.id == target)
                    targetUnit = r.unit;
                if (!units.contains(r.unit))
                    units << r.unit;
            }
            std::vector<Section> sections(8);
            for (int k = 0; k < 8; ++k) {
                sections[size_t(k)].name = QStringLiteral("科室%1").arg(k + 1);
                for (int u = 0; u < 3; ++u)
                    sections[size_t(k)].users << QStringLiteral("u%1_%2").arg(k).arg(u);
            }
            // Units are dealt out in turn, so each belongs to exactly one section. With 20 units,
            // units 0, 8 and 16 go to the first section, the first four sections get three units
            // and the last four get two.
            for (qsizetype u = 0; u < units.size(); ++u)
                sections[size_t(u % 8)].units << units[u];
            // Since the target's unit is in one section only, the clerk joins just that one. The
            // name has to be added before the section is saved, or the server would not learn of
            // it.
            for (Section& section : sections) {
                if (section.units.contains(targetUnit))
                    section.users << clerkLogin;
                SectionStore::save(*office, section);
            }
            // the program's own scope, as the main window sets it at login
            LedgerScope::setCurrent(LedgerScope::of(*clerkConnection, clerkLogin, false));
            // Without a limited scope the next figure would only repeat the plain commit, so the
            // run ends here instead.
            if (!LedgerScope::current().limited())
                die(QStringLiteral("the clerk is in no section"));
            // The connection, state and indicator are those of the plain server commit above, so
            // the difference between the two figures is what the sections add.
            const double scopedCommit =
                commitMedian(*clerkConnection, serverState, target, commits);
            printLine(QStringLiteral("allocation commit with section policies: server %1 ms, "
                                     "%2 units in 8 sections, the clerk's %3 (target < 10 ms): %4")
                          .arg(ms(scopedCommit))
                          .arg(units.size())
                          .arg(LedgerScope::current().units().size())
                          .arg(verdict(scopedCommit < 10)));
            // the clerks below work on every unit
            LedgerScope::setCurrent(LedgerScope::everything());
            // Resetting the scope frees only this program. The sections stored on the server have
            // to go as well, since the targets of the concurrent run are picked without regard to
            // their unit.
            for (const Section& section : sections)
                SectionStore::remove(*office, section.name);
        }

        // a commit heard by another program's listener
        {
            // The listener has a connection of its own, apart from the clerk's that commits.
            LedgerListener listener(cluster->admin(schema));
            std::vector<double> latencies;
            SteadyClock::time_point sent;
            QEventLoop loop;
            // The handler reads the start time by reference, so it measures from the latest value
            // of sent. The signal is handled while the loop below runs.
            QObject::connect(&listener, &LedgerListener::changed, &loop, [&] {
                latencies.push_back(msSince(sent));
                loop.quit();
            });
            const FixedClock clock(QDateTime(QDate(2026, 3, 9), QTime(10, 0)));
            for (int k = 0; k < 20; ++k) {
                const QString number = DocumentNumber::compose(serverState, *clerkConnection, 2026);
                const Money balance = IndicatorStore::balance(*clerkConnection, target)->balance;
                // The clock starts before the commit, so a latency is the time of the commit
                // itself plus the delivery of the notification.
                sent = SteadyClock::now();
                AllocationCommit::commitNew(*clerkConnection, serverState, clock,
                                            benchAllocation(target, balance, number));
                QTimer::singleShot(2000, &loop, &QEventLoop::quit);
                loop.exec();
            }
            // The median alone would hide a notification that never came, so the verdict also
            // needs all 20 to have been heard.
            printLine(QStringLiteral("notification after a commit: median %1 ms, %2 of 20 heard "
                                     "(target < 1000 ms): %3")
                          .arg(ms(median(latencies)))
                          .arg(latencies.size())
                          .arg(verdict(latencies.size() == 20 && median(latencies) < 1000)));
        }

        // clerks committing at once on ten indicators
        std::vector<qint64> targets;
        // Up to ten rows are taken, each with more than 100,000 cents, so that many small
        // allocations fit. The indicator of the earlier stages is left out because its allocations
        // stay in data1.
        for (const Indicator& r : content.indicators)
            if (r.parentMarker == -1 && r.id != target && r.cents[6] > 100000 &&
                targets.size() < 10)
                targets.push_back(r.id);
        // the allocations so far are all on `target`
        server->exec(QStringLiteral("delete from data1 where [2] <> ?"), {target});
        // These are read after the delete and before any clerk starts. They are the baseline for
        // the check at the end, which compares growth and not absolute totals.
        std::vector<IndicatorBalance> before;
        for (const qint64 id : targets)
            before.push_back(*IndicatorStore::balance(*server, id));
        std::atomic_int okCount{0}, refusedCount{0}, errorCount{0};
        std::atomic_bool stop{false};
        QString firstError;
        std::mutex errorMutex;
        // one login per clerk, as in an office (a login has at most
        // ServerSchema::kLoginConnectionLimit sessions)
        QStringList logins;
        // The logins are made here on the administrative connection, before any thread exists. The
        // threads share the list by reference and only read it.
        for (int n = 0; n < clerks; ++n) {
            logins << QStringLiteral("clerk%1").arg(n);
            ServerAccount::createLogin(*server, logins.last(), cluster->password(),
                                       QStringLiteral("普通用户"));
        }
        // Each thread has its own state, clock and connection. The counters are atomic and the
        // first error's text is guarded by a mutex. The stop flag is looked at between rounds
        // only, so a commit under way is finished and counted.
        auto clerk = [&](int n) {
            AppState state;
            state.programDirectory = dir;
            const FixedClock clock(QDateTime(QDate(2026, 3, 9), QTime(10, 0)));
            std::unique_ptr<Connection> c;
            for (int k = 0; !stop; ++k) {
                try {
                    // The connection is opened inside the try block, so a failed login counts as
                    // an error like any other. After an error it has been dropped, and the next
                    // round opens a new one.
                    if (!c)
                        c = Connection::openServer(cluster->ledger(schema, logins[n]),
                                                   cluster->password(),
                                                   QStringLiteral("clerk%1").arg(n));
                    // Clerks walk the rows in a circle, each starting one further on. With ten
                    // rows, clerks 3 and 13 both begin on row 3 and then move to row 4, so they
                    // keep meeting on the same indicator, which is what would bring a lost update
                    // to light.
                    const qint64 id = targets[size_t(n + k) % targets.size()];
                    const QString number = DocumentNumber::compose(state, *c, 2026);
                    const Money balance = IndicatorStore::balance(*c, id)->balance;
                    // Another clerk may commit between the balance read above and this call. An
                    // outcome that is not done is counted as a refusal, apart from the errors,
                    // which arrive as exceptions.
                    const WriteOutcome r = AllocationCommit::commitNew(
                        *c, state, clock, benchAllocation(id, balance, number));
                    (r.done() ? okCount : refusedCount)++;
                } catch (const DbError& e) {
                    ++errorCount;
                    std::lock_guard lock(errorMutex);
                    if (firstError.isEmpty())
                        firstError = e.message();
                    c.reset();
                }
            }
        };
        // The threads use locals of this block by reference, so they must all be joined before it
        // ends.
        std::vector<std::thread> threads;
        const auto start = SteadyClock::now();
        for (int n = 0; n < clerks; ++n)
            threads.emplace_back(clerk, n);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        stop = true;
        for (std::thread& t : threads)
            t.join();
        // The time is taken after the joins, so it covers the last commits too, and the rate
        // divides all counted commits by all the time they took: 12,000 commits in 30 s are 400/s.
        const double elapsed = msSince(start) / 1000.0;
        // each target's allocated total grew by exactly its new allocations
        int notAddingUp = 0;
        for (size_t k = 0; k < targets.size(); ++k) {
            const auto now = IndicatorStore::balance(*server, targets[k]);
            RecordSet sum = server->query(
                QStringLiteral("select coalesce(sum([1]), 0) from data1 where [2] = ?"),
                {targets[k]});
            sum.next();
            // If a row's allocated total was 500 and is now 800, its rows in data1 must add up to
            // 300. A lost update would leave the total short of that sum. The second test holds
            // that allocated plus balance stays the same, since an allocation only moves money
            // from one to the other.
            if (now->allocated - before[k].allocated != sum.amount(0) ||
                now->allocated + now->balance != before[k].allocated + before[k].balance)
                ++notAddingUp;
        }
        // The difference is the number of surplus rows: five rows with four distinct numbers give
        // 1, and 0 means that no number was used twice.
        RecordSet dup =
            server->query(QStringLiteral("select count(*) - count(distinct a) from data1"));
        dup.next();
        printLine(
            QStringLiteral("%1 clerks for %2 s: %3 commits (%4/s), %5 refused, %6 errors%7; "
                           "rows not adding up: %8; duplicate numbers: %9")
                .arg(clerks)
                .arg(elapsed, 0, 'f', 1)
                .arg(okCount.load())
                .arg(okCount.load() / elapsed, 0, 'f', 0)
                .arg(refusedCount.load())
                .arg(errorCount.load())
                .arg(firstError.isEmpty() ? QString() : QStringLiteral(" (") + firstError + ')')
                .arg(notAddingUp)
                .arg(dup.text(0)));
        // Refusals are printed above but do not count against this verdict.
        printLine(
            QStringLiteral("%1 clerks: at least 300 commits/s, no error, every row adding up, "
                           "no number twice: %2")
                .arg(clerks)
                .arg(verdict(okCount.load() / elapsed >= 300 && errorCount.load() == 0 &&
                             notAddingUp == 0 && dup.text(0) == QLatin1String("0"))));
    });
    return 0;
}
