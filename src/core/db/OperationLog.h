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

// A chained record as it was seen: its id and its chain hash.
struct ChainMark {
    qint64 id = 0;
    QString hash;

    bool empty() const { return id <= 0 || hash.isEmpty(); }
    // "id:hash", as it is kept; text() of an empty mark is "".
    QString text() const;
    // An empty mark for a text that is none.
    static ChainMark fromText(const QString& text);
};

// What the check of the log found.
struct LogCheck {
    enum class Finding {
        Intact,     // every chained record as written
        NotStarted, // the file has no chain (opened only for reading since before it)
        Changed,    // a record, or its chain row, was changed after writing
        Inserted,   // a record without a chain row
        Deleted,    // a chained record is missing (at `id`, or before it)
        Damaged,    // the chain's head is missing or does not fit the chain
        Rewritten,  // the chain holds together, but not with the record seen before
    };
    Finding finding = Finding::Intact;
    qint64 id = 0;        // the record the finding names; 0 when none
    QString when;         // its stored time; "" when not known
    qint64 checked = 0;   // records found as written before the finding
    qint64 startId = 0;   // the first record id the chain covers
    qint64 uncovered = 0; // records older than the chain
    QString message;      // what the clerk is told
    ChainMark newest;     // the newest chained record; id 0 when the chain is empty
};

// Walks the chain in id order up to the first record that does not fit it.
LogCheck check(Connection& connection);
// The same, and then whether `seen`, a chained record as seen earlier, still
// stands in the chain with that hash: a log rewritten and hashed again from
// its start holds together in itself, but not with what was seen before.
// A `seen` without an id is not looked at.
LogCheck check(Connection& connection, const ChainMark& seen);

// The newest chained record as the chain's head names it (a cheap read);
// id 0 when there is no chain or it has no record yet.
ChainMark chainHead(Connection& connection);
// Whether the chain still holds `mark`'s record with `mark`'s hash.
bool stands(Connection& connection, const ChainMark& mark);

// The hash of a chain row: the record's id, user, time and text (nullptr for
// a NULL) and the hash of the row before it ("" for the first).
QString chainHash(qint64 id, const QString* user, const QString* when, const QString* text,
                  const QString& prev);

// Every record, newest first.
std::vector<LogRecord> readAll(Connection& connection);

// The id of the newest record, 0 when there is none. Ids only grow, one per
// record written, so the difference of two readings counts the records
// written between them.
qint64 lastId(Connection& connection);

} // namespace OperationLog

} // namespace velmora
