/*
 * Opens the transfer window and the transfer list and passes the indicator ids they report as
 * changed on to the ledger pane. Each window is built on first use and held in a QPointer, which
 * turns null once the closed window deletes itself, so the next command builds a new one. While a
 * window is still open, the same command reloads it and brings it to the front.
 */
#include "gui/shell/TransferCommands.h"

#include "core/db/DbError.h"
#include "core/db/ValueText.h"
#include "gui/shell/LedgerPane.h"
#include "gui/transfer/TransferListWindow.h"
#include "gui/transfer/TransferWindow.h"

namespace velmora {

TransferCommands::TransferCommands(QWidget& window, LedgerPane& pane, AppState& state,
                                   Dialogs& dialogs, const Clock& clock,
                                   std::function<bool()> refusedReadOnly,
                                   std::function<FileOpener&()> opener)
    : QObject(&window), m_window(window), m_pane(pane), m_state(state), m_dialogs(dialogs),
      m_clock(clock), m_refusedReadOnly(std::move(refusedReadOnly)), m_opener(std::move(opener)) {}

TransferWindow* TransferCommands::transferWindow() const {
    return m_transferWindow;
}

TransferListWindow* TransferCommands::listWindow() const {
    return m_listWindow;
}

// Runs on the transfer window's signal. The list is told as well, because an open list would
// otherwise still lack the new transfer.
void TransferCommands::showChanged(const std::vector<qint64>& ids) {
    // a transfer writes two log records
    m_pane.refreshChangedRows(ids, 2);
    if (m_listWindow)
        m_listWindow->reload();
}

void TransferCommands::transferFromCurrentRow() {
    if (m_refusedReadOnly())
        return;
    const QStringList cells = m_pane.currentRow();
    // value() gives an empty string for a missing cell, so having no current row and having a row
    // without a usable id both end in the message below.
    const auto id = parseId(cells.value(LedgerGrid::Id));
    if (!id) {
        m_pane.reportError(QStringLiteral("请先在指标列表中选择调出指标！"));
        return;
    }
    if (!m_transferWindow) {
        try {
            // If the constructor throws, the assignment never happens: the pointer stays null and
            // the next call tries again.
            m_transferWindow = new TransferWindow(m_state, m_dialogs, m_clock, &m_window);
        } catch (const DbError& e) {
            m_pane.reportError(e.message());
            return;
        }
        m_transferWindow->setWindowFlag(Qt::Window);
        m_transferWindow->setAttribute(Qt::WA_DeleteOnClose);
        m_transferWindow->setFileOpener(m_opener());
        // Connected only when the window is built. Connecting on each call would refresh the rows
        // several times for one transfer.
        connect(m_transferWindow, &TransferWindow::ledgerChanged, this,
                &TransferCommands::showChanged);
    }
    // Runs for a window already open too, so a failed load closes that one as well.
    if (!m_transferWindow->loadSource(*id)) {
        m_transferWindow->close();
        return;
    }
    m_transferWindow->show();
    m_transferWindow->raise();
    m_transferWindow->activateWindow();
}

void TransferCommands::openTransferList() {
    if (!m_listWindow) {
        try {
            m_listWindow = new TransferListWindow(m_state, m_dialogs, m_clock, &m_window);
        } catch (const DbError& e) {
            m_pane.reportError(e.message());
            return;
        }
        m_listWindow->setWindowFlag(Qt::Window);
        m_listWindow->setAttribute(Qt::WA_DeleteOnClose);
        m_listWindow->setFileOpener(m_opener());
        // Refreshes the pane only. Going through showChanged would make the list reload on its own
        // signal.
        connect(m_listWindow, &TransferListWindow::ledgerChanged, this,
                [this](const std::vector<qint64>& ids) { m_pane.refreshChangedRows(ids, 2); });
    } else {
        m_listWindow->reload();
    }
    m_listWindow->show();
    m_listWindow->raise();
    m_listWindow->activateWindow();
}

} // namespace velmora
