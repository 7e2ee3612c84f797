#pragma once

#include "core/money/Money.h"

#include <QString>
#include <QVariantList>

struct sqlite3_stmt;

namespace velmora {

class Connection;

// A SELECT stepped straight on a connection's SQLite handle, for the list
// reads of many rows, where one QVariant per value would cost more than the
// read itself. Values are read as the program reads every stored value.
class DirectRead {
public:
    // Prepares and binds; DbError when the statement cannot run.
    DirectRead(Connection& connection, const QString& sql, const QVariantList& params);
    ~DirectRead();
    DirectRead(const DirectRead&) = delete;
    DirectRead& operator=(const DirectRead&) = delete;

    // The next row; false at the end. DbError when the read fails.
    bool next();

    sqlite3_stmt* handle() const { return m_st; }
    // NULL gives "", numbers their plain decimal text.
    QString text(int column) const;
    // The value as a number: NULL 0, numbers as stored, a text through
    // numberValue.
    double number(int column) const;
    // The value as an amount, to the cent (Money::fromStored of number()).
    Money amount(int column) const;
    // A whole-number column's value as shown (wholeNumberText of number()).
    QString wholeText(int column) const;

private:
    Connection& m_connection;
    sqlite3_stmt* m_st = nullptr;
};

} // namespace velmora
