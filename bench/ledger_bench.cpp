// Data-layer timing figures for the ledger: bulk creation of a large ledger,
// the ledger statement read through the grid conversion (and its raw SQLite
// floor), one allocation's writes in raw SQL, and the peak memory of a ledger read.
// Prints one line per figure. Timing only: nothing here asserts a speed.
//
//   ledger_bench [--rows N] [--runs N] [--writes N] [--dir PATH] [--only a,b]
//                [--qt-insert] [--keep]
//
// The generated ledger and its bulk creation live in BenchLedger.h, shared
// with commit_bench.
//
// Adding a figure: write a function `void figureSomething(Bench&)` that prints
// its line(s) with printLine() and timingText(), and add it to figureTable().
// Bench::ledger() gives the connection to the bench ledger; writeAllocation()
// is this benchmark's own SQL of an allocation's writes (AllocationCommit is
// timed by commit_bench), LedgerGrid::read() the program's ledger read.

#include "BenchLedger.h"
#include "core/db/Connection.h"
#include "core/db/LedgerScope.h"
#include "core/db/LedgerSelect.h"
#include "core/db/OperationLog.h"
#include "core/db/ValueText.h"
#include "core/ledger/LedgerFill.h"
#include "core/ledger/LedgerQuery.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtGlobal>

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace velmora;
using namespace velmora::bench;

namespace {

// ------------------------------------------------------------------ options

struct Options {
    int rows = 100000;     // indicators in `data`, sub-records included
    int runs = 7;          // timed runs per figure (the median is printed)
    int writes = 200;      // allocations written by the write figure
    QString dir;           // where the temporary ledgers go ("" = system temp)
    QStringList only;      // figure names to run ("" = all)
    bool qtInsert = false; // bulk creation through QSqlQuery instead of sqlite3
    bool keep = false;     // leave the ledger folder in place
};

// The small ledger of the write figure.
constexpr int kSmallRows = 1000;
// The project filter of the filtered read: one of ten project themes.
const QString kProjectFilter = QStringLiteral("农村危房改造");

// ------------------------------------------------------------------ timing

qint64 minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Medians of `runs` timed runs. The CPU time tells the work done apart from
// waiting for a core (other builds share this machine) or for the disk; the
// page faults count fresh memory touched per run.
struct Timing {
    double wallMs = 0.0;
    double cpuMs = 0.0;
    qint64 faults = 0;
    int runs = 0;
};

// Runs `body` `runs` times after `warmup` untimed runs.
Timing timeRuns(int runs, int warmup, const std::function<void()>& body) {
    for (int i = 0; i < warmup; ++i)
        body();
    std::vector<double> wall, cpu;
    const qint64 faultsBefore = minorFaults();
    for (int i = 0; i < runs; ++i) {
        const auto start = SteadyClock::now();
        const double cpuStart = cpuMs();
        body();
        cpu.push_back(cpuMs() - cpuStart);
        wall.push_back(msSince(start));
    }
    return {median(wall), median(cpu), (minorFaults() - faultsBefore) / std::max(1, runs), runs};
}

// ------------------------------------------------------------------ shared state

struct Bench {
    Options options;
    QString dir;
    LedgerContent content;
    QString ledgerPath;
    std::unique_ptr<Connection> connection;

    Connection& ledger() {
        if (!connection) {
            if (ledgerPath.isEmpty())
                buildLedger(dir, QStringLiteral("ledger"), content, options.qtInsert, &ledgerPath);
            connection = Connection::open(ledgerPath, QStringLiteral("bench"));
        }
        return *connection;
    }
    int runs() const { return options.runs; }
};

// The statements of the read figures.
Statement unfilteredStatement() {
    return LedgerQuery::compose(LedgerFilters{}, QStringLiteral("id"), QStringLiteral("desc"));
}

Statement projectFilteredStatement() {
    LedgerFilters filters;
    filters.project = kProjectFilter;
    return LedgerQuery::compose(filters, QStringLiteral("id"), QStringLiteral("desc"));
}

// ------------------------------------------------------------------ allocation writes

// The indicator an allocation is written against, with its parent (0 = none).
struct AllocationTarget {
    qint64 id = 0;
    qint64 parentId = 0;
    qint64 marker = -1;
    QString unit, subjectName, code, project;
};

// Sub-records of `content` (so each write updates an indicator and its
// parent); plain indicators when there are none.
std::vector<AllocationTarget> allocationTargets(const LedgerContent& content) {
    std::vector<AllocationTarget> out;
    for (const Indicator& r : content.indicators)
        if (r.parentMarker > 0)
            out.push_back(
                {r.id, r.parentMarker, r.parentMarker, r.unit, r.subjectName, r.code, r.project});
    if (out.empty())
        for (const Indicator& r : content.indicators)
            if (r.parentMarker < 0)
                out.push_back({r.id, 0, r.parentMarker, r.unit, r.subjectName, r.code, r.project});
    return out;
}

const QString kAddAllocated = QStringLiteral("UPDATE data SET [6]=[6]+?, [7]=[7]-? WHERE ID = ?");

// One allocation's writes in one transaction: the allocation row, the
// indicator's and its parent's allocated and balance amounts, the log record.
void writeAllocation(Connection& connection, const AllocationTarget& target, double value,
                     int serial, const QDateTime& now) {
    const QString user = QStringLiteral("admin");
    Transaction tx(connection);
    connection.insert(
        QStringLiteral("data1"),
        {{QStringLiteral("a"), QStringLiteral("Tolmar财建[2010]B%1号").arg(serial)},
         {QStringLiteral("b"), target.unit},
         {QStringLiteral("c"), target.subjectName},
         {QStringLiteral("d"), QStringLiteral("拨付") + target.project + QStringLiteral("资金")},
         {QStringLiteral("i"), QVariant()},
         {QStringLiteral("y"), target.code},
         {QStringLiteral("z"), user},
         {QStringLiteral("1"), value},
         {QStringLiteral("2"), target.id},
         {QStringLiteral("3"), target.marker},
         {QStringLiteral("day1"), storedDateTime(now)}});
    connection.exec(kAddAllocated, {value, value, target.id});
    if (target.parentId > 0)
        connection.exec(kAddAllocated, {value, value, target.parentId});
    OperationLog::write(
        connection, user,
        QStringLiteral("下达指标：%1，金额%2").arg(target.project).arg(value, 0, 'f', 2), now);
    tx.commit();
}

// `writes` allocations against `content`'s targets, one per run.
Timing timeAllocationWrites(Connection& connection, const LedgerContent& content, int writes) {
    const std::vector<AllocationTarget> targets = allocationTargets(content);
    if (targets.empty())
        die(QStringLiteral("no indicator to allocate against"));
    const QDateTime now(QDate(2010, 12, 1), QTime(10, 0));
    int serial = 0;
    auto next = [&] {
        const AllocationTarget& t = targets[size_t(serial) * 7919 % targets.size()];
        ++serial;
        writeAllocation(connection, t, 100.0 + serial % 1000 + 0.25, serial, now);
    };
    return timeRuns(writes, 5, next);
}

// ------------------------------------------------------------------ peak memory

// Child mode: open the ledger, run the unfiltered read once, report VmHWM.
int peakReadChild(const QString& path) {
    const qint64 before = statusKb("VmHWM");
    auto connection = Connection::open(path, QStringLiteral("bench-peak"));
    const qint64 opened = statusKb("VmHWM");
    const LedgerGrid::LedgerRows rows = LedgerGrid::read(*connection, unfilteredStatement());
    const qint64 after = statusKb("VmHWM");
    std::printf("%lld %lld %lld %lld\n", qlonglong(before), qlonglong(opened), qlonglong(after),
                qlonglong(rows.size()));
    return 0;
}

// ------------------------------------------------------------------ figures

void figureBulkCreation(Bench& b) {
    const qint64 rows = qint64(b.content.indicators.size() + b.content.allocations.size());
    std::vector<double> wall, cpu;
    QString last;
    for (int run = 0; run < b.runs(); ++run) {
        QString path;
        const BuildTime t = buildLedger(b.dir, QStringLiteral("bulk-%1").arg(run), b.content,
                                        b.options.qtInsert, &path);
        wall.push_back(t.wallMs);
        cpu.push_back(t.cpuMs);
        if (!last.isEmpty())
            removeLedger(last);
        last = path;
    }
    b.ledgerPath = last;
    const double m = median(wall);
    printLine(QStringLiteral("bulk creation (%1, %2 rows a transaction), %3 data + %4 data1 "
                             "rows: median %5 rows/s (%6 ms, n=%7; cpu %8 ms)")
                  .arg(b.options.qtInsert ? QStringLiteral("QSqlQuery prepare/bind")
                                          : QStringLiteral("sqlite3 prepared statements"))
                  .arg(kRowsPerTransaction)
                  .arg(b.content.indicators.size())
                  .arg(b.content.allocations.size())
                  .arg(qRound64(double(rows) / (m / 1000.0)))
                  .arg(ms(m))
                  .arg(wall.size())
                  .arg(ms(median(cpu))));
}

// "median 210.3 ms (n=7; cpu 190.2 ms, 120 page faults per run)"
QString timingText(const Timing& t) {
    return QStringLiteral("median %1 ms (n=%2; cpu %3 ms, %4 page faults per run)")
        .arg(ms(t.wallMs))
        .arg(t.runs)
        .arg(ms(t.cpuMs))
        .arg(t.faults);
}

// The typed read of the statement, what the grid needs of every row; `rows`
// gets the row count.
Timing timeGridRead(Bench& b, const Statement& statement, qint64& rows) {
    Connection& c = b.ledger();
    rows = 0;
    // as the program reads again: expecting as many rows as the last time
    return timeRuns(b.runs(), 1, [&] {
        rows = LedgerGrid::read(c, statement, LedgerGrid::LedgerRows::Kind::TopLevel, int(rows))
                   .size();
    });
}

Timing g_gridUnfiltered; // for the ratio of the raw-floor figure

void figureLedgerRead(Bench& b) {
    qint64 rows = 0;
    g_gridUnfiltered = timeGridRead(b, unfilteredStatement(), rows);
    printLine(QStringLiteral("ledger read (no filter), %1 rows: %2")
                  .arg(rows)
                  .arg(timingText(g_gridUnfiltered)));
}

void figureFilteredRead(Bench& b) {
    qint64 rows = 0;
    const Timing t = timeGridRead(b, projectFilteredStatement(), rows);
    printLine(
        QStringLiteral("ledger read (project contains \"%1\"), %2 rows (%3% of %4 top-level): %5")
            .arg(kProjectFilter)
            .arg(rows)
            .arg(100.0 * double(rows) / double(std::max<qint64>(1, b.content.topLevel)), 0, 'f', 1)
            .arg(b.content.topLevel)
            .arg(timingText(t)));
}

// The ledger read for a clerk in a section: once with the scope of every
// unit the ledger has (all rows, each checked against the units) and once
// with half of them, against the unfiltered read.
void figureSectionRead(Bench& b) {
    Connection& c = b.ledger();
    qint64 rows = 0;
    if (g_gridUnfiltered.runs == 0)
        g_gridUnfiltered = timeGridRead(b, unfilteredStatement(), rows);
    QStringList units = distinctColumnValues(c, QStringLiteral("data"), 'a');
    units.sort();
    for (const bool half : {false, true}) {
        const QStringList scoped = half ? units.mid(0, units.size() / 2) : units;
        LedgerScope::setCurrent(LedgerScope::only(scoped, {QStringLiteral("bench")}));
        const Timing t = timeGridRead(b, unfilteredStatement(), rows);
        LedgerScope::setCurrent(LedgerScope::everything());
        const double ratio = t.wallMs / std::max(0.001, g_gridUnfiltered.wallMs);
        printLine(QStringLiteral("ledger read in a section of %1 of %2 units, %3 rows: %4; "
                                 "%5x the unfiltered read (target <= 1.3x): %6")
                      .arg(scoped.size())
                      .arg(units.size())
                      .arg(rows)
                      .arg(timingText(t))
                      .arg(ratio, 0, 'f', 2)
                      .arg(ratio <= 1.3 ? QStringLiteral("met") : QStringLiteral("missed")));
    }
}

void figureRawFloor(Bench& b) {
    Connection& c = b.ledger();
    const Statement statement = unfilteredStatement();
    quint64 checksum = 0;
    qint64 rows = 0;
    const Timing t = timeRuns(
        b.runs(), 1, [&] { rows = stepRaw(c, statement.sql, statement.params, checksum); });
    printLine(QStringLiteral("raw sqlite3 floor (no filter, every column read, no QString), "
                             "%1 rows: %2")
                  .arg(rows)
                  .arg(timingText(t)));
    if (g_gridUnfiltered.runs > 0)
        printLine(QStringLiteral("ledger read / raw floor: %1x (cpu %2x)")
                      .arg(g_gridUnfiltered.wallMs / t.wallMs, 0, 'f', 2)
                      .arg(g_gridUnfiltered.cpuMs / t.cpuMs, 0, 'f', 2));
    if (checksum == 42)
        std::printf(" \n"); // keeps the checksum alive
}

// The ledger sorted by 单位名称 (the text collation, pinyin), read through the
// grid conversion, and the raw floor of the same statement with the collation
// and with plain code-point order, so the collation's own cost shows apart.
void figureSortedRead(Bench& b) {
    const Statement sorted = LedgerQuery::compose(LedgerFilters{}, QStringLiteral("a"), QString());
    qint64 rows = 0;
    const Timing grid = timeGridRead(b, sorted, rows);
    printLine(QStringLiteral("ledger read sorted by 单位名称 (pinyin collation), %1 rows: %2")
                  .arg(rows)
                  .arg(timingText(grid)));

    Connection& db = b.ledger();
    Statement plain = sorted;
    plain.sql.replace(QStringLiteral(" collate ") + QLatin1String(kTextCollation), QString());
    quint64 checksum = 0;
    for (const auto& [label, statement] :
         {std::pair{QStringLiteral("pinyin collation"), sorted},
          std::pair{QStringLiteral("code points, no collation"), plain}}) {
        const Timing t = timeRuns(
            b.runs(), 1, [&] { rows = stepRaw(db, statement.sql, statement.params, checksum); });
        printLine(QStringLiteral("raw sqlite3 sorted by 单位名称 (%1), %2 rows: %3")
                      .arg(label)
                      .arg(rows)
                      .arg(timingText(t)));
    }
    if (checksum == 42)
        std::printf(" \n"); // keeps the checksum alive
}

// The writes of one allocation in this benchmark's own SQL (not
// AllocationCommit), on the bench ledger and on a small one: the
// time must not grow with the size of the tables.
void figureAllocationWrites(Bench& b) {
    const QString label =
        QStringLiteral("raw SQL of an allocation, not AllocationCommit (1 transaction: data1 "
                       "insert, 2 updates, log), %1 indicators: %2");
    const Timing large = timeAllocationWrites(b.ledger(), b.content, b.options.writes);
    printLine(label.arg(b.content.indicators.size()).arg(timingText(large)));

    const LedgerContent small =
        generateContent(kSmallRows, kSmallRows * kAllocationsPerIndicator, 7);
    QString path;
    buildLedger(b.dir, QStringLiteral("small"), small, false, &path);
    Timing smallTiming;
    {
        auto connection = Connection::open(path, QStringLiteral("bench-small"));
        smallTiming = timeAllocationWrites(*connection, small, b.options.writes);
    }
    removeLedger(path);
    printLine(label.arg(small.indicators.size()).arg(timingText(smallTiming)));
}

void figurePeakMemory(Bench& b) {
    b.ledger(); // makes sure the ledger exists
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--peak-read"), b.ledgerPath});
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        die(QStringLiteral("peak-memory child failed: ") +
            QString::fromUtf8(child.readAllStandardError()));
    const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
    if (f.size() != 4)
        die(QStringLiteral("peak-memory child gave no figures"));
    auto mb = [](const QByteArray& kb) { return QString::number(kb.toDouble() / 1024.0, 'f', 1); };
    printLine(QStringLiteral("peak resident memory of the typed ledger read (no filter), %1 rows: "
                             "VmHWM %2 MB (fresh child process; %3 MB after opening the "
                             "ledger, %4 MB at start)")
                  .arg(QString::fromLatin1(f[3]), mb(f[2]), mb(f[1]), mb(f[0])));
}

struct Figure {
    const char* name;
    void (*run)(Bench&);
};

// In running order; the read figures share the ledger of the bulk figure.
const std::vector<Figure>& figureTable() {
    static const std::vector<Figure> table = {
        {"bulk", figureBulkCreation},       {"read", figureLedgerRead},
        {"filtered", figureFilteredRead},   {"sorted", figureSortedRead},
        {"floor", figureRawFloor},          {"memory", figurePeakMemory},
        {"writes", figureAllocationWrites}, {"sections", figureSectionRead},
    };
    return table;
}

Options parseOptions(const QCoreApplication& app, QString* peakReadPath) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Ledger data-layer timing figures."));
    parser.addHelpOption();
    const QCommandLineOption rows(QStringLiteral("rows"),
                                  QStringLiteral("Indicators in the ledger (default 100000)."),
                                  QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption runs(QStringLiteral("runs"),
                                  QStringLiteral("Timed runs per figure (default 7)."),
                                  QStringLiteral("n"), QStringLiteral("7"));
    const QCommandLineOption writes(QStringLiteral("writes"),
                                    QStringLiteral("Allocations timed by the write figure "
                                                   "(default 200)."),
                                    QStringLiteral("n"), QStringLiteral("200"));
    const QCommandLineOption dir(QStringLiteral("dir"),
                                 QStringLiteral("Folder for the temporary ledgers."),
                                 QStringLiteral("path"));
    const QCommandLineOption only(
        QStringLiteral("only"),
        QStringLiteral("Comma-separated figures: bulk,read,filtered,sorted,floor,memory,writes,"
                       "sections."),
        QStringLiteral("names"));
    const QCommandLineOption qtInsert(QStringLiteral("qt-insert"),
                                      QStringLiteral("Bulk creation through QSqlQuery."));
    const QCommandLineOption keep(QStringLiteral("keep"),
                                  QStringLiteral("Keep the ledger folder (for profiling)."));
    const QCommandLineOption peakRead(QStringLiteral("peak-read"),
                                      QStringLiteral("(internal) memory child."),
                                      QStringLiteral("path"));
    parser.addOptions({rows, runs, writes, dir, only, qtInsert, keep, peakRead});
    parser.process(app);

    Options o;
    o.rows = positiveOption(parser, rows, 2);
    o.runs = positiveOption(parser, runs, 1);
    o.writes = positiveOption(parser, writes, 1);
    o.dir = parser.value(dir);
    if (parser.isSet(only))
        o.only = parser.value(only).split(QLatin1Char(','), Qt::SkipEmptyParts);
    o.qtInsert = parser.isSet(qtInsert);
    o.keep = parser.isSet(keep);
    *peakReadPath = parser.value(peakRead);
    return o;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString peakReadPath;
    const Options options = parseOptions(app, &peakReadPath);
    try {
        if (!peakReadPath.isEmpty())
            return peakReadChild(peakReadPath);

        const QString base = options.dir.isEmpty() ? QDir::tempPath() : options.dir;
        QTemporaryDir temp(QDir(base).filePath(QStringLiteral("ledger_bench-XXXXXX")));
        if (!temp.isValid())
            die(QStringLiteral("cannot create a temporary folder in ") + base);

        Bench b;
        b.options = options;
        b.dir = temp.path();
        b.content =
            generateContent(options.rows, options.rows * kAllocationsPerIndicator, 20100101);
        printLine(QStringLiteral("ledger_bench: %1 indicators (%2 top-level), %3 allocations; "
                                 "SQLite %4, Qt %5; folder %6; load average %7")
                      .arg(b.content.indicators.size())
                      .arg(b.content.topLevel)
                      .arg(b.content.allocations.size())
                      .arg(QLatin1String(sqlite3_libversion()), QLatin1String(qVersion()), b.dir,
                           loadAverage()));
        for (const Figure& f : figureTable())
            if (options.only.isEmpty() || options.only.contains(QLatin1String(f.name)))
                f.run(b);
        b.connection.reset();
        if (options.keep) {
            temp.setAutoRemove(false);
            printLine(QStringLiteral("kept: ") + b.ledgerPath);
        }
    } catch (const DbError& e) {
        die(e.message());
    }
    return 0;
}
