#pragma once

#include "core/db/Connection.h"
#include "core/db/RecycleWrite.h"

#include <QJsonObject>
#include <QString>
#include <optional>
#include <vector>

namespace velmora {

// The recycle bin's table (`recycle`, schema::recycleCreateStatements): the
// list both engines read, and the file engine's writes of it. A server
// ledger's routines write it themselves.
namespace RecycleStore {

// A ledger file written before the bin gets its table.
void prepare(Connection& connection);

// The entries still in the bin, the newest first; none on a ledger without
// the table (a server ledger not yet prepared again).
// The entries still in the bin, newest first; of a clerk in sections, those
// of his units (LedgerScope).
std::vector<RecycleEntry> entries(Connection& connection);
// The unit of the row an entry keeps: an indicator's `a`; an allocation's
// indicator's, or the unit it was made to when that is gone.
QString unitOf(Connection& connection, RecycleEntry::Kind kind, const QJsonObject& row);

// The ledger table a kind's row lives in: data or data1.
QString tableOf(RecycleEntry::Kind kind);

// ---- the file engine's

// The whole row `id` of `table` (data or data1), every column with its
// stored value exactly; nothing when there is no such row.
std::optional<QJsonObject> row(Connection& connection, const QString& table, qint64 id);
// Puts a deleted row into the bin, with the newest log record (the delete's)
// when `logged`; `at` as stored.
void put(Connection& connection, RecycleEntry::Kind kind, qint64 originalId, const QJsonObject& row,
         bool logged, const QString& what, const QString& user, const QString& at);

struct Kept {
    RecycleEntry entry;
    QJsonObject row;
    bool inBin = false; // neither restored nor emptied
};
std::optional<Kept> kept(Connection& connection, qint64 entryId);
// Writes `row` back into `table` as it was, its id included. Only the
// table's own columns are written.
void insertRow(Connection& connection, const QString& table, const QJsonObject& row);
bool rowExists(Connection& connection, const QString& table, qint64 id);
// Whether an allocation carries the document number `number`.
bool numberCarried(Connection& connection, const QString& number);
void markRestored(Connection& connection, qint64 entryId, const QString& user, const QString& at);
// Every entry still in the bin marked emptied; returns how many.
int markEmptied(Connection& connection, const QString& user, const QString& at);

} // namespace RecycleStore

} // namespace velmora
