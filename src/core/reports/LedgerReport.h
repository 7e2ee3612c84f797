#pragma once

#include "core/db/ScratchTable.h"

#include <QString>
#include <functional>

namespace velmora::LedgerReport {

// The scratch row of one ledger grid row: data_temp a to q from the grid's
// columns 2 to 18, as the grid shows them; d is the classification of column
// 5 without the code (column 18) in front of it.
void scratchRow(const std::function<QString(int column)>& gridCell, ScratchTable::Row& row);

} // namespace velmora::LedgerReport
