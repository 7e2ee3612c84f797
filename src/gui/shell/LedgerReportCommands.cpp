#include "gui/shell/LedgerReportCommands.h"

#include "core/db/Connection.h"
#include "core/db/ScratchTable.h"
#include "core/ledger/LedgerFill.h"
#include "core/reports/LedgerReport.h"
#include "core/reports/Notices.h"
#include "core/reports/Report.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "gui/common/Dialogs.h"
#include "gui/grid/GridControl.h"
#include "gui/reports/ReportCommands.h"
#include "gui/shell/LedgerGridRows.h"

#include <QApplication>

namespace velmora {

using LedgerGrid::kHeaderRows;

LedgerReportCommands::LedgerReportCommands(QWidget& window, AppState& state, Dialogs& dialogs,
                                           const Clock& clock, const GridControl& grid)
    : m_window(window), m_state(state), m_dialogs(dialogs), m_clock(clock), m_grid(grid),
      m_scratch(std::make_unique<ScratchCleaner>(state.scratchTableCleared)) {}

LedgerReportCommands::~LedgerReportCommands() = default;

void LedgerReportCommands::finish(Connection* connection) {
    m_scratch->wait();
    try {
        // a read-only ledger never held scratch rows of this program
        ScratchTable::cleanup(m_state.scratchTableCleared,
                              connection && !connection->isReadOnly() ? connection : nullptr);
    } catch (const DbError&) {
        // the process is ending; the rows are emptied again before the next report
    }
}

const LedgerGrid::LedgerRows& LedgerReportCommands::ledgerRows() const {
    static const LedgerGrid::LedgerRows none;
    const LedgerGridRows* body = ledgerRowsOf(m_grid.bodyRows());
    return body ? body->rows() : none;
}

std::shared_ptr<Report> LedgerReportCommands::prepare(Connection* connection) {
    if (m_grid.rowCount() <= kHeaderRows || !connection)
        return nullptr;
    auto report = ReportCommands::load(&m_window, m_dialogs, m_state.programDirectory,
                                       QString::fromUtf16(Notices::kLedgerTemplate));
    if (!report)
        return nullptr;
    report->setMemoText(QStringLiteral("riqi"), Notices::chineseDate(m_clock.today()));
    const int rows = m_grid.rowCount() - kHeaderRows;
    const auto cell = [this](int r, int c) { return m_grid.cellText(r + kHeaderRows, c); };
    if (connection->isReadOnly()) {
        // data_temp cannot be written: the report takes the grid's rows as
        // the scratch rows would have given them back
        report->setDetailRows(LedgerReport::detailRows(report->reportTemplate(), rows, cell));
        return report;
    }
    const int generation = m_scratch->beginFill();
    ScratchTable::Fill fill;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        fill = LedgerReport::fillScratch(*connection, ledgerRows());
        QApplication::restoreOverrideCursor();
        report->setDetailSource(m_state.databasePath, ScratchTable::rowsOf(fill));
        if (!ReportCommands::readDetail(&m_window, m_dialogs, *report))
            report.reset();
    } catch (const DbError& e) {
        QApplication::restoreOverrideCursor();
        m_dialogs.message(&m_window, e.message());
        report.reset();
    }
    // the report holds its rows now: the scratch rows can go
    m_scratch->cleanLater(m_state.databasePath, fill, generation);
    return report;
}

void LedgerReportCommands::print(Connection* connection, FileOpener& opener) {
    if (auto report = prepare(connection))
        ReportCommands::preview(&m_window, m_dialogs, opener, m_state.programDirectory, report,
                                false);
}

void LedgerReportCommands::exportWorkbook(Connection* connection, FileOpener& opener) {
    if (auto report = prepare(connection))
        ReportCommands::exportWorkbook(&m_window, m_dialogs, opener, *report,
                                       m_state.programDirectory,
                                       QString::fromUtf16(Notices::kLedgerWorkbook));
}

} // namespace velmora
