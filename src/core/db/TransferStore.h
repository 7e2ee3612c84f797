#pragma once

#include "core/money/Money.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace velmora {

class Connection;

// One row of table transfers: money not yet allocated moved from one
// indicator to another under a document number. The texts of both sides
// are kept as they were, so the row still reads when an indicator changes.
struct TransferRecord {
    qint64 id = 0;
    QString number;
    qint64 sourceId = 0;
    qint64 targetId = 0;
    Money amount;
    QString reason;
    QDate day;
    QString user;
    QString madeAt;                   // stored date-time text
    std::optional<qint64> reverses;   // the transfer this one reverses
    std::optional<qint64> reversedBy; // the transfer that reverses this one
    QString sourceUnit;
    QString sourceProject;
    QString targetUnit;
    QString targetProject;
};

// What a transfer reads of an indicator: its texts, its adjustment [3], its
// total [5], its balance [7], its parent marker [8] and its count of
// sub-records [9].
struct TransferSide {
    qint64 id = 0;
    QString unit;    // a
    QString project; // b
    Money adjusted;  // [3]
    Money total;     // [5]
    Money balance;   // [7]
    qint64 parentMarker = -1;
    qint64 subCount = 0;

    std::optional<qint64> parentId() const {
        return parentMarker >= 1 ? std::optional<qint64>(parentMarker) : std::nullopt;
    }
};

// An indicator as the transfer window's chooser lists it.
struct TransferChoice {
    qint64 id = 0;
    QString unit;
    QString project;
    Money balance;
    qint64 parentMarker = -1;
    qint64 subCount = 0; // [9]
};

namespace TransferStore {

// Whether the ledger has the table (a file written before transfers may
// lack it until it is opened for writing).
bool present(Connection& connection);
// Adds the table to a ledger file that has none; nothing when it is there.
void prepare(Connection& connection);

std::optional<TransferRecord> find(Connection& connection, qint64 id);
// Every transfer, the newest first; none on a ledger without the table.
std::vector<TransferRecord> list(Connection& connection);

// A new row (its ID ignored); returns its id.
qint64 insert(Connection& connection, const TransferRecord& record);
void setReversedBy(Connection& connection, qint64 id, qint64 reversedBy);

// The indicator's side of a transfer; nothing when the row is gone.
std::optional<TransferSide> side(Connection& connection, qint64 id);
// Moves [3], [5] and [7] of the indicator by `delta` ([6] stays).
void move(Connection& connection, const TransferSide& side, Money delta);

// Every indicator with its id, unit, project, balance and links, by id.
std::vector<TransferChoice> choices(Connection& connection);

// The log texts of a transfer: the source's record and the target's, each
// naming the number, both ids, the other side, the amount and the reason.
QString sourceLogText(const TransferRecord& record);
QString targetLogText(const TransferRecord& record);

} // namespace TransferStore

} // namespace velmora
