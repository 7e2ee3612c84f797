/*
 * Opens the windows that work on the ledger's rows, choosing the row or rows from the pane's grid
 * and the behaviour from its marker cells and the open-window flags in AppState. Most windows are
 * modeless and held in QPointers, so a destroyed window reads as null; the allocation list instead
 * runs modally on the stack. Change signals connected here come back either as a list of ids,
 * which refreshes just those rows, or as a full query when the ids are unknown. In the other
 * direction, the pane's own signals keep the open overview and the open batch in step with the
 * ledger.
 */
#include "gui/shell/WindowCommands.h"

#include "gui/history/IndicatorHistoryWindow.h"
#include "gui/recycle/RecycleBinWindow.h"

#include "core/allocation/AllocationCommit.h"
#include "core/allocation/AllocationLoad.h"
#include "core/db/DbError.h"
#include "core/db/ValueText.h"
#include "core/ledger/Formats.h"
#include "core/ledger/LedgerQuery.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "gui/allocation/AllocationWindow.h"
#include "gui/allocation/BatchAllocationWindow.h"
#include "gui/common/Dialogs.h"
#include "gui/common/LedgerAccess.h"
#include "gui/details/AllocationDetailsWindow.h"
#include "gui/entry/IndicatorEntryWindow.h"
#include "gui/grid/GridControl.h"
#include "gui/overview/ExecutionOverviewWindow.h"
#include "gui/shell/LedgerPane.h"

#include <optional>

namespace velmora {

namespace {

using namespace LedgerGrid;

// The indicator rows an allocation commit of `form` wrote: the indicator and
// its direct parent, read from the boxes as the commit reads them; nothing
// when the indicator id is no plain id (the whole ledger is read again).
std::optional<std::vector<qint64>> changedByCommit(const AllocationForm& form) {
    // For indicator 12 under parent 5 the result is {12, 5}, and without a parent it is {12}. The
    // mode is fixed to New because only the ids are taken from the request.
    const AllocationRequest request = AllocationCommit::requestFrom(AllocationMode::New, form);
    if (!request.indicatorId)
        return std::nullopt;
    std::vector<qint64> ids{*request.indicatorId};
    if (const auto parent = request.parentId())
        ids.push_back(*parent);
    return ids;
}

} // namespace

WindowCommands::WindowCommands(QWidget& window, LedgerAccess& ledger, LedgerPane& pane,
                               AppState& state, Dialogs& dialogs, const Clock& clock,
                               std::function<bool()> refusedReadOnly,
                               std::function<FileOpener&()> opener)
    : QObject(&window), m_window(window), m_ledger(ledger), m_pane(pane), m_state(state),
      m_dialogs(dialogs), m_clock(clock), m_refusedReadOnly(std::move(refusedReadOnly)),
      m_opener(std::move(opener)) {
    connect(&m_pane, &LedgerPane::ledgerShown, this, &WindowCommands::followLedger);
    // the open batch reads again at once what a commit here or another
    // clerk's changed among its rows
    connect(&m_pane, &LedgerPane::indicatorsShown, this,
            [this](const std::vector<qint64>& ids, bool whole) {
                // The connection lasts as long as this object, while the batch window comes and
                // goes, so the pointer is tested on each signal.
                if (!m_batchWindow)
                    return;
                // The ids count only for a partial refresh; after a whole one the batch follows
                // the ledger without them.
                if (whole)
                    m_batchWindow->followLedger();
                else
                    m_batchWindow->followChanges(ids);
            });
}

IndicatorEntryWindow* WindowCommands::entryWindow() const {
    return m_entryWindow;
}
AllocationWindow* WindowCommands::allocationWindow() const {
    return m_allocationWindow;
}
ExecutionOverviewWindow* WindowCommands::overviewWindow() const {
    return m_overviewWindow;
}
// Non-null only while openAllocationDetails is inside its modal run. If that run ends in an
// exception, the QPointer clears itself as the window is destroyed.
AllocationDetailsWindow* WindowCommands::openDetails() const {
    return m_openDetails;
}

// ------------------------------------------------------- indicator entry

IndicatorEntryWindow* WindowCommands::openIndicatorEntry() {
    if (m_refusedReadOnly())
        return nullptr;
    GridControl* grid = m_pane.grid();
    // With no data row current, the first row below the headers is taken. In an empty ledger that
    // is still no data row, which the test after show() allows for.
    if (!m_pane.isDataRow(grid->currentRow()))
        grid->setCurrentCell(kHeaderRows, Id);
    // An open entry window is replaced by a fresh one, so the new mode starts
    // from the current row with a snapshot of its own.
    if (m_entryWindow)
        delete m_entryWindow.data();
    try {
        // The previous entry window is already deleted here, so a failure leaves none open and the
        // pointer null.
        m_entryWindow = new IndicatorEntryWindow(m_state, m_dialogs, m_clock, m_ledger, &m_window);
    } catch (const DbError& e) {
        m_pane.reportError(e.message());
        return nullptr;
    }
    m_entryWindow->setAttribute(Qt::WA_DeleteOnClose);
    m_entryWindow->setWindowFlag(Qt::Window);
    m_entryWindow->show();
    // Read again because the current cell may have been moved above.
    const int row = grid->currentRow();
    // A sub-record, or no row at all, cannot serve as the starting point for a new sub-record, so
    // both boxes are hidden.
    if (!m_pane.isDataRow(row) || grid->cellText(row, Marker) == kSubRecord) {
        m_entryWindow->setSubRecordBoxVisible(false);
        m_entryWindow->setCloseBoxVisible(false);
    }
    return m_entryWindow;
}

void WindowCommands::modifyIndicator() {
    // Tested before opening, because openIndicatorEntry would otherwise move to the first row and
    // the user would be modifying an indicator they never picked.
    if (!m_pane.isDataRow(m_pane.grid()->currentRow()))
        return;
    if (IndicatorEntryWindow* w = openIndicatorEntry()) {
        w->setMode(EntryMode::Modify);
        w->setSubRecordBoxVisible(false);
    }
}

void WindowCommands::deleteIndicator() {
    GridControl* grid = m_pane.grid();
    const int row = grid->currentRow();
    // The row is tested first, so that a click outside the data never triggers the read-only
    // refusal.
    if (!m_pane.isDataRow(row) || m_refusedReadOnly())
        return;
    // Decided from the sub-record count and allocated amount as the grid shows them, before any
    // window opens. An empty text means the deletion may go on.
    const QString refusal = IndicatorSave::deleteRefusal(
        wholeNumber(grid->cellText(row, SubCount)), ParseAmount(grid->cellText(row, Allocated)));
    if (!refusal.isEmpty()) {
        m_dialogs.message(&m_window, refusal);
        return;
    }
    if (IndicatorEntryWindow* w = openIndicatorEntry()) {
        w->setMode(EntryMode::Delete);
        w->setSubRecordBoxVisible(false);
        w->setCloseBoxVisible(false);
        // `row` still names the chosen indicator, since openIndicatorEntry leaves the current cell
        // alone when it is a data row.
        w->setParentId(grid->cellText(row, ParentMarker));
    }
}

// ------------------------------------------------------------ allocation

void WindowCommands::gridDoubleClicked() {
    GridControl* grid = m_pane.grid();
    const int row = grid->currentRow();
    if (!m_pane.isDataRow(row))
        return;
    const QString marker = grid->cellText(row, Marker);
    // Comes before the entry window test, so a row with sub-records expands or collapses even
    // while the entry window is open.
    if (marker == kCollapsed || marker == kExpanded) {
        m_pane.toggleSubRecords(row);
        return;
    }
    // The flag alone is not enough: the pointer is dereferenced below and may already be null.
    if (m_state.entryWindowOpen && m_entryWindow) {
        // with the entry window open, a double click picks the row it works on
        m_entryWindow->setRecordId(grid->cellText(row, Id));
        return;
    }
    openAllocation();
}

void WindowCommands::allocateFromCurrentRow() {
    GridControl* grid = m_pane.grid();
    const int row = grid->currentRow();
    if (grid->rowCount() <= kHeaderRows || !m_pane.isDataRow(row))
        return;
    const QString marker = grid->cellText(row, Marker);
    if (marker == kCollapsed || marker == kExpanded) {
        // an indicator that has sub-records is not allocated directly
        m_pane.toggleSubRecords(row);
        return;
    }
    // Unlike a double click, the menu command does not hand the row to the open entry window; it
    // does nothing.
    if (m_state.entryWindowOpen)
        return;
    openAllocation();
}

// On the current row: a click or a double click made it current.
void WindowCommands::openAllocation() {
    if (m_refusedReadOnly())
        return;
    // An open window is reused and only given the new row at the end; building and connecting
    // happen once per window.
    if (!m_allocationWindow) {
        try {
            m_allocationWindow =
                new AllocationWindow(m_state, m_dialogs, m_clock, m_pane.unitNames(), &m_window);
        } catch (const DbError& e) {
            m_pane.reportError(e.message());
            return;
        }
        m_allocationWindow->setWindowFlag(Qt::Window);
        // The lambda holds its own QPointer copy, which turns null if the window is gone when the
        // signal is handled. Then, or when the form holds no plain id, the whole ledger is queried
        // instead of single rows.
        connect(m_allocationWindow, &AllocationWindow::ledgerChanged, this,
                [this, window = m_allocationWindow] {
                    const auto changed = window ? changedByCommit(window->form()) : std::nullopt;
                    if (changed)
                        m_pane.refreshChangedRows(*changed);
                    else
                        m_pane.runQuery();
                });
        m_allocationWindow->show();
    }
    // open once the window exists; its destruction clears the flag again
    m_state.allocationWindowOpen = true;
    // Without a current row the window stays open with what it already shows.
    const QStringList cells = m_pane.currentRow();
    if (cells.isEmpty())
        return;
    m_allocationWindow->loadFromLedger(cells, cells.value(Id), cells.value(ParentMarker));
}

void WindowCommands::openAllocationDetails() {
    // The allocation window is deleted outright before the modal list starts, so the two are never
    // open together through this command.
    if (m_state.allocationWindowOpen && m_allocationWindow)
        delete m_allocationWindow.data();
    try {
        // Lives on the stack for the length of the modal run, so it needs neither a parent nor
        // delete-on-close.
        AllocationDetailsWindow details(m_state, m_dialogs, m_clock);
        details.setFileOpener(m_opener());
        connect(&details, &AllocationDetailsWindow::ledgerChanged, &m_pane, &LedgerPane::runQuery);
        // Set before runModal, which returns only when the list is closed; other handlers running
        // meanwhile reach the list through openDetails().
        m_openDetails = &details;
        m_dialogs.runModal(details);
        m_openDetails = nullptr;
    } catch (const DbError& e) {
        // detailsOfCurrentIndicator may have set the filter just before. Left in place after a
        // failed opening, it would carry over to the next one.
        m_state.detailsIndicatorFilter.clear();
        m_pane.reportError(e.message());
    }
}

void WindowCommands::detailsOfCurrentIndicator() {
    GridControl* grid = m_pane.grid();
    const int row = grid->currentRow();
    if (!m_pane.isDataRow(row))
        return;
    // The id travels through AppState rather than as an argument, so it must be set before the
    // list is constructed.
    m_state.detailsIndicatorFilter = grid->cellText(row, Id);
    openAllocationDetails();
}

void WindowCommands::detailsOfAllIndicators() {
    // Needs at least one row below the headers; an empty ledger opens nothing.
    if (m_pane.grid()->rowCount() > kHeaderRows)
        openAllocationDetails();
}

// ------------------------------------------------------------- overview

void WindowCommands::openExecutionOverview() {
    // One try block covers both building and loading, since either can fail on the database.
    try {
        if (!m_overviewWindow) {
            m_overviewWindow = new ExecutionOverviewWindow(
                m_state.databasePath, m_dialogs, m_opener(), m_clock.today().year(),
                [this](const QString& unit) { m_pane.filterToUnit(unit); }, &m_window);
            m_overviewWindow->setAttribute(Qt::WA_DeleteOnClose);
        }
        // Loaded before it is shown, and again on each call, so an overview already open takes on
        // the pane's present filters.
        m_overviewWindow->load(m_pane.filters());
        m_overviewWindow->show();
        m_overviewWindow->raise();
        m_overviewWindow->activateWindow();
    } catch (const DbError& e) {
        // Also removes an overview that was open before and failed to reload, rather than leaving
        // outdated figures on screen. If the constructor threw, the pointer is null and delete
        // does nothing.
        delete m_overviewWindow.data();
        m_pane.reportError(e.message());
    }
}

void WindowCommands::followLedger() {
    if (m_overviewWindow)
        m_overviewWindow->follow(m_pane.filters());
}

// ------------------------------------------------------- batch allocation

BatchAllocationWindow* WindowCommands::batchWindow() const {
    return m_batchWindow;
}

void WindowCommands::openBatchAllocation() {
    if (m_refusedReadOnly())
        return;
    // the ledger's selected data rows, by their indicator's id
    GridControl* grid = m_pane.grid();
    std::vector<qint64> ids;
    // Selected rows that are no data rows or have no usable id are skipped: a header, a row with
    // id 7 and a row without an id give {7}. The list may end up empty, and the window opens all
    // the same.
    for (int row : grid->selectedRows())
        if (m_pane.isDataRow(row))
            if (const auto id = parseId(grid->cellText(row, Id)))
                ids.push_back(*id);
    // a window whose batch is stored gives way to a new batch
    if (m_batchWindow && m_batchWindow->saved()) {
        m_batchWindow->close();
        // Cleared by hand so that the test below sees no window and builds a new one, even if the
        // closed window is not destroyed at once.
        m_batchWindow = nullptr;
    }
    // A batch not yet stored is kept, and the newly selected indicators go to it instead of to a
    // second window.
    if (m_batchWindow) {
        m_batchWindow->loadIndicators(ids);
        m_batchWindow->raise();
        m_batchWindow->activateWindow();
        return;
    }
    try {
        m_batchWindow =
            new BatchAllocationWindow(m_state, m_dialogs, m_clock, m_opener(), &m_window);
    } catch (const DbError& e) {
        m_pane.reportError(e.message());
        return;
    }
    m_batchWindow->setWindowFlag(Qt::Window);
    connect(m_batchWindow, &BatchAllocationWindow::ledgerChanged, this,
            [this, window = m_batchWindow] {
                // An outcome that lists no changed indicators says nothing about what to refresh,
                // so the whole ledger is queried, as it is when the window is gone.
                if (window && !window->outcome().changed.indicators.empty())
                    m_pane.refreshChangedRows(window->outcome().changed.indicators);
                else
                    m_pane.runQuery();
            });
    m_batchWindow->show();
    m_batchWindow->loadIndicators(ids);
}

RecycleBinWindow* WindowCommands::recycleBinWindow() const {
    return m_recycleBin;
}

void WindowCommands::openRecycleBin() {
    if (!m_recycleBin) {
        try {
            m_recycleBin = new RecycleBinWindow(m_state, m_dialogs, m_clock, &m_window);
        } catch (const DbError& e) {
            m_pane.reportError(e.message());
            return;
        }
        m_recycleBin->setWindowFlag(Qt::Window);
        m_recycleBin->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_recycleBin, &RecycleBinWindow::ledgerChanged, this,
                [this](const ChangedRows& rows) {
                    // An empty list here means no indicator row changed, so the pane is left
                    // alone, unlike the batch handler's full query.
                    if (!rows.indicators.empty())
                        m_pane.refreshChangedRows(rows.indicators);
                    // The list is there only during its modal run, and it rereads only when
                    // allocation rows were among those changed.
                    if (AllocationDetailsWindow* details = openDetails();
                        details && !rows.allocations.empty())
                        details->rereadRows();
                    // Outside both tests, so the overview follows whichever kind of row changed.
                    followLedger();
                });
    } else {
        // Only a window already open needs this.
        m_recycleBin->reload();
    }
    m_recycleBin->show();
    m_recycleBin->raise();
    m_recycleBin->activateWindow();
}

void WindowCommands::openIndicatorHistory() {
    const QStringList cells = m_pane.currentRow();
    const auto id = parseId(cells.value(LedgerGrid::Id));
    if (!id) {
        m_pane.reportError(QStringLiteral("请先在指标列表中选择指标！"));
        return;
    }
    // Not kept in a member, so several histories can be open side by side. The main window owns
    // each one, and closing it deletes it.
    auto* window = new IndicatorHistoryWindow(m_state, m_dialogs, m_opener(), &m_window);
    window->setWindowFlag(Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // A window that fails to load is never shown; closing it is what frees it, through
    // delete-on-close.
    if (window->load(*id, cells.value(LedgerGrid::Unit), cells.value(LedgerGrid::Project)))
        window->show();
    else
        window->close();
}

} // namespace velmora
