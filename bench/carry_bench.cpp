// Timing of the year-end carry-over on a large ledger: the preview (what the
// window shows) and the whole carry-over into a new file. Prints one line per
// figure. Timing only: nothing here asserts a speed.
//
//   carry_bench [--rows N] [--runs N] [--dir PATH]

#include "BenchLedger.h"
#include "core/db/Connection.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/ledger/CarryOver.h"
#include "core/settings/Clock.h"
#include "core/users/UserAdmin.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

using namespace velmora;
using namespace velmora::bench;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption rowsOption("rows", "indicators in the ledger", "N", "100000");
    const QCommandLineOption runsOption("runs", "timed runs per figure", "N", "5");
    const QCommandLineOption dirOption("dir", "folder for the temporary ledgers", "PATH");
    parser.addOptions({rowsOption, runsOption, dirOption});
    parser.process(app);
    const int rows = positiveOption(parser, rowsOption, 1);
    const int runs = positiveOption(parser, runsOption, 1);

    inTemporaryFolder(parser.value(dirOption), "carry_bench", false, [&](const QString& dir) {
        const LedgerContent content = generateContent(rows, rows * kAllocationsPerIndicator, 21);
        // The clock stands just after the year's end, in the year the new files are named for; the
        // source ledger carries 2026 in its name.
        const FixedClock clock(QDateTime(QDate(2027, 1, 4), QTime(9, 0)));
        UserAdmin::createUserStore(dir, "admin", "pw", clock.now());
        QString path;
        buildLedger(dir, "2026年专项指标", content, false, &path);

        std::vector<double> preview, carry;
        int carried = 0;
        for (int run = 0; run < runs; ++run) {
            {
                // The preview's time includes opening the ledger, as its printed label says. The
                // sample is taken before the connection closes, and the scope closes it before the
                // carry-over is given the same path.
                const auto start = SteadyClock::now();
                auto c = Connection::open(path, "bench");
                carried = CarryOver::preview(*c).count();
                preview.push_back(msSince(start));
            }
            // Each run gets a file name of its own, ending in -0, -1 and so on. It is composed
            // before the clock starts.
            const QString name = QStringLiteral("2027年专项指标-%1").arg(run);
            const auto start = SteadyClock::now();
            const CarryOverResult r = CarryOver::run({dir, path, name, "admin"}, clock);
            carry.push_back(msSince(start));
            // A failed carry-over ends the bench here, so no printed median includes one.
            if (!r.done)
                die(r.message);
            // Removed after the time is taken, so the deletion isn't counted and the next run
            // doesn't share the folder with earlier results.
            removeLedger(r.path);
        }
        // The carried count is the one from the last preview, while the medians below draw on one
        // sample of each kind per run.
        printLine(QStringLiteral("carry-over of %1 indicators (%2 carried), median of %3 runs, "
                                 "load %4")
                      .arg(rows)
                      .arg(carried)
                      .arg(runs)
                      .arg(loadAverage()));
        printLine(QStringLiteral("  preview (open, read, tree): %1 ms").arg(ms(median(preview))));
        printLine(QStringLiteral("  carry-over (new file whole): %1 ms").arg(ms(median(carry))));
    });
    return 0;
}
