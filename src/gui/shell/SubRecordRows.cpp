/*
 * Shows an indicator's sub-records as extra grid rows and removes them again. The marker cell of
 * the indicator's row holds the state: toggle reads it, inserts or deletes the rows directly
 * beneath, then flips it and recolours. The ledger rows behind the grid body are filled inside the
 * insertion callback, so the inserted grid rows and their data change together.
 */
#include "gui/shell/SubRecordRows.h"

#include "gui/grid/GridControl.h"
#include "gui/shell/LedgerGridRows.h"

namespace velmora {

namespace {

using namespace LedgerGrid;

const QColor kAltGrey(236, 236, 236);
const QColor kSubRecordGreen(216, 255, 162);

} // namespace

LedgerRows SubRecordRows::query(Connection& connection, qint64 parentId) {
    return LedgerGrid::readSubRecords(connection, parentId);
}

void SubRecordRows::insert(int position, const LedgerRows& rows) {
    const int count = rows.size();
    // Grid row `position` and body row `at` name the same place in two numberings. With three rows
    // read, body rows at, at + 1 and at + 2 receive rows 2, 1 and 0.
    const bool inserted = m_grid.insertBodyRows(position, count, [&](GridRows& body, int at) {
        LedgerRows& shown = ledgerRowsOf(body)->edit();
        for (int k = 0; k < count; ++k)
            shown.replace(at + k, rows, count - 1 - k);
    });
    if (inserted)
        m_grid.setBackgroundColor(position, Marker, position + count - 1, Id, kAltGrey);
}

void SubRecordRows::toggle(Connection& connection, int row, int at, const LedgerRows& shown) {
    const QString marker = m_grid.cellText(row, Marker);
    if (marker == kCollapsed) {
        // The read comes first: if it throws, no row has been inserted and the marker still says
        // collapsed, so the user can try again.
        insert(row + 1, query(connection, shown.id(at)));
        m_grid.setCellText(row, Marker, kExpanded);
        colour();
    } else if (marker == kExpanded) {
        // Removes the sub-record rows shown under the parent, at most as many
        // as its stored count, and never a row of another indicator.
        const qint64 count = shown.subCount(at);
        // With a stored count of 3 but only two sub-record rows beneath, the loop stops at 2 and
        // the next indicator stays.
        int under = 0;
        while (under < count && row + 1 + under < m_grid.rowCount() &&
               m_grid.cellText(row + 1 + under, Marker) == kSubRecord)
            ++under;
        m_grid.deleteRows(row + 1, under);
        m_grid.setCellText(row, Marker, kCollapsed);
        colour();
    }
}

void SubRecordRows::colour() {
    for (int r = 1; r < m_grid.rowCount(); ++r) {
        if (m_grid.cellText(r, Marker) == kSubRecord)
            m_grid.setBackgroundColor(r, Unit, r, Remark, kSubRecordGreen);
    }
}

} // namespace velmora
