#pragma once

#include <QSet>
#include <QString>

namespace velmora {

class Connection;

// The document numbers the ledger's allocations carry (data1.a).
namespace DocumentNumberStore {

// Every document number in data1 that begins with `head` (for example
// "Tolmar财建[2026]"), read in one pass.
QSet<QString> usedWithHead(Connection& ledger, const QString& head);

} // namespace DocumentNumberStore

} // namespace velmora
