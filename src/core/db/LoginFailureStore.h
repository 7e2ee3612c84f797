#pragma once

#include "core/db/Connection.h"

#include <QString>
#include <optional>

namespace velmora {

// The wrong passwords typed in a row for one user name, in table
// login_failures of the user store. The table is made by the first failure
// it records; a user store without it (an older one, or one just cleared)
// simply holds no failures.
struct LoginFailures {
    qint64 count = 0;    // wrong passwords since the last right one
    qint64 lastAtMs = 0; // the last of them, milliseconds since the epoch (UTC)
};

namespace LoginFailureStore {

// The failures of exactly this name, or nothing when there are none.
std::optional<LoginFailures> find(Connection& connection, const QString& username);

// Counts one more failure at `atMs` (one transaction, the table made when
// missing) and returns the record as written. A count above `maxCount` read
// from the file is taken as `maxCount`.
LoginFailures recordFailure(Connection& connection, const QString& username, qint64 atMs,
                            qint64 maxCount);

// Forgets the failures of this name; nothing happens when there are none.
void clear(Connection& connection, const QString& username);

} // namespace LoginFailureStore

} // namespace velmora
