#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

struct sqlite3;
struct sqlite3_stmt;

namespace velmora::LegacyStore {

// Writes the rows of one table migrated from an old file into a new
// database, on the connection and inside the transaction that creates the
// file (createDatabaseFile's fill). Every value is bound; the statement is
// prepared once and stepped per row. Failures throw DbError.
class TableWriter {
public:
    TableWriter(QSqlDatabase& db, const QString& table, const QStringList& columns);
    ~TableWriter();
    TableWriter(const TableWriter&) = delete;
    TableWriter& operator=(const TableWriter&) = delete;

    // Values of the next row, by the 0-based position in `columns`.
    void bindNull(int column);
    void bindText(int column, const QString& text);
    void bindNumber(int column, double value);
    void bindInteger(int column, qint64 value);
    // Writes the row and clears the values.
    void insert();

private:
    [[noreturn]] void fail(const QString& what) const;

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    QString m_table;
};

// For one bulk load inside the creating transaction: a page cache large
// enough for the new file's indexes, then the table's indexes dropped (their
// CREATE statements returned) so they are built once, after the rows are in,
// by rebuildIndexes().
void prepareBulkLoad(QSqlDatabase& db);
QStringList dropIndexes(QSqlDatabase& db, const QString& table);
void rebuildIndexes(QSqlDatabase& db, const QStringList& createStatements);

// Makes new ids of `table` continue after `lastId` (never handing out an id
// at or below it), whatever rows the table holds.
void continueIdsAfter(QSqlDatabase& db, const QString& table, qint64 lastId);
// The highest id AUTOINCREMENT counts as handed out for `table` (0 when none).
qint64 idSequence(QSqlDatabase& db, const QString& table);

} // namespace velmora::LegacyStore
