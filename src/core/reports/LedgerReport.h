#pragma once

#include "core/db/ScratchTable.h"
#include "core/ledger/LedgerFill.h"
#include "core/reports/Report.h"

#include <QString>
#include <functional>

namespace velmora {
class Connection;
}

namespace velmora::LedgerReport {

// The scratch row of one ledger grid row: data_temp a to q from the grid's
// columns 2 to 18, as the grid shows them; d is the classification of column
// 5 without the code (column 18) in front of it.
void scratchRow(const std::function<QString(int column)>& gridCell, ScratchTable::Row& row);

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
