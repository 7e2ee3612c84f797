#include "gui/admin/BackupWindow.h"
#include "core/db/LedgerEngine.h"

#include "core/db/DbError.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/db/server/ServerLedger.h"
#include "core/settings/AppState.h"
#include "gui/common/Dialogs.h"
#include "gui/common/WaitCursor.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace velmora {

BackupWindow::BackupWindow(const AppState& state, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), m_state(state), m_dialogs(dialogs) {
    setObjectName(QStringLiteral("BackupWindow"));
    setWindowTitle(QStringLiteral("数据备份"));
    setFixedSize(380, 190);
    move(50, 50);

    auto* caption = new QLabel(QStringLiteral("备份数据库存放的目录："), this);
    caption->setObjectName(QStringLiteral("标签1"));
    caption->setGeometry(8, 16, 152, 16);
    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("编辑框1"));
    m_path->setGeometry(8, 40, 320, 24);
    m_path->setEnabled(false);
    auto* choose = new QPushButton(QStringLiteral("选择"), this);
    choose->setObjectName(QStringLiteral("按钮1"));
    choose->setGeometry(336, 40, 32, 24);
    auto* backup = new QPushButton(QStringLiteral("备份数据库"), this);
    backup->setObjectName(QStringLiteral("按钮2"));
    backup->setGeometry(128, 80, 104, 40);
    auto* hint = new QLabel(QStringLiteral("提示：定期备份数据库可有效维护数据安全！"), this);
    hint->setObjectName(QStringLiteral("标签2"));
    hint->setGeometry(16, 136, 344, 16);

    connect(choose, &QPushButton::clicked, this, &BackupWindow::chooseFolder);
    connect(backup, &QPushButton::clicked, this, &BackupWindow::makeBackup);

    // a server ledger is backed up into the data folder, under its name
    const QString source = LedgerEngine::of(m_state.databasePath)
                               .backupNamedAfter(m_state.databasePath, m_state.programDirectory);
    m_path->setText(QDir::toNativeSeparators(DatabaseFiles::defaultBackupPath(source)));
}

QString BackupWindow::targetPath() const {
    return QDir::fromNativeSeparators(m_path->text());
}

void BackupWindow::chooseFolder() {
    const QString folder = m_dialogs.chooseFolder(this, QStringLiteral("选择目录"));
    if (folder.isEmpty())
        return;
    m_path->setText(QDir::toNativeSeparators(DatabaseFiles::backupPathInFolder(folder)));
}

void BackupWindow::makeBackup() {
    WaitCursor wait;
    QString error;
    try {
        DatabaseFiles::backup(m_state.databasePath, targetPath(), m_state.userStorePath());
    } catch (const DbError& e) {
        error = e.message();
    }
    wait.release();
    m_dialogs.message(this, error.isEmpty() ? QStringLiteral("备份成功！") : error);
}

} // namespace velmora
