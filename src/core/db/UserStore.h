#pragma once

#include "core/db/Connection.h"

#include <QDateTime>
#include <QString>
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

} // namespace UserStore

} // namespace velmora
