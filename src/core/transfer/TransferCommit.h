#pragma once

#include "core/db/WriteOutcome.h"
#include "core/money/Money.h"

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

namespace velmora {

struct AppState;
class Clock;
class Connection;

// The transfer window's boxes as one request.
struct TransferRequest {
    std::optional<qint64> sourceId; // the ledger's current indicator
    std::optional<qint64> targetId; // chosen from the ledger
    std::optional<Money> amount;    // nothing while the box is empty
    QString documentNumber;         // composed (DocumentNumber::compose) or typed
    QString reason;                 // 调剂理由
    QDate day;                      // the transfer's date
};

// Transfers between indicators: money not yet allocated moved from one
// indicator's adjustment [3] to another's, [5] and [7] following, [6]
// untouched; a sub-record's direct parent moves with it. The checks here
// are those the request shows; the ledger checks them again on the rows as
// they are inside its one transaction (LedgerWrites::writeTransfer), with
// the balances. A transfer is never changed or deleted: it is undone by the
// opposite transfer. Database failures come as DbError, with nothing
// written.
namespace TransferCommit {

// "" when the request may go to the ledger; otherwise the clerk's message.
QString requestProblem(const TransferRequest& request);

// A new transfer. On a ledger whose counter is config.ini's, 号码 then
// advances to the serial the window's composition offered
// (state.documentOffered), as after an allocation.
WriteOutcome commitNew(Connection& connection, const AppState& state, const Clock& clock,
                       const TransferRequest& request);

// The opposite of transfer `transferId`: its target back to its source, the
// same amount, a number composed now from the counter, the reason "冲回：" +
// its number. Refused for a reversal, for a transfer reversed already, and
// when the target's balance no longer covers the amount.
WriteOutcome commitReverse(Connection& connection, AppState& state, const Clock& clock,
                           qint64 transferId);

} // namespace TransferCommit

} // namespace velmora
