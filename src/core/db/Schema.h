#pragma once

#include "core/db/SqlDialect.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

namespace velmora {

class Connection;

namespace schema {

// Schema version kept in PRAGMA user_version. A file with a higher number was
// written by a newer program and is not opened.
inline constexpr int kVersion = 1;
// PRAGMA application_id of files written by this program ("VLMR").
inline constexpr int kApplicationId = 0x564C4D52;

// Tables and their columns, in order.
QStringList tableNames();
QStringList columns(const QString& table);

// Width limit of a text column in characters; 0 when the column has none
// (numbers, dates, memo columns and the columns that must take any length).
int columnLimit(const QString& table, const QString& column);

// The texts an allocation (data1) writes from the window and that have a
// width limit, by column, with the name a clerk knows each by.
const std::vector<std::pair<QString, QString>>& allocationTextFields();

// "" when `text` fits the column; otherwise the message that names the field,
// its limit and how far the text is over it.
QString widthProblem(const QString& table, const QString& column, const QString& fieldName,
                     const QString& text);

// The CREATE statements of an empty database, in order, in the engine's
// spelling (a file's by default).
QStringList createStatements(const SqlDialect& dialect = SqlDialect::file());

// The side tables of the operation log's hash chain (OperationLog): one row
// per chained record of rz, and the chain's one-row head. They are not in
// tableNames(), so a file written before them still opens; opening it for
// writing adds them (CREATE TABLE IF NOT EXISTS, in this order).
QStringList chainTableNames();
QStringList chainCreateStatements();

// The transfers between indicators (one row per transfer, a reversal being a
// transfer of its own that names the one it reverses). Not in tableNames()
// either: a file written before transfers existed still opens, and gets the
// table when opened for writing (CREATE TABLE IF NOT EXISTS).
QString transfersTable();
QStringList transferColumns();
QStringList transferCreateStatements(const SqlDialect& dialect = SqlDialect::file());
// The batch allocations' tables: `batches`, one row per batch (its number or
// first and last number, whether each allocation has its own number, the
// count, the total, the operator, the time) and `batch_rows`, the
// allocations of each batch in their order. Like the chain's tables they are
// not in tableNames(): a file written before them still opens, and opening it
// for writing adds them (CREATE TABLE IF NOT EXISTS). `qualifier` ("schema.")
// goes before each table name.
QStringList batchTableNames();
// Their columns, in order ({} for any other table).
QStringList batchColumns(const QString& table);
QStringList batchCreateStatements(const SqlDialect& dialect = SqlDialect::file(),
                                  const QString& qualifier = QString());

// The imports' record: `imports`, one row per import from a sheet (its log
// record's id, the rows it appended, their total [5], the operator, the time,
// and who took it back and when), and `import_rows`, the indicators each
// import appended in the sheet's order with what each held then (its texts
// and four amounts, as the engine that wrote it spells them). Like the
// batches' tables they are not in tableNames(): a file written before them
// still opens and gets them when opened for writing.
QStringList importTableNames();
QStringList importColumns(const QString& table);
QStringList importCreateStatements(const SqlDialect& dialect = SqlDialect::file(),
                                   const QString& qualifier = QString());

// The recycle bin: `recycle`, one row per deleted indicator, sub-record or
// allocation (its kind, its id, the whole row as it was, the delete's log
// record and text, who deleted it and when, and who restored it or emptied
// the bin over it and when). Written in the delete's own transaction. Like
// the imports' tables it is not in tableNames(): a file written before it
// still opens and gets it when opened for writing.
QStringList recycleTableNames();
QStringList recycleColumns();
QStringList recycleCreateStatements(const SqlDialect& dialect = SqlDialect::file(),
                                    const QString& qualifier = QString());

// The sections of the office: `sections` (a name each), `section_users`
// (the users of each) and `section_units` (the budget units of each). Not in
// tableNames(): a file written before them still opens and gets them when
// opened for writing.
QStringList sectionTableNames();
QStringList sectionCreateStatements(const SqlDialect& dialect = SqlDialect::file(),
                                    const QString& qualifier = QString());

// A ledger file written before `tables` existed gets them: `statements`
// (CREATE ... IF NOT EXISTS) inside the open transaction, or one of their
// own. Nothing on a server, whose preparation (--server-init) makes them.
void addMissingTables(Connection& connection, const QStringList& tables,
                      const QStringList& statements);

} // namespace schema

// Writes a new, empty database at `path`. The file is built under a temporary
// name in one transaction (with `fill`, when given, running inside that same
// transaction on the new file's connection) and only then renamed into place,
// so a half-written database never appears under `path`. An existing file is
// never replaced. Throws DbError.
void createDatabaseFile(const QString& path, const std::function<void(Connection&)>& fill = {});
// The same, with `fill` on the new file's Qt database.
void createDatabaseFile(const QString& path, const std::function<void(QSqlDatabase&)>& fill);

// Checks that `path` is a database this program can open: an SQLite file, not
// truncated, with every table and column, and not from a newer version.
// Reads only. Throws DbError naming the file.
void checkDatabaseFile(const QString& path);

// The two halves of that check: the file's bytes (exists, SQLite header, not
// truncated), and the tables and columns on an open connection.
void checkFileHeader(const QString& path);
void checkSchema(QSqlDatabase& db, const QString& path);

} // namespace velmora
