#include "gui/shell/Application.h"

#include "Version.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/settings/DataDirectory.h"
#include "gui/common/Dialogs.h"
#include "gui/common/FileOpener.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/Skin.h"

#include <QApplication>
#include <memory>

namespace velmora {

int runApplication(int argc, char* argv[]) {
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

    auto mainWindow = std::make_unique<MainWindow>(state, dialogs, clock);
    mainWindow->setFileOpener(opener);
    if (!mainWindow->start())
        return 0; // login abandoned: the main window is never shown
    app.exec();
    mainWindow.reset(); // its destruction empties the report's scratch rows
    return 0;
}

} // namespace velmora
