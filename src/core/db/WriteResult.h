#pragma once

#include "core/db/ChangedRows.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace velmora {

// What the ledger made of a write.
struct WriteResult {
    QString refusal; // not empty: refused by the ledger's rules, nothing written
    QString note;    // said after the success message ("" when nothing)
    bool ledgerChanged = true;
    ChangedRows changed;
    QString number;           // a new allocation: the document number stored
    bool counterKept = false; // the ledger advanced its own document counter
    qint64 transferId = 0;    // a transfer: the row stored

    bool refused() const { return !refusal.isEmpty(); }
    static WriteResult refusedWith(const QString& message) {
        WriteResult r;
        r.refusal = message;
        r.ledgerChanged = false;
        return r;
    }
};

// What the ledger made of a batch.
struct BatchWriteResult {
    QString refusal; // not empty: nothing written; names the row refused
    qint64 batchId = 0;
    std::vector<qint64> allocationIds; // in the rows' order
    QStringList numbers;               // each row's number as stored
    ChangedRows changed;
    bool counterKept = false; // the ledger advanced its own document counter

    bool refused() const { return !refusal.isEmpty(); }
    static BatchWriteResult refusedWith(const QString& message) {
        BatchWriteResult r;
        r.refusal = message;
        return r;
    }
};

} // namespace velmora
