// Timing of the execution overview (执行情况) over a large ledger: its two
// aggregate reads alone, and the window opened (reads, table, both charts,
// shown and painted once), against the budget of 300 ms for the window,
// and the open window reading again as it follows the ledger's filters.
// Prints one line per figure with the median of the runs. Timing only:
// nothing here asserts a speed.
//
//   overview_bench [--rows N] [--allocations N] [--runs N] [--dir PATH] [--keep]
//                  [--pictures DIR]
//
// --pictures writes what a person looks at into DIR: the window at 1180x720
// and 1366x768, and the charts' PNG and PDF exports.

#include "BenchLedger.h"
#include "core/db/Connection.h"
#include "core/ledger/ExecutionOverview.h"
#include "gui/common/Dialogs.h"
#include "gui/common/FileOpener.h"
#include "gui/overview/ExecutionOverviewWindow.h"
#include "gui/shell/Skin.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTableWidget>

#include <vector>

using namespace velmora;
using namespace velmora::bench;

namespace {

constexpr double kBudgetMs = 300.0;

struct Options {
    int rows = 100000;
    int allocations = 300000;
    int runs = 5;
    QString dir;
    bool keep = false;
    QString pictures;
};

Options parseOptions(const QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Timing of the execution overview over a large ledger."));
    parser.addHelpOption();
    const QCommandLineOption rows(QStringLiteral("rows"),
                                  QStringLiteral("Indicators, sub-records included (100000)."),
                                  QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption allocations(QStringLiteral("allocations"),
                                         QStringLiteral("Allocations (300000)."),
                                         QStringLiteral("n"), QStringLiteral("300000"));
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Timed runs (5)."),
                                  QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption dir(QStringLiteral("dir"),
                                 QStringLiteral("Folder for the temporary ledger."),
                                 QStringLiteral("path"));
    const QCommandLineOption keep(QStringLiteral("keep"), QStringLiteral("Keep the ledger."));
    const QCommandLineOption pictures(
        QStringLiteral("pictures"),
        QStringLiteral("Folder for the window's pictures and the charts' exports."),
        QStringLiteral("path"));
    parser.addOptions({rows, allocations, runs, dir, keep, pictures});
    parser.process(app);
    Options o;
    o.rows = positiveOption(parser, rows, 1);
    o.allocations = positiveOption(parser, allocations, 0);
    o.runs = positiveOption(parser, runs, 1);
    o.dir = parser.value(dir);
    o.keep = parser.isSet(keep);
    o.pictures = parser.value(pictures);
    return o;
}

void run(const Options& options, const QString& folder) {
    const LedgerContent content = generateContent(options.rows, options.allocations, 20100101);
    QString path;
    // the allocations are dated in 2010: the ledger's name gives the year
    buildLedger(folder, QStringLiteral("2010年专项指标"), content, false, &path);
    printLine(QStringLiteral("ledger: %1 indicators (%2 top-level), %3 allocations; load %4")
                  .arg(content.indicators.size())
                  .arg(content.topLevel)
                  .arg(content.allocations.size())
                  .arg(loadAverage()));

    std::vector<double> reads, cpu;
    size_t units = 0;
    for (int i = 0; i < options.runs; ++i) {
        auto connection = Connection::open(path, QStringLiteral("bench"));
        const double cpu0 = cpuMs();
        const auto start = SteadyClock::now();
        const ExecutionOverview::Overview o =
            ExecutionOverview::read(*connection, LedgerFilters{}, 2010);
        reads.push_back(msSince(start));
        cpu.push_back(cpuMs() - cpu0);
        units = o.units.size();
    }
    printLine(
        QStringLiteral(
            "overview read (GROUP BY of the units, a pass over the year, %1 units): %2 ms wall, %3 "
            "ms CPU (median of %4)")
            .arg(units)
            .arg(ms(median(reads)), ms(median(cpu)))
            .arg(options.runs));

    // the two reads apart: the GROUP BY of the units, the pass over the year
    std::vector<double> unitReads, monthReads;
    for (int i = 0; i < options.runs; ++i) {
        auto connection = Connection::open(path, QStringLiteral("bench"));
        auto start = SteadyClock::now();
        const Statement st = LedgerSelect::unitExecution(LedgerFilters{});
        RecordSet rs = connection->query(st.sql, st.params);
        while (rs.next()) {
        }
        unitReads.push_back(msSince(start));
        start = SteadyClock::now();
        LedgerSelect::allocationsPerMonth(*connection, LedgerFilters{}, 2010);
        monthReads.push_back(msSince(start));
    }
    printLine(QStringLiteral("  of which units (GROUP BY a): %1 ms, months (one pass over the "
                             "year's allocations): %2 ms")
                  .arg(ms(median(unitReads)), ms(median(monthReads))));

    QtDialogs dialogs;
    std::vector<double> opens, openCpu;
    for (int i = 0; i < options.runs; ++i) {
        const double cpu0 = cpuMs();
        const auto start = SteadyClock::now();
        ExecutionOverviewWindow window(path, dialogs, DesktopFileOpener(), 2010, {});
        window.load(LedgerFilters{});
        window.show();
        window.grab(); // painted once, charts included
        opens.push_back(msSince(start));
        openCpu.push_back(cpuMs() - cpu0);
    }
    const double open = median(opens);
    // wall time is the figure; the CPU time tells it apart from waiting for
    // a core on a busy machine
    printLine(QStringLiteral("overview window open (connection, reads, table, charts, first "
                             "paint): %1 ms wall, %2 ms CPU (median of %3); budget %4 ms: %5")
                  .arg(ms(open), ms(median(openCpu)))
                  .arg(options.runs)
                  .arg(kBudgetMs)
                  .arg(open < kBudgetMs ? QStringLiteral("met") : QStringLiteral("missed")));

    // the open window following the ledger: read again under the filters of
    // the next query (all units, one unit exactly, contains-text) and
    // painted again
    ExecutionOverviewWindow window(path, dialogs, DesktopFileOpener(), 2010, {});
    window.load(LedgerFilters{});
    window.show();
    window.grab();
    const QString someUnit = window.overview().units.empty() ? QStringLiteral("单位")
                                                             : window.overview().units.front().unit;
    LedgerFilters exact;
    exact.unit = someUnit;
    exact.exactUnit = someUnit;
    LedgerFilters contains;
    contains.unit = someUnit.left(2);
    const std::pair<const char*, LedgerFilters> follows[] = {
        {"all units", LedgerFilters{}}, {"one unit exactly", exact}, {"contains-text", contains}};
    for (const auto& [name, filters] : follows) {
        std::vector<double> times;
        for (int i = 0; i < options.runs; ++i) {
            const auto start = SteadyClock::now();
            window.load(filters);
            window.grab();
            times.push_back(msSince(start));
        }
        const double t = median(times);
        printLine(QStringLiteral("overview followed, %1: %2 ms (median of %3); budget %4 ms: %5")
                      .arg(QString::fromUtf8(name), ms(t))
                      .arg(options.runs)
                      .arg(kBudgetMs)
                      .arg(t < kBudgetMs ? QStringLiteral("met") : QStringLiteral("missed")));
    }

    if (options.pictures.isEmpty())
        return;
    QDir().mkpath(options.pictures);
    const QDir out(options.pictures);
    window.load(LedgerFilters{});
    for (const QSize size : {QSize(1180, 720), QSize(1366, 768)}) {
        window.resize(size);
        QCoreApplication::processEvents();
        const QString name =
            QStringLiteral("overview-%1x%2.png").arg(size.width()).arg(size.height());
        window.grab().save(out.filePath(name));
        printLine(QStringLiteral("picture: %1").arg(out.filePath(name)));
    }
    if (window.exportChartPng(out.filePath(QStringLiteral("overview-charts.png"))))
        printLine(
            QStringLiteral("picture: %1").arg(out.filePath(QStringLiteral("overview-charts.png"))));
    if (window.exportChartPdf(out.filePath(QStringLiteral("overview-charts.pdf"))))
        printLine(
            QStringLiteral("picture: %1").arg(out.filePath(QStringLiteral("overview-charts.pdf"))));
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Skin::installFontSubstitutes();
    const Options options = parseOptions(app);
    inTemporaryFolder(options.dir, QStringLiteral("overview_bench"), options.keep,
                      [&](const QString& folder) { run(options, folder); });
    return 0;
}
