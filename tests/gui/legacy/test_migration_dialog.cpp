// The migration dialog driven as the clerk uses it: at start-up over a data
// directory holding only the old files, and from the login window's entry.
#include "core/db/file/DatabaseFiles.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/users/UserAdmin.h"
#include "gui/legacy/MigrationDialog.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/StatusParts.h"
#include "gui/startup/LoginWindow.h"
#include "support/LegacyFixtures.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;
using velmora::test::unit;

namespace {

// Saves a picture of the window when VELMORA_SHOTS names a folder.
void shot(QWidget& w, const QString& name) {
    const QString dir = qEnvironmentVariable("VELMORA_SHOTS");
    if (!dir.isEmpty())
        w.grab().save(dir + '/' + name + ".png");
}

} // namespace

class MigrationDialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<AppState> m_state;
    test::ScriptedDialogs m_dialogs;
    FixedClock m_clock{QDateTime(QDate(2026, 12, 14), QTime(9, 0, 0))};
    QStringList m_seen;    // the modal windows run, in order
    QStringList m_offered; // the files the migration dialog listed
    QString m_report;

    // Answers the migration dialog (start, wait for the end, close) and the
    // login window (as `user`).
    void answer(const QString& user, const QString& password) {
        m_dialogs.onModal = [this, user, password](QDialog& d) {
            m_seen << d.objectName();
            if (auto* m = qobject_cast<MigrationDialog*>(&d)) {
                auto* list = unit<QListWidget>(m, "文件列表");
                for (int i = 0; i < list->count(); ++i) {
                    m_offered << list->item(i)->text().section(' ', 0, 0);
                    if (list->item(i)->checkState() != Qt::Checked)
                        return int(QDialog::Rejected);
                }
                m->show();
                shot(*m, "migration-offer");
                QTest::mouseClick(unit<QPushButton>(m, "开始迁移"), Qt::LeftButton);
                if (!QTest::qWaitFor([m] { return m->isFinished(); }, 60000))
                    return int(QDialog::Rejected);
                m_report = unit<QPlainTextEdit>(m, "迁移报告")->toPlainText();
                if (unit<QProgressBar>(m, "总进度")->value() != 1000)
                    return int(QDialog::Rejected);
                shot(*m, "migration-report");
                QTest::mouseClick(unit<QPushButton>(m, "关闭"), Qt::LeftButton);
                return m->result();
            }
            test::answerLogin(d, QStringLiteral("2010年指标.db"), user, password);
            return d.result();
        };
    }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_state = std::make_unique<AppState>();
        m_state->programDirectory = m_dir->path();
        m_dialogs = test::ScriptedDialogs();
        m_seen.clear();
        m_offered.clear();
        m_report.clear();
    }

    // A data directory with only the old files: start, accept the migration,
    // and the old clerk logs in to the old ledger with its totals.
    void startUpMigratesAndTheOldClerkLogsIn() {
        QVERIFY(test::copyLegacyFixtures(m_dir->path()));
        const QByteArray ledgerBytes = test::fileBytes(m_dir->filePath("2010年指标.mdb"));
        answer(QStringLiteral("张会计"), QStringLiteral("888"));

        QVERIFY(MigrationDialog::offerAtStartup(*m_state, m_dialogs));
        MainWindow w(*m_state, m_dialogs, m_clock);
        QVERIFY(w.start());

        // the migration took the first administrator's place
        QCOMPARE(m_seen, (QStringList{"MigrationDialog", "LoginWindow"}));
        QCOMPARE(m_offered, (QStringList{"data.mdb", "2010年指标.mdb"}));
        QVERIFY2(m_report.contains("共 2 个文件：已迁移 2 个，未迁移 0 个。"),
                 qPrintable(m_report));
        QCOMPARE(m_state->currentUser, QString("张会计"));
        const QStringList totals = test::legacyLedgerTotals();
        for (int k = 0; k < 7; ++k)
            QCOMPARE(w.totalsBar()->partText(k + 1), totals[k]);
        shot(w, "migrated-ledger");
        QCOMPARE(test::fileBytes(m_dir->filePath("2010年指标.mdb")), ledgerBytes);
        // nothing left to offer at the next start
        QVERIFY(legacy::pendingFiles(m_dir->path(), m_dir->path()).isEmpty());
    }

    // "以后再说" migrates nothing; the first administrator is asked for then.
    void laterMigratesNothing() {
        QVERIFY(test::copyLegacyFixtures(m_dir->path()));
        m_dialogs.onModal = [this](QDialog& d) {
            m_seen << d.objectName();
            QTest::mouseClick(unit<QPushButton>(&d, "取消"), Qt::LeftButton);
            return d.result();
        };
        QVERIFY(!MigrationDialog::offerAtStartup(*m_state, m_dialogs));
        QCOMPARE(m_seen, QStringList{"MigrationDialog"});
        QCOMPARE(test::entryNames(m_dir->path()), (QStringList{"2010年指标.mdb", "data.mdb"}));
    }

    // The login window's entry migrates the ledger of another folder; the
    // user store already there stays as it is.
    void loginWindowMigratesFromAnotherFolder() {
        UserAdmin::createUserStore(m_dir->path(), "admin", "secret", m_clock.now());
        const QByteArray store = test::fileBytes(m_state->userStorePath());
        answer(QString(), QString());
        m_dialogs.folders = {test::legacyFixtureDir()};
        LoginWindow login(*m_state, m_dialogs, m_clock);
        auto* button = unit<QPushButton>(&login, "按钮4");
        QVERIFY(button);
        login.show();
        shot(login, "login-window");
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(m_offered, QStringList{"2010年指标.mdb"});
        QCOMPARE(unit<QComboBox>(&login, "组合框2")->findText("2010年指标.db"), 0);
        QCOMPARE(test::fileBytes(m_state->userStorePath()), store);

        // a second time there is nothing left to migrate
        m_dialogs.folders = {test::legacyFixtureDir()};
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(m_dialogs.lastMessage().contains("中的旧版数据库都已迁移过。"));
        QCOMPARE(m_seen.size(), 1);
    }
};

QTEST_MAIN(MigrationDialogTest)
#include "test_migration_dialog.moc"
