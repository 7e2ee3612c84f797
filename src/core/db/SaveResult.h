#pragma once

#include <QString>

namespace velmora {

// What saving an indicator or committing an allocation came to. Refusals
// come from the checks and from rows found gone inside the transaction;
// failures are database errors, turned into a result where the window calls
// the save. Nothing is written unless the result is done.
struct SaveResult {
    enum class Status { Done, Refused, Failed };
    Status status = Status::Refused;
    QString message;            // the success message, or why not ("": declined, say nothing)
    int amountBox = -1;         // refused: the amount box (0, 1, ...) it concerns
    bool ledgerChanged = false; // done: rows of data changed (the ledger re-queries)
    QString warning;            // done: shown after the success message, when not empty

    bool done() const { return status == Status::Done; }

    static SaveResult succeeded(const QString& message, bool ledgerChanged = true) {
        return {Status::Done, message, -1, ledgerChanged, QString()};
    }
    static SaveResult refused(const QString& message, int amountBox = -1) {
        return {Status::Refused, message, amountBox, false, QString()};
    }
    static SaveResult failed(const QString& message) {
        return {Status::Failed, message, -1, false, QString()};
    }
};

} // namespace velmora
