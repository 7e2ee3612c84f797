/*
 * Checks how the folder for the program's data is chosen and prepared: the probe for writability,
 * the choice between a marked folder and the per-user location, and the creation of a folder given
 * by path. The cases work on real temporary directories, which vanish with their QTemporaryDir,
 * and folder listings show what a probe leaves behind. Two cases change process-wide state, the
 * QStandardPaths test mode and the current directory, and set it back afterwards.
 */
#include "core/settings/DataDirectory.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;
using namespace velmora::test;

class DataDirectoryTest : public QObject {
    Q_OBJECT

private slots:
    void writableDirectory() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(isWritableDirectory(dir.path()));
        QCOMPARE(entryNames(dir.path()), QStringList()); // the probe is gone
    }

    void notADirectory_data() {
        QTest::addColumn<QString>("relative");
        QTest::newRow("missing") << "missing";
        QTest::newRow("a file") << "file.txt";
        QTest::newRow("below a file") << "file.txt/sub";
    }
    void notADirectory() {
        QFETCH(QString, relative);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("file.txt"), "x"));
        QVERIFY(!isWritableDirectory(dir.filePath(relative)));
        // A refused probe must create nothing either: in the "missing" row the folder is still
        // absent afterwards, and file.txt stays the sole entry.
        QCOMPARE(entryNames(dir.path()), QStringList{"file.txt"});
    }

    void resolvedDirectoryIsUsable() {
        const QString dir = resolveDataDirectory();
        QVERIFY(!dir.isEmpty());
        QVERIFY(isWritableDirectory(dir));
        // the build folder is marked: its executables keep their data beside them
        const QString exeDir = QCoreApplication::applicationDirPath();
        if (QFileInfo::exists(QDir(exeDir).filePath(kPortableMarker)) &&
            isWritableDirectory(exeDir))
            QCOMPARE(dir, exeDir);
    }

    void unmarkedFolderUsesTheUserDataLocation() {
        // Test mode moves the QStandardPaths locations aside, so the user's real data folder is
        // neither made nor touched here.
        QStandardPaths::setTestModeEnabled(true);
        QTemporaryDir installed; // as /usr/bin: no marker, writable or not
        const QString dir = resolveDataDirectory(installed.path());
        QCOMPARE(dir, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
        QVERIFY(QFileInfo(dir).isDir());
        QVERIFY(writeFile(installed.filePath(kPortableMarker), "x"));
        QCOMPARE(resolveDataDirectory(installed.path()), installed.path());
        QStandardPaths::setTestModeEnabled(false);
    }

    void givenDirectory() {
        QTemporaryDir dir;
        QString error;
        // made when missing, with its parents; made absolute
        const QString nested = dir.filePath("账套/2026");
        QCOMPARE(prepareDataDirectory(nested, &error), nested);
        QVERIFY(QFileInfo(nested).isDir());
        QVERIFY(error.isEmpty());
        const QString before = QDir::currentPath();
        QDir::setCurrent(dir.path());
        const QString relative = prepareDataDirectory("rel/../here", &error);
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // leave later cases in a deleted folder.
        QDir::setCurrent(before);
        // The current directory is reported with symbolic links resolved, so the expected path
        // needs canonicalPath() too. The ".." is folded away, turning "rel/../here" into "here".
        QCOMPARE(relative, QDir(dir.path()).canonicalPath() + "/here");
        // a file in the way cannot become one
        QVERIFY(writeFile(dir.filePath("file.txt"), "x"));
        for (const QString& bad : {dir.filePath("file.txt"), dir.filePath("file.txt/sub")}) {
            error.clear();
            QCOMPARE(prepareDataDirectory(bad, &error), QString());
            QCOMPARE(error, QString("无法建立数据目录“%1”。").arg(QDir::toNativeSeparators(bad)));
        }
    }
};

QTEST_GUILESS_MAIN(DataDirectoryTest)
#include "test_data_directory.moc"
