#pragma once

#include "core/db/Connection.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace velmora {

// One row of the user store (table yh).
struct UserRecord {
    QString username;
    QString password; // stored form: Argon2id string, or a legacy plain value
    QString day;      // last login (stored date-time text), may be empty
    QString role;     // "管理员" or "普通用户"
};

namespace UserStore {

// Every user, the most recent login first.
std::vector<UserRecord> listByLastLogin(Connection& connection);

// Stamps the user's last-login time.
void recordLogin(Connection& connection, const QString& username, const QDateTime& now);

// Every user, in the order stored.
std::vector<UserRecord> listAll(Connection& connection);
// Every user, the oldest `day` first (the user administration's list).
std::vector<UserRecord> listByDay(Connection& connection);

// The user of exactly this name, or nothing. The name is a bound value.
std::optional<UserRecord> find(Connection& connection, const QString& username);

// Number of users whose role is exactly `role`.
int countWithRole(Connection& connection, const QString& role);

// Writes a new user; `storedPassword` is already in stored form.
void insert(Connection& connection, const QString& username, const QString& storedPassword,
            const QDateTime& created, const QString& role);

// Writes a copy of a user record as it is (an empty day stays NULL).
void insert(Connection& connection, const UserRecord& user);
// Each returns whether a row was changed (false: no such user).
bool setPassword(Connection& connection, const QString& username, const QString& storedPassword);
bool setRole(Connection& connection, const QString& username, const QString& role);
bool remove(Connection& connection, const QString& username);

} // namespace UserStore

} // namespace velmora
