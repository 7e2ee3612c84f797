// Timing of the migration of the old program's Access files. Prints one line
// per figure; nothing here asserts a speed.
//
//   migrate_bench [--reads N] [--indicators N] [--allocations N] [--logs N] [--dir PATH]
//
// Figures:
//   a. read: every table of the shared fixture ledger (2010年指标.mdb) read
//      through the reader interface (libmdb), --reads times (default 2000),
//      rows per second;
//   b. write: a generated old ledger of --indicators indicators (default
//      100,000), --allocations allocations (300,000) and --logs log records
//      (50,000), held in memory, migrated into a new .db in one transaction,
//      rows per second (the target is at least 50,000).
#include "BenchLedger.h"
#include "core/legacy/Migration.h"
#include "support/LegacyFixtures.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

using namespace velmora;
using namespace velmora::legacy;

namespace {

// The generated ledger as an old file would give it.
class GeneratedDatabase final : public LegacyDatabase {
public:
    // Only a reference to the ledger is kept, so the content must outlive this object. The log
    // records have no stored content: just their number is held, and table() makes up each one
    // from its index.
    GeneratedDatabase(const bench::LedgerContent& content, int logs)
        : m_content(content), m_logs(logs) {}
    QStringList tableNames() const override { return {"data", "data1", "rz", "yh"}; }

    // Gives one table of the old file as a row count plus a callback that fills row i on request,
    // so no second copy of the ledger is built. Columns are set by position, which must match the
    // old file's column order; the positions a callback skips are left as they were handed in.
    std::unique_ptr<LegacyTable> table(const QString& name) override {
        using test::oldDate;
        using test::oldNumber;
        using test::oldText;
        // The callbacks capture this alias by reference, which binds them to the ledger content
        // itself and not to this object. A table therefore depends on the content staying alive
        // and unresized.
        const auto& c = m_content;
        if (name == QLatin1String("data"))
            return std::make_unique<test::MemoryTable>(
                name, qint64(c.indicators.size()), [&c](qint64 i, std::vector<LegacyValue>& row) {
                    const bench::Indicator& r = c.indicators[size_t(i)];
                    row[0] = oldNumber(double(r.id));
                    row[1] = oldText(r.unit);
                    row[2] = oldText(r.project);
                    row[3] = oldText(r.source);
                    row[4] = oldText(r.subjectName);
                    row[7] = oldText(r.remark);
                    row[8] = oldText(r.economic);
                    row[9] = oldText(r.code);
                    row[10] = oldText(QStringLiteral("admin"));
                    // The seven amounts fill columns 27 to 33. They are held in whole cents and
                    // handed over as units: 123456 cents becomes 1234.56.
                    for (int k = 0; k < 7; ++k)
                        row[size_t(27 + k)] = oldNumber(double(r.cents[size_t(k)]) / 100.0);
                    row[34] = oldNumber(double(r.parentMarker));
                    row[35] = oldNumber(double(r.subCount));
                    row[36] = oldDate(r.day1);
                });
        if (name == QLatin1String("data1"))
            return std::make_unique<test::MemoryTable>(
                name, qint64(c.allocations.size()), [&c](qint64 i, std::vector<LegacyValue>& row) {
                    const bench::Allocation& a = c.allocations[size_t(i)];
                    // Allocations carry no id of their own here, so the id is the position counted
                    // from 1: index 0 gives 1.
                    row[0] = oldNumber(double(i + 1));
                    row[1] = oldText(a.document);
                    row[2] = oldText(a.unit);
                    row[3] = oldText(a.subjectName);
                    row[4] = oldText(a.content);
                    row[9] = oldText(a.remark);
                    row[25] = oldText(a.code);
                    row[26] = oldText(a.user);
                    row[27] = oldNumber(double(a.cents) / 100.0);
                    // The owning indicator is given twice, by its id and by its marker; both come
                    // from the generated allocation and have to stay in step with the indicators
                    // in "data".
                    row[28] = oldNumber(double(a.indicatorId));
                    row[29] = oldNumber(double(a.indicatorMarker));
                    row[36] = oldDate(a.day1);
                });
        if (name == QLatin1String("rz"))
            return std::make_unique<test::MemoryTable>(
                name, m_logs, [](qint64 i, std::vector<LegacyValue>& row) {
                    row[0] = oldNumber(double(i + 1));
                    // The trailing space is part of the value, unlike the plain "admin" written to
                    // column 10 of "data".
                    row[1] = oldText(QStringLiteral("admin "));
                    // Only the document number varies: index 0 gives "[2010]1号", index 49999 gives
                    // "[2010]50000号". The amount is text with thousands separators, not a number
                    // column.
                    row[2] =
                        oldText(QStringLiteral("下达指标：Tolmar财建[2010]%1号|县教育局|小学教育|"
                                               "下达资金|2,000,000.00|")
                                    .arg(i + 1));
                    row[3] = oldDate(QStringLiteral("2010-03-05 10:12:33"));
                });
        // "yh", and any name not handled above, yields a table of zero rows, so the callback has
        // nothing to fill.
        return std::make_unique<test::MemoryTable>(name, 0,
                                                   [](qint64, std::vector<LegacyValue>&) {});
    }

private:
    const bench::LedgerContent& m_content;
    int m_logs;
};

// Flushes after each line so that a figure appears at once even when the output is piped and the
// next step runs long.
void printLine(const QString& s) {
    std::printf("%s\n", s.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption reads("reads", "Times the fixture ledger is read.", "N", "2000");
    const QCommandLineOption indicators("indicators", "Indicators to write.", "N", "100000");
    const QCommandLineOption allocations("allocations", "Allocations to write.", "N", "300000");
    const QCommandLineOption logs("logs", "Log records to write.", "N", "50000");
    const QCommandLineOption dirOption("dir", "Folder for the new file.", "PATH");
    parser.addOptions({reads, indicators, allocations, logs, dirOption});
    parser.process(app);
    const int readCount = bench::positiveOption(parser, reads, 1);
    const int indicatorCount = bench::positiveOption(parser, indicators, 1);
    const int allocationCount = bench::positiveOption(parser, allocations, 1);
    const int logCount = bench::positiveOption(parser, logs, 1);
    // Qt replaces the XXXXXX with a unique suffix and removes the folder when this object is
    // destroyed. It has to live until the end of main, since the new .db is written and measured
    // inside it. The folder given by --dir must already exist.
    QTemporaryDir temp(parser.isSet(dirOption) ? parser.value(dirOption) + "/migrate-XXXXXX"
                                               : QDir::tempPath() + "/migrate-XXXXXX");
    if (!temp.isValid())
        bench::die(QStringLiteral("cannot create a folder for the new file"));
    printLine(QStringLiteral("load average %1").arg(bench::loadAverage()));

    // a. reads through libmdb
    {
        const QString path = test::legacyFixtureDir() + QStringLiteral("/2010年指标.mdb");
        qint64 rows = 0;
        const double cpu0 = bench::cpuMs();
        const auto start = bench::SteadyClock::now();
        // One row buffer serves all passes and tables.
        std::vector<LegacyValue> row;
        for (int n = 0; n < readCount; ++n) {
            // Opening the file is inside the loop on purpose of the figure: the time per file
            // covers opening as well as reading its four tables.
            auto db = openMdb(path);
            for (const char* t : {"data", "data1", "rz", "yh"}) {
                auto table = db->table(QString::fromLatin1(t));
                while (table->next(row))
                    ++rows;
            }
        }
        const double wall = bench::msSince(start);
        printLine(QStringLiteral("a. read fixture ledger x%1: %2 rows in %3 ms (cpu %4 ms), "
                                 "%5 rows/s, %6 ms per file")
                      .arg(readCount)
                      .arg(rows)
                      .arg(wall, 0, 'f', 1)
                      .arg(bench::cpuMs() - cpu0, 0, 'f', 1)
                      .arg(double(rows) * 1000.0 / wall, 0, 'f', 0)
                      .arg(wall / readCount, 0, 'f', 3));
    }

    // b. writes of a generated ledger
    {
        // Generated before the clocks start, so making the ledger is not part of the write figure.
        // It is declared ahead of the database that refers to it.
        const bench::LedgerContent content =
            bench::generateContent(indicatorCount, allocationCount, 20101);
        GeneratedDatabase db(content, logCount);
        const QString target = temp.filePath(QStringLiteral("generated.db"));
        // Holds the last progress count reported. It stays 0 if no progress is ever reported,
        // which the check at the end then catches for a ledger with rows.
        qint64 lastDone = 0;
        const double cpu0 = bench::cpuMs();
        const auto start = bench::SteadyClock::now();
        const FileOutcome out =
            migrateDatabase(db, QStringLiteral("generated.mdb"), target, [&](qint64 done, qint64) {
                lastDone = done;
                return true;
            });
        const double wall = bench::msSince(start);
        // Checked before any figure is printed, so a failed migration ends with its own message
        // and not with a meaningless rate.
        if (out.status != FileOutcome::Migrated)
            bench::die(out.message);
        const qint64 rows = out.rowCount();
        // The rate is rows * 1000 / ms: 450,000 rows in 9,000 ms is 50,000 rows/s. File size is in
        // units of 1,000,000 bytes, while peak memory is KB / 1024. The peak covers the whole
        // process so far, including the generated ledger and the reads of part a.
        printLine(QStringLiteral("b. write %1 indicators, %2 allocations, %3 log records: "
                                 "%4 rows in %5 ms (cpu %6 ms), %7 rows/s, file %8 MB, "
                                 "peak RSS %9 MB")
                      .arg(content.indicators.size())
                      .arg(content.allocations.size())
                      .arg(logCount)
                      .arg(rows)
                      .arg(wall, 0, 'f', 1)
                      .arg(bench::cpuMs() - cpu0, 0, 'f', 1)
                      .arg(double(rows) * 1000.0 / wall, 0, 'f', 0)
                      .arg(double(QFileInfo(target).size()) / 1e6, 0, 'f', 1)
                      .arg(double(bench::statusKb("VmHWM")) / 1024.0, 0, 'f', 0));
        // The final progress count must equal the migrated row count. The figures are already
        // printed by then, so a mismatch still leaves them visible.
        if (lastDone != rows)
            bench::die(QStringLiteral("progress ended at %1 of %2 rows").arg(lastDone).arg(rows));
    }
    return 0;
}
