#pragma once

#include "core/db/Connection.h"

#include <QDateTime>
#include <QString>
#include <vector>

namespace velmora {

// One row of the operation log (table rz).
struct LogRecord {
    QString id;
    QString username;
    QString text;
    QString when; // stored date-time text
};

namespace OperationLog {

// Appends a record: username = user + " ", bz = the whole text, day1 = now,
// and links it into the chain: its row in rz_chain holds the SHA-256 of its
// id, user, time and text and of the hash before it, and the chain's head
// moves on to it. Runs on the caller's connection, so it joins the caller's
// transaction; without one open it runs in a transaction of its own. Appends
// are serialised by the head's row, which is locked before it is read.
void write(Connection& connection, const QString& user, const QString& text, const QDateTime& now);

// Adds the chain's tables to a file that has none and starts its chain after
// the newest record there. Nothing is written when they are there already.
void prepareChain(Connection& connection);

// What the check of the log found.
struct LogCheck {
    enum class Finding {
        Intact,     // every chained record as written
        NotStarted, // the file has no chain (opened only for reading since before it)
        Changed,    // a record, or its chain row, was changed after writing
        Inserted,   // a record without a chain row
        Deleted,    // a chained record is missing (at `id`, or before it)
        Damaged,    // the chain's head is missing or does not fit the chain
    };
    Finding finding = Finding::Intact;
    qint64 id = 0;        // the record the finding names; 0 when none
    QString when;         // its stored time; "" when not known
    qint64 checked = 0;   // records found as written before the finding
    qint64 startId = 0;   // the first record id the chain covers
    qint64 uncovered = 0; // records older than the chain
    QString message;      // what the clerk is told
};

// Walks the chain in id order up to the first record that does not fit it.
LogCheck check(Connection& connection);

// Every record, newest first.
std::vector<LogRecord> readAll(Connection& connection);

// The id of the newest record, 0 when there is none. Ids only grow, one per
// record written, so the difference of two readings counts the records
// written between them.
qint64 lastId(Connection& connection);

} // namespace OperationLog

} // namespace velmora
