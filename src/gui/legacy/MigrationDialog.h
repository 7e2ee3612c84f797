#pragma once

#include "core/legacy/Migration.h"

#include <QDialog>
#include <QStringList>
#include <atomic>
#include <thread>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace velmora {

struct AppState;
class Dialogs;

// Migrates the old program's Access files (.mdb) into database files of this
// program: lists the files (all checked), migrates the checked ones on a
// worker thread with a progress bar for the file and one for the whole run,
// and shows the report at the end. A cancel leaves no half-written .db.
class MigrationDialog : public QDialog {
    Q_OBJECT
public:
    MigrationDialog(const QStringList& files, const QString& targetDir, Dialogs& dialogs,
                    const QString& intro, QWidget* parent = nullptr);
    ~MigrationDialog() override;

    // Button "开始迁移".
    void start();
    // Button "取消": before the start it closes the window; during the run it
    // asks, then stops after the file being written (which never appears).
    void cancel();
    bool isRunning() const { return m_worker.joinable() && !m_finished; }
    bool isFinished() const { return m_finished; }
    const legacy::MigrationReport& report() const { return m_report; }

    // At start-up: when the data directory holds .mdb files without a .db of
    // the same name, offers to migrate them. Returns whether data.db was made.
    static bool offerAtStartup(AppState& state, Dialogs& dialogs);
    // The login window's entry: migrates the old files of a folder the user
    // chooses into the data directory. Returns whether any file was migrated.
    static bool migrateFromFolder(AppState& state, Dialogs& dialogs, QWidget* parent);

public slots:
    void reject() override;

private:
    void run(QStringList files);
    void fileStarted(int index, int count, const QString& name);
    void fileProgress(int index, int count, qint64 done, qint64 total);
    void fileDone(const legacy::FileOutcome& outcome);
    void runDone();

    QString m_targetDir;
    Dialogs& m_dialogs;
    QListWidget* m_list;
    QLabel* m_current;
    QProgressBar* m_fileBar;
    QProgressBar* m_totalBar;
    QPlainTextEdit* m_reportBox;
    QPushButton* m_startButton;
    QPushButton* m_cancelButton;
    QPushButton* m_closeButton;
    legacy::MigrationReport m_report;
    std::thread m_worker;
    std::atomic_bool m_cancel{false};
    bool m_finished = false;
};

} // namespace velmora
