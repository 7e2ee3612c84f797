// Timing of transfers between indicators on a large ledger file: the
// transfer window opened (the chooser reads every indicator), a search in the
// chooser, and a transfer and its reversal committed. Prints one line per
// figure. Timing only: nothing here asserts a speed.
//
//   transfer_bench [--rows N] [--runs N] [--dir PATH]

#include "BenchLedger.h"
#include "core/allocation/DocumentNumber.h"
#include "core/db/Connection.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/settings/IniFile.h"
#include "core/transfer/TransferCommit.h"
#include "gui/common/Dialogs.h"
#include "gui/transfer/TransferWindow.h"

#include <QApplication>
#include <QCommandLineParser>

using namespace velmora;
using namespace velmora::bench;

int main(int argc, char** argv) {
    // Qt chooses its platform when the QApplication is constructed, so the variable must be set
    // before that. A value given by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption rowsOption("rows", "indicators in the ledger", "N", "100000");
    const QCommandLineOption runsOption("runs", "timed runs per figure", "N", "5");
    const QCommandLineOption dirOption("dir", "folder for the temporary ledger", "PATH");
    parser.addOptions({rowsOption, runsOption, dirOption});
    parser.process(app);
    // Transfers go from indicator 1 to the indicator whose id equals the row count, so two rows
    // are the fewest that give a different source and target.
    const int rows = positiveOption(parser, rowsOption, 2);
    const int runs = positiveOption(parser, runsOption, 1);

    inTemporaryFolder(parser.value(dirOption), "transfer_bench", false, [&](const QString& dir) {
        const LedgerContent content = generateContent(rows, rows * kAllocationsPerIndicator, 21);
        QString path;
        buildLedger(dir, "2026年专项指标", content, false, &path);
        AppState state;
        state.programDirectory = dir;
        state.databasePath = path;
        state.currentUser = QStringLiteral("admin");
        IniFile::write(state.configPath(), "文号", "编号头", "财调");
        const FixedClock clock(QDateTime(QDate(2026, 5, 6), QTime(9, 0)));
        QtDialogs dialogs;

        std::vector<double> open, search, transfer, reverse;
        // Each run builds a new window, so no run finds the chooser already filled by the one
        // before. The first figure takes in both the construction and the loading of the source.
        for (int run = 0; run < runs; ++run) {
            auto start = SteadyClock::now();
            TransferWindow window(state, dialogs, clock);
            window.loadSource(1);
            open.push_back(msSince(start));
            start = SteadyClock::now();
            // Only the call itself is timed. No event loop runs here, so work left to later
            // events, such as painting, is not in the figure.
            window.setFilter(QStringLiteral("教育"));
            search.push_back(msSince(start));

            // The connection is opened and the request filled in before the clock starts, so
            // neither counts towards the transfer.
            auto c = Connection::open(path, "bench");
            TransferRequest r;
            r.sourceId = 1;
            r.targetId = rows;
            r.amount = Money::fromCents(1);
            r.reason = QStringLiteral("bench");
            r.day = clock.today();
            start = SteadyClock::now();
            // The number is composed inside the timed span, so this figure covers both the
            // numbering and the commit, as its printed label says.
            r.documentNumber = DocumentNumber::compose(state, *c, 2026);
            const WriteOutcome done = TransferCommit::commitNew(*c, state, clock, r);
            transfer.push_back(msSince(start));
            // The check comes before the reversal, which needs the id of a transfer that was
            // really made.
            if (!done.done())
                die(done.message);
            // Taking back the one cent leaves the amounts as they were, so the next run can make
            // the same transfer, however many runs are asked for.
            start = SteadyClock::now();
            const WriteOutcome back =
                TransferCommit::commitReverse(*c, state, clock, done.transferId);
            reverse.push_back(msSince(start));
            if (!back.done())
                die(back.message);
        }
        printLine(QStringLiteral("transfers on %1 indicators, median of %2 runs, load %3")
                      .arg(rows)
                      .arg(runs)
                      .arg(loadAverage()));
        printLine(QStringLiteral("  window opened (chooser read): %1 ms").arg(ms(median(open))));
        printLine(QStringLiteral("  chooser search: %1 ms").arg(ms(median(search))));
        printLine(
            QStringLiteral("  transfer (number and commit): %1 ms").arg(ms(median(transfer))));
        printLine(QStringLiteral("  reversal: %1 ms").arg(ms(median(reverse))));
    });
    return 0;
}
