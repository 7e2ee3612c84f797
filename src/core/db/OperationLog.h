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

// Appends a record: username = user + " ", bz = the whole text, day1 = now.
// Runs on the caller's connection, so it joins the caller's transaction.
void write(Connection& connection, const QString& user, const QString& text, const QDateTime& now);

// Every record, newest first.
std::vector<LogRecord> readAll(Connection& connection);

// The id of the newest record, 0 when there is none. Ids only grow, one per
// record written, so the difference of two readings counts the records
// written between them.
qint64 lastId(Connection& connection);

} // namespace OperationLog

} // namespace velmora
