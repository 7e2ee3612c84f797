#pragma once

#include "core/ledger/LedgerFill.h"

#include <memory>

class QWidget;

namespace velmora {

struct AppState;
class Clock;
class Connection;
class Dialogs;
class FileOpener;
class GridControl;
class Report;
class ScratchCleaner;

// The ledger report (专项指标表) of the rows the ledger grid shows: their
// scratch rows in data_temp, read back by the report, then previewed or
// exported to ZhanXiangZhiBiaoBao.xlsx. The scratch rows of each report are
// emptied again on a worker once the report holds them.
class LedgerReportCommands {
public:
    LedgerReportCommands(QWidget& window, AppState& state, Dialogs& dialogs, const Clock& clock,
                         const GridControl& grid);
    ~LedgerReportCommands();

    // Fills data_temp from the grid and reads the report from it. Nothing
    // when the grid has no data row or something failed (the message has
    // been shown).
    std::shared_ptr<Report> prepare(Connection* connection);
    void print(Connection* connection, FileOpener& opener);
    void exportWorkbook(Connection* connection, FileOpener& opener);
    // When the window goes: waits for the clean-ups and empties data_temp
    // of rows an unfinished report left.
    void finish(Connection* connection);

private:
    // The typed rows the grid shows.
    const LedgerGrid::LedgerRows& ledgerRows() const;

    QWidget& m_window;
    AppState& m_state;
    Dialogs& m_dialogs;
    const Clock& m_clock;
    const GridControl& m_grid;
    std::unique_ptr<ScratchCleaner> m_scratch;
};

} // namespace velmora
