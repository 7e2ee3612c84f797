/*
 * Reads and writes the user rows of table yh through the connection the caller passes in, keeping
 * no state between calls. Rows that come back as users are converted in userOf, and the three
 * listings share listUsers and differ only in their SQL. Searches, updates and deletes bind names,
 * roles and passwords to placeholders. Changes to an existing user report success by the number of
 * rows the statement touched, except for the login stamp.
 */
#include "core/db/UserStore.h"

#include "core/db/ValueText.h"

namespace velmora::UserStore {

namespace {

// Takes the row that rs stands on, so next() must have returned true first. Columns are fetched by
// name, which makes the table's column order irrelevant under "select *". The role is kept in
// column a.
UserRecord userOf(const RecordSet& rs) {
    return {rs.text(QStringLiteral("username")), rs.text(QStringLiteral("password")),
            rs.text(QStringLiteral("day")), rs.text(QStringLiteral("a"))};
}

std::vector<UserRecord> listUsers(Connection& connection, const QString& sql) {
    std::vector<UserRecord> out;
    RecordSet rs = connection.query(sql);
    while (rs.next())
        out.push_back(userOf(rs));
    return out;
}

} // namespace

std::vector<UserRecord> listByLastLogin(Connection& connection) {
    return listUsers(connection, QStringLiteral("select  * from yh order by day desc"));
}

std::vector<UserRecord> listAll(Connection& connection) {
    return listUsers(connection, QStringLiteral("select * from yh"));
}

std::vector<UserRecord> listByDay(Connection& connection) {
    return listUsers(connection, QStringLiteral("select  * from yh order by day"));
}

std::optional<UserRecord> find(Connection& connection, const QString& username) {
    RecordSet rs =
        connection.query(QStringLiteral("select  * from yh where username = ?"), {username});
    // Only the first matching row is looked at; a second one of the same name would go unnoticed
    // here.
    if (!rs.next())
        return std::nullopt;
    return userOf(rs);
}

int countWithRole(Connection& connection, const QString& role) {
    RecordSet rs = connection.query(QStringLiteral("select count(*) from yh where a = ?"), {role});
    return rs.next() ? rs.value(0).toInt() : 0;
}

void insert(Connection& connection, const QString& username, const QString& storedPassword,
            const QDateTime& created, const QString& role) {
    // The creation time goes into day, the same column recordLogin overwrites, so a user who has
    // not logged in yet is sorted by when the account was made.
    connection.insert(QStringLiteral("yh"), {{QStringLiteral("username"), username},
                                             {QStringLiteral("password"), storedPassword},
                                             {QStringLiteral("day"), storedDateTime(created)},
                                             {QStringLiteral("a"), role}});
}

void insert(Connection& connection, const UserRecord& user) {
    // Here day is already stored text and is passed on unformatted, unlike in the overload above,
    // which formats a QDateTime.
    connection.insert(QStringLiteral("yh"),
                      {{QStringLiteral("username"), user.username},
                       {QStringLiteral("password"), user.password},
                       {QStringLiteral("day"), user.day.isEmpty() ? QVariant() : user.day},
                       {QStringLiteral("a"), user.role}});
}

bool setPassword(Connection& connection, const QString& username, const QString& storedPassword) {
    return connection.exec(QStringLiteral("update yh set password = ? where username = ?"),
                           {storedPassword, username}) > 0;
}

bool setRole(Connection& connection, const QString& username, const QString& role) {
    return connection.exec(QStringLiteral("update yh set a = ? where username = ?"),
                           {role, username}) > 0;
}

bool remove(Connection& connection, const QString& username) {
    return connection.exec(QStringLiteral("delete from yh where username = ?"), {username}) > 0;
}

void recordLogin(Connection& connection, const QString& username, const QDateTime& now) {
    // Uses the same text form as insert, because the listings ordered by day depend on text order
    // being time order. The row count is dropped: an unknown name changes nothing and is not
    // reported.
    connection.exec(QStringLiteral("update yh set day = ? where username = ?"),
                    {storedDateTime(now), username});
}

} // namespace velmora::UserStore
