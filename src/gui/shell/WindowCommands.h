#pragma once

#include "core/entry/IndicatorSave.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace velmora {

struct AppState;
class AllocationDetailsWindow;
class AllocationWindow;
class BatchAllocationWindow;
class RecycleBinWindow;
class Clock;
class Dialogs;
class ExecutionOverviewWindow;
class FileOpener;
class IndicatorEntryWindow;
class LedgerAccess;
class LedgerPane;

// The main window's commands that open the windows working on the ledger's
// rows: indicator entry, allocation, the allocation list and the execution
// overview. Each opens on the pane's current row and shows the ledger again
// after a commit there.
class WindowCommands : public QObject {
    Q_OBJECT
public:
    // `window` parents the windows opened and is the ledger they read;
    // `refusedReadOnly` says why a write is refused (true) on a read-only
    // ledger; `opener` opens the files the windows write.
    WindowCommands(QWidget& window, LedgerAccess& ledger, LedgerPane& pane, AppState& state,
                   Dialogs& dialogs, const Clock& clock, std::function<bool()> refusedReadOnly,
                   std::function<FileOpener&()> opener);

    IndicatorEntryWindow* openIndicatorEntry(); // new indicator
    void modifyIndicator();
    void deleteIndicator();
    void gridDoubleClicked();
    void allocateFromCurrentRow(); // menu "下达指标"
    void openAllocationDetails();  // toolbar "下达明细"
    void openExecutionOverview();  // toolbar "执行情况"
    void detailsOfCurrentIndicator();
    void detailsOfAllIndicators();
    // The open overview reads again, shortly, under the filters as they
    // stand: after a query, a commit here or another clerk's commit. (The
    // open batch follows the indicators the ledger read again, at once.)
    void followLedger();
    // menu "批量下达...": a batch of the ledger's selected rows
    void openBatchAllocation();
    // menu "回收站": the deleted rows, restored one at a time
    void openRecycleBin();
    // menu "指标追溯...": the life of the current indicator
    void openIndicatorHistory();

    IndicatorEntryWindow* entryWindow() const;
    AllocationWindow* allocationWindow() const;
    ExecutionOverviewWindow* overviewWindow() const;
    BatchAllocationWindow* batchWindow() const;
    RecycleBinWindow* recycleBinWindow() const;
    // The allocation list while it is open (others' commits reach it).
    AllocationDetailsWindow* openDetails() const;

private:
    void openAllocation();

    QWidget& m_window;
    LedgerAccess& m_ledger;
    LedgerPane& m_pane;
    AppState& m_state;
    Dialogs& m_dialogs;
    const Clock& m_clock;
    std::function<bool()> m_refusedReadOnly;
    std::function<FileOpener&()> m_opener;
    QPointer<IndicatorEntryWindow> m_entryWindow;
    QPointer<AllocationWindow> m_allocationWindow;
    QPointer<ExecutionOverviewWindow> m_overviewWindow;
    QPointer<AllocationDetailsWindow> m_openDetails;
    QPointer<BatchAllocationWindow> m_batchWindow;
    QPointer<RecycleBinWindow> m_recycleBin;
};

} // namespace velmora
