// Timing of the ledger report on a ledger-sized grid: the scratch rows
// written and read back, the layout, the workbook, the PDF, the preview's
// first page, and the memory the process needed for it all.
//
// Prints one line per figure, e.g.
//   xlsx 83443 rows: 1234.5 ms
// Options: --rows N (default 83443).
#include "BenchLedger.h"

#include "core/db/Connection.h"
#include "core/db/DatabaseFiles.h"
#include "core/db/ScratchTable.h"
#include "core/money/Money.h"
#include "core/reports/Notices.h"
#include "core/reports/Report.h"
#include "core/reports/ReportLayout.h"
#include "core/reports/ReportPainter.h"
#include "core/reports/ReportWorkbook.h"
#include "gui/common/Dialogs.h"
#include "gui/common/FileOpener.h"
#include "gui/reports/ReportPreview.h"
#include "gui/shell/Skin.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

using namespace velmora;
using namespace velmora::bench;

namespace {

// Peak resident memory of the process so far, in MB.
double peakMb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

class NoDialogs final : public Dialogs {
public:
    void message(QWidget*, const QString& text) override { die(text); }
    bool confirm(QWidget*, const QString&) override { return true; }
    bool inputText(QWidget*, const QString&, const QString&, QString*) override { return false; }
    QString chooseFolder(QWidget*, const QString&) override { return {}; }
    QString openFile(QWidget*, const QString&, const QString&) override { return {}; }
    QString saveFile(QWidget*, const QString&, const QString&, const QString&) override {
        return {};
    }
    int runModal(QDialog&) override { return 0; }
};

class NoOpener final : public FileOpener {
public:
    bool open(const QString&) override { return true; }
};

// One figure: the wall time since `start`, the CPU time since the last
// figure (the machine may be busy with other work), the peak memory so far.
void figure(const char* what, int rows, SteadyClock::time_point start) {
    static double lastCpu = 0;
    const double cpu = cpuMs();
    std::printf("%s %d rows: %.1f ms (cpu %.1f ms, peak memory %.0f MB)\n", what, rows,
                msSince(start), cpu - lastCpu, peakMb());
    std::fflush(stdout);
    lastCpu = cpu;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    Skin::installFontSubstitutes();
    QCommandLineParser parser;
    QCommandLineOption rowsOption(QStringLiteral("rows"), QStringLiteral("ledger rows"),
                                  QStringLiteral("N"), QStringLiteral("83443"));
    parser.addOption(rowsOption);
    parser.process(app);
    const int rows = positiveOption(parser, rowsOption, 1);
    std::printf("load average %s\n", qPrintable(loadAverage()));

    QTemporaryDir dir;
    const QString path = DatabaseFiles::createLedger(dir.path(), QStringLiteral("bench"));
    auto db = Connection::open(path, QStringLiteral("bench"));

    // the ledger grid's texts, as the main window would hand them over
    const LedgerContent content = generateContent(rows, 0, 20260313);
    auto start = SteadyClock::now();
    const auto fill = ScratchTable::fill(*db, rows, [&](int r, ScratchTable::Row& row) {
        const Indicator& x = content.indicators[size_t(r)];
        row = {x.unit,
               x.project,
               x.source,
               x.subjectName,
               QString(),
               QString(),
               QString(),
               QString(),
               QString(),
               QString(),
               QString(),
               x.economic,
               x.day1.left(10),
               QString::number(x.parentMarker),
               QString::number(x.subCount),
               x.remark,
               x.code};
        for (int k = 0; k < 7; ++k)
            row[size_t(k) + 4] = FormatAmount(Money::fromCents(x.cents[size_t(k)]));
    });
    figure("scratch rows written", rows, start);

    start = SteadyClock::now();
    auto report = std::make_shared<Report>();
    QString error;
    if (!report->loadTemplate(dir.filePath(QString::fromUtf16(Notices::kLedgerTemplate)), &error))
        die(error);
    report->setDetailSource(path, ScratchTable::rowsOf(fill));
    report->setMemoText(QStringLiteral("riqi"), Notices::chineseDate(QDate::currentDate()));
    report->readDetail();
    figure("report rows read", rows, start);

    start = SteadyClock::now();
    const QString xlsx = dir.filePath(QString::fromUtf16(Notices::kLedgerWorkbook));
    error = ReportWorkbook::write(*report, xlsx);
    if (!error.isEmpty())
        die(error);
    figure("xlsx", rows, start);
    std::printf("  %s: %.1f MB\n", qPrintable(QFileInfo(xlsx).fileName()),
                QFileInfo(xlsx).size() / 1e6);

    start = SteadyClock::now();
    ReportLayout layout(*report);
    figure("layout (pages planned)", rows, start);
    std::printf("  %d pages\n", layout.pageCount());

    start = SteadyClock::now();
    const QString pdf = dir.filePath(QStringLiteral("专项指标表.pdf"));
    error = ReportPainter::writePdf(layout, pdf);
    if (!error.isEmpty())
        die(error);
    figure("pdf", rows, start);
    std::printf("  %s: %.1f MB\n", qPrintable(QFileInfo(pdf).fileName()),
                QFileInfo(pdf).size() / 1e6);

    // the preview: from the command to its first page on the screen
    NoDialogs dialogs;
    NoOpener opener;
    start = SteadyClock::now();
    auto* preview = new ReportPreview(report, dialogs, opener, dir.path());
    preview->show();
    while (preview->pagesDrawn() == 0)
        QApplication::processEvents();
    figure("preview first page", rows, start);
    delete preview;
    std::printf("peak memory %.0f MB, cpu %.0f ms\n", peakMb(), cpuMs());
    return 0;
}
