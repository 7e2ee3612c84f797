/*
 * Finds the folder a run keeps its data in and makes sure it exists. Without a requested folder
 * the executable's own is considered first, then the per-user location. A requested one is only
 * made absolute and created.
 */
#include "core/settings/DataDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace velmora {

bool isWritableDirectory(const QString& dir) {
    if (!QDir(dir).exists())
        return false;
    // Creating a real file also catches what permission bits miss, such as a read-only medium;
    // QTemporaryFile removes the probe on return.
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".velmora-write-test-XXXXXX")));
    return probe.open();
}

QString resolveDataDirectory() {
    return resolveDataDirectory(QCoreApplication::applicationDirPath());
}

QString resolveDataDirectory(const QString& executableDir) {
    if (QFileInfo::exists(QDir(executableDir).filePath(QLatin1String(kPortableMarker))) &&
        isWritableDirectory(executableDir))
        return executableDir;
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir;
}

QString prepareDataDirectory(const QString& requested, QString* error) {
    const QString dir = QDir::cleanPath(QDir(requested).absolutePath());
    const QFileInfo info(dir);
    if ((info.exists() && !info.isDir()) || (!info.exists() && !QDir().mkpath(dir))) {
        if (error)
            *error = QStringLiteral("无法建立数据目录“%1”。").arg(QDir::toNativeSeparators(dir));
        return QString();
    }
    return dir;
}

} // namespace velmora
