/*
 * Checks how AppState derives file paths and the administrator flag, and how Settings reads and
 * writes the config file. Qt Test runs init before and cleanup after each test and each data row,
 * so every run starts with an empty temporary directory and a new state. Tests plant or read raw
 * bytes at configPath and call Settings with the same state, so both sides meet in its
 * programDirectory.
 */
#include "core/settings/AppState.h"
#include "core/settings/IniFile.h"
#include "core/settings/Settings.h"
#include "support/TestSupport.h"

#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;
using namespace velmora::test;

class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_state = std::make_unique<AppState>();
        m_state->programDirectory = m_dir->path();
    }
    void cleanup() {
        m_state.reset();
        m_dir.reset();
    }

    void filesLiveInTheProgramDirectory() {
        QCOMPARE(m_state->configPath(), m_dir->filePath("config.ini"));
        QCOMPARE(m_state->userStorePath(), m_dir->filePath("data.db"));
        QCOMPARE(m_state->filePath("2011年指标.db"), m_dir->filePath("2011年指标.db"));
    }

    void unsetValues() {
        // No config file exists yet, because init has just made the directory; reading must still
        // work and give an empty name and the built-in password.
        QCOMPARE(Settings::lastDatabase(*m_state), QString());
        QCOMPARE(Settings::resetPassword(*m_state), QStringLiteral("586"));
        QVERIFY(writeFile(m_state->configPath(), "[用户]\r\n重置密码=\r\n"));
        QCOMPARE(Settings::resetPassword(*m_state), QStringLiteral("586"));
    }

    void readsAndWritesTheConfigFile() {
        QStringEncoder gbk("GBK");
        const QByteArray existing =
            gbk.encode(QStringLiteral("[用户]\r\n重置密码=123456\r\n"
                                      "[数据库]\r\n文件名=2010年指标.db\r\n"));
        QVERIFY(writeFile(m_state->configPath(), existing));
        QCOMPARE(Settings::resetPassword(*m_state), QStringLiteral("123456"));
        QCOMPARE(Settings::lastDatabase(*m_state), QStringLiteral("2010年指标.db"));

        QVERIFY(Settings::setLastDatabase(*m_state, "2011年指标.db"));
        QCOMPARE(Settings::lastDatabase(*m_state), QStringLiteral("2011年指标.db"));
        QCOMPARE(Settings::resetPassword(*m_state), QStringLiteral("123456"));
        // Comparing the whole decoded text shows that the value was replaced in place: the other
        // section, the order and the CRLF line ends must survive the write.
        QCOMPARE(
            IniFile::decode(fileBytes(m_state->configPath())),
            QStringLiteral("[用户]\r\n重置密码=123456\r\n[数据库]\r\n文件名=2011年指标.db\r\n"));
    }

    void setLastDatabaseCreatesTheFile() {
        QVERIFY(Settings::setLastDatabase(*m_state, "2011年指标.db"));
        QCOMPARE(Settings::lastDatabase(*m_state), QStringLiteral("2011年指标.db"));
        // This directory is never created, so the write has to fail and report false.
        m_state->programDirectory = m_dir->filePath("missing");
        QVERIFY(!Settings::setLastDatabase(*m_state, "x.db"));
    }

    void administratorRole_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("administrator");
        QTest::newRow("administrator") << "管理员" << true;
        QTest::newRow("ordinary user") << "普通用户" << false;
        QTest::newRow("none") << "" << false;
        // The trailing space must not be trimmed away: the role has to match exactly.
        QTest::newRow("padded") << "管理员 " << false;
    }
    void administratorRole() {
        QFETCH(QString, role);
        QFETCH(bool, administrator);
        m_state->currentRole = role;
        QCOMPARE(m_state->isAdministrator(), administrator);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<AppState> m_state;
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "test_settings.moc"
