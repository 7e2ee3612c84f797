// The generated ledger shared by the benchmarks: a county ledger of
// indicators (about one in ten with one to three sub-records) and their
// allocations, built into a fresh ledger database with bulk inserts, and the
// small timing helpers the benchmarks have in common.
#pragma once

#include "core/allocation/AllocationCommit.h"

#include <QString>
#include <QVariantList>
#include <QtGlobal>

#include <array>
#include <chrono>
#include <functional>
#include <vector>

class QCommandLineOption;
class QCommandLineParser;

namespace velmora {

class Connection;

namespace bench {

// ------------------------------------------------------------------ timing

using SteadyClock = std::chrono::steady_clock;

double msSince(SteadyClock::time_point start);

// The median; 0 for no samples.
double median(std::vector<double> samples);

// CPU time of the process (user and system), in ms.
double cpuMs();

// The one-minute load average: other work on the machine shows in the wall
// times, not in the CPU times.
QString loadAverage();

// Prints "<program>: why" on stderr and exits with 1.
[[noreturn]] void die(const QString& why);

// Prints one line on stdout at once.
void printLine(const QString& line);

// A time in ms as the figures show it: three decimals under 10 ms, else one.
QString ms(double value);

// Runs `run` in a fresh temporary folder named after `prefix` ("<prefix>-XXXXXX")
// in `base` (the system's temporary folder when empty), which goes afterwards
// unless `keep`; dies on a DbError or when the folder cannot be made.
void inTemporaryFolder(const QString& base, const QString& prefix, bool keep,
                       const std::function<void(const QString& folder)>& run);

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when unknown.
qint64 statusKb(const char* field);

// The whole number given for `option`; dies with "--name needs a positive
// number" (or "a number of at least `minimum`") when it is not one or is
// below `minimum`.
int positiveOption(const QCommandLineParser& parser, const QCommandLineOption& option, int minimum);

// ------------------------------------------------------------------ ledger content

// Allocations per indicator in the generated ledgers.
constexpr int kAllocationsPerIndicator = 3;
// Rows per transaction in the bulk creation.
constexpr int kRowsPerTransaction = 50000;

// One row of `data`; amounts in cents, [1]..[7].
struct Indicator {
    qint64 id = 0;
    QString unit, project, source, subjectName, remark, economic, code, day1;
    std::array<qint64, 7> cents{};
    qint64 parentMarker = -1; // [8]: -1 plain, 0 has sub-records, else the parent ID
    int subCount = 0;         // [9]
};

// One row of `data1`.
struct Allocation {
    QString document, unit, subjectName, content, remark, code, user, day1;
    qint64 cents = 0;
    qint64 indicatorId = 0;
    qint64 indicatorMarker = 0; // the indicator's [8]
};

struct LedgerContent {
    std::vector<Indicator> indicators;
    std::vector<Allocation> allocations;
    qint64 topLevel = 0;
};

// `rowCount` indicators, sub-records included, and `allocationCount`
// allocations spread over the plain indicators and sub-records; the same
// seed gives the same ledger.
LedgerContent generateContent(int rowCount, int allocationCount, quint64 seed);

// ------------------------------------------------------------------ bulk creation

// Inserts `content` through sqlite3 prepared statements / through QSqlQuery
// prepare and bind, in transactions of kRowsPerTransaction rows.
void insertRaw(Connection& connection, const LedgerContent& content);
void insertQt(Connection& connection, const LedgerContent& content);
// Inserts `content`'s indicators into a server ledger, in batches of
// multi-row inserts, and analyses the table.
void insertServer(Connection& connection, const LedgerContent& content);

// Wall and CPU time of the inserts, in ms.
struct BuildTime {
    double wallMs = 0.0;
    double cpuMs = 0.0;
};

// Creates ledger `name` in `dir` and fills it; times the inserts alone.
BuildTime buildLedger(const QString& dir, const QString& name, const LedgerContent& content,
                      bool qtInsert, QString* pathOut);

// Removes a ledger file with its WAL and shared-memory files.
void removeLedger(const QString& path);

// Every indicator of a ledger, sub-records too, in the columns of the ledger
// statement, newest first.
QString allRowsSql();

// ------------------------------------------------------------------ raw floor

// Steps `sql` with `params` straight through sqlite3 and reads every column
// in its stored type, converting nothing: the least any read of the rows can
// cost. Returns the row count; `checksum` keeps the reads from being elided.
qint64 stepRaw(Connection& connection, const QString& sql, const QVariantList& params,
               quint64& checksum);

// The allocation of 0.01 from `indicator` the server benches commit, under
// `number`, with the balance the window would show.
AllocationRequest benchAllocation(qint64 indicator, Money balance, const QString& number);

} // namespace bench

} // namespace velmora
