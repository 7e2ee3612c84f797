// Timing of the ledger report as the program runs it: the real main window,
// logged in on a generated ledger, runs its popup menu's commands on the
// whole ledger grid.
//
//   report_bench [--rows N] [--only xlsx|parts|preview|pdf] [--dir PATH] [--keep]
//
// Figures (wall and process CPU time; nothing here asserts a speed):
//   xlsx     "导出到Excel": from the menu command to ZhanXiangZhiBiaoBao.xlsx
//            written (the file is not opened);
//   parts    the same export's steps through the functions the command
//            calls: the scratch rows written from the grid's rows (the
//            worker's part), the report's rows made from the same rows, the
//            workbook, each alone; then the three overlapped as the command
//            runs them, and how long the join waited after the workbook;
//   preview  the preview as "打印" opens it (ReportCommands::preview), on the
//            rows the parts made: from its creation to its first page drawn;
//            and the whole "打印" command to its first page, for comparison;
//   pdf      the preview's 导出PDF of every page.
// With xlsx, the workbook's size, and one check of its numbers by another
// program: LibreOffice (soffice, headless) sums the 年初预算安排 column of a
// copy of the workbook with a SUM formula added under its last row, and the
// sum must be the ledger's total of that column to the cent. Without
// LibreOffice on the machine the check says so and is skipped.
// --rows N is the number of the grid's rows, the ledger's top-level
// indicators (default 83443); --only runs one figure (pdf with the preview).
// Then the table of figures with their targets.

#include "BenchDialogs.h"
#include "BenchLedger.h"

#include "core/db/Connection.h"
#include "core/db/ScratchTable.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/reports/LedgerReport.h"
#include "core/reports/Notices.h"
#include "core/reports/Report.h"
#include "core/reports/ReportLayout.h"
#include "core/reports/ReportWorkbook.h"
#include "core/reports/WorkbookWriter.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/users/UserAdmin.h"
#include "gui/common/Dialogs.h"
#include "gui/common/FileOpener.h"
#include "gui/grid/GridControl.h"
#include "gui/reports/ReportCommands.h"
#include "gui/reports/ReportPreview.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/Skin.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <unzip.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <optional>
#include <vector>

using namespace velmora;
using namespace velmora::bench;

namespace {

const QString kLedgerName = QStringLiteral("ledger");

struct Options {
    int rows = 83443;
    QString only;
    QString dir;
    bool keep = false;
};

// Takes the files the commands would open, and opens none.
class NoOpener final : public FileOpener {
public:
    QStringList opened;
    bool open(const QString& path) override {
        opened << path;
        return true;
    }
};

struct Sample {
    double wall = -1; // < 0: not measured
    double cpu = 0;
};

template <class F> Sample measure(F&& body) {
    const auto start = SteadyClock::now();
    const double cpu = cpuMs();
    body();
    return {msSince(start), cpuMs() - cpu};
}

void print(const QString& what, const Sample& s) {
    printLine(QStringLiteral("%1: %2 ms (cpu %3 ms)").arg(what, ms(s.wall), ms(s.cpu)));
}

// Lets the event loop run for `msecs`.
void idle(int msecs) {
    const QDeadlineTimer until(msecs);
    while (!until.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

QAction* menuItem(const MainWindow& main, const QString& text) {
    for (QAction* a : main.ledgerMenu()->actions())
        if (a->text() == text)
            return a;
    die(QStringLiteral("no menu entry ") + text);
}

QString sizeOf(const QString& path) {
    return QStringLiteral("%1 MB").arg(QFileInfo(path).size() / 1e6, 0, 'f', 1);
}

// The cents of a plain decimal text ("-12.5", "105532412855.07"), rounded
// half away from zero at the cent, from its digits alone.
std::optional<qint64> centsOf(QString text) {
    text = text.trimmed();
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative)
        text.remove(0, 1);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    const QString whole = point < 0 ? text : text.left(point);
    QString fraction = point < 0 ? QString() : text.mid(point + 1);
    const auto digits = [](const QString& t) {
        return std::all_of(t.begin(), t.end(), [](QChar c) { return c.isDigit(); });
    };
    if (whole.isEmpty() || whole.size() > 15 || !digits(whole) || !digits(fraction))
        return std::nullopt;
    fraction += QStringLiteral("000");
    qint64 cents = whole.toLongLong() * 100 + fraction.left(2).toLongLong();
    if (fraction[2] >= QLatin1Char('5'))
        ++cents;
    return negative ? -cents : cents;
}

// A copy of the workbook at `from` with, under its last row, a formula cell
// in `column` summing its rows first..last (1-based): what a clerk types.
bool withSumRow(const QString& from, const QString& to, const QString& column, int first,
                int last) {
    unzFile in = unzOpen64(QFile::encodeName(from).constData());
    zipFile out = zipOpen64(QFile::encodeName(to).constData(), APPEND_STATUS_CREATE);
    bool ok = in && out && unzGoToFirstFile(in) == UNZ_OK;
    while (ok) {
        char name[512];
        unz_file_info64 info{};
        ok = unzGetCurrentFileInfo64(in, &info, name, sizeof name, nullptr, 0, nullptr, 0) ==
                 UNZ_OK &&
             unzOpenCurrentFile(in) == UNZ_OK;
        QByteArray bytes;
        char buffer[1 << 16];
        int n = 0;
        while (ok && (n = unzReadCurrentFile(in, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, n);
        ok = ok && n == 0 && unzCloseCurrentFile(in) == UNZ_OK;
        if (ok && QByteArray(name) == "xl/worksheets/sheet1.xml") {
            const qsizetype end = bytes.lastIndexOf("</sheetData>");
            const qsizetype lastRow = bytes.lastIndexOf("<row r=\"", end);
            ok = end > 0 && lastRow > 0;
            const int row = bytes.mid(lastRow + 8, 12).split('"').value(0).toInt() + 1;
            const QByteArray cell = column.toLatin1() + QByteArray::number(row);
            bytes.insert(end, "<row r=\"" + QByteArray::number(row) + "\"><c r=\"" + cell +
                                  "\"><f>SUM(" + column.toLatin1() + QByteArray::number(first) +
                                  ':' + column.toLatin1() + QByteArray::number(last) +
                                  ")</f></c></row>");
        }
        zip_fileinfo zi{};
        ok = ok &&
             zipOpenNewFileInZip64(out, name, &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                   Z_BEST_SPEED, 1) == ZIP_OK &&
             zipWriteInFileInZip(out, bytes.constData(), unsigned(bytes.size())) == ZIP_OK &&
             zipCloseFileInZip(out) == ZIP_OK;
        if (!ok)
            break;
        const int next = unzGoToNextFile(in);
        if (next == UNZ_END_OF_LIST_OF_FILE)
            break;
        ok = next == UNZ_OK;
    }
    if (in)
        unzClose(in);
    if (out)
        ok = zipClose(out, nullptr) == ZIP_OK && ok;
    return ok;
}

// What LibreOffice (`soffice`) makes of the last row of `workbook` (its values, not as
// they are shown) as CSV fields; nothing with `why` set when it cannot.
// LibreOffice's program, "" when it is not installed.
QString libreOffice() {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    return soffice.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("libreoffice"))
                             : soffice;
}

std::optional<QStringList> lastRowByLibreOffice(const QString& soffice, const QString& workbook,
                                                const QString& dir, QString* why) {
    QProcess lo;
    lo.setProcessChannelMode(QProcess::MergedChannels);
    // a profile of its own, so that a LibreOffice the user runs is left alone
    lo.start(soffice,
             {QStringLiteral("-env:UserInstallation=") +
                  QUrl::fromLocalFile(QDir(dir).filePath(QStringLiteral("lo-profile"))).toString(),
              QStringLiteral("--headless"), QStringLiteral("--convert-to"),
              QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false"),
              QStringLiteral("--outdir"), dir, workbook});
    if (!lo.waitForFinished(300000) || lo.exitCode() != 0) {
        *why = QStringLiteral("LibreOffice failed: ") + QString::fromLocal8Bit(lo.readAll());
        return std::nullopt;
    }
    QFile csv(QDir(dir).filePath(QFileInfo(workbook).completeBaseName() + QStringLiteral(".csv")));
    if (!csv.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("LibreOffice wrote no CSV file");
        return std::nullopt;
    }
    const QList<QByteArray> lines = csv.readAll().trimmed().split('\n');
    return QString::fromUtf8(lines.last()).trimmed().split(QLatin1Char(','));
}

class ReportBench {
public:
    ReportBench(const Options& options, const QString& dir) : m_options(options), m_dir(dir) {}
    void run();

private:
    bool runs(const char* figure) const {
        return m_options.only.isEmpty() || m_options.only == QLatin1String(figure);
    }
    void exportCommand();
    void parts();
    void preview();
    void libreOfficeSum(const QString& workbook);
    void table() const;

    Options m_options;
    QString m_dir;
    AppState m_state;
    BenchDialogs m_dialogs;
    NoOpener m_opener;
    SystemClock m_clock;
    std::unique_ptr<MainWindow> m_main;
    int m_gridRows = 0;
    Sample m_export, m_scratch, m_laidOut, m_workbook, m_overlap, m_join, m_firstPage, m_pdf;
    qint64 m_exportBytes = -1;
    qint64 m_exportPeakKb = -1;
    QString m_sumCheck = QStringLiteral("not run"), m_sumMet;
    int m_pages = 0;
    std::shared_ptr<Report> m_report; // made by parts()
};

void ReportBench::run() {
    // indicators until the top-level rows (the grid's rows) are as many as
    // asked for; a parent's sub-records follow it
    LedgerContent content = generateContent(m_options.rows + m_options.rows / 4 + 10, 0, 20260313);
    qint64 topLevel = 0;
    for (size_t i = 0; i < content.indicators.size(); ++i) {
        if (content.indicators[i].parentMarker > 0)
            continue;
        if (++topLevel > m_options.rows) {
            content.indicators.resize(i);
            break;
        }
    }
    content.topLevel = std::min<qint64>(topLevel, m_options.rows);
    QString ledgerPath;
    buildLedger(m_dir, kLedgerName, content, false, &ledgerPath);
    UserAdmin::createUserStore(m_dir, kBenchUser, kBenchPassword, m_clock.now());
    m_state.programDirectory = m_dir;
    m_state.skinEngineModule = Skin::load();
    m_dialogs.ledgerFile = kLedgerName + QLatin1String(DatabaseFiles::kExtension);
    m_main = std::make_unique<MainWindow>(m_state, m_dialogs, m_clock);
    m_main->setFileOpener(m_opener);
    if (!m_main->start())
        die(QStringLiteral("the login failed: ") + m_dialogs.messages.join(QLatin1Char('|')));
    m_main->showNormal();
    m_main->resize(1600, 900);
    idle(300);
    m_gridRows = m_main->grid()->rowCount() - LedgerGrid::kHeaderRows;
    printLine(
        QStringLiteral("report_bench: %1 indicators, %2 grid rows; folder %3; load average %4")
            .arg(content.indicators.size())
            .arg(m_gridRows)
            .arg(m_dir, loadAverage()));

    if (runs("xlsx"))
        exportCommand();
    if (runs("parts") || runs("preview") || runs("pdf"))
        parts();
    if (runs("preview") || runs("pdf"))
        preview();
    table();
    m_main.reset();
}

void ReportBench::exportCommand() {
    const QString path = QDir(m_dir).filePath(QString::fromUtf16(Notices::kLedgerWorkbook));
    QAction* command = menuItem(*m_main, QStringLiteral("导出到Excel"));
    m_export = measure([&] { command->trigger(); });
    if (!m_dialogs.messages.isEmpty() || m_opener.opened.value(0) != path)
        die(QStringLiteral("the export failed: ") + m_dialogs.messages.join(QLatin1Char('|')));
    print(QStringLiteral("导出到Excel, command to file written (%1)").arg(sizeOf(path)), m_export);
    m_exportBytes = QFileInfo(path).size();
    m_exportPeakKb = statusKb("VmHWM"); // before the check's copy of the sheet
    libreOfficeSum(path);
    // the scratch rows are emptied on a worker meanwhile: the parts fill
    // data_temp again only once they are gone
    const QDeadlineTimer until(60000);
    while (!m_state.scratchTableCleared.load() && !until.hasExpired())
        idle(50);
    idle(300);
}

void ReportBench::parts() {
    Connection& connection = *m_main->connection();
    const LedgerGrid::LedgerRows& rows = m_main->ledgerRows();
    ScratchTable::Fill fill;
    m_scratch = measure([&] { fill = LedgerReport::fillScratch(connection, rows); });
    print(QStringLiteral("  scratch rows written, alone (%1)").arg(fill.rows()), m_scratch);
    ScratchTable::clear(connection, fill);

    m_report = ReportCommands::load(m_main.get(), m_dialogs, m_dir,
                                    QString::fromUtf16(Notices::kLedgerTemplate));
    if (!m_report)
        die(m_dialogs.messages.join(QLatin1Char('|')));
    m_report->setMemoText(QStringLiteral("riqi"), Notices::chineseDate(m_clock.today()));
    m_laidOut = measure([&] {
        m_report->setDetailRows(LedgerReport::detailRows(m_report->reportTemplate(), rows));
    });
    print(QStringLiteral("  report rows from the grid's rows (%1)")
              .arg(m_report->detailRows().rowCount()),
          m_laidOut);

    if (!runs("parts"))
        return;
    const QString path = QDir(m_dir).filePath(QStringLiteral("parts.xlsx"));
    QString error;
    m_workbook = measure([&] { error = ReportWorkbook::write(*m_report, path); });
    if (!error.isEmpty())
        die(error);
    print(QStringLiteral("  workbook written, alone (%1)").arg(sizeOf(path)), m_workbook);

    // both at once, as the command runs them: the scratch rows on the
    // worker, the report rows and the workbook here, then the join
    Report report = *m_report;
    m_overlap = measure([&] {
        LedgerReport::ScratchWriter writer(m_state.databasePath, rows, report.reportTemplate());
        report.setDetailRows(writer.detailRows());
        error = ReportWorkbook::write(report, path, [&] {
            m_join = measure([&] { error = writer.finishMessage(); });
            return error;
        });
        fill = writer.finish();
    });
    if (!error.isEmpty())
        die(error);
    ScratchTable::clear(connection, fill);
    print(QStringLiteral("  overlapped: scratch rows on the worker, report rows and workbook, "
                         "joined"),
          m_overlap);
    print(QStringLiteral("    of which waiting for the worker after the workbook"), m_join);
}

void ReportBench::preview() {
    // the preview as the command opens it, on the rows the parts read
    ReportPreview* shown = nullptr;
    m_firstPage = measure([&] {
        ReportCommands::preview(m_main.get(), m_dialogs, m_opener, m_dir, m_report, false);
        shown = m_main->findChild<ReportPreview*>();
        if (!shown)
            die(QStringLiteral("no preview: ") + m_dialogs.messages.join(QLatin1Char('|')));
        while (shown->pagesDrawn() == 0)
            QApplication::processEvents();
    });
    m_pages = shown->layout().pageCount();
    print(QStringLiteral("preview's first page"), m_firstPage);
    if (runs("pdf")) {
        const QString path = QDir(m_dir).filePath(QStringLiteral("专项指标表.pdf"));
        bool written = false;
        m_pdf = measure([&] { written = shown->exportPdf(path); });
        if (!written)
            die(QStringLiteral("the PDF failed: ") + m_dialogs.messages.join(QLatin1Char('|')));
        print(QStringLiteral("preview's PDF, %1 pages (%2)").arg(m_pages).arg(sizeOf(path)), m_pdf);
    }
    delete shown;
    idle(300);

    if (!runs("preview"))
        return;
    // the whole command, scratch rows and read back included
    QAction* command = menuItem(*m_main, QStringLiteral("打印"));
    const Sample whole = measure([&] {
        command->trigger();
        shown = m_main->findChild<ReportPreview*>();
        if (!shown)
            die(QStringLiteral("no preview: ") + m_dialogs.messages.join(QLatin1Char('|')));
        while (shown->pagesDrawn() == 0)
            QApplication::processEvents();
    });
    print(QStringLiteral("打印, menu command to the preview's first page"), whole);
    delete shown;
    idle(300);
}

void ReportBench::libreOfficeSum(const QString& workbook) {
    // the template's column of 年初预算安排 (the scratch rows' f, the grid's
    // column 7), its rows under the two memo lines and the header
    const std::optional<ReportTemplate> t = ReportTemplates::load(
        QDir(m_dir).filePath(QString::fromUtf16(Notices::kLedgerTemplate)), nullptr);
    int column = -1;
    for (size_t c = 0; t && t->grid && c < t->grid->columns.size(); ++c)
        if (t->grid->columns[c].field == QLatin1String("f"))
            column = int(c);
    if (column < 0)
        die(QStringLiteral("the ledger template has no column f"));
    const QString letters = ColumnLetters(column).toUpper();
    Money total;
    const LedgerGrid::LedgerRows& rows = m_main->ledgerRows();
    for (int r = 0; r < rows.size(); ++r)
        total += ParseAmount(rows.text(r, 7));
    const QString soffice = libreOffice();
    if (soffice.isEmpty()) {
        m_sumCheck = QStringLiteral("skipped: LibreOffice (soffice) is not installed");
        printLine(QStringLiteral("LibreOffice's SUM: ") + m_sumCheck);
        return;
    }
    const QString copy = QDir(m_dir).filePath(QStringLiteral("sum-check.xlsx"));
    if (!withSumRow(workbook, copy, letters, 4, 3 + rows.size()))
        die(QStringLiteral("cannot copy the workbook for the sum check"));
    QString why;
    const std::optional<QStringList> fields = lastRowByLibreOffice(soffice, copy, m_dir, &why);
    if (!fields) {
        m_sumCheck = why;
        printLine(QStringLiteral("LibreOffice's SUM: ") + why);
        return;
    }
    const QString sum = fields->value(column);
    const std::optional<qint64> cents = centsOf(sum);
    m_sumMet = cents && *cents == total.cents() ? QStringLiteral("met") : QStringLiteral("missed");
    m_sumCheck = QStringLiteral("SUM(%1%2:%1%3) = %4, the ledger's total %5")
                     .arg(letters)
                     .arg(4)
                     .arg(3 + rows.size())
                     .arg(sum, FormatPlain(total));
    printLine(QStringLiteral("LibreOffice's SUM of 年初预算安排: ") + m_sumCheck +
              QLatin1Char(' ') + m_sumMet);
}

void ReportBench::table() const {
    struct Row {
        QString figure;
        Sample s;
        QString target;
        std::optional<double> limit; // ms; none: a part, no target of its own
    };
    const std::vector<Row> rows = {
        {QStringLiteral("导出到Excel of %1 ledger rows, command to file written").arg(m_gridRows),
         m_export, QStringLiteral("< 2 s"), 2000},
        {QStringLiteral("  scratch rows written (worker), alone"), m_scratch, QString(),
         std::nullopt},
        {QStringLiteral("  report rows from the grid's rows"), m_laidOut, QString(), std::nullopt},
        {QStringLiteral("  workbook, alone"), m_workbook, QString(), std::nullopt},
        {QStringLiteral("  the three overlapped, joined"), m_overlap, QString(), std::nullopt},
        {QStringLiteral("    waiting for the worker after the workbook"), m_join, QString(),
         std::nullopt},
        {QStringLiteral("PDF of the same report, %1 pages").arg(m_pages), m_pdf,
         QStringLiteral("< 4 s"), 4000},
        {QStringLiteral("first preview page"), m_firstPage, QStringLiteral("< 300 ms"), 300},
    };
    printLine(QString());
    printLine(QStringLiteral("| Figure | Now | Target | |"));
    printLine(QStringLiteral("|---|---|---|---|"));
    for (const Row& r : rows) {
        const bool measured = r.s.wall >= 0;
        const QString now = measured
                                ? QStringLiteral("%1 ms (cpu %2 ms)").arg(ms(r.s.wall), ms(r.s.cpu))
                                : QStringLiteral("not run");
        const QString met = !r.limit || !measured ? QString()
                            : r.s.wall < *r.limit ? QStringLiteral("met")
                                                  : QStringLiteral("missed");
        printLine(QStringLiteral("| %1 | %2 | %3 | %4 |").arg(r.figure, now, r.target, met));
    }
    constexpr qint64 kEarlierBytes = 10'500'000; // the same rows, every cell a text
    printLine(QStringLiteral("| ZhanXiangZhiBiaoBao.xlsx of %1 ledger rows | %2 | < 10.5 MB | %3 |")
                  .arg(m_gridRows)
                  .arg(m_exportBytes < 0
                           ? QStringLiteral("not run")
                           : QStringLiteral("%1 MB").arg(m_exportBytes / 1e6, 0, 'f', 2),
                       m_exportBytes < 0               ? QString()
                       : m_exportBytes < kEarlierBytes ? QStringLiteral("met")
                                                       : QStringLiteral("missed")));
    printLine(QStringLiteral("| LibreOffice's SUM of the 年初预算安排 column, to the cent | %1 | "
                             "the ledger's total | %2 |")
                  .arg(m_sumCheck, m_sumMet));
    if (m_exportPeakKb >= 0)
        printLine(QStringLiteral("peak resident memory up to the written workbook %1 MB")
                      .arg(m_exportPeakKb / 1024.0, 0, 'f', 0));
    const qint64 peak = statusKb("VmHWM");
    printLine(QStringLiteral("peak resident memory %1; load average %2 (other work on the machine "
                             "shows in the wall times, not in the cpu times)")
                  .arg(peak >= 0 ? QStringLiteral("%1 MB").arg(peak / 1024.0, 0, 'f', 0)
                                 : QStringLiteral("unknown"),
                       loadAverage()));
}

Options parseOptions(const QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Timing of the ledger report through the program's main window."));
    parser.addHelpOption();
    const QCommandLineOption rows(QStringLiteral("rows"),
                                  QStringLiteral("Ledger grid rows (default 83443)."),
                                  QStringLiteral("n"), QStringLiteral("83443"));
    const QCommandLineOption only(QStringLiteral("only"),
                                  QStringLiteral("One figure: xlsx, parts, preview or pdf."),
                                  QStringLiteral("figure"));
    const QCommandLineOption dir(QStringLiteral("dir"),
                                 QStringLiteral("Folder for the temporary program directory."),
                                 QStringLiteral("path"));
    const QCommandLineOption keep(QStringLiteral("keep"),
                                  QStringLiteral("Keep the program directory (for profiling)."));
    parser.addOptions({rows, only, dir, keep});
    parser.process(app);
    Options o;
    o.rows = positiveOption(parser, rows, 1);
    o.only = parser.value(only);
    const QStringList figures = {QStringLiteral("xlsx"), QStringLiteral("parts"),
                                 QStringLiteral("preview"), QStringLiteral("pdf")};
    if (!o.only.isEmpty() && !figures.contains(o.only))
        die(QStringLiteral("--only takes one of ") + figures.join(QStringLiteral(", ")));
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
    inTemporaryFolder(options.dir, QStringLiteral("report_bench"), options.keep,
                      [&](const QString& folder) {
                          ReportBench bench(options, folder);
                          bench.run();
                      });
    return 0;
}
