/*
 * Passes a local file to the desktop's associated program.
 */
#include "gui/common/FileOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace velmora {

bool QtFileOpener::open(const QString& path) {
    // fromLocalFile() keeps a drive letter from being read as a URL scheme.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

FileOpener& DesktopFileOpener() {
    static QtFileOpener opener;
    return opener;
}

} // namespace velmora
