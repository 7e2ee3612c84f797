#pragma once

#include "core/money/Money.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <memory>
#include <vector>

struct sqlite3_stmt;
struct pg_result;
struct pg_conn;

namespace velmora {

class Connection;

// A connection of its own for a reader that writes nothing (PRAGMA
// query_only): a statement that would write fails.
std::unique_ptr<Connection> openQueryOnly(const QString& path, const QString& owner);

// A SELECT stepped straight on a connection's SQLite handle (on a server
// ledger, run through libpq on the connection's own handle: a statement
// without parameters streamed as COPY text rows, one with parameters read
// from its text result), for the list reads of many rows, where one QVariant per value
// would cost more than the read itself. Values are read as the program reads every stored value, as
// texts or as typed values that need no text on the way.
class DirectRead {
public:
    // Prepares and binds; DbError when the statement cannot run.
    DirectRead(Connection& connection, const QString& sql, const QVariantList& params);
    ~DirectRead();
    DirectRead(const DirectRead&) = delete;
    DirectRead& operator=(const DirectRead&) = delete;

    // The next row; false at the end. DbError when the read fails.
    bool next();

    // NULL gives "", numbers their plain decimal text.
    // The statement's result columns and their names.
    int columnCount() const;
    QString columnName(int column) const;
    QString text(int column) const;
    // The value as a number: NULL 0, numbers as stored, a text through
    // numberValue.
    double number(int column) const;
    // The value as an amount, to the cent (Money::fromStored of number()).
    Money amount(int column) const;
    // A whole-number column's value as shown (wholeNumberText of number()).
    QString wholeText(int column) const;

    // The UTF-8 bytes of text(column), without making a QString: a stored
    // text as it is, a number as its plain decimal text. Valid until the
    // next call of next().
    QByteArrayView textBytes(int column);
    // Whether the value is a stored text (not a number, not NULL) / a number.
    bool isText(int column) const;
    bool isNumber(int column) const;
    // The value as an amount to the cent: NULL 0, numbers through
    // Money::fromStored, a text through Money::parse (0 when it is no
    // number).
    Money money(int column) const;
    // money(), and whether the value is a number (isNumber()), in one look.
    Money money(int column, bool* number) const;
    // The value as a whole number: the amount rounded half away from zero to
    // whole units (-1 -> -1, 2.5 -> 3); NULL and texts that are no number 0.
    std::int64_t whole(int column) const;

private:
    // The server's statement: a COPY, or a result with bound values.
    void startServer(Connection& connection, const QString& sql, const QVariantList& params);
    void startCopy(pg_conn* pg, const QByteArray& sql);
    void splitCopyRow(int length);
    void endCopy();
    bool isNull(int column) const;
    // the server's text of a value ("" for NULL)
    QByteArrayView serverBytes(int column) const;
    bool serverNumeric(int column) const;

    Connection& m_connection;
    sqlite3_stmt* m_st = nullptr;
    // the server's result; while rows are streamed, only its columns
    pg_result* m_pg = nullptr;
    // while rows are streamed: the connection, the current row's line and
    // where each value starts in it (-1: NULL) and ends
    pg_conn* m_copy = nullptr;
    char* m_line = nullptr;
    std::vector<int> m_starts;
    std::vector<int> m_ends;
    int m_row = -1;
    int m_rows = 0;
    std::vector<QByteArray> m_numberTexts; // textBytes() of numbers, by column
};

} // namespace velmora
