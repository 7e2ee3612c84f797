#pragma once

#include "core/db/LedgerColumns.h"
#include "core/db/ScratchTable.h"
#include "core/ledger/LedgerFill.h"
#include "core/reports/Report.h"

#include <QString>
#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <span>
#include <thread>

namespace velmora {
class Connection;
}

namespace velmora::LedgerReport {

// The scratch row of one ledger grid row: each data_temp column from the
// grid column the ledger's column table gives it, as the grid shows it; the
// classification's column holds the name without the code in front of it.
void scratchRow(const std::function<QString(int column)>& gridCell, ScratchTable::Row& row);
// The same for the columns of `layout`: `row` has a text per scratch column.
void scratchRow(const LedgerColumns::Layout& layout,
                const std::function<QString(int column)>& gridCell, std::span<QString> row);

// Writes the scratch rows of the ledger grid's rows `rows` (what the grid
// shows, cells set by text included) in one transaction; see
// ScratchTable::fill.
ScratchTable::Fill fillScratch(Connection& connection, const LedgerGrid::LedgerRows& rows);

// The detail rows of `report` for the ledger grid's rows `rows`, as reading
// their scratch rows back from data_temp gives them: the columns a to q
// formatted as the grid column says; the id column from `firstId` on (the
// ids of one fill follow one another), empty without; every other column
// empty. Also for a ledger open read-only, whose data_temp cannot be written.
TextTable detailRows(const ReportTemplate& report, const LedgerGrid::LedgerRows& rows,
                     std::optional<qint64> firstId = std::nullopt);
// Whether the detail rows of `report` show the scratch rows' ids, which are
// known only once the rows are written.
bool showsScratchIds(const ReportTemplate& report);

// The scratch rows of one report written on a worker thread, with a
// connection of its own on the same ledger, while the report is laid out and
// written from the same texts in memory. The worker reads `rows`: they must
// stay as they are until finish() has returned (the destructor waits too).
class ScratchWriter {
public:
    // Starts writing the scratch rows of `rows` into data_temp of the ledger
    // at `databasePath`, in one transaction (see fillScratch). Before that
    // the worker lays out the second half of the detail rows of `report`.
    ScratchWriter(const QString& databasePath, const LedgerGrid::LedgerRows& rows,
                  const ReportTemplate& report);
    ~ScratchWriter();
    ScratchWriter(const ScratchWriter&) = delete;
    ScratchWriter& operator=(const ScratchWriter&) = delete;

    // The report's detail rows, as read back from the scratch rows once
    // written (see detailRows above); called once. Waits for the rows to be
    // written first only when the report shows their ids: DbError as
    // finish().
    TextTable detailRows();
    // Waits for the worker: the ids written, or the DbError the fill gave
    // (the message is the one a fill on the window's connection gives), and
    // then nothing was written.
    ScratchTable::Fill finish();
    // finish() as a message: "" once the rows are written.
    QString finishMessage();

private:
    const LedgerGrid::LedgerRows& m_rows;
    const ReportTemplate m_report;
    const int m_half; // the worker lays out the rows from here on
    std::promise<TextTable> m_tail;
    std::future<TextTable> m_tailReady;
    std::thread m_worker;
    ScratchTable::Fill m_fill;
    std::exception_ptr m_failure;
};

// The report's workbook at `path` (ReportWorkbook::write) written while
// `scratch` writes the scratch rows; the new file takes its name only once
// they are in data_temp. "" or the message, the scratch rows' first: when
// they fail, no new file is left and an older one stays as it was.
QString writeWorkbook(const Report& report, const QString& path, ScratchWriter& scratch);

} // namespace velmora::LedgerReport
