#pragma once

#include "core/db/IndicatorStore.h"

#include <QDate>
#include <QString>
#include <array>
#include <functional>
#include <vector>

namespace velmora {

class Connection;

// A new top-level indicator as an import writes it: the text columns of
// table `data` and the four amounts [1]..[4].
using NewIndicator = IndicatorFields;

namespace ImportStore {

// Appends every indicator to `data` as a top-level row without sub-records:
// [5] = [7] = the sum of the four amounts, [6] = 0, [8] = -1, [9] = 0, day1 =
// `day` at 00:00:00. Runs on the caller's connection inside the caller's
// transaction, with one prepared statement for all rows; `progress(n)` after
// the n-th row. DbError when a row is refused.
void appendTopLevel(Connection& connection, const std::vector<NewIndicator>& rows, const QDate& day,
                    const std::function<void(int)>& progress = {});

} // namespace ImportStore

} // namespace velmora
