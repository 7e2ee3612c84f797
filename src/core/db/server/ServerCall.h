#pragma once

#include "core/db/Connection.h"
#include "core/db/WriteOutcome.h"
#include "core/money/Money.h"

#include <QDate>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

namespace velmora::ServerCall {

// An amount as the server's numeric text, exact to the cent.
QString numeric(Money amount);
// Amounts as a numeric[] literal ("{1.00,2.50}").
QString amountArray(const std::vector<Money>& values);
// A day as the routines take it: "YYYY-MM-DD 00:00:00".
QString dayText(const QDate& day);
// An id, or a NULL bigint.
QVariant idValue(const std::optional<qint64>& id);

// The one way a write reaches a server ledger's routines: `work` calls the
// routine once (Connection::callOnce: one message flight, its own implicit
// transaction, in which the routine also announces the rows it changed) and
// fills the outcome from its result; a refusal of the routine comes back as
// the clerk's message, with nothing written. Database failures come as
// DbError.
template <typename Work> WriteOutcome write(Work work) {
    WriteOutcome out;
    try {
        work(out);
    } catch (const Refusal& r) {
        return WriteOutcome::refusedWith(r.message());
    }
    return out;
}

// A routine whose refusal is a failure of the command (DbError with the
// clerk's message): the carry-over's and the import's, called as write()'s
// are (Connection::callOnce), in the caller's transaction where one is open.
CallRows callOrFail(Connection& c, const QString& sql, const QVariantList& params = {});

} // namespace velmora::ServerCall
