/*
 * Passes a drop-down's request for distinct values straight on to IndicatorStore.
 */
#include "core/ledger/Lookups.h"

#include "core/db/IndicatorStore.h"

namespace velmora::Lookups {

QStringList distinctIndicatorValues(Connection& connection, char column) {
    return IndicatorStore::distinctValues(connection, column);
}

} // namespace velmora::Lookups
