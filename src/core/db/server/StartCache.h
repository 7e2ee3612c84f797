#pragma once

#include "core/db/LedgerStart.h"

#include <QString>
#include <memory>

namespace velmora {

class Connection;
struct Statement;

// A server ledger's start read kept on this computer: the rows of the start
// statement as the last start read them, with the server's snapshot taken
// at or before that read, in one file per ledger and login under the data
// directory (mode 600). The next start asks the server in one statement for
// the statement's ids in order and the rows written by a transaction that
// snapshot did not see (every write of a ledger's indicators stamps the row's
// data_version with its transaction), and puts the rows together from the
// two. Anything wrong with the file (missing, damaged, not the owner's
// alone, of another ledger, login, statement, format or incarnation of the
// ledger, a snapshot the server has not reached) and a ledger without row
// versions give a whole read instead.
namespace StartCache {

// The folder of the kept starts in `dataDirectory`.
QString folder(const QString& dataDirectory);
// The file that keeps the start of the ledger `identity`
// (Connection::ledgerIdentity()) for the login `user`.
QString fileOf(const QString& dataDirectory, const QString& identity, const QString& user);

// LedgerEngine::readStart for a server ledger: nullptr for a statement
// other than the ledger's start (every top-level indicator, newest first).
std::unique_ptr<LedgerStart> readStart(Connection& connection, const Statement& statement,
                                       const QString& dataDirectory);

} // namespace StartCache

} // namespace velmora
