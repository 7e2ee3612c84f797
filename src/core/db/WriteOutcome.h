#pragma once

#include "core/db/ChangedRows.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace velmora {

// What a write came to, from the ledger's rules up to the window that asked
// for it: done (with what it wrote), refused by a rule (the clerk's message,
// and the field it is about by its stored name), or failed (a database error,
// turned into a message where the window calls the write). Nothing is written
// unless it is done. The engines fill a done one as they write; every other
// outcome is made by succeeded(), refusedWith() or failedWith().
struct WriteOutcome {
    enum class Status { Done, Refused, Failed };
    Status status = Status::Done;
    // done: the success message; refused or failed: why ("" when refused:
    // declined, say nothing)
    QString message;
    // refused: the field the refusal is about, by its stored column name
    // (amountField()), "" for none
    QString field;
    QString note;                      // done: said after the success message, "" for nothing
    bool ledgerChanged = true;         // done: rows of the ledger changed
    ChangedRows changed;               // done: the rows written (the ledger shows them again)
    QString number;                    // a new allocation or a transfer: its document number
    bool counterKept = false;          // the ledger advanced its own document counter
    qint64 transferId = 0;             // a transfer: the row stored
    qint64 batchId = 0;                // a batch: its record
    std::vector<qint64> allocationIds; // a batch: the allocations, in the rows' order
    QStringList numbers;               // a batch: each row's number as stored
    int emptied = 0;                   // the recycle bin emptied: the entries given up

    bool done() const { return status == Status::Done; }
    bool refused() const { return status == Status::Refused; }
    bool failed() const { return status == Status::Failed; }

    static WriteOutcome succeeded(const QString& message = {}, bool ledgerChanged = true) {
        WriteOutcome r;
        r.message = message;
        r.ledgerChanged = ledgerChanged;
        return r;
    }
    static WriteOutcome refusedWith(const QString& message, const QString& field = {}) {
        WriteOutcome r;
        r.status = Status::Refused;
        r.message = message;
        r.field = field;
        r.ledgerChanged = false;
        return r;
    }
    static WriteOutcome failedWith(const QString& message) {
        WriteOutcome r;
        r.status = Status::Failed;
        r.message = message;
        r.ledgerChanged = false;
        return r;
    }
    // The stored name of amount k (0 for [1]) of an indicator, or of an
    // allocation's one amount (0): the field a refusal names.
    static QString amountField(int k) { return QString::number(k + 1); }
};

} // namespace velmora
