// The command line: what each combination of options asks for.
#include "gui/startup/CommandLine.h"

#include <QtTest>

using namespace velmora;
using Action = CommandLine::Action;

Q_DECLARE_METATYPE(CommandLine::Action)

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void parse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("dataDir");
        QTest::addColumn<bool>("quitWhenShown");
        QTest::addColumn<QString>("text"); // contained in the text

        QTest::newRow("nothing") << QStringList{} << Action::Run << "" << false << "";
        QTest::newRow("version") << QStringList{"--version"} << Action::Version << "" << false
                                 << "velmora ";
        QTest::newRow("version wins") << QStringList{"--data-dir", "/x", "-v"} << Action::Version
                                      << "" << false << "velmora ";
        QTest::newRow("help") << QStringList{"--help"} << Action::Help << "" << false
                              << "--data-dir <目录>";
        QTest::newRow("data dir") << QStringList{"--data-dir", "/srv/账套"} << Action::Run
                                  << "/srv/账套" << false << "";
        QTest::newRow("data dir with =")
            << QStringList{"--data-dir=rel/dir"} << Action::Run << "rel/dir" << false << "";
        QTest::newRow("benchmark flag") << QStringList{"--quit-when-shown", "--data-dir", "d"}
                                        << Action::Run << "d" << true << "";
        QTest::newRow("migrate") << QStringList{"--migrate", "old", "--to", "new"}
                                 << Action::Migrate << "" << false << "";
        QTest::newRow("data dir missing its value")
            << QStringList{"--data-dir"} << Action::Error << "" << false << "data-dir";
        QTest::newRow("empty data dir")
            << QStringList{"--data-dir", ""} << Action::Error << "" << false << "--data-dir";
        QTest::newRow("unknown option")
            << QStringList{"--datadir", "x"} << Action::Error << "" << false << "datadir";
        QTest::newRow("stray argument")
            << QStringList{"ledger.db"} << Action::Error << "" << false << "ledger.db";
        QTest::newRow("--to alone")
            << QStringList{"--to", "new"} << Action::Error << "" << false << "--migrate";
    }
    void parse() {
        QFETCH(QStringList, arguments);
        QFETCH(Action, action);
        QFETCH(QString, dataDir);
        QFETCH(bool, quitWhenShown);
        QFETCH(QString, text);
        const CommandLine c = parseCommandLine(QStringList{"velmora"} + arguments);
        QCOMPARE(int(c.action), int(action));
        QCOMPARE(c.dataDir, dataDir);
        QCOMPARE(c.quitWhenShown, quitWhenShown);
        QVERIFY2(c.text.contains(text), qPrintable(c.text));
        if (action == Action::Migrate) {
            QCOMPARE(c.migrateFrom, QString("old"));
            QCOMPARE(c.migrateTo, QString("new"));
        }
    }

    void benchmarkFlagIsNotInTheHelp() {
        const CommandLine c = parseCommandLine({"velmora", "--help"});
        QVERIFY(!c.text.contains("quit-when-shown"));
        QVERIFY(c.text.contains("--version"));
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "test_command_line.moc"
