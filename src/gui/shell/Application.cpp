#include "gui/shell/Application.h"

#include "Version.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/settings/DataDirectory.h"
#include "gui/common/Dialogs.h"
#include "gui/common/FileOpener.h"
#include "gui/legacy/MigrationDialog.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/Skin.h"

#include <QApplication>
#include <QTextStream>
#include <cstring>
#include <memory>

namespace velmora {

namespace {

// `velmora --migrate DIR [--to DIR]`: migrates the old program's .mdb files of
// DIR into the --to folder (default: the data directory) without any window,
// prints the report and exits non-zero when a file was refused. Returns -1
// when the arguments ask for no migration.
int runMigrateArguments(int argc, char* argv[]) {
    int from = -1;
    int to = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--migrate") == 0)
            from = ++i;
        else if (std::strcmp(argv[i], "--to") == 0)
            to = ++i;
    }
    if (from < 0)
        return -1;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
    QTextStream out(stdout);
    if (from >= argc || to == argc) {
        out << "usage: velmora --migrate DIR [--to DIR]\n";
        return 2;
    }
    const QString target = to > 0 ? QString::fromLocal8Bit(argv[to]) : resolveDataDirectory();
    return legacy::runMigrateCommand(QString::fromLocal8Bit(argv[from]), target, out);
}

} // namespace

int runApplication(int argc, char* argv[]) {
    if (const int code = runMigrateArguments(argc, argv); code >= 0)
        return code;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    Skin::installFontSubstitutes();
    Skin::installQtTranslations(app);

    // The state lives for the whole run; everything it holds is released when
    // it goes out of scope after the message loop (the exit clean-up).
    AppState state;
    state.programDirectory = resolveDataDirectory();
    state.skinEngineModule = Skin::load();
    QtDialogs dialogs;
    SystemClock clock;
    QtFileOpener opener;

    // old .mdb files beside the program are offered for migration first, so
    // their users log in (no first administrator is asked for then)
    MigrationDialog::offerAtStartup(state, dialogs);

    auto mainWindow = std::make_unique<MainWindow>(state, dialogs, clock);
    mainWindow->setFileOpener(opener);
    if (!mainWindow->start())
        return 0; // login abandoned: the main window is never shown
    app.exec();
    mainWindow.reset(); // its destruction empties the report's scratch rows
    return 0;
}

} // namespace velmora
