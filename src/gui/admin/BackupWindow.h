#pragma once

#include <QDialog>

class QLineEdit;

namespace velmora {

struct AppState;
class Dialogs;

// "数据备份": copies the ledger database to a backup file.
class BackupWindow : public QDialog {
    Q_OBJECT
public:
    BackupWindow(const AppState& state, Dialogs& dialogs, QWidget* parent = nullptr);

    // 按钮1: choose the folder; 按钮2: make the backup.
    void chooseFolder();
    void makeBackup();
    QString targetPath() const;

private:
    const AppState& m_state;
    Dialogs& m_dialogs;
    QLineEdit* m_path;
};

} // namespace velmora
