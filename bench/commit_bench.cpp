// Timing of an allocation's commit as the program runs it: the real main
// window, logged in on a generated ledger, opens the allocation window on a
// ledger row, and the window's commit tick stores the allocation, refreshes
// the ledger grid and its totals, closes the window and says so. Prints one
// line per figure (medians over the commits; wall and process CPU time), then
// the table of the ledger's speed and memory figures with their targets.
// Timing only: nothing here asserts a speed.
//
//   commit_bench [--rows N] [--commits N] [--dir PATH] [--keep]
//
// Figures, per commit (each on another top-level row without sub-records,
// amount "1"):
//   a. the commit tick, AllocationWindow::commit(), from call to return, with
//      its parts: up to detailsChanged (the database work and config.ini),
//      up to the end of ledgerChanged (the main window's refresh), the rest
//      (closing the window, the message);
//   b. for a breakdown, the same form committed once more alone, under the
//      next free document number: AllocationCommit::commitNew() on a
//      connection of its own, and within it the config.ini write of the
//      document number;
//   c. the ledger read again whole, taken apart: MainWindow::runQuery(), the
//      typed read (LedgerGrid::read), MainWindow::fillData() (which ends with
//      the totals) and MainWindow::computeTotals();
//   d. the event loop right after the commit: one processEvents() with the
//      main window shown, which repaints the grid;
//   e. the document number the allocation window offers next:
//      DocumentNumber::compose(), which reads config.ini and the numbers the
//      ledger's allocations already carry.
// The commits run twice: with the ledger in its first order (id descending),
// where the refresh reads the two changed rows again and writes them over,
// and sorted by 指标结余, which the commit changes, where the rows read again
// move to their new places.
// Between commits the program is left idle long enough for the grid to let
// go of its replaced rows, as a user's pause between two allocations would.
//
// The table's database part of a commit is a1, the commit's checks,
// transaction and config.ini write as the window runs them.
//
// Also measured: the typed ledger read against the raw SQLite floor (same
// statement, every column stepped, nothing converted), and in fresh child
// processes the memory of a grid of 100,000 ledger rows and the peak
// resident memory of the program showing the whole ledger.

#include "BenchDialogs.h"
#include "BenchLedger.h"
#include "core/allocation/AllocationCommit.h"
#include "core/allocation/DocumentNumber.h"
#include "core/db/Connection.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/ledger/Formats.h"
#include "core/ledger/LedgerFill.h"
#include "core/ledger/LedgerQuery.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/settings/IniFile.h"
#include "core/users/UserAdmin.h"
#include "gui/allocation/AllocationWindow.h"
#include "gui/common/Dialogs.h"
#include "gui/grid/GridControl.h"
#include "gui/shell/LedgerGridRows.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/Skin.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <vector>

using namespace velmora;
using namespace velmora::bench;
using namespace velmora::LedgerGrid;

namespace {

const QString kLedgerName = QStringLiteral("ledger");
const QString kAmount = QStringLiteral("1");
const QString kCommitted = QStringLiteral("指标下达成功！");
// Longer than the grid waits before it lets go of replaced rows (300 ms).
constexpr int kIdleMs = 600;

struct Options {
    int rows = 100000;
    int commits = 15;
    QString dir;
    bool keep = false;
    QString childGrid;    // (internal) grid memory of the ledger at this path
    QString childProgram; // (internal) peak memory of the program in this directory
};

// ------------------------------------------------------------------ timing

struct Sample {
    double wall = 0.0;
    double cpu = 0.0;
};

// Wall and process CPU time from construction to each reading.
class Stopwatch {
public:
    Stopwatch() : m_wall(SteadyClock::now()), m_cpu(cpuMs()) {}
    Sample read() const { return {msSince(m_wall), cpuMs() - m_cpu}; }

private:
    SteadyClock::time_point m_wall;
    double m_cpu;
};

template <class F> Sample measure(F&& body) {
    const Stopwatch watch;
    body();
    return watch.read();
}

// Samples by figure name, printed in the order of first use.
class Figures {
public:
    void add(const QString& name, const Sample& s) {
        if (!m_samples.count(name))
            m_order << name;
        m_samples[name].push_back(s);
    }
    Sample medianOf(const QString& name) const {
        const auto it = m_samples.find(name);
        if (it == m_samples.end())
            return {};
        std::vector<double> wall, cpu;
        for (const Sample& s : it->second) {
            wall.push_back(s.wall);
            cpu.push_back(s.cpu);
        }
        return {median(wall), median(cpu)};
    }
    int count(const QString& name) const {
        const auto it = m_samples.find(name);
        return it == m_samples.end() ? 0 : int(it->second.size());
    }

private:
    QStringList m_order;
    std::map<QString, std::vector<Sample>> m_samples;
};

// "<label>: median 12.3 ms (n=15; cpu 11.9 ms)", with a share of `whole`
// when given.
void printFigure(const Figures& f, const QString& name, const QString& label,
                 const QString& whole = QString()) {
    const Sample m = f.medianOf(name);
    QString line = QStringLiteral("%1: median %2 ms (n=%3; cpu %4 ms)")
                       .arg(label, ms(m.wall))
                       .arg(f.count(name))
                       .arg(ms(m.cpu));
    if (!whole.isEmpty()) {
        const double w = f.medianOf(whole).wall;
        if (w > 0)
            line += QStringLiteral(" = %1% of the commit path").arg(100.0 * m.wall / w, 0, 'f', 1);
    }
    printLine(line);
}

// ------------------------------------------------------------------ the program

// Lets the event loop run for `msecs`, then waits for the pool threads the
// grid gives its replaced rows to, and deletes what was left for deletion.
void idle(int msecs) {
    const QDeadlineTimer until(msecs);
    while (!until.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Rows of the shown ledger to allocate from: top-level rows without
// sub-records whose balance takes the amount, spread over the grid.
std::vector<int> pickRows(const MainWindow& main, int count) {
    const LedgerRows& shown = main.ledgerRows();
    const int first = main.grid()->bodyRow();
    std::vector<int> rows;
    const int span = std::max(1, shown.size() / std::max(1, count));
    for (int k = 0; k < count; ++k) {
        for (int r = k * span + span / 2; r < shown.size(); ++r) {
            const bool plain = shown.marker(r) == 0 && shown.parentMarker(r) < 0;
            if (plain && shown.amount(r, 6) >= Money::fromWhole(10) &&
                std::find(rows.begin(), rows.end(), first + r) == rows.end()) {
                rows.push_back(first + r);
                break;
            }
        }
    }
    return rows;
}

class CommitBench {
public:
    CommitBench(const Options& options, const QString& dir) : m_options(options), m_dir(dir) {}

    void run();

private:
    // `count` commits, each on another row; the figures go under `prefix`
    // ("" for the first order, "s" sorted by the balance).
    void commits(const QString& prefix, int count);
    // One commit through the window on `row`, with every figure around it.
    void commitOnRow(const QString& prefix, int row, bool counted);
    void refreshBreakdown(bool counted);
    void readAgainstFloor();
    void add(bool counted, const QString& name, const Sample& s) {
        if (counted)
            m_figures.add(name, s);
    }
    void report();

    Options m_options;
    QString m_dir;
    QString m_ledgerPath;
    AppState m_state;
    BenchDialogs m_dialogs;
    SystemClock m_clock;
    std::unique_ptr<MainWindow> m_main;
    std::unique_ptr<Connection> m_own; // the database figure's connection
    Figures m_figures;
    int m_gridRows = 0;
    Sample m_read;  // the typed ledger read
    Sample m_floor; // the raw sqlite3 floor of the same statement
};

void CommitBench::run() {
    const LedgerContent content =
        generateContent(m_options.rows, m_options.rows * kAllocationsPerIndicator, 20100101);
    QString ledgerPath;
    const BuildTime built = buildLedger(m_dir, kLedgerName, content, false, &ledgerPath);
    UserAdmin::createUserStore(m_dir, kBenchUser, kBenchPassword, m_clock.now());
    m_state.programDirectory = m_dir;
    IniFile::write(m_state.configPath(), QStringLiteral("文号"), QStringLiteral("编号头"),
                   QStringLiteral("Tolmar财建"));
    IniFile::write(m_state.configPath(), QStringLiteral("文号"), QStringLiteral("号码"),
                   QStringLiteral("300000"));
    printLine(QStringLiteral("commit_bench: %1 indicators (%2 top-level), %3 allocations "
                             "(built in %4 ms); SQLite %5, Qt %6; folder %7; load average %8")
                  .arg(content.indicators.size())
                  .arg(content.topLevel)
                  .arg(content.allocations.size())
                  .arg(ms(built.wallMs))
                  .arg(QLatin1String(sqlite3_libversion()), QLatin1String(qVersion()), m_dir,
                       loadAverage()));

    // as the program starts: skin, dialogs, clock, main window, login
    m_state.skinEngineModule = Skin::load();
    m_dialogs.ledgerFile = kLedgerName + QLatin1String(DatabaseFiles::kExtension);
    m_main = std::make_unique<MainWindow>(m_state, m_dialogs, m_clock);
    const Sample started = measure([&] {
        if (!m_main->start())
            die(QStringLiteral("the login failed: ") + m_dialogs.messages.join(QLatin1Char('|')));
    });
    m_main->showNormal();
    m_main->resize(1600, 900);
    idle(kIdleMs);
    m_gridRows = m_main->grid()->rowCount() - kHeaderRows;
    printLine(QStringLiteral("main window: start() (login, first query and fill) %1 ms; shown at "
                             "%2x%3, grid %4x%5, %6 ledger rows")
                  .arg(ms(started.wall))
                  .arg(m_main->width())
                  .arg(m_main->height())
                  .arg(m_main->grid()->width())
                  .arg(m_main->grid()->height())
                  .arg(m_gridRows));

    m_ledgerPath = ledgerPath;
    m_own = Connection::open(m_state.databasePath, QStringLiteral("commit_bench"));
    readAgainstFloor();
    commits(QString(), m_options.commits);
    // sorted by 指标结余 (ascending): the commit changes the sort key
    m_state.ledgerSortColumn = QStringLiteral("[7]");
    m_state.ledgerSortOrder = QString();
    m_main->runQuery();
    idle(kIdleMs);
    commits(QStringLiteral("s"), m_options.commits);
    report();
    m_own.reset();
    m_main.reset();
}

void CommitBench::commits(const QString& prefix, int count) {
    for (int k = 0; k <= count; ++k) {
        // picked again each time: a sorted ledger moves the rows a commit changed
        const std::vector<int> rows = pickRows(*m_main, count + 1);
        if (int(rows.size()) < count + 1)
            die(QStringLiteral("not enough plain rows to allocate from"));
        commitOnRow(prefix, rows[size_t(k)], k > 0); // the first one warms up
    }
}

// The typed read of the ledger statement against the raw floor, alternating,
// after one untimed run of each.
void CommitBench::readAgainstFloor() {
    Connection& c = *m_main->connection();
    const Statement st =
        LedgerQuery::compose(LedgerFilters{}, QStringLiteral("id"), QStringLiteral("desc"));
    std::vector<Sample> typed, floor;
    quint64 checksum = 0;
    for (int run = 0; run < 8; ++run) {
        const Sample t = measure([&] {
            if (LedgerGrid::read(c, st, LedgerRows::Kind::TopLevel, m_gridRows).size() !=
                m_gridRows)
                die(QStringLiteral("the typed read gave another row count"));
        });
        const Sample f = measure([&] { stepRaw(c, st.sql, st.params, checksum); });
        if (run > 0) {
            typed.push_back(t);
            floor.push_back(f);
        }
    }
    auto medianOf = [](const std::vector<Sample>& samples, double Sample::*part) {
        std::vector<double> values;
        for (const Sample& s : samples)
            values.push_back(s.*part);
        return median(values);
    };
    m_read = {medianOf(typed, &Sample::wall), medianOf(typed, &Sample::cpu)};
    m_floor = {medianOf(floor, &Sample::wall), medianOf(floor, &Sample::cpu)};
    if (checksum == 42)
        printLine(QStringLiteral(" ")); // keeps the checksum alive
}

void CommitBench::commitOnRow(const QString& prefix, int row, bool counted) {
    GridControl* grid = m_main->grid();
    const QString id = grid->cellText(row, Id);
    grid->setCurrentCell(row, Id);
    m_main->allocateFromCurrentRow();
    AllocationWindow* window = m_main->allocationWindow();
    if (!window)
        die(QStringLiteral("no allocation window on row %1").arg(row));
    idle(50); // shown and painted, as before the user types
    window->findChild<QLineEdit*>(QStringLiteral("编辑框8"))->setText(kAmount);
    const AllocationRequest request = window->request();
    if (request.indicatorId != id.toLongLong())
        die(QStringLiteral("the window holds indicator %1, not %2")
                .arg(window->form().indicatorId, id));

    // a. the tick, with the moments its signals mark
    const qsizetype said = m_dialogs.messages.size();
    Stopwatch watch;
    Sample dbDone, queryDone;
    QObject::connect(window, &AllocationWindow::detailsChanged, window,
                     [&] { dbDone = watch.read(); });
    // connected after the main window's runQuery, so it runs once that returns
    QObject::connect(window, &AllocationWindow::ledgerChanged, window,
                     [&] { queryDone = watch.read(); });
    watch = Stopwatch();
    window->commit();
    const Sample whole = watch.read();
    if (m_dialogs.messages.size() == said || m_dialogs.last() != kCommitted)
        die(QStringLiteral("the commit on row %1 said: %2")
                .arg(row)
                .arg(m_dialogs.messages.mid(said).join(QLatin1Char('|'))));
    if (grid->rowCount() - kHeaderRows != m_gridRows ||
        (prefix.isEmpty() && grid->cellText(row, Id) != id))
        die(QStringLiteral("the refreshed ledger lost its order"));

    // d. the event loop right after
    const Sample events = measure([] { QCoreApplication::processEvents(); });
    idle(kIdleMs);
    if (m_main->allocationWindow())
        die(QStringLiteral("the allocation window stayed"));

    add(counted, prefix + QStringLiteral("a"), whole);
    add(counted, prefix + QStringLiteral("a.db"), dbDone);
    add(counted, prefix + QStringLiteral("a.query"),
        {queryDone.wall - dbDone.wall, queryDone.cpu - dbDone.cpu});
    add(counted, prefix + QStringLiteral("a.rest"),
        {whole.wall - queryDone.wall, whole.cpu - queryDone.cpu});
    add(counted, prefix + QStringLiteral("d"), events);
    add(counted, prefix + QStringLiteral("a+d"),
        {whole.wall + events.wall, whole.cpu + events.cpu});
    if (!prefix.isEmpty())
        return;

    // b. the same form once more on a connection of its own, under the next
    // free number (the window's number is taken now)
    AllocationRequest again = request;
    again.documentNumber = DocumentNumber::compose(m_state, *m_own, m_clock.today().year());
    if (again.documentNumber == request.documentNumber)
        die(QStringLiteral("the next number is the committed one: ") + again.documentNumber);
    WriteOutcome outcome;
    const Sample db =
        measure([&] { outcome = AllocationCommit::commitNew(*m_own, m_state, m_clock, again); });
    if (!outcome.done())
        die(QStringLiteral("commitNew refused: ") + outcome.message);
    // its last step, the document number's config.ini write, once more alone
    const Sample config = measure([&] {
        if (!DocumentNumber::advance(m_state))
            die(QStringLiteral("config.ini not written"));
    });
    // e. the number the window offers next: config.ini, and the numbers the
    // ledger's allocations already carry, passed over
    const Sample compose =
        measure([&] { DocumentNumber::compose(m_state, *m_own, m_clock.today().year()); });
    add(counted, QStringLiteral("b"), db);
    add(counted, QStringLiteral("b.config"), config);
    add(counted, QStringLiteral("e"), compose);
    add(counted, QStringLiteral("b.tx"), {db.wall - config.wall, db.cpu - config.cpu});

    refreshBreakdown(counted);
}

void CommitBench::refreshBreakdown(bool counted) {
    add(counted, QStringLiteral("c.runQuery"), measure([&] { m_main->runQuery(); }));
    idle(kIdleMs);

    const Statement st =
        LedgerQuery::compose(m_main->filters(), m_state.ledgerSortColumn, m_state.ledgerSortOrder);
    LedgerRows rows;
    add(counted, QStringLiteral("c.read"), measure([&] {
            rows =
                LedgerGrid::read(*m_main->connection(), st, LedgerRows::Kind::TopLevel, m_gridRows);
        }));
    if (rows.size() != m_gridRows)
        die(QStringLiteral("the ledger read gave %1 rows").arg(rows.size()));
    add(counted, QStringLiteral("c.fill"), measure([&] { m_main->fillData(std::move(rows)); }));
    idle(kIdleMs);
    add(counted, QStringLiteral("c.totals"), measure([&] { m_main->computeTotals(); }));
}

// ------------------------------------------------------------------ memory children

// Runs this program again with `option` `value`; its output's numbers.
QList<double> childFigures(const QString& option, const QString& value, int count) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {option, value});
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        die(QStringLiteral("memory child failed: ") +
            QString::fromUtf8(child.readAllStandardError()));
    QList<double> out;
    for (const QByteArray& f : child.readAllStandardOutput().trimmed().split(' '))
        out << f.toDouble();
    if (out.size() != count)
        die(QStringLiteral("memory child gave no figures"));
    return out;
}

// Child: a grid shown empty, then the typed rows of every indicator put into
// it and painted; prints the rows and the resident memory before and after
// (kB).
int childGrid(const QString& path) {
    auto connection = Connection::open(path, QStringLiteral("bench-grid"));
    GridControl grid(kColumns, kHeaderRows, kFixedColumns, kRowHeight);
    grid.resize(1600, 700);
    grid.show();
    QCoreApplication::processEvents();
    // SQLite's page cache filled first: it belongs to the connection, not to
    // the grid
    quint64 checksum = 0;
    stepRaw(*connection, allRowsSql(), {}, checksum);
    const qint64 before = statusKb("VmRSS");
    LedgerRows rows = LedgerGrid::read(*connection, {allRowsSql(), {}});
    const int count = rows.size();
    grid.setBodyRows(kHeaderRows, std::make_unique<LedgerGridRows>(std::move(rows)));
    grid.setCurrentCell(kHeaderRows + count / 2, Id);
    QCoreApplication::processEvents();
    std::printf("%d %lld %lld\n", count, qlonglong(before), qlonglong(statusKb("VmRSS")));
    return checksum == 42 ? 2 : 0;
}

// Child: the program as it starts on the ledger in `dir`, shown at 1600x900;
// prints the ledger rows shown and the peak and current resident memory (kB).
int childProgram(const QString& dir) {
    AppState state;
    state.programDirectory = dir;
    BenchDialogs dialogs;
    dialogs.ledgerFile = kLedgerName + QLatin1String(DatabaseFiles::kExtension);
    SystemClock clock;
    state.skinEngineModule = Skin::load();
    MainWindow main(state, dialogs, clock);
    if (!main.start())
        return 1;
    main.showNormal();
    main.resize(1600, 900);
    idle(kIdleMs);
    std::printf("%d %lld %lld\n", main.grid()->rowCount() - kHeaderRows,
                qlonglong(statusKb("VmHWM")), qlonglong(statusKb("VmRSS")));
    return 0;
}

// ------------------------------------------------------------------ report

void CommitBench::report() {
    const Figures& f = m_figures;
    for (const QString& prefix : {QString(), QStringLiteral("s")}) {
        const QString a = prefix + QStringLiteral("a");
        printLine(QStringLiteral("--- %1 commits of amount %2 on top-level rows without "
                                 "sub-records, %3 ledger rows shown, %4")
                      .arg(f.count(a))
                      .arg(kAmount)
                      .arg(m_gridRows)
                      .arg(prefix.isEmpty()
                               ? QStringLiteral("first order (id descending)")
                               : QStringLiteral("sorted by 指标结余 (the rows written move)")));
        printFigure(f, a,
                    QStringLiteral("a. commit path (AllocationWindow::commit, ledger refreshed)"));
        printFigure(
            f, prefix + QStringLiteral("a.db"),
            QStringLiteral("   a1. up to detailsChanged (form, checks, transaction, config.ini)"),
            a);
        printFigure(f, prefix + QStringLiteral("a.query"),
                    QStringLiteral("   a2. ledgerChanged: the main window's refresh"), a);
        printFigure(f, prefix + QStringLiteral("a.rest"),
                    QStringLiteral("   a3. close and success message"), a);
        printFigure(f, prefix + QStringLiteral("d"),
                    QStringLiteral("d. event loop after the commit (processEvents, grid repaint)"));
        printFigure(f, prefix + QStringLiteral("a+d"),
                    QStringLiteral("a+d. commit tick to ledger repainted"));
    }
    printLine(QStringLiteral("---"));
    printFigure(f, QStringLiteral("b"),
                QStringLiteral("b. the form again, next number (AllocationCommit::commitNew, own "
                               "connection)"));
    printFigure(f, QStringLiteral("b.tx"),
                QStringLiteral("   b1. checks and the transaction (commitNew less b2)"));
    printFigure(f, QStringLiteral("b.config"),
                QStringLiteral("   b2. DocumentNumber::advance (config.ini write)"));
    printFigure(f, QStringLiteral("c.runQuery"),
                QStringLiteral("c. MainWindow::runQuery alone (whole ledger read again)"));
    printFigure(f, QStringLiteral("c.read"), QStringLiteral("   c1. LedgerGrid::read alone"));
    printFigure(f, QStringLiteral("c.fill"),
                QStringLiteral("   c2. MainWindow::fillData alone (totals included)"));
    printFigure(f, QStringLiteral("c.totals"),
                QStringLiteral("   c3. MainWindow::computeTotals alone"));
    printFigure(f, QStringLiteral("e"),
                QStringLiteral("e. DocumentNumber::compose (config.ini, numbers in use in data1)"));
    printLine(QStringLiteral("ledger read, %1 rows: typed %2 ms (cpu %3 ms), raw sqlite3 floor "
                             "%4 ms (cpu %5 ms); medians of 7")
                  .arg(m_gridRows)
                  .arg(ms(m_read.wall), ms(m_read.cpu), ms(m_floor.wall), ms(m_floor.cpu)));

    const QList<double> grid = childFigures(QStringLiteral("--child-grid"), m_ledgerPath, 3);
    const QList<double> program = childFigures(QStringLiteral("--child-program"), m_dir, 3);
    const double gridMb = (grid[2] - grid[1]) / 1024.0;
    const double peakMb = program[1] / 1024.0;
    // statusKb() gives -1 when /proc/self/status cannot be read
    const bool gridKnown = grid[1] >= 0 && grid[2] >= 0;
    const bool peakKnown = program[1] >= 0;
    const QString unknown = QStringLiteral("unknown (no /proc/self/status)");

    // The table: figure, measured, target, met (none when not measured).
    struct Row {
        QString figure, measured, target;
        std::optional<bool> met;
    };
    const auto ifKnown = [](bool known, bool met) {
        return known ? std::optional<bool>(met) : std::nullopt;
    };
    const double commitPath = f.medianOf(QStringLiteral("a+d")).wall;
    const double sortedPath = f.medianOf(QStringLiteral("sa+d")).wall;
    // a1 in both orders: the commit's database work as the window runs it
    const double database = f.medianOf(QStringLiteral("a.db")).wall;
    const double sortedDatabase = f.medianOf(QStringLiteral("sa.db")).wall;
    const std::vector<Row> rows = {
        {QStringLiteral("ledger read to what the grid needs, %1 rows ÷ raw sqlite3 floor")
             .arg(m_gridRows),
         QStringLiteral("%1× (cpu %2×)")
             .arg(m_read.wall / m_floor.wall, 0, 'f', 2)
             .arg(m_read.cpu / m_floor.cpu, 0, 'f', 2),
         QStringLiteral("≤ 1.5×"), m_read.wall / m_floor.wall <= 1.5},
        {QStringLiteral("commit path, timer tick to ledger refreshed and repainted, %1 "
                        "indicators")
             .arg(m_options.rows),
         ms(commitPath) + QStringLiteral(" ms"), QStringLiteral("< 150 ms, aim 50 ms"),
         commitPath < 150},
        {QStringLiteral("  the same, ledger sorted by 指标结余 (the rows written move)"),
         ms(sortedPath) + QStringLiteral(" ms"), QStringLiteral("< 150 ms"), sortedPath < 150},
        {QStringLiteral("database part of a commit in the program (a1)"),
         QStringLiteral("%1 ms (sorted %2 ms)").arg(ms(database), ms(sortedDatabase)),
         QStringLiteral("< 5 ms"), std::max(database, sortedDatabase) < 5},
        {QStringLiteral("grid memory for %1 rows").arg(int(grid[0])),
         gridKnown ? QStringLiteral("%1 MB").arg(gridMb, 0, 'f', 1) : unknown,
         QStringLiteral("< 60 MB"), ifKnown(gridKnown, gridMb < 60)},
        {QStringLiteral("peak resident memory of the program with the %1-row ledger shown")
             .arg(int(program[0])),
         peakKnown ? QStringLiteral("%1 MB").arg(peakMb, 0, 'f', 1) : unknown,
         QStringLiteral("< 120 MB"), ifKnown(peakKnown, peakMb < 120)},
    };
    printLine(QStringLiteral("| Figure | Now | Target | |"));
    printLine(QStringLiteral("|---|---|---|---|"));
    for (const Row& r : rows)
        printLine(QStringLiteral("| %1 | %2 | %3 | %4 |")
                      .arg(r.figure, r.measured, r.target,
                           !r.met   ? QStringLiteral("unknown")
                           : *r.met ? QStringLiteral("met")
                                    : QStringLiteral("missed")));
    printLine(QStringLiteral("load average %1 (other work on the machine shows in the wall "
                             "times, not in the cpu times)")
                  .arg(loadAverage()));
}

Options parseOptions(const QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Timing of an allocation's commit through the program's windows."));
    parser.addHelpOption();
    const QCommandLineOption rows(QStringLiteral("rows"),
                                  QStringLiteral("Indicators in the ledger (default 100000)."),
                                  QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption commits(QStringLiteral("commits"),
                                     QStringLiteral("Timed commits (default 15)."),
                                     QStringLiteral("n"), QStringLiteral("15"));
    const QCommandLineOption dir(QStringLiteral("dir"),
                                 QStringLiteral("Folder for the temporary program directory."),
                                 QStringLiteral("path"));
    const QCommandLineOption keep(QStringLiteral("keep"),
                                  QStringLiteral("Keep the program directory (for profiling)."));
    const QCommandLineOption childGrid(QStringLiteral("child-grid"),
                                       QStringLiteral("(internal) grid memory child."),
                                       QStringLiteral("path"));
    const QCommandLineOption childProgram(QStringLiteral("child-program"),
                                          QStringLiteral("(internal) program memory child."),
                                          QStringLiteral("dir"));
    parser.addOptions({rows, commits, dir, keep, childGrid, childProgram});
    parser.process(app);

    Options o;
    o.childGrid = parser.value(childGrid);
    o.childProgram = parser.value(childProgram);
    o.rows = positiveOption(parser, rows, 100);
    o.commits = positiveOption(parser, commits, 1);
    o.dir = parser.value(dir);
    o.keep = parser.isSet(keep);
    return o;
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Skin::installFontSubstitutes();
    const Options options = parseOptions(app);
    try {
        if (!options.childGrid.isEmpty())
            return childGrid(options.childGrid);
        if (!options.childProgram.isEmpty())
            return childProgram(options.childProgram);
    } catch (const DbError& e) {
        die(e.message());
    }

    inTemporaryFolder(options.dir, QStringLiteral("commit_bench"), options.keep,
                      [&](const QString& folder) {
                          CommitBench bench(options, folder);
                          bench.run();
                      });
    return 0;
}
