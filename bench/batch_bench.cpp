// A batch allocation of --batch rows (500) on a ledger of --rows indicators
// (100,000), on a file and on a server (the tests' throw-away PostgreSQL
// cluster, committing as a clerk's login): the rows matched to their
// indicators, then the commit with one number for the batch and with a
// number per row, each the median of --runs; target: a commit under 1 s.
#include "BenchLedger.h"

#include "core/allocation/BatchAllocation.h"
#include "core/allocation/DocumentNumber.h"
#include "core/db/Connection.h"
#include "core/db/server/ServerAccount.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/settings/IniFile.h"
#include "support/PgCluster.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

using namespace velmora;
using namespace velmora::bench;

namespace {

// `count` indicators that can be allocated from directly: no sub-records,
// spread over the ledger.
std::vector<qint64> targets(const LedgerContent& content, int count) {
    std::vector<qint64> plain;
    // run() allocates one cent from the same ids for both kinds of batch in every pass, 10 cents
    // an indicator at five runs; the floor of 100 in cents[6] is well above that.
    for (const Indicator& i : content.indicators)
        if (i.subCount == 0 && i.parentMarker != 0 && i.cents[6] >= 100)
            plain.push_back(i.id);
    std::vector<qint64> out;
    // Integer division spreads the picks: 1,200 plain indicators for a count of 500 give a step of
    // 2, so indexes 0, 2, up to 998 are taken and the count ends the loop. With 300 the division
    // gives 0, and the floor of 1 keeps the loop moving; all 300 are then returned, fewer than
    // asked. The count divides here and must not be zero.
    const size_t step = std::max<size_t>(1, plain.size() / size_t(count));
    for (size_t k = 0; k < plain.size() && int(out.size()) < count; k += step)
        out.push_back(plain[k]);
    return out;
}

struct Figures {
    double matchMs = 0, oneNumberMs = 0, perRowMs = 0;
};

// Commits the batch twice in each pass, first under one number and then with a number per row, so
// five runs give ten match samples and five of each commit. Nothing is undone between passes:
// later commits meet a ledger that already holds the earlier allocations.
Figures run(Connection& c, AppState& state, const std::vector<qint64>& ids, int runs) {
    // The fixed day lies in 2026, the year given to the request and to compose() below, so the
    // request doesn't change with the date of the run.
    const FixedClock clock(QDateTime(QDate(2026, 3, 9), QTime(10, 0)));
    std::vector<double> match, one, perRow;
    for (int k = 0; k < runs; ++k) {
        for (bool each : {false, true}) {
            auto start = SteadyClock::now();
            BatchRequest r;
            r.lines = BatchAllocation::fromIndicators(c, ids);
            match.push_back(msSince(start));
            for (BatchLine& line : r.lines)
                line.amount = Money::fromCents(1);
            r.perRow = each;
            r.year = 2026;
            r.day = clock.today();
            // Composed anew for each commit, after the previous one is stored, because compose()
            // passes over the numbers the ledger already carries. It stays outside both timed
            // stretches.
            r.number = DocumentNumber::compose(state, c, 2026);
            start = SteadyClock::now();
            const WriteOutcome o = BatchAllocation::commit(c, state, clock, r);
            (each ? perRow : one).push_back(msSince(start));
            if (!o.done())
                die(QStringLiteral("batch refused: ") + o.message);
            // A batch that stored fewer rows would look faster than it is; a wrong count ends the
            // bench before this engine's medians are printed.
            if (o.allocationIds.size() != ids.size())
                die(QStringLiteral("the batch stored %1 rows").arg(o.allocationIds.size()));
        }
    }
    return {median(match), median(one), median(perRow)};
}

void print(const QString& engine, int rows, const Figures& f) {
    printLine(QStringLiteral("%1: match %2 rows %3 ms; commit, one number %4 ms, a number per row "
                             "%5 ms (target < 1000 ms)")
                  .arg(engine)
                  .arg(rows)
                  .arg(ms(f.matchMs), ms(f.oneNumberMs), ms(f.perRowMs)));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption rowsOpt(QStringLiteral("rows"), QStringLiteral("indicators"),
                                     QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption batchOpt(QStringLiteral("batch"), QStringLiteral("rows per batch"),
                                      QStringLiteral("n"), QStringLiteral("500"));
    const QCommandLineOption runsOpt(QStringLiteral("runs"), QStringLiteral("batches per kind"),
                                     QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption noServer(QStringLiteral("no-server"), QStringLiteral("the file only"));
    parser.addOptions({rowsOpt, batchOpt, runsOpt, noServer});
    parser.process(app);
    const int rowCount = positiveOption(parser, rowsOpt, 100);
    const int batch = positiveOption(parser, batchOpt, 1);
    const int runs = positiveOption(parser, runsOpt, 1);

    // Generated once and loaded into both the file and the server, so the ids picked from it serve
    // either one and the two engines are compared on the same rows.
    const LedgerContent content =
        generateContent(rowCount, rowCount * kAllocationsPerIndicator, 20100101);
    const std::vector<qint64> ids = targets(content, batch);
    // The batch size shown is the number of rows really picked, which can be smaller than --batch.
    printLine(QStringLiteral("ledger: %1 indicators, %2 allocations; batch of %3 rows; load %4")
                  .arg(content.indicators.size())
                  .arg(content.allocations.size())
                  .arg(ids.size())
                  .arg(loadAverage()));
    inTemporaryFolder(QString(), QStringLiteral("batch-bench"), false, [&](const QString& dir) {
        AppState state;
        state.programDirectory = dir;
        state.currentUser = QStringLiteral("bench");
        // compose() reads config.ini, so this entry is written before the first run.
        IniFile::write(state.configPath(), QStringLiteral("文号"), QStringLiteral("编号头"),
                       QStringLiteral("Tolmar财建"));
        QString path;
        buildLedger(dir, QStringLiteral("bench"), content, false, &path);
        {
            auto file = Connection::open(path, QStringLiteral("bench-file"));
            state.databasePath = path;
            print(QStringLiteral("file"), int(ids.size()), run(*file, state, ids, runs));
        }
        if (parser.isSet(noServer))
            return;
        test::PgCluster::setDurable(true);
        test::PgCluster* cluster = test::PgCluster::shared();
        if (!cluster) {
            printLine(
                QStringLiteral("server: not measured (%1)").arg(test::PgCluster::skipReason()));
            return;
        }
        const QString schema = cluster->newLedger(QStringLiteral("batch"));
        auto server = cluster->admin(schema);
        {
            // The load is committed before the clerk connects, since another PostgreSQL session
            // can't see uncommitted rows.
            Transaction tx(*server);
            insertServer(*server, content);
            tx.commit();
        }
        const QString clerk = QStringLiteral("clerk");
        // The admin connection makes the login, which has to exist before openServer() below can
        // use it with the same password.
        ServerAccount::createLogin(*server, clerk, cluster->password(), QStringLiteral("普通用户"));
        auto clerkConnection = Connection::openServer(
            cluster->ledger(schema, clerk), cluster->password(), QStringLiteral("bench-clerk"));
        state.databasePath = clerkConnection->path();
        print(QStringLiteral("server"), int(ids.size()), run(*clerkConnection, state, ids, runs));
    });
    return 0;
}
