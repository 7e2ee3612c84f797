#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace velmora {

class Connection;

// The document numbers the ledger's allocations carry (data1.a).
namespace DocumentNumberStore {

// Those of `numbers` that an allocation already carries, found in one pass
// over data1 that returns only them.
QSet<QString> usedAmong(Connection& ledger, const QStringList& numbers);

// The document counter of a server ledger: the last serial handed out.
qint64 counter(Connection& ledger);
// The same, with the counter's row locked until the transaction ends, so one
// commit at a time hands out numbers.
qint64 lockCounter(Connection& ledger);
void setCounter(Connection& ledger, qint64 serial);

} // namespace DocumentNumberStore

} // namespace velmora
