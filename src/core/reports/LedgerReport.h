#pragma once

#include "core/db/ScratchTable.h"
#include "core/ledger/LedgerColumns.h"
#include "core/ledger/LedgerFill.h"
#include "core/reports/Report.h"

#include <QString>
#include <functional>
#include <span>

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

// The detail rows of `report` for `rows` ledger grid rows, as reading the
// scratch rows back would give them: for a ledger open read-only, whose
// data_temp cannot be written.
TextTable detailRows(const ReportTemplate& report, int rows,
                     const std::function<QString(int row, int column)>& gridCell);

} // namespace velmora::LedgerReport
