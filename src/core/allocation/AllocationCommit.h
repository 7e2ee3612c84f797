#pragma once

#include "core/allocation/AllocationForm.h"

#include <QString>
#include <functional>

namespace velmora {

struct AppState;
class Clock;
class Connection;

// The result of pressing the allocation window's button.
struct CommitOutcome {
    enum class Status {
        Refused,   // a check failed or the database refused: nothing written
        Cancelled, // the deletion was not confirmed: nothing written, no message
        Committed, // every write is stored
    };
    Status status = Status::Refused;
    QString message;            // the refusal, or the success message
    bool focusAmount = false;   // the refusal concerns the amount box
    bool ledgerChanged = false; // rows of data changed (the ledger re-queries)
    QString warning;            // shown after the success message, when not empty

    bool committed() const { return status == Status::Committed; }
};

// The allocation commit. Every branch writes the allocation row, the
// indicator and its direct parent ([6] and [7], by opposite amounts, so each
// row's [6] + [7] stays as it was) and the log record in one transaction on
// the given connection: all or nothing. Before writing, the indicator's
// balance is read again inside the transaction; when the ledger has changed
// since the window loaded and the amount no longer fits, the commit is
// refused like an amount over the shown balance. A row that no longer exists
// (the indicator, its parent, the allocation) stops the commit with a message
// naming it.
namespace AllocationCommit {

inline constexpr double kAmountLimit = 9999999999.0;

// x exceeds y by more than 1e-7.
bool exceeds(double x, double y);

QString newLogText(const AllocationForm& form);
QString modifyLogText(const AllocationForm& form);
QString deleteLogText(const AllocationForm& form);

// New allocation: amount limit, empty amount, amount over the balance, field
// widths; then the data1 row, the indicator and parent charged, the log.
// Afterwards config.ini's 号码 advances to the serial the last composition
// offered (state.documentSerial + 1).
CommitOutcome commitNew(Connection& connection, const AppState& state, const Clock& clock,
                        const AllocationForm& form);

// Modification: amount limit, empty amount, new amount over balance + old
// amount, field widths; then the data1 row rewritten (day1 kept), the
// indicator and parent moved by new - old, the log.
CommitOutcome commitModify(Connection& connection, const AppState& state, const Clock& clock,
                           const AllocationForm& form);

// Deletion: amount limit, then `confirm` ("确定要删除该记录？"); the data1 row
// removed and its amount as loaded (oldAmount, not the amount box) given
// back to the indicator and parent, the log. An allocation tied to no
// indicator (id "0") only loses its row: no indicator change, no log.
CommitOutcome commitDelete(Connection& connection, const AppState& state, const Clock& clock,
                           const AllocationForm& form,
                           const std::function<bool(const QString&)>& confirm);

CommitOutcome commit(AllocationMode mode, Connection& connection, const AppState& state,
                     const Clock& clock, const AllocationForm& form,
                     const std::function<bool(const QString&)>& confirm);

} // namespace AllocationCommit

} // namespace velmora
