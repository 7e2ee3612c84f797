#pragma once

#include "core/db/Connection.h"
#include "core/db/server/LedgerChanges.h"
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

// The one way a write reaches a server ledger's routines: `work` (which
// calls the routine and fills the result) in one transaction with the
// announcement of the rows it changed (`Result::changed`); a refusal of the
// routine rolls everything back and comes back as `Result::refusedWith` the
// clerk's message. Database failures come as DbError.
template <typename Result, typename Work> Result inTransaction(Connection& c, Work work) {
    Transaction tx(c);
    Result out;
    try {
        work(out);
    } catch (const Refusal& r) {
        return Result::refusedWith(r.message());
    }
    LedgerChanges::announce(c, out.changed);
    tx.commit();
    return out;
}

// A routine whose refusal is a failure of the command (DbError with the
// clerk's message): the carry-over's and the import's.
RecordSet callOrFail(Connection& c, const QString& sql, const QVariantList& params = {});

} // namespace velmora::ServerCall
