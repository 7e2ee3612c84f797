/*
 * Creates the Qt application object, resolves the data directory into the state, prints the
 * version and that directory to standard output, and returns 0 as the result.
 */
#include "ui/shell/Application.h"

#include "app/AppState.h"
#include "app/DataDirectory.h"
#include "Version.h"

#include <QApplication>
#include <QDir>
#include <cstdio>

namespace velmora {

int runApplication(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    AppState state;
    state.programDirectory = resolveDataDirectory();
    std::printf("Velmora %s\n%s\n", VELMORA_VERSION,
                qPrintable(QDir::toNativeSeparators(state.programDirectory)));
    return 0;
}

} // namespace velmora
