// Timing of the history window: one indicator of a ledger file with 1,000
// allocations written through the ledger's writes (so each left its record),
// the window opened on it. Prints one line per figure and whether the
// window came within 300 ms. Timing only: nothing here asserts a speed.
//
//   history_bench [--allocations N] [--runs N] [--dir PATH]

#include "BenchLedger.h"
#include "core/db/Connection.h"
#include "core/db/LedgerWrites.h"
#include "core/db/Schema.h"
#include "core/settings/AppState.h"
#include "gui/common/Dialogs.h"
#include "gui/common/FileOpener.h"
#include "gui/history/IndicatorHistoryWindow.h"

#include <QApplication>
#include <QCommandLineParser>

using namespace velmora;
using namespace velmora::bench;

// Fills a new ledger once, then opens a new window on it for each run, so the writes stay outside
// the timed part and each run reads the same records.
int main(int argc, char** argv) {
    // Has to come before QApplication, which picks its platform plugin while being constructed. A
    // value already set in the environment is kept, so the window can also be timed on a real
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption countOption("allocations", "allocations of the indicator", "N",
                                         "1000");
    const QCommandLineOption runsOption("runs", "timed runs", "N", "5");
    const QCommandLineOption dirOption("dir", "folder for the temporary ledger", "PATH");
    parser.addOptions({countOption, runsOption, dirOption});
    parser.process(app);
    const int count = positiveOption(parser, countOption, 1);
    const int runs = positiveOption(parser, runsOption, 1);

    inTemporaryFolder(parser.value(dirOption), "history_bench", false, [&](const QString& dir) {
        const QString path = dir + QStringLiteral("/2026年专项指标.db");
        createDatabaseFile(path);
        // One fixed moment serves as day and time of every write, so the ledger's content does not
        // depend on when the bench runs.
        const QDateTime now(QDate(2026, 5, 6), QTime(9, 0));
        {
            // Lives only in this block, so the writing connection is gone before the first window
            // is timed.
            auto c = Connection::open(path, QStringLiteral("bench"));
            IndicatorWrite entry;
            entry.fields[LedgerGrid::Unit] = QStringLiteral("县教育局");
            entry.fields[LedgerGrid::Project] = QStringLiteral("校舍维修");
            // The amount grows with the count to stay above what is allocated: 1000 allocations
            // give 100,000,000 cents, against 10,500,500 cents handed out below. Widening to
            // qint64 comes before the multiplication, because an int would overflow from 21,475
            // allocations on.
            entry.fields.amounts = {Money(), Money::fromCents(qint64(count) * 100000), Money(),
                                    Money()};
            entry.user = QStringLiteral("admin");
            entry.day = now.date();
            entry.logText = QStringLiteral("指标入库：县教育局|校舍维修");
            entry.now = now;
            if (!LedgerWrites::writeIndicator(*c, entry).done())
                die(QStringLiteral("the indicator was not written"));
            for (int k = 1; k <= count; ++k) {
                AllocationWrite w;
                w.fields.documentNumber = QStringLiteral("财教〔2026〕%1号").arg(k);
                w.fields.unit = QStringLiteral("县第%1小学").arg(k);
                w.fields.content = QStringLiteral("校舍维修");
                w.fields.amount = Money::fromCents(10000 + k);
                // The indicator written above is the first in a new database, hence id 1; the load
                // below asks for the same id.
                w.fields.indicatorId = 1;
                w.day = now.date();
                w.logText = w.fields.unit;
                w.user = QStringLiteral("admin");
                w.now = now;
                if (!LedgerWrites::writeAllocation(*c, w).done())
                    die(QStringLiteral("allocation %1 was not written").arg(k));
            }
        }
        AppState state;
        state.programDirectory = dir;
        state.databasePath = path;
        state.currentUser = QStringLiteral("admin");
        QtDialogs dialogs;
        QtFileOpener opener;
        std::vector<double> open;
        qsizetype lines = 0;
        for (int run = 0; run < runs; ++run) {
            // Started before the window is constructed, so construction, reading, showing and the
            // first round of events all count. Destroying the window at the end of the pass does
            // not.
            const auto start = SteadyClock::now();
            IndicatorHistoryWindow window(state, dialogs, opener);
            if (!window.load(1, QStringLiteral("县教育局"), QStringLiteral("校舍维修")))
                die(QStringLiteral("the history was not read"));
            window.show();
            // show() only queues much of the work; without this call the first paint could fall
            // outside the measured time.
            QApplication::processEvents();
            open.push_back(msSince(start));
            lines = qsizetype(window.history().lines.size());
        }
        const double figure = median(open);
        printLine(QStringLiteral("history window, %1 allocations (%2 lines): %3 ms median of %4")
                      .arg(count)
                      .arg(lines)
                      .arg(ms(figure))
                      .arg(runs));
        // Compares the unrounded median, and exactly 300 counts as missed. The exit code is 0
        // either way.
        printLine(QStringLiteral("target < 300 ms: %1")
                      .arg(figure < 300 ? QStringLiteral("met") : QStringLiteral("missed")));
    });
    return 0;
}
