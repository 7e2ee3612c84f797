/*
 * Runs the main window's administrative commands, most of them by opening a window, and turns a
 * DbError into a message where it is caught. Checks come before any window or change: first
 * whether the ledger is read-only, then whether the user may do it. The ledger itself is reached
 * through the callbacks in Ledger, so the main window keeps its connection and is told to read
 * again after a change. Clearing the database is the one command that replaces that connection.
 */
#include "gui/shell/AdminCommands.h"

#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/server/LedgerChanges.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/users/AdminTasks.h"
#include "gui/admin/BackupWindow.h"
#include "gui/admin/CarryOverWindow.h"
#include "gui/admin/OperationLogWindow.h"
#include "gui/admin/ServerUploadCommand.h"
#include "gui/common/Dialogs.h"
#include "gui/import/ExcelImportWindow.h"
#include "gui/users/UserAdminWindow.h"

#include <QWidget>

namespace velmora {

AdminCommands::AdminCommands(QWidget& window, AppState& state, Dialogs& dialogs, const Clock& clock,
                             Ledger ledger)
    : m_window(window), m_state(state), m_dialogs(dialogs), m_clock(clock),
      m_ledger(std::move(ledger)) {}

void AdminCommands::openBackup() {
    auto* backup = new BackupWindow(m_state, m_dialogs, &m_window);
    // Shown without blocking, so it must outlive this call: it is made on the heap and deletes
    // itself when closed. The modal windows below can live on the stack.
    backup->setAttribute(Qt::WA_DeleteOnClose);
    backup->setWindowFlag(Qt::Window);
    backup->show();
}

void AdminCommands::openOperationLog() {
    try {
        const AdminTasks::LogRead read = AdminTasks::readOperationLog(
            m_state.programDirectory, m_state.databasePath, m_state.currentUser);
        if (!read.allowed) {
            m_dialogs.message(&m_window, read.message);
            return;
        }
        // The window gets a check it can call for itself, since the permission found above holds
        // only for the moment of the read.
        OperationLogWindow log(read.records, m_dialogs, [this] {
            return AdminTasks::checkOperationLog(m_state.programDirectory, m_state.databasePath,
                                                 m_state.currentUser);
        });
        m_dialogs.runModal(log);
    } catch (const DbError& e) {
        m_ledger.reportError(e.message());
    }
}

void AdminCommands::openUserAdmin() {
    try {
        UserAdminWindow users(m_state, m_dialogs, m_clock);
        m_dialogs.runModal(users);
    } catch (const DbError& e) {
        m_ledger.reportError(e.message());
    }
}

void AdminCommands::openExcelImport() {
    if (m_ledger.refusedReadOnly())
        return;
    try {
        ExcelImportWindow import(m_state, m_dialogs, m_clock);
        // The main window reads its rows again at each signal, while the import window may still
        // be open.
        QObject::connect(&import, &ExcelImportWindow::ledgerChanged, &m_window,
                         [this] { m_ledger.changed(); });
        m_dialogs.runModal(import);
    } catch (const DbError& e) {
        m_ledger.reportError(e.message());
    }
}

void AdminCommands::carryOverLedger() {
    if (m_ledger.refusedReadOnly())
        return;
    try {
        // asked before the window opens; the carry-over asks the store again
        if (const QString refused = AdminTasks::ledgerRefusal(
                m_state.programDirectory, m_state.databasePath, m_state.currentUser);
            !refused.isEmpty()) {
            m_dialogs.message(&m_window, refused);
            return;
        }
        CarryOverWindow carry(m_state, m_dialogs, m_clock, &m_window);
        m_dialogs.runModal(carry);
    } catch (const DbError& e) {
        m_ledger.reportError(e.message());
    }
}

// Nothing is changed until the read-only, server and permission checks have passed and both
// questions are answered yes.
void AdminCommands::clearDatabase() {
    if (m_ledger.refusedReadOnly())
        return;
    // Without a connection the test for a shared ledger is skipped, and the command goes on.
    if (Connection* c = m_ledger.connection(); c && LedgerChanges::shared(*c)) {
        m_dialogs.message(&m_window,
                          QStringLiteral("服务器上的账套和用户由服务器管理，不能在此清除。"));
        return;
    }
    try {
        // asked before the confirmations; the clear asks the store again
        if (const QString refused =
                AdminTasks::refusal(m_state.programDirectory, m_state.currentUser);
            !refused.isEmpty()) {
            m_dialogs.message(&m_window, refused);
            return;
        }
    } catch (const DbError& e) {
        m_dialogs.message(&m_window, e.message());
        return;
    }
    if (!m_dialogs.confirm(&m_window, QStringLiteral("确定要清空数据库？")))
        return;
    if (!m_dialogs.confirm(&m_window, QStringLiteral("此操作会将数据库的数据会部删除，确定？")))
        return;
    // The window's connection is closed before the store is replaced. From here on every way out
    // has to try to open another, or the window is left without a ledger.
    m_ledger.setConnection(nullptr);
    // A refusal and a DbError end up in the same text, so one branch below handles both; empty
    // means the clear succeeded.
    QString failure;
    try {
        failure =
            AdminTasks::clearDatabase(m_state.programDirectory, m_state.currentUser, m_clock.now())
                .message;
    } catch (const DbError& e) {
        failure = e.message();
    }
    if (!failure.isEmpty()) {
        m_dialogs.message(&m_window, failure);
        try {
            // The clear failed, so the window goes back to the database it had open before.
            m_ledger.setConnection(
                Connection::open(m_state.databasePath, QStringLiteral("MainWindow")));
        } catch (const DbError& again) {
            m_ledger.reportError(again.message());
        }
        return;
    }
    // The window moves to the user store. If that cannot be opened, the error is reported and the
    // success message is left out, although the clear itself is done.
    try {
        m_ledger.setConnection(
            Connection::open(m_state.userStorePath(), QStringLiteral("MainWindow")));
    } catch (const DbError& e) {
        m_ledger.reportError(e.message());
        return;
    }
    // Only after the new connection is in place, since the rows are to be read through it.
    m_ledger.changed();
    m_dialogs.message(&m_window, QStringLiteral("已成功清除数据库！"));
}

void AdminCommands::uploadToServer() {
    // The qualified name is needed: inside the class, the plain one finds this member, which takes
    // no arguments. The connection is asked for at each call because clearDatabase() may have
    // replaced it.
    velmora::uploadToServer(&m_window, m_state, m_dialogs, m_ledger.connection());
}

} // namespace velmora
