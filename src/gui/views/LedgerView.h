#pragma once

#include "gui/views/ColumnView.h"

#include <QString>

namespace velmora::LedgerView {

// The ledger grid's look, beside LedgerColumns::kLedger.
const ListView& view();

// The hint over the grid.
QString gridHint();

} // namespace velmora::LedgerView
