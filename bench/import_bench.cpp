// Timing of an Excel import as the program runs it: the real main window,
// logged in on a generated ledger, opens the import window from its menu;
// the window reads a generated workbook into its preview, imports it, says
// "导入完成！" and the ledger is queried again. Prints one line per figure
// (medians over the runs; wall and process CPU time). Timing only: nothing
// here asserts a speed.
//
//   import_bench [--rows N] [--ledger N] [--runs N] [--dir PATH]
//
// Figures, for an .xlsx and an .xls of --rows rows (default 10000):
//   a. "选择文件": the workbook opened, the sheet read, the preview filled;
//   b. "导入": checks, the transaction, the message, and the ledger's
//      re-query with its grid and totals;
//   a+b. from the file chosen to the ledger refreshed;
//   c. b's main parts alone: ExcelImport::run (checks and the transaction)
//      on a connection of its own, and MainWindow::runQuery (the re-query);
//      and a's check of the rows against the ledger's alone
//      (ImportPreview::markRepeats: the ledger's keys read once).
// The target: the preview of the rows with that check (a) under 2 s, met or
// missed for each workbook. From the second run on every row repeats one
// the run before appended; the bench appends them all the same.
#include "BenchDialogs.h"
#include "BenchLedger.h"
#include "core/db/Connection.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/import/ExcelImport.h"
#include "core/import/ImportPreview.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/users/UserAdmin.h"
#include "gui/common/Dialogs.h"
#include "gui/grid/GridControl.h"
#include "gui/import/ExcelImportWindow.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/Skin.h"
#include "support/WorkbookFiles.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>
#include <random>

using namespace velmora;
using namespace velmora::bench;

namespace {

// The defaults here are repeated as strings in parseOptions(), which overwrites every field, so a
// new default has to go in both places and in the help text.
struct Options {
    int rows = 10000;
    int ledger = 100000;
    int runs = 3;
    QString dir;
};

// The fixed seed gives the same cells for the same row count, which keeps separate runs
// comparable. The heading row comes on top, so --rows 10000 makes a sheet of 10001 rows, of which
// 10000 are expected in the preview.
std::vector<test::SheetSpec> workbookRows(int rows) {
    std::mt19937 rng(20261213);
    const QString units[] = {"县教育局", "县卫生局", "县农业局", "县民政局", "县水利局"};
    const QString economic[] = {"基本支出", "专项业务费", "收支两条线预留经费", "项目支出"};
    std::vector<std::vector<QVariant>> out{{"单位名称", "项目名称", "指标来源", "分类科目ID",
                                            "分类科目名称", "上年结转", "年初预算安排", "调整预算",
                                            "本年追加", "经济分类", "备注"}};
    for (int r = 0; r < rows; ++r) {
        // Amounts run from 0.00 to 999999.99 in whole cents: a draw of 12345678 becomes 123456.78.
        auto amount = [&] { return double(rng() % 100000000) / 100.0; };
        // The modulo terms spread the rows over repeating groups. Row 73 gets the odd-row source,
        // code 2050201 + 23 = 2050224 and batch 1. Values in braces are evaluated left to right,
        // so the random draws fall into the columns in a fixed order.
        out.push_back({units[rng() % 5], QStringLiteral("专项项目%1").arg(r),
                       r % 2 ? QStringLiteral("本级安排") : QStringLiteral("上级追加"),
                       QString::number(2050201 + r % 50), QStringLiteral("学前教育"), amount(),
                       amount(), 0.0, amount(), economic[rng() % 4],
                       QStringLiteral("第%1批").arg(r % 9)});
    }
    return {{QStringLiteral("Sheet1"), out}};
}

struct Sample {
    double wall = 0.0;
    double cpu = 0.0;
};

// The braces of the return fix the order: wall time is read first, then CPU time, so the second
// reading doesn't count towards the wall figure.
template <class F> Sample measure(F&& body) {
    const auto wall = SteadyClock::now();
    const double cpu = cpuMs();
    body();
    return {msSince(wall), cpuMs() - cpu};
}

// Wall and CPU medians are taken separately and may come from different runs. For the same reason
// the a+b line need not equal line a plus line b: a = 10, 20, 30 and b = 10, 30, 20 have medians
// of 20 each, but their sums 20, 50, 50 have a median of 50.
QString figure(const QString& label, const std::vector<Sample>& samples) {
    std::vector<double> wall, cpu;
    for (const Sample& s : samples) {
        wall.push_back(s.wall);
        cpu.push_back(s.cpu);
    }
    return QStringLiteral("%1: median %2 ms (n=%3; cpu %4 ms)")
        .arg(label)
        .arg(median(wall), 0, 'f', 1)
        .arg(samples.size())
        .arg(median(cpu), 0, 'f', 1);
}

void run(const Options& options, const QString& dir) {
    const LedgerContent content = generateContent(options.ledger, 0, 20100101);
    QString ledgerPath;
    buildLedger(dir, QStringLiteral("ledger"), content, false, &ledgerPath);
    UserAdmin::createUserStore(dir, kBenchUser, kBenchPassword, QDateTime::currentDateTime());
    const std::vector<test::SheetSpec> sheets = workbookRows(options.rows);
    const QString xlsx = QDir(dir).filePath(QStringLiteral("指标.xlsx"));
    const QString xls = QDir(dir).filePath(QStringLiteral("指标.xls"));
    if (!test::writeXlsx(xlsx, sheets) || !test::writeXls(xls, sheets))
        die(QStringLiteral("the workbooks could not be written"));

    AppState state;
    state.programDirectory = dir;
    state.skinEngineModule = Skin::load();
    BenchDialogs dialogs;
    dialogs.ledgerFile = QStringLiteral("ledger") + QLatin1String(DatabaseFiles::kExtension);
    SystemClock clock;
    MainWindow main(state, dialogs, clock);
    if (!main.start())
        die(QStringLiteral("the login failed: ") + dialogs.messages.join(QLatin1Char('|')));
    QAction* item = main.ledgerMenu()->findChild<QAction*>(QStringLiteral("从Excel导入"));
    printLine(QStringLiteral("import_bench: %1 indicators in the ledger, workbooks of %2 rows "
                             "(.xlsx %3 KB, .xls %4 KB); load average %5")
                  .arg(content.indicators.size())
                  .arg(options.rows)
                  .arg(QFileInfo(xlsx).size() / 1024)
                  .arg(QFileInfo(xls).size() / 1024)
                  .arg(loadAverage()));

    for (const QString& file : {xlsx, xls}) {
        std::vector<Sample> read, imported, whole, database, requery, repeats;
        std::vector<PreviewRow> rows;
        for (int k = 0; k < options.runs; ++k) {
            dialogs.openPath = file;
            const int before = main.grid()->rowCount();
            dialogs.drive = [&](QDialog& dialog) {
                auto* import = qobject_cast<ExcelImportWindow*>(&dialog);
                if (!import)
                    return;
                ExcelImportWindow& w = *import;
                const Sample a =
                    measure([&] { w.findChild<QPushButton*>(QStringLiteral("按钮3"))->click(); });
                if (int(w.previewRows().size()) != options.rows)
                    die(QStringLiteral("the preview holds %1 rows: %2")
                            .arg(w.previewRows().size())
                            .arg(dialogs.last()));
                rows = w.previewRows();
                const Sample b =
                    measure([&] { w.findChild<QPushButton*>(QStringLiteral("按钮1"))->click(); });
                read.push_back(a);
                imported.push_back(b);
                whole.push_back({a.wall + b.wall, a.cpu + b.cpu});
            };
            item->trigger();
            if (!dialogs.last().startsWith(QStringLiteral("导入完成！")) ||
                main.grid()->rowCount() != before + options.rows)
                die(QStringLiteral("the import said %1").arg(dialogs.last()));
            const auto own = Connection::open(state.databasePath, QStringLiteral("import_bench"));
            database.push_back(measure([&] {
                if (rows.size() != size_t(options.rows))
                    die(QStringLiteral("no preview rows for c1"));
                const QString refused =
                    ExcelImport::run(*own, rows, QStringLiteral("bench"), QStringLiteral("Sheet1"),
                                     kBenchUser, QDateTime::currentDateTime())
                        .refused;
                if (!refused.isEmpty())
                    die(refused);
            }));
            requery.push_back(measure([&] { main.runQuery(); }));
            std::vector<PreviewRow> marked = rows;
            int found = 0;
            repeats.push_back(measure([&] { found = ImportPreview::markRepeats(*own, marked); }));
            if (found != options.rows)
                die(QStringLiteral("%1 of %2 rows found in the ledger")
                        .arg(found)
                        .arg(rows.size()));
        }
        const QString kind = QFileInfo(file).suffix();
        printLine(figure(QStringLiteral("%1 a. choose file: read and preview").arg(kind), read));
        printLine(
            figure(QStringLiteral("%1 b. import, message, ledger re-queried").arg(kind), imported));
        printLine(figure(QStringLiteral("%1 a+b. preview to ledger refreshed").arg(kind), whole));
        printLine(figure(QStringLiteral("%1 c1. ExcelImport::run alone").arg(kind), database));
        printLine(figure(QStringLiteral("%1 c2. MainWindow::runQuery alone").arg(kind), requery));
        printLine(figure(
            QStringLiteral("%1 c3. the rows checked against the ledger alone").arg(kind), repeats));
        std::vector<double> walls;
        for (const Sample& s : read)
            walls.push_back(s.wall);
        const double previewMs = median(walls);
        printLine(QStringLiteral("%1 target: preview of %2 rows with the check against the "
                                 "ledger < 2000 ms: %3 ms, %4")
                      .arg(kind)
                      .arg(options.rows)
                      .arg(previewMs, 0, 'f', 1)
                      .arg(previewMs < 2000.0 ? QStringLiteral("met") : QStringLiteral("missed")));
    }
    printLine(QStringLiteral("ledger now %1 rows shown; load average %2")
                  .arg(main.grid()->rowCount() - 2)
                  .arg(loadAverage()));
}

// process() ends the program itself for --help and for unknown options. Without --dir the folder
// stays an empty string.
Options parseOptions(const QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Timing of an Excel import."));
    parser.addHelpOption();
    const QCommandLineOption rows(QStringLiteral("rows"),
                                  QStringLiteral("Rows of each workbook (default 10000)."),
                                  QStringLiteral("n"), QStringLiteral("10000"));
    const QCommandLineOption ledger(QStringLiteral("ledger"),
                                    QStringLiteral("Indicators in the ledger (default 100000)."),
                                    QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption runs(QStringLiteral("runs"),
                                  QStringLiteral("Imports of each workbook (default 3)."),
                                  QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption dir(QStringLiteral("dir"),
                                 QStringLiteral("Folder for the temporary program directory."),
                                 QStringLiteral("path"));
    parser.addOptions({rows, ledger, runs, dir});
    parser.process(app);
    Options o;
    o.rows = positiveOption(parser, rows, 1);
    o.ledger = positiveOption(parser, ledger, 100);
    o.runs = positiveOption(parser, runs, 1);
    o.dir = parser.value(dir);
    return o;
}

} // namespace

int main(int argc, char* argv[]) {
    // QApplication picks its platform plugin while it is constructed, so this must come first.
    // Offscreen needs no display; a value already set in the environment is kept, for timing on a
    // real one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Skin::installFontSubstitutes();
    const Options options = parseOptions(app);
    inTemporaryFolder(options.dir, QStringLiteral("import_bench"), false,
                      [&](const QString& folder) { run(options, folder); });
    return 0;
}
