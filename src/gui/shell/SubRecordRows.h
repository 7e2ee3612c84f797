#pragma once

#include "core/ledger/LedgerFill.h"

namespace velmora {

class Connection;
class GridControl;

// Sub-records shown under their indicator in the ledger grid: "+" before an
// indicator reads its sub-records and shows them beneath it, "-" takes them
// away again; sub-record rows are marked ">" and shown in green.
class SubRecordRows {
public:
    explicit SubRecordRows(GridControl& grid) : m_grid(grid) {}

    // The sub-records of one indicator (DbError when they cannot be read).
    static LedgerGrid::LedgerRows query(Connection& connection, qint64 parentId);
    // Shows `rows` at grid row `position`, in reverse order (each goes in
    // at the same place).
    void insert(int position, const LedgerGrid::LedgerRows& rows);
    // Expands or collapses the indicator at grid row `row`, which is body
    // row `at` of `shown` (DbError when the sub-records cannot be read).
    void toggle(Connection& connection, int row, int at, const LedgerGrid::LedgerRows& shown);
    // Green behind every sub-record row.
    void colour();

private:
    GridControl& m_grid;
};

} // namespace velmora
