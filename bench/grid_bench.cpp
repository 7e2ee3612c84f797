// Timing of the data grid on a ledger-sized table: filling and showing
// 100,000 rows of 19 columns, and scrolling through them, once with a text
// for every cell (the plain grid of the list windows) and once with the
// ledger's typed rows, whose texts are made when drawn.
//
// Prints one line per figure, e.g.
//   grid fill+show 100000 rows: median 123.4 ms
#include "BenchLedger.h"
#include "core/db/Connection.h"
#include "core/ledger/LedgerFill.h"
#include "gui/grid/GridControl.h"
#include "gui/shell/LedgerGridRows.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <ctime>
#include <memory>
#include <vector>

using velmora::GridControl;
using velmora::LedgerGridRows;
using velmora::LedgerGrid::LedgerRows;

namespace {

constexpr int kColumns = 19;
constexpr int kHeaderRows = 2;
constexpr int kRows = 100000;
constexpr int kRuns = 5;
constexpr int kScrollSteps = 50;

const QStringList kUnits = {"县财政局",     "县教育局", "县卫生健康局", "县农业农村局",
                            "县交通运输局", "县水利局", "县民政局",     "县自然资源局"};
const QStringList kProjects = {"义务教育经费保障", "农村公路养护",     "基本公共卫生服务",
                               "高标准农田建设",   "城乡居民养老保险", "小型水库除险加固"};

QString amount(quint64 cents) {
    QString whole = QString::number(cents / 100);
    for (int i = int(whole.size()) - 3; i > 0; i -= 3)
        whole.insert(i, QLatin1Char(','));
    return whole + QStringLiteral(".%1").arg(cents % 100, 2, 10, QLatin1Char('0'));
}

// Fresh strings every time, as a database query would hand them over.
std::vector<QString> ledgerCells(int rows) {
    std::vector<QString> cells;
    cells.reserve(std::size_t(rows) * kColumns);
    quint64 seed = 12345;
    const auto next = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return seed >> 33;
    };
    for (int r = 0; r < rows; ++r) {
        cells.push_back(QStringLiteral("ZB2024-%1").arg(r + 1, 6, 10, QLatin1Char('0')));
        cells.push_back(kUnits[int(next() % kUnits.size())]);
        cells.push_back(kProjects[int(next() % kProjects.size())] + QString::number(r % 97));
        cells.push_back(QStringLiteral("2024-%1-%2")
                            .arg(int(next() % 12) + 1, 2, 10, QLatin1Char('0'))
                            .arg(int(next() % 28) + 1, 2, 10, QLatin1Char('0')));
        cells.push_back(QStringLiteral("一般公共预算"));
        cells.push_back(QStringLiteral("功能分类%1").arg(2000 + int(next() % 300)));
        for (int c = 6; c <= 12; ++c)
            cells.push_back(amount(next() % 500000000ull));
        cells.push_back(QStringLiteral("财预〔2024〕%1号").arg(int(next() % 200) + 1));
        cells.push_back(QStringLiteral("张会计"));
        cells.push_back(QStringLiteral("已审核"));
        cells.push_back(QStringLiteral("2024-12-31"));
        cells.push_back(QStringLiteral("备注%1").arg(r));
        cells.push_back(QString());
    }
    return cells;
}

std::unique_ptr<GridControl> ledgerGrid() {
    auto grid = std::make_unique<GridControl>(kColumns, kHeaderRows, 2, 22);
    for (int c = 0; c < kColumns; ++c) {
        grid->setCellText(0, c, QStringLiteral("栏目%1").arg(c));
        grid->setCellText(1, c, QStringLiteral("子栏%1").arg(c));
    }
    grid->merge(0, 6, 0, 12);
    grid->setColumnWidth(1, 120);
    grid->setColumnWidth(2, 160);
    for (int c = 6; c <= 12; ++c)
        grid->setColumnWidth(c, 100);
    grid->resize(1280, 720);
    return grid;
}

void fill(GridControl& grid, std::vector<QString>&& cells) {
    grid.setBodyRows(kHeaderRows, std::move(cells));
    const int last = grid.rowCount() - 1;
    grid.setAlignment(kHeaderRows, 1, last, 5, 1);
    grid.setAlignment(kHeaderRows, 6, last, 12, 3);
    grid.setAlignment(kHeaderRows, 13, last, 17, 1);
}

// Wall-clock time, and the main thread's processor time beside it: on a busy
// machine the second shows what the grid itself costs.
class Stopwatch {
public:
    Stopwatch() {
        wall_.start();
        cpu0_ = cpuNow();
    }
    double wallMs() const { return double(wall_.nsecsElapsed()) / 1e6; }
    double cpuMs() const { return (cpuNow() - cpu0_) / 1e6; }

private:
    static double cpuNow() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
    }
    QElapsedTimer wall_;
    double cpu0_;
};

struct Samples {
    std::vector<double> wall;
    std::vector<double> cpu;
    void add(const Stopwatch& watch) {
        wall.push_back(watch.wallMs());
        cpu.push_back(watch.cpuMs());
    }
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void report(const char* what, const Samples& s, int precision = 1) {
    std::printf("%s: median %.*f ms (main thread cpu %.*f ms)\n", what, precision, median(s.wall),
                precision, median(s.cpu));
}

// Resident memory, after giving freed heap memory back to the system, so
// that memory reused from an earlier figure still counts as new.
long residentMegabytes() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong() / 1024;
    }
    return -1;
}

// A new grid, filled with what `make` gives and shown, kRuns times: the
// median time from the fill to the first paint, and the memory the first run
// added, what `make` gave included.
template <class Make, class Fill>
void freshFigures(const char* what, const char* memoryWhat, Make make, Fill fillGrid) {
    Samples fresh;
    long memoryBefore = 0;
    long memoryAfter = 0;
    for (int run = 0; run < kRuns; ++run) {
        if (run == 0)
            memoryBefore = residentMegabytes();
        auto content = make();
        auto grid = ledgerGrid();
        const Stopwatch watch;
        fillGrid(*grid, std::move(content));
        grid->show();
        QCoreApplication::processEvents();
        fresh.add(watch);
        if (run == 0)
            memoryAfter = residentMegabytes();
    }
    report(what, fresh);
    std::printf("%s: %ld MB\n", memoryWhat, memoryAfter - memoryBefore);
}

// Scrolling from top to bottom and from left to right, painting each step.
void scrollFigures(GridControl& grid, const char* name) {
    QScrollBar* bar = grid.view(GridControl::Area::Body)->verticalScrollBar();
    Samples steps;
    for (int run = 0; run < kRuns; ++run) {
        bar->setValue(0);
        grid.repaint();
        for (int step = 1; step <= kScrollSteps; ++step) {
            const Stopwatch watch;
            bar->setValue(int(qint64(bar->maximum()) * step / kScrollSteps));
            grid.repaint();
            steps.add(watch);
        }
    }
    const QByteArray down =
        QByteArray(name) + " scroll step top to bottom in 50 steps, with repaint";
    report(down.constData(), steps, 2);

    // Sideways as well, where the header rows move along.
    QScrollBar* sideways = grid.view(GridControl::Area::Body)->horizontalScrollBar();
    Samples sidewaysSteps;
    for (int run = 0; run < kRuns; ++run) {
        sideways->setValue(0);
        grid.repaint();
        for (int step = 1; step <= 20; ++step) {
            const Stopwatch watch;
            sideways->setValue(sideways->maximum() * step / 20);
            grid.repaint();
            sidewaysSteps.add(watch);
        }
    }
    const QByteArray right =
        QByteArray(name) + " scroll step left to right in 20 steps, with repaint";
    report(right.constData(), sidewaysSteps, 2);
}

// The ledger grid: the typed rows of a generated ledger of kRows indicators,
// read again for every run as the program reads them.
void ledgerFigures() {
    using namespace velmora;
    QTemporaryDir dir;
    QString path;
    bench::buildLedger(dir.path(), QStringLiteral("ledger"),
                       bench::generateContent(kRows, 0, 20100101), false, &path);
    auto connection = Connection::open(path, QStringLiteral("grid_bench"));
    const Statement all{bench::allRowsSql(), {}};
    quint64 checksum = 0;
    bench::stepRaw(*connection, all.sql, all.params, checksum); // SQLite's own cache filled

    freshFigures(
        "ledger grid (typed rows) fill+show 100000 rows",
        "ledger grid memory for 100000 rows, typed rows included",
        [&] { return LedgerGrid::read(*connection, all); },
        [](GridControl& grid, LedgerRows&& rows) {
            grid.setBodyRows(kHeaderRows, std::make_unique<LedgerGridRows>(std::move(rows)));
        });
    auto grid = ledgerGrid();
    grid->setBodyRows(kHeaderRows,
                      std::make_unique<LedgerGridRows>(LedgerGrid::read(*connection, all)));
    grid->show();
    QCoreApplication::processEvents();
    scrollFigures(*grid, "ledger grid");
    if (checksum == 42)
        std::printf(" \n"); // keeps the checksum alive
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    freshFigures(
        "grid fill+show 100000 rows", "grid memory for 100000 rows, texts included",
        [] { return ledgerCells(kRows); },
        [](GridControl& grid, std::vector<QString>&& cells) { fill(grid, std::move(cells)); });

    // A shown grid reloaded with new rows; the old rows are released too.
    auto grid = ledgerGrid();
    grid->show();
    fill(*grid, ledgerCells(kRows));
    QCoreApplication::processEvents();
    Samples refill;
    for (int run = 0; run < kRuns; ++run) {
        auto cells = ledgerCells(kRows);
        const Stopwatch watch;
        fill(*grid, std::move(cells));
        QCoreApplication::processEvents();
        refill.add(watch);
    }
    report("grid refill shown grid 100000 rows", refill);

    scrollFigures(*grid, "grid");
    grid.reset();
    // the text grids' rows are let go on pool threads, a moment later
    for (const QDeadlineTimer until(400); !until.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThreadPool::globalInstance()->waitForDone();
    ledgerFigures();
    return 0;
}
