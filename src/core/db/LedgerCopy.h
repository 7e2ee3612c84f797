#pragma once

#include "core/db/server/ServerLedger.h"

#include <QString>
#include <QStringList>

namespace velmora {

class Connection;

// Moves a ledger between a file and a server: every row of the indicators,
// the allocations and the log, ids kept, then compared row by row.
namespace LedgerCopy {

// The tables that make a ledger's content.
QStringList tables();

// Copies every row of tables() (and of the batch allocations' tables where
// both ledgers have them) from `from` into the empty ledger `to`, inside
// the caller's transaction on `to`. Amounts go through Money, to the cent.
void copyRows(Connection& from, Connection& to);

// The first difference between the two ledgers' rows ("" when none): the
// same ids in each table, and in each row the same texts, dates and amounts
// to the cent.
QString firstDifference(Connection& a, Connection& b);

// Puts the ledger file `file` on the server as the new ledger `name`, as the
// login `login` (schema ignored) with `password`: the ledger is made, filled
// in one transaction and compared with the file; one that differs is dropped
// again. The file is only read. DbError says why it failed.
void upload(const QString& file, const ServerLedger& login, const QString& password,
            const QString& name);

} // namespace LedgerCopy

} // namespace velmora
