#include "gui/shell/LedgerReportCommands.h"

#include "core/db/Connection.h"
#include "core/db/ScratchTable.h"
#include "core/ledger/LedgerFill.h"
#include "core/reports/LedgerReport.h"
#include "core/reports/Notices.h"
#include "core/reports/Report.h"
#include "core/reports/ReportWorkbook.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "gui/common/Dialogs.h"
#include "gui/common/WaitCursor.h"
#include "gui/grid/GridControl.h"
#include "gui/reports/ReportCommands.h"
#include "gui/shell/LedgerGridRows.h"

namespace velmora {

using LedgerGrid::kHeaderRows;

LedgerReportCommands::LedgerReportCommands(QWidget& window, AppState& state, Dialogs& dialogs,
                                           const Clock& clock, const GridControl& grid)
    : m_window(window), m_state(state), m_dialogs(dialogs), m_clock(clock), m_grid(grid),
      m_scratch(std::make_unique<ScratchCleaner>(state.scratchTableCleared)) {}

LedgerReportCommands::~LedgerReportCommands() = default;

void LedgerReportCommands::finish(Connection* connection) {
    // Waits for the cleaner first, so that the clean-up below does not run alongside it.
    m_scratch->wait();
    try {
        // a read-only or server ledger never held scratch rows of this program
        ScratchTable::cleanup(m_state.scratchTableCleared,
                              connection && ScratchTable::fillsOwnRows(*connection) ? connection
                                                                                    : nullptr);
    } catch (const DbError&) {
        // the process is ending; the rows are emptied again before the next report
    }
}

const LedgerGrid::LedgerRows& LedgerReportCommands::ledgerRows() const {
    static const LedgerGrid::LedgerRows none;
    const LedgerGridRows* body = ledgerRowsOf(m_grid.bodyRows());
    return body ? body->rows() : none;
}

std::shared_ptr<Report> LedgerReportCommands::start(Connection* connection, Scratch& scratch) {
    if (m_grid.rowCount() <= kHeaderRows || !connection)
        return nullptr;
    auto report = ReportCommands::load(&m_window, m_dialogs, m_state.programDirectory,
                                       QString::fromUtf16(Notices::kLedgerTemplate));
    if (!report)
        return nullptr;
    report->setMemoText(QStringLiteral("riqi"), Notices::chineseDate(m_clock.today()));
    const ReportTemplate& layout = report->reportTemplate();
    if (!ScratchTable::fillsOwnRows(*connection)) {
        // data_temp cannot be written, or on a server is shared by every
        // clerk of the ledger: the report takes the rows as the scratch rows
        // would have given them back
        report->setDetailRows(LedgerReport::detailRows(layout, ledgerRows()));
        return report;
    }
    scratch.generation = m_scratch->beginFill();
    scratch.writer =
        std::make_unique<LedgerReport::ScratchWriter>(m_state.databasePath, ledgerRows(), layout);
    WaitCursor wait;
    try {
        report->setDetailRows(scratch.writer->detailRows());
    } catch (const DbError& e) {
        wait.release();
        m_dialogs.message(&m_window, e.message());
        settle(scratch);
        return nullptr;
    }
    return report;
}

QString LedgerReportCommands::settle(Scratch& scratch) {
    // No writer means the rows went in directly or settle() has already run; either way nothing is
    // left to do.
    if (!scratch.writer)
        return QString();
    ScratchTable::Fill fill;
    QString error;
    try {
        // If this throws, `fill` keeps its default value and the cleaner is still called with it;
        // the error is returned for the caller to show.
        fill = scratch.writer->finish();
    } catch (const DbError& e) {
        error = e.message();
    }
    // Ends the writer before the cleaner is given the same database, and makes a second settle()
    // do nothing.
    scratch.writer.reset();
    // the report holds its rows and the command is done with them: the
    // scratch rows can go
    m_scratch->cleanLater(m_state.databasePath, fill, scratch.generation);
    return error;
}

void LedgerReportCommands::print(Connection* connection, FileOpener& opener) {
    Scratch scratch;
    auto report = start(connection, scratch);
    if (!report)
        return;
    WaitCursor wait;
    const QString error = settle(scratch);
    wait.release();
    if (!error.isEmpty()) {
        m_dialogs.message(&m_window, error);
        return;
    }
    ReportCommands::preview(&m_window, m_dialogs, opener, m_state.programDirectory, report, false);
}

void LedgerReportCommands::exportWorkbook(Connection* connection, FileOpener& opener) {
    Scratch scratch;
    auto report = start(connection, scratch);
    if (!report)
        return;
    // The writer must outlive this call, because the callback uses it to write the file. It is
    // empty when start() gave the rows directly, and the plain workbook writer is used instead.
    ReportCommands::exportWorkbook(
        &m_window, m_dialogs, opener, m_state.programDirectory,
        QString::fromUtf16(Notices::kLedgerWorkbook), [&](const QString& path) {
            // the workbook takes its name once the scratch rows are in
            return scratch.writer ? LedgerReport::writeWorkbook(*report, path, *scratch.writer)
                                  : ReportWorkbook::write(*report, path);
        });
    // Also runs when no file was written, so the scratch rows are handed over for cleaning either
    // way.
    settle(scratch);
}

} // namespace velmora
