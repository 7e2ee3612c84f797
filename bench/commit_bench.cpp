// Timing of an allocation's commit as the program runs it: the real main
// window, logged in on a generated ledger, opens the allocation window on a
// ledger row, and the window's commit tick stores the allocation, refreshes
// the ledger grid and its totals, closes the window and says so. Prints one
// line per figure (medians over the commits; wall and process CPU time).
// Timing only: nothing here asserts a speed.
//
//   commit_bench [--rows N] [--commits N] [--dir PATH] [--keep]
//
// Figures, per commit (each on another top-level row without sub-records,
// amount "1"):
//   a. the commit tick, AllocationWindow::commit(), from call to return, with
//      its parts: up to detailsChanged (the database work and config.ini),
//      up to the end of ledgerChanged (the main window's query), the rest
//      (closing the window, the message);
//   b. the same commit's database work alone: AllocationCommit::commitNew()
//      with the window's form on a connection of its own, and within it the
//      config.ini write of the document number;
//   c. the ledger refresh taken apart: MainWindow::runQuery(), the ledger
//      read (LedgerGrid::readRows), MainWindow::fillData() (which ends with
//      the totals), MainWindow::computeTotals(), and fillData's own grid calls
//      one by one;
//   d. the event loop right after the commit: one processEvents() with the
//      main window shown, which repaints the grid.
// Between commits the program is left idle long enough for the grid to let
// go of its replaced rows, as a user's pause between two allocations would.
//
// After the commits come variants the program does not run, on connections
// of the bench's own to the same ledger, to show what a change would save:
// a commit without the disk wait (synchronous=NORMAL), the ledger read with
// a memory-mapped file or a page cache for the whole file, the raw SQLite
// floor of that read, and the read's and the totals' parts on their own
// (moving the rows into one vector, freeing them, formatting and parsing the
// amounts, summing the stored numbers).

#include "BenchLedger.h"
#include "allocation/AllocationCommit.h"
#include "allocation/AllocationWindow.h"
#include "allocation/DocumentNumber.h"
#include "app/AppState.h"
#include "app/Clock.h"
#include "data/Connection.h"
#include "data/DatabaseFiles.h"
#include "data/IniFile.h"
#include "ledger/Formats.h"
#include "ledger/LedgerFill.h"
#include "ledger/LedgerQuery.h"
#include "ui/Dialogs.h"
#include "ui/grid/GridControl.h"
#include "ui/shell/LoginWindow.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/Skin.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <sqlite3.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

using namespace velmora;
using namespace velmora::bench;
using namespace velmora::LedgerGrid;

namespace {

const QString kLedgerName = QStringLiteral("ledger");
const QString kUser = QStringLiteral("admin");
const QString kPassword = QStringLiteral("pw");
const QString kAmount = QStringLiteral("1");
const QString kCommitted = QStringLiteral("指标下达成功！");
// Longer than the grid waits before it lets go of replaced rows (300 ms).
constexpr int kIdleMs = 600;

struct Options {
    int rows = 100000;
    int commits = 15;
    QString dir;
    bool keep = false;
};

// ------------------------------------------------------------------ dialogs

// Records every message, agrees to every question, and drives the login
// window in place of its modal loop.
class BenchDialogs final : public Dialogs {
public:
    QStringList messages;
    QString ledgerFile;

    void message(QWidget*, const QString& text) override { messages << text; }
    bool confirm(QWidget*, const QString& text) override {
        messages << text;
        return true;
    }
    bool inputText(QWidget*, const QString&, const QString&, QString*) override { return false; }
    QString chooseFolder(QWidget*, const QString&) override { return QString(); }
    QString openFile(QWidget*, const QString&, const QString&) override { return QString(); }
    QString saveFile(QWidget*, const QString&, const QString&, const QString&) override {
        return QString();
    }
    int runModal(QDialog& dialog) override {
        if (auto* login = qobject_cast<LoginWindow*>(&dialog)) {
            login->findChild<QComboBox*>(QStringLiteral("组合框2"))->setCurrentText(ledgerFile);
            login->findChild<QComboBox*>(QStringLiteral("组合框1"))->setCurrentText(kUser);
            login->findChild<QLineEdit*>(QStringLiteral("编辑框1"))->setText(kPassword);
            login->login();
        }
        return dialog.result();
    }

    QString last() const { return messages.isEmpty() ? QString() : messages.last(); }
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

QString ms(double value) {
    return QString::number(value, 'f', value < 10 ? 3 : 1);
}

void printLine(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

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
std::vector<int> pickRows(const GridControl& grid, int count) {
    std::vector<int> rows;
    const int first = kHeaderRows;
    const int end = grid.rowCount();
    const int span = std::max(1, (end - first) / std::max(1, count));
    for (int k = 0; k < count; ++k) {
        for (int r = first + k * span + span / 2; r < end; ++r) {
            const bool plain = grid.cellText(r, Marker).isEmpty() &&
                               WholeValue(grid.cellText(r, ParentMarker)) < 0;
            if (plain && ParseAmount(grid.cellText(r, Balance)) >= 10.0 &&
                std::find(rows.begin(), rows.end(), r) == rows.end()) {
                rows.push_back(r);
                break;
            }
        }
    }
    return rows;
}

// As the ledger read asks for huge pages for its result.
void adviseHugePages(void* data, size_t bytes) {
    constexpr size_t kHugePage = size_t(2) << 20;
    if (bytes < 2 * kHugePage)
        return;
    const auto begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHugePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void pragma(Connection& connection, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(connection.handle(), sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString why = QString::fromUtf8(error ? error : "?");
        sqlite3_free(error);
        die(QStringLiteral("%1: %2").arg(QLatin1String(sql), why));
    }
}

// The statement stepped to the end with every column read in its stored
// type and no text made: the floor under any ledger read. `amounts` gets the
// seven amounts of each row.
qint64 stepRaw(Connection& connection, const Statement& statement, std::vector<double>* amounts) {
    if (!statement.params.isEmpty())
        die(QStringLiteral("the raw read takes no parameters"));
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = statement.sql.toUtf8();
    if (sqlite3_prepare_v2(connection.handle(), sql.constData(), int(sql.size()), &st, nullptr) !=
        SQLITE_OK)
        die(QString::fromUtf8(sqlite3_errmsg(connection.handle())));
    qint64 rows = 0;
    quint64 checksum = 0;
    const int columns = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
                checksum += quint64(sqlite3_column_int64(st, c));
                break;
            case SQLITE_FLOAT:
                checksum += quint64(qint64(sqlite3_column_double(st, c)));
                break;
            case SQLITE_TEXT:
                checksum += quint64(sqlite3_column_bytes(st, c)) + *sqlite3_column_text(st, c);
                break;
            default:
                break;
            }
        }
        if (amounts)
            for (int c = 5; c < 12; ++c)
                amounts->push_back(sqlite3_column_double(st, c));
    }
    sqlite3_finalize(st);
    if (checksum == 42)
        std::printf(" \n"); // keeps the reads
    return rows;
}

class CommitBench {
public:
    CommitBench(const Options& options, const QString& dir) : m_options(options), m_dir(dir) {}

    void run();

private:
    // One commit through the window on `row`, with every figure around it.
    void commitOnRow(int row, bool counted);
    void refreshBreakdown(bool counted);
    void add(bool counted, const QString& name, const Sample& s) {
        if (counted)
            m_figures.add(name, s);
    }
    // Variants the program does not run, for what a change would save.
    void whatIf(bool counted);
    void report();

    Options m_options;
    QString m_dir;
    AppState m_state;
    BenchDialogs m_dialogs;
    SystemClock m_clock;
    std::unique_ptr<MainWindow> m_main;
    std::unique_ptr<Connection> m_own;       // the database figure's connection
    std::unique_ptr<Connection> m_ownNormal; // the same with synchronous=NORMAL
    std::unique_ptr<Connection> m_ownMapped; // the same with a memory-mapped file
    std::unique_ptr<Connection> m_ownCached; // the same with a page cache for the whole file
    Figures m_figures;
    int m_whatIfRuns = 0;
    int m_gridRows = 0;
};

void CommitBench::run() {
    const LedgerContent content =
        generateContent(m_options.rows, m_options.rows * kAllocationsPerIndicator, 20100101);
    QString ledgerPath;
    const BuildTime built = buildLedger(m_dir, kLedgerName, content, false, &ledgerPath);
    DatabaseFiles::createUserStore(m_dir, kUser, kPassword, m_clock.now());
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

    m_own = Connection::open(m_state.databasePath, QStringLiteral("commit_bench"));
    m_ownNormal = Connection::open(m_state.databasePath, QStringLiteral("commit_bench-normal"));
    pragma(*m_ownNormal, "PRAGMA synchronous=NORMAL");
    m_ownMapped = Connection::open(m_state.databasePath, QStringLiteral("commit_bench-mapped"));
    pragma(*m_ownMapped, "PRAGMA mmap_size=1073741824");
    m_ownCached = Connection::open(m_state.databasePath, QStringLiteral("commit_bench-cached"));
    pragma(*m_ownCached, "PRAGMA cache_size=-262144");
    const std::vector<int> rows = pickRows(*m_main->grid(), m_options.commits + 1);
    if (int(rows.size()) < m_options.commits + 1)
        die(QStringLiteral("not enough plain rows to allocate from"));
    for (size_t k = 0; k < rows.size(); ++k)
        commitOnRow(rows[k], k > 0); // the first one warms up
    for (int k = 0; k <= m_options.commits; ++k)
        whatIf(k > 0);
    report();
    m_own.reset();
    m_ownNormal.reset();
    m_ownMapped.reset();
    m_ownCached.reset();
    m_main.reset();
}

void CommitBench::commitOnRow(int row, bool counted) {
    GridControl* grid = m_main->grid();
    const QString id = grid->cellText(row, Id);
    grid->setCurrentCell(row, Id);
    m_main->allocateFromCurrentRow();
    AllocationWindow* window = m_main->allocationWindow();
    if (!window)
        die(QStringLiteral("no allocation window on row %1").arg(row));
    idle(50); // shown and painted, as before the user types
    window->findChild<QLineEdit*>(QStringLiteral("编辑框8"))->setText(kAmount);
    const AllocationForm form = window->form();
    if (form.indicatorId != id)
        die(QStringLiteral("the window holds indicator %1, not %2").arg(form.indicatorId, id));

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
    if (grid->rowCount() - kHeaderRows != m_gridRows || grid->cellText(row, Id) != id)
        die(QStringLiteral("the refreshed ledger lost its order"));

    // d. the event loop right after
    const Sample events = measure([] { QCoreApplication::processEvents(); });
    idle(kIdleMs);
    if (m_main->allocationWindow())
        die(QStringLiteral("the allocation window stayed"));

    add(counted, QStringLiteral("a"), whole);
    add(counted, QStringLiteral("a.db"), dbDone);
    add(counted, QStringLiteral("a.query"),
        {queryDone.wall - dbDone.wall, queryDone.cpu - dbDone.cpu});
    add(counted, QStringLiteral("a.rest"),
        {whole.wall - queryDone.wall, whole.cpu - queryDone.cpu});
    add(counted, QStringLiteral("d"), events);
    add(counted, QStringLiteral("a+d"), {whole.wall + events.wall, whole.cpu + events.cpu});

    // b. the same commit's database work on a connection of its own
    CommitOutcome outcome;
    const Sample db =
        measure([&] { outcome = AllocationCommit::commitNew(*m_own, m_state, m_clock, form); });
    if (!outcome.committed())
        die(QStringLiteral("commitNew refused: ") + outcome.message);
    // its last step, the document number's config.ini write, once more alone
    const Sample config = measure([&] {
        if (!DocumentNumber::advance(m_state))
            die(QStringLiteral("config.ini not written"));
    });
    add(counted, QStringLiteral("b"), db);
    add(counted, QStringLiteral("b.config"), config);
    add(counted, QStringLiteral("b.tx"), {db.wall - config.wall, db.cpu - config.cpu});
    // the same once more on a connection that does not wait for the disk at
    // each commit
    const Sample normal = measure(
        [&] { outcome = AllocationCommit::commitNew(*m_ownNormal, m_state, m_clock, form); });
    if (!outcome.committed())
        die(QStringLiteral("commitNew refused: ") + outcome.message);
    add(counted, QStringLiteral("w.normal"), normal);
    add(counted, QStringLiteral("w.normal.tx"),
        {normal.wall - config.wall, normal.cpu - config.cpu});

    refreshBreakdown(counted);
}

void CommitBench::refreshBreakdown(bool counted) {
    GridControl* grid = m_main->grid();
    add(counted, QStringLiteral("c.runQuery"), measure([&] { m_main->runQuery(); }));
    idle(kIdleMs);

    const Statement st =
        LedgerQuery::compose(m_main->filters(), m_state.ledgerSortColumn, m_state.ledgerSortOrder);
    std::vector<QString> rows;
    std::array<double, 7> totals{};
    add(counted, QStringLiteral("c.read"),
        measure([&] { rows = readRows(*m_main->connection(), st, &totals); }));
    if (int(rows.size() / kColumns) != m_gridRows)
        die(QStringLiteral("the ledger read gave %1 rows").arg(rows.size() / kColumns));
    add(counted, QStringLiteral("c.fill"),
        measure([&] { m_main->fillData(std::move(rows), totals); }));
    idle(kIdleMs);
    add(counted, QStringLiteral("c.totals"), measure([&] { m_main->computeTotals(); }));

    // fillData's grid calls one by one, as it makes them
    rows = readRows(*m_main->connection(), st);
    add(counted, QStringLiteral("c.fill.rows"),
        measure([&] { grid->setBodyRows(kHeaderRows, std::move(rows)); }));
    const int last = grid->rowCount() - 1;
    add(counted, QStringLiteral("c.fill.align"), measure([&] {
            grid->setAlignment(kHeaderRows, Id, last, Subject, 1);
            grid->setAlignment(kHeaderRows, LastYear, last, Balance, 3);
            grid->setAlignment(kHeaderRows, Economic, last, Remark, 1);
        }));
    add(counted, QStringLiteral("c.totals2"), measure([&] { m_main->computeTotals(); }));

    // the totals' sums read through the grid's cells, and the same sums over
    // the rows as read, before they go to the grid
    const std::vector<QString> asRead = readRows(*m_main->connection(), st);
    add(counted, QStringLiteral("c.sums.grid"), measure([&] {
            const auto sums = sumAmounts([&](int r, int c) { return grid->cellText(r, c); },
                                         kHeaderRows, grid->rowCount());
            if (sums[0] < 0)
                std::printf(" \n");
        }));
    add(counted, QStringLiteral("c.sums.rows"), measure([&] {
            const auto sums = sumAmounts(
                [&](int r, int c) {
                    return asRead[size_t(r - kHeaderRows) * kColumns + size_t(c)];
                },
                kHeaderRows, kHeaderRows + int(asRead.size() / kColumns));
            if (sums[0] < 0)
                std::printf(" \n");
        }));
    idle(kIdleMs);
}

void CommitBench::whatIf(bool counted) {
    const Statement st =
        LedgerQuery::compose(m_main->filters(), m_state.ledgerSortColumn, m_state.ledgerSortOrder);
    // the three reads in turn, a different one first on each run, each after
    // the rows of the one before are freed
    const std::pair<const char*, Connection*> reads[] = {{"w.read.own", m_own.get()},
                                                         {"w.read.mapped", m_ownMapped.get()},
                                                         {"w.read.cached", m_ownCached.get()}};
    std::vector<QString> rows;
    for (size_t i = 0; i < std::size(reads); ++i) {
        const auto& [name, connection] = reads[(i + size_t(m_whatIfRuns)) % std::size(reads)];
        std::vector<QString>().swap(rows);
        add(counted, QLatin1String(name), measure([&] { rows = readRows(*connection, st); }));
    }
    ++m_whatIfRuns;
    add(counted, QStringLiteral("w.free"), measure([&] { std::vector<QString>().swap(rows); }));
    rows = readRows(*m_own, st);

    // the read's last step: its rows move from blocks of 256 rows into one
    // vector of the exact size
    {
        constexpr size_t kBlock = size_t(256) * kColumns;
        std::vector<std::vector<QString>> blocks;
        for (size_t at = 0; at < rows.size(); at += kBlock) {
            const size_t end = std::min(rows.size(), at + kBlock);
            blocks.emplace_back().reserve(kBlock);
            std::move(rows.begin() + qsizetype(at), rows.begin() + qsizetype(end),
                      std::back_inserter(blocks.back()));
        }
        const size_t cells = rows.size();
        rows = {};
        add(counted, QStringLiteral("w.merge"), measure([&] {
                rows.reserve(cells);
                adviseHugePages(rows.data(), cells * sizeof(QString));
                for (auto& block : blocks) {
                    rows.insert(rows.end(), std::make_move_iterator(block.begin()),
                                std::make_move_iterator(block.end()));
                    std::vector<QString>().swap(block);
                }
            }));
    }
    rows = {};
    add(counted, QStringLiteral("w.raw"), measure([&] { stepRaw(*m_own, st, nullptr); }));
    add(counted, QStringLiteral("w.raw.mapped"),
        measure([&] { stepRaw(*m_ownMapped, st, nullptr); }));
    add(counted, QStringLiteral("w.raw.cached"),
        measure([&] { stepRaw(*m_ownCached, st, nullptr); }));

    std::vector<double> amounts;
    stepRaw(*m_own, st, &amounts);
    std::vector<QString> texts(amounts.size());
    add(counted, QStringLiteral("w.format"), measure([&] {
            for (size_t k = 0; k < amounts.size(); ++k)
                texts[k] = FormatAmount(amounts[k]);
        }));
    add(counted, QStringLiteral("w.parse"), measure([&] {
            double sum = 0;
            for (const QString& t : texts)
                sum += ParseAmount(t);
            if (sum == 42)
                std::printf(" \n");
        }));
    add(counted, QStringLiteral("w.sums"), measure([&] {
            std::array<double, 7> sums{};
            for (size_t k = 0; k < amounts.size(); ++k)
                sums[k % 7] += std::round(amounts[k] * 100.0) / 100.0;
            if (sums[0] == 42)
                std::printf(" \n");
        }));
    idle(kIdleMs);
}

void CommitBench::report() {
    const Figures& f = m_figures;
    const QString a = QStringLiteral("a");
    printLine(QStringLiteral("--- %1 commits of amount %2 on top-level rows without "
                             "sub-records, %3 ledger rows shown")
                  .arg(f.count(a))
                  .arg(kAmount)
                  .arg(m_gridRows));
    printFigure(f, a,
                QStringLiteral("a. commit path (AllocationWindow::commit, ledger refreshed)"));
    printFigure(
        f, QStringLiteral("a.db"),
        QStringLiteral("   a1. up to detailsChanged (form, checks, transaction, config.ini)"), a);
    printFigure(f, QStringLiteral("a.query"),
                QStringLiteral("   a2. ledgerChanged: MainWindow::runQuery"), a);
    printFigure(f, QStringLiteral("a.rest"), QStringLiteral("   a3. close and success message"), a);
    printFigure(f, QStringLiteral("b"),
                QStringLiteral("b. database part (AllocationCommit::commitNew, own connection)"));
    printFigure(f, QStringLiteral("b.tx"),
                QStringLiteral("   b1. checks and the transaction (commitNew less b2)"));
    printFigure(f, QStringLiteral("b.config"),
                QStringLiteral("   b2. DocumentNumber::advance (config.ini write)"));
    printFigure(f, QStringLiteral("c.runQuery"), QStringLiteral("c. MainWindow::runQuery alone"),
                a);
    printFigure(f, QStringLiteral("c.read"), QStringLiteral("   c1. LedgerGrid::readRows alone"),
                a);
    printFigure(f, QStringLiteral("c.fill"),
                QStringLiteral("   c2. MainWindow::fillData alone (totals included)"), a);
    printFigure(f, QStringLiteral("c.totals"),
                QStringLiteral("   c3. MainWindow::computeTotals alone"), a);
    printFigure(f, QStringLiteral("c.fill.rows"), QStringLiteral("      fillData step setBodyRows"),
                a);
    printFigure(f, QStringLiteral("c.fill.align"),
                QStringLiteral("      fillData step 3 x setAlignment"), a);
    printFigure(f, QStringLiteral("c.totals2"),
                QStringLiteral("      computeTotals again (not part of fillData)"), a);
    printFigure(f, QStringLiteral("c.sums.grid"),
                QStringLiteral("      sumAmounts through GridControl::cellText"), a);
    printFigure(f, QStringLiteral("c.sums.rows"),
                QStringLiteral("      sumAmounts over the read rows (no grid)"), a);
    printFigure(f, QStringLiteral("d"),
                QStringLiteral("d. event loop after the commit (processEvents, grid repaint)"));
    printFigure(f, QStringLiteral("a+d"), QStringLiteral("a+d. commit tick to ledger repainted"));
    printLine(QStringLiteral("--- variants the program does not run (connections of the bench's "
                             "own on the same ledger)"));
    printFigure(f, QStringLiteral("w.normal"),
                QStringLiteral("w1. commitNew with PRAGMA synchronous=NORMAL (WAL)"));
    printFigure(f, QStringLiteral("w.normal.tx"),
                QStringLiteral("    w1 less b2 (checks and the transaction)"));
    printFigure(f, QStringLiteral("w.read.own"),
                QStringLiteral("w2. readRows, default page cache (w2, w3, w3b in turn)"), a);
    printFigure(f, QStringLiteral("w.read.mapped"),
                QStringLiteral("w3. readRows, PRAGMA mmap_size=1 GiB"), a);
    printFigure(f, QStringLiteral("w.read.cached"),
                QStringLiteral("w3b. readRows, PRAGMA cache_size=-262144 (256 MiB)"), a);
    printFigure(f, QStringLiteral("w.raw"),
                QStringLiteral("w4. raw sqlite3 step of the same statement, no texts"), a);
    printFigure(f, QStringLiteral("w.raw.mapped"),
                QStringLiteral("w5. raw sqlite3 step, PRAGMA mmap_size=1 GiB"), a);
    printFigure(f, QStringLiteral("w.raw.cached"),
                QStringLiteral("w5b. raw sqlite3 step, PRAGMA cache_size=-262144"), a);
    printFigure(f, QStringLiteral("w.merge"),
                QStringLiteral("w10. the read's last step: 256-row blocks moved into one vector"),
                a);
    printFigure(f, QStringLiteral("w.free"),
                QStringLiteral("w6. freeing one read's texts on this thread"), a);
    printFigure(f, QStringLiteral("w.format"),
                QStringLiteral("w7. FormatAmount of the read's 7 amounts per row"), a);
    printFigure(f, QStringLiteral("w.parse"),
                QStringLiteral("w8. ParseAmount of those texts (the totals' parsing)"), a);
    printFigure(f, QStringLiteral("w.sums"),
                QStringLiteral("w9. the 7 sums from the stored numbers, rounded to cents"), a);
    const double commitPath = f.medianOf(a).wall;
    const double database = f.medianOf(QStringLiteral("b")).wall;
    printLine(QStringLiteral("targets: a < 150 ms: %1 (%2 ms); b < 5 ms: %3 (%4 ms); load "
                             "average %5")
                  .arg(commitPath < 150 ? QStringLiteral("met") : QStringLiteral("missed"))
                  .arg(ms(commitPath))
                  .arg(database < 5 ? QStringLiteral("met") : QStringLiteral("missed"))
                  .arg(ms(database))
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
    parser.addOptions({rows, commits, dir, keep});
    parser.process(app);

    Options o;
    bool ok = true;
    o.rows = parser.value(rows).toInt(&ok);
    if (!ok || o.rows < 100)
        die(QStringLiteral("--rows needs a number of at least 100"));
    o.commits = parser.value(commits).toInt(&ok);
    if (!ok || o.commits < 1)
        die(QStringLiteral("--commits needs a positive number"));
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

    const QString base = options.dir.isEmpty() ? QDir::tempPath() : options.dir;
    QTemporaryDir temp(QDir(base).filePath(QStringLiteral("commit_bench-XXXXXX")));
    if (!temp.isValid())
        die(QStringLiteral("cannot create a temporary folder in ") + base);
    try {
        CommitBench bench(options, temp.path());
        bench.run();
    } catch (const DbError& e) {
        die(e.message());
    }
    if (options.keep) {
        temp.setAutoRemove(false);
        printLine(QStringLiteral("kept: ") + temp.path());
    }
    return 0;
}
