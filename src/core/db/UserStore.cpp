#include "core/db/UserStore.h"

#include "core/db/ValueText.h"

namespace velmora::UserStore {

std::vector<UserRecord> listByLastLogin(Connection& connection) {
    std::vector<UserRecord> out;
    RecordSet rs = connection.query(QStringLiteral("select  * from yh order by day desc"));
    while (rs.next())
        out.push_back({rs.text(QStringLiteral("username")), rs.text(QStringLiteral("password")),
                       rs.text(QStringLiteral("day")), rs.text(QStringLiteral("a"))});
    return out;
}

void recordLogin(Connection& connection, const QString& username, const QDateTime& now) {
    connection.exec(QStringLiteral("update yh set day = ? where username = ?"),
                    {storedDateTime(now), username});
}

} // namespace velmora::UserStore
