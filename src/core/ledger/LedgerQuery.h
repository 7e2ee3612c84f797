#pragma once

#include "core/db/LedgerColumns.h"
#include "core/db/LedgerSelect.h"

#include <QString>
#include <vector>

namespace velmora {

namespace LedgerQuery {

// The top-level indicators matching the filters, ordered by the sort state
// (LedgerSelect::filtered): an unknown sort column sorts by id, any direction
// word but "" is descending.
Statement compose(const LedgerFilters& filters, const QString& sortColumn,
                  const QString& sortOrder);

// The sub-records of one indicator.
Statement subRecords(const QString& parentId);
using LedgerSelect::allTopLevel;
using LedgerSelect::among;
using LedgerSelect::withBalance;

// Header click: the direction toggles between "" and " desc"...
using velmora::toggledSortOrder;
// ...and the sort column follows the clicked grid column; a column that
// sorts by nothing keeps `current`.
QString sortColumnForHeader(int gridColumn, const QString& current);

// Whether `column` is one of the expressions a ledger statement may sort by.
bool isSortColumn(const QString& column);

// The order compose() gives a statement for the sort state: by the id, by
// amount [1]..[7] (amount 0..6), or by a text column; descending or not.
struct Sort {
    enum class By { Id, Amount, Text };
    By by = By::Id;
    int amount = -1;
    bool descending = false;
};
Sort sortOf(const QString& sortColumn, const QString& sortOrder);

} // namespace LedgerQuery

} // namespace velmora
