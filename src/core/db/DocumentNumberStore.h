#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace velmora {

class Connection;

// The document numbers the ledger's allocations carry (data1.a).
namespace DocumentNumberStore {

// Those of `numbers` that an allocation or a transfer already carries, found
// in one pass over data1 (and one over transfers) that returns only them.
QSet<QString> usedAmong(Connection& ledger, const QStringList& numbers);

// The document counter of a server ledger: the last serial handed out.
qint64 counter(Connection& ledger);
// (Only the server's routine of a new allocation moves it.)

} // namespace DocumentNumberStore

} // namespace velmora
