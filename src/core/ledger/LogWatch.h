#pragma once

#include "core/db/OperationLog.h"

#include <QString>

namespace velmora {

// What this computer remembers of each ledger's operation log: the last
// chained record it saw (Settings::seenLogRecord in the config.ini of the
// data directory `dir`). Someone who may rewrite the whole log can hash the
// chain again from its start, so that it holds together in itself; the
// record seen here then no longer stands in it. The remembered record only
// moves forward, and only from a record that still stands.
namespace LogWatch {

// The check of the log (OperationLog::check) with the record seen last; when
// it finds everything intact, the newest chained record becomes the one seen.
OperationLog::LogCheck check(const QString& dir, Connection& ledger);

// At a ledger's opening after the login: the chain's newest record becomes
// the one seen, unless the one seen before no longer stands (left for the
// check to find) or is newer. DbError when the ledger cannot be read.
void noteOpened(const QString& dir, Connection& ledger);

} // namespace LogWatch

} // namespace velmora
