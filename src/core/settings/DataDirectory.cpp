#include "core/settings/DataDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace velmora {

bool isWritableDirectory(const QString& dir) {
    if (!QDir(dir).exists())
        return false;
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".velmora-write-test-XXXXXX")));
    return probe.open();
}

QString resolveDataDirectory() {
    const QString exeDir = QCoreApplication::applicationDirPath();
    if (isWritableDirectory(exeDir))
        return exeDir;
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir;
}

} // namespace velmora
