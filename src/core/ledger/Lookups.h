#pragma once

#include <QStringList>

namespace velmora {

class Connection;

// The lists offered by drop-downs: the distinct values of one column, in the
// order the database returns them (a NULL gives an empty text).
namespace Lookups {

// `column` is one of the ledger's text columns a..z.
QStringList distinctIndicatorValues(Connection& connection, char column);

} // namespace Lookups

} // namespace velmora
