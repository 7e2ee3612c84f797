#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace velmora {

struct AppState;
class Clock;
class Dialogs;
class FileOpener;
class LedgerPane;
class TransferListWindow;
class TransferWindow;

// The main window's transfer commands: 指标调剂... on the ledger's current
// indicator and the list 指标调剂记录. Both windows are modeless, one of
// each at a time; after a transfer or a reversal the rows it moved are shown
// again.
class TransferCommands : public QObject {
    Q_OBJECT
public:
    TransferCommands(QWidget& window, LedgerPane& pane, AppState& state, Dialogs& dialogs,
                     const Clock& clock, std::function<bool()> refusedReadOnly,
                     std::function<FileOpener&()> opener);

    void transferFromCurrentRow(); // "指标调剂..."
    void openTransferList();       // "指标调剂记录"

    TransferWindow* transferWindow() const;
    TransferListWindow* listWindow() const;

private:
    void showChanged(const std::vector<qint64>& ids);

    QWidget& m_window;
    LedgerPane& m_pane;
    AppState& m_state;
    Dialogs& m_dialogs;
    const Clock& m_clock;
    std::function<bool()> m_refusedReadOnly;
    std::function<FileOpener&()> m_opener;
    QPointer<TransferWindow> m_transferWindow;
    QPointer<TransferListWindow> m_listWindow;
};

} // namespace velmora
