#pragma once

#include "core/ledger/LedgerQuery.h"
#include "core/ledger/LedgerRows.h"

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace velmora {

namespace LedgerGrid {

// The seven status-bar texts for the sums ("上年结转：" + FormatAmount(sum), ...).
QStringList totalsTexts(const Amounts& sums);
QStringList totalsLabels();

// What a re-run of the ledger statement changes in the rows shown, when only
// the rows `changedIds` were written and only in their allocated amount and
// balance ([6], [7]); `fresh` holds those of them that the statement lists
// now (its rows restricted to the ids), `sort` is the statement's order.
//
// Rows listed before and now are written over with their fresh values where
// they are; rows no longer listed go. A row listed now that was not before,
// or one whose sort key the commit wrote, goes where its key puts it among
// the others, which keep their order. When that place cannot be told for
// certain (texts or NULLs as keys, a key equal to another row's, a sort by a
// text), the whole statement is run again instead. The rows of expanded
// parents go (a re-run lists top-level rows only) and their parents show "+"
// again.
struct RowRefresh {
    bool rerun = false;                         // run the whole statement again
    std::vector<std::pair<int, int>> overwrite; // (shown row, fresh row), in place
    std::vector<int> collapse;                  // shown "-" rows that become "+"
    std::vector<int> remove;                    // shown rows, ascending
    // (row in the result, fresh row), ascending: inserted in this order
    // after the removals
    std::vector<std::pair<int, int>> insert;
};
RowRefresh planRefresh(const LedgerRows& shown, const LedgerRows& fresh,
                       const std::vector<qint64>& changedIds, const LedgerQuery::Sort& sort);

} // namespace LedgerGrid

} // namespace velmora
