/*
 * Keeps one row per user name with the count and time of its failed logins. Reading and clearing
 * look for the table first, so a store without it gives "no failures" instead of a query error;
 * only recordFailure creates it.
 */
#include "core/db/LoginFailureStore.h"

#include <algorithm>

namespace velmora::LoginFailureStore {

namespace {

bool hasTable(Connection& connection) {
    RecordSet rs = connection.query(
        QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = ?"),
        {QStringLiteral("login_failures")});
    return rs.next() && rs.value(0).toLongLong() > 0;
}

std::optional<LoginFailures> read(Connection& connection, const QString& username) {
    RecordSet rs = connection.query(
        QStringLiteral("select failures, last_failure_ms from login_failures where username = ?"),
        {username});
    if (!rs.next())
        return std::nullopt;
    return LoginFailures{rs.value(0).toLongLong(), rs.value(1).toLongLong()};
}

} // namespace

std::optional<LoginFailures> find(Connection& connection, const QString& username) {
    if (!hasTable(connection))
        return std::nullopt;
    return read(connection, username);
}

LoginFailures recordFailure(Connection& connection, const QString& username, qint64 atMs,
                            qint64 maxCount) {
    // Table, read and write share one transaction, so a failing step leaves neither a new table
    // nor a changed count.
    Transaction tx(connection);
    connection.exec(QStringLiteral("create table if not exists login_failures ("
                                   "username text primary key not null, "
                                   "failures integer not null, "
                                   "last_failure_ms integer not null)"));
    const std::optional<LoginFailures> before = read(connection, username);
    // Clamping comes before the addition, so a huge stored count cannot overflow. With maxCount
    // 10, a stored 25 gives 11 and a stored -3 gives 1; the result can thus be one above maxCount.
    const qint64 count = before ? std::clamp<qint64>(before->count, 0, maxCount) + 1 : 1;
    // The user name is the primary key, so a second failure replaces the row's values instead of
    // adding a row.
    connection.exec(QStringLiteral("insert into login_failures (username, failures, "
                                   "last_failure_ms) values (?, ?, ?) on conflict (username) "
                                   "do update set failures = excluded.failures, "
                                   "last_failure_ms = excluded.last_failure_ms"),
                    {username, count, atMs});
    tx.commit();
    return {count, atMs};
}

void clear(Connection& connection, const QString& username) {
    // Goes through find() so that a missing table is no error and no delete runs for a name
    // without failures.
    if (!find(connection, username))
        return;
    connection.exec(QStringLiteral("delete from login_failures where username = ?"), {username});
}

} // namespace velmora::LoginFailureStore
