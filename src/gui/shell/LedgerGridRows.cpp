/*
 * Serves the grid's texts from typed ledger rows through a small cache. Changes that go through
 * edit() empty the cache, while setText() drops one slot.
 */
#include "gui/shell/LedgerGridRows.h"

namespace velmora {

using namespace LedgerGrid;

LedgerGridRows::LedgerGridRows(LedgerRows rows, const ListView& view)
    : m_rows(std::move(rows)), m_view(view) {}

LedgerRows& LedgerGridRows::edit() {
    // Emptied before the caller changes anything: a text asked for between this call and the
    // change would be kept out of date.
    forget();
    return m_rows;
}

void LedgerGridRows::forget() const {
    for (CachedRow& c : m_cache)
        c.row = -1;
}

QString LedgerGridRows::text(int row, int column) const {
    if (column == Marker || column < 0 || column >= kMaxColumns)
        return m_rows.text(row, column); // no text of its own to make
    // Each row has one fixed slot: rows 5 and 69 share slot 5, and asking for one drops the
    // other's texts. Column 3 is made once, then marked by bit 8.
    CachedRow& c = m_cache[size_t(row) % kCachedRows];
    if (c.row != row) {
        c.row = row;
        c.made = 0;
    }
    const std::uint32_t bit = 1u << column;
    if (!(c.made & bit)) {
        c.texts[size_t(column)] = m_rows.text(row, column);
        c.made |= bit;
    }
    return c.texts[size_t(column)];
}

void LedgerGridRows::setText(int row, int column, const QString& text) {
    m_rows.setText(row, column, text);
    // The slot may hold another row; its texts are then just made again.
    m_cache[size_t(row) % kCachedRows].row = -1;
}

void LedgerGridRows::insertBlank(int row, int count) {
    edit().insertBlank(row, count);
}

void LedgerGridRows::remove(int row, int count) {
    edit().remove(row, count);
}

void LedgerGridRows::resize(int count) {
    edit().resize(count);
}

int LedgerGridRows::alignment(int column) const {
    return ColumnViews::alignment(m_view, column);
}

LedgerGridRows* ledgerRowsOf(GridRows& body) {
    return dynamic_cast<LedgerGridRows*>(&body);
}

} // namespace velmora
