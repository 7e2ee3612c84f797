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
namespace LedgerReport {
class ScratchWriter;
}

// The ledger report (专项指标表) of the rows the ledger grid shows: their
// scratch rows are written to data_temp on a worker while the report is laid
// out from the same texts, then previewed or exported to
// ZhanXiangZhiBiaoBao.xlsx once the scratch rows are in. They are emptied
// again on another worker after the command.
class LedgerReportCommands {
public:
    LedgerReportCommands(QWidget& window, AppState& state, Dialogs& dialogs, const Clock& clock,
                         const GridControl& grid);
    ~LedgerReportCommands();

    void print(Connection* connection, FileOpener& opener);
    void exportWorkbook(Connection* connection, FileOpener& opener);
    // When the window goes: waits for the clean-ups and empties data_temp
    // of rows an unfinished report left.
    void finish(Connection* connection);

private:
    // A report under way: its scratch rows being written (none for a ledger
    // open read-only).
    struct Scratch {
        std::unique_ptr<LedgerReport::ScratchWriter> writer;
        int generation = 0;
    };
    // Loads the report, starts writing its scratch rows and lays the rows
    // out from the grid's texts. Nothing when the grid has no data row or
    // something failed (the message has been shown).
    std::shared_ptr<Report> start(Connection* connection, Scratch& scratch);
    // Waits for the scratch rows and has them emptied again on a worker;
    // the message of their failure, or "".
    QString settle(Scratch& scratch);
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
