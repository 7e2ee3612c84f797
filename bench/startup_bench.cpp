// Start-up timing: the built program (bin/velmora beside this benchmark) is
// started with --quit-when-shown under QT_QPA_PLATFORM=offscreen and timed
// from the start of the process to its end, which comes right after its first
// window has been painted. Prints one line per data directory: the median,
// fastest and slowest of the runs. Timing only: nothing here asserts a speed.
// A run whose window the program closed by its 2 s fallback, not after a
// paint, timed the wait: the figure is then reported as failed.
//
//   startup_bench [--runs N] [--ledgers N] [--rows N] [--cache DIR]
//
// Data directories, each beside the others in the cache folder:
//   empty     nothing at all: the first window is the first administrator
//   users     data.db alone: the login window with no ledger to list
//   ledgers   data.db and N ledgers of M indicators each (20 x 100,000): the
//             login lists them and must not open them
// The large ledgers are slow to make: one is generated, the others are copies,
// and the cache folder keeps them for the next run (same --ledgers and
// --rows).

#include "BenchLedger.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/users/UserAdmin.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace velmora;
using namespace velmora::bench;

namespace {

struct Options {
    int runs = 9;
    int ledgers = 20;
    int rows = 100000;
    QString cache;
};

// A folder made afresh.
QString freshFolder(const QString& path) {
    QDir(path).removeRecursively();
    if (!QDir().mkpath(path))
        die(QStringLiteral("cannot make %1").arg(path));
    return path;
}

QString usersOnly(const QString& path) {
    freshFolder(path);
    UserAdmin::createUserStore(path, QStringLiteral("admin"), QStringLiteral("secret"),
                               QDateTime::currentDateTime());
    return path;
}

// data.db and the ledgers; reused when a complete set is there already.
QString withLedgers(const QString& path, const Options& o) {
    const QString stamp = QStringLiteral("%1 ledgers of %2 rows\n").arg(o.ledgers).arg(o.rows);
    QFile done(QDir(path).filePath(QStringLiteral("complete.txt")));
    if (done.open(QIODevice::ReadOnly) && QString::fromUtf8(done.readAll()) == stamp) {
        printLine(QStringLiteral("ledgers: reused from %1").arg(path));
        return path;
    }
    done.close();
    usersOnly(path);
    const auto start = SteadyClock::now();
    QString first;
    buildLedger(path, QStringLiteral("账套01"), generateContent(o.rows, o.rows / 10, 20261214),
                false, &first);
    for (int k = 2; k <= o.ledgers; ++k) {
        const QString copy =
            QDir(path).filePath(QStringLiteral("账套%1.db").arg(k, 2, 10, QLatin1Char('0')));
        if (!QFile::copy(first, copy))
            die(QStringLiteral("cannot copy %1 to %2").arg(first, copy));
    }
    if (!done.open(QIODevice::WriteOnly) || done.write(stamp.toUtf8()) < 0)
        die(QStringLiteral("cannot write %1").arg(done.fileName()));
    printLine(QStringLiteral("ledgers: made in %1 s (%2)")
                  .arg(msSince(start) / 1000.0, 0, 'f', 1)
                  .arg(path));
    return path;
}

struct Start {
    double ms;
    bool fallback; // a window closed by the fallback, not after a paint
};

// One start of the program on `dir`; dies when it does not end well.
Start startOnce(const QString& program, const QString& dir) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    const auto start = SteadyClock::now();
    p.start(program, {QStringLiteral("--data-dir"), dir, QStringLiteral("--quit-when-shown")});
    if (!p.waitForFinished(60000))
        die(QStringLiteral("%1 did not end within a minute").arg(program));
    const double elapsed = msSince(start);
    const QByteArray errors = p.readAllStandardError();
    std::fputs(errors.constData(), stderr);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        die(QStringLiteral("%1 ended with %2").arg(program).arg(p.exitCode()));
    return {elapsed, errors.contains("closed by the fallback")};
}

// False when the figure could not be taken.
bool figure(const QString& name, const QString& program, const QString& dir, int runs) {
    int fallbacks = startOnce(program, dir).fallback ? 1 : 0; // warms the file cache
    std::vector<double> samples;
    for (int k = 0; k < runs; ++k) {
        const Start s = startOnce(program, dir);
        samples.push_back(s.ms);
        fallbacks += s.fallback ? 1 : 0;
    }
    if (fallbacks > 0) {
        printLine(QStringLiteral("%1  missed: fallback close in %2 of %3 starts (no window "
                                 "painted within 2 s); no start-up figure")
                      .arg(name.leftJustified(8))
                      .arg(fallbacks)
                      .arg(runs + 1));
        return false;
    }
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    printLine(QStringLiteral("%1  median %2 ms  min %3 ms  max %4 ms  (%5 runs, load %6)")
                  .arg(name.leftJustified(8))
                  .arg(ms(median(samples)), ms(*low), ms(*high))
                  .arg(runs)
                  .arg(loadAverage()));
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("timed runs per figure"),
                                  QStringLiteral("N"), QStringLiteral("9"));
    const QCommandLineOption ledgers(QStringLiteral("ledgers"),
                                     QStringLiteral("ledgers beside data.db"), QStringLiteral("N"),
                                     QStringLiteral("20"));
    const QCommandLineOption rows(QStringLiteral("rows"), QStringLiteral("indicators per ledger"),
                                  QStringLiteral("N"), QStringLiteral("100000"));
    const QCommandLineOption cache(
        QStringLiteral("cache"),
        QStringLiteral("folder kept between runs for the data directories"), QStringLiteral("DIR"),
        QDir::temp().filePath(QStringLiteral("velmora-startup-bench")));
    parser.addOptions({runs, ledgers, rows, cache});
    parser.process(app);
    Options o;
    o.runs = positiveOption(parser, runs, 1);
    o.ledgers = positiveOption(parser, ledgers, 1);
    o.rows = positiveOption(parser, rows, 1);
    o.cache = QDir(parser.value(cache)).absolutePath();

    const QString program =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("velmora"));
    if (!QFileInfo(program).isExecutable())
        die(QStringLiteral("%1 is missing: build the target velmora").arg(program));
    QDir().mkpath(o.cache);
    const QDir root(o.cache);

    printLine(QStringLiteral("start to first window shown, %1 --quit-when-shown, offscreen")
                  .arg(program));
    bool taken = figure(QStringLiteral("empty"), program,
                        freshFolder(root.filePath(QStringLiteral("empty"))), o.runs);
    taken &= figure(QStringLiteral("users"), program,
                    usersOnly(root.filePath(QStringLiteral("users"))), o.runs);
    taken &= figure(QStringLiteral("ledgers"), program,
                    withLedgers(root.filePath(QStringLiteral("ledgers")), o), o.runs);
    return taken ? 0 : 1;
}
