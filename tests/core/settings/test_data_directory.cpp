#include "core/settings/DataDirectory.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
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
        QCOMPARE(entryNames(dir.path()), QStringList{"file.txt"});
    }

    void resolvedDirectoryIsUsable() {
        const QString dir = resolveDataDirectory();
        QVERIFY(!dir.isEmpty());
        QVERIFY(isWritableDirectory(dir));
        // the executable's own directory wins when files can be written there
        if (isWritableDirectory(QCoreApplication::applicationDirPath()))
            QCOMPARE(dir, QCoreApplication::applicationDirPath());
    }
};

QTEST_GUILESS_MAIN(DataDirectoryTest)
#include "test_data_directory.moc"
