#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

class Connection;

namespace test {

// The tables a ledger's commits write: data, data1 and rz.
QStringList ledgerTables();

// How a dump shows the time of a log record (the last column of rz): as
// stored, or as "<time>" (a server writes its log records at its own time, so
// two ledgers are compared without it).
enum class LogTime { Kept, Hidden };

// Appends every row of `from` (a table's name, qualified where it needs to
// be) to `out`, in the order of its first column, as "<table>:cell|cell|...".
void appendRows(Connection& c, const QString& table, const QString& from, QStringList& out,
                LogTime time = LogTime::Kept);

// Every row of `tables` of the ledger `c` is on (a file, or the server
// ledger's schema of the connection), table by table as appendRows() gives
// them; a table the ledger lacks has none. The same on both engines: a ledger
// compared row for row before and after.
QStringList dumpLedger(Connection& c, const QStringList& tables = ledgerTables(),
                       LogTime time = LogTime::Kept);

// dumpLedger() of the ledger file at `path`, through a connection of its own.
QStringList dumpLedger(const QString& path, const QStringList& tables = ledgerTables());

} // namespace test

} // namespace velmora
