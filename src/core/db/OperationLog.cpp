#include "core/db/OperationLog.h"

#include "core/db/ValueText.h"

namespace velmora::OperationLog {

void write(Connection& connection, const QString& user, const QString& text, const QDateTime& now) {
    connection.insert(QStringLiteral("rz"), {{QStringLiteral("username"), user + QLatin1Char(' ')},
                                             {QStringLiteral("bz"), text},
                                             {QStringLiteral("day1"), storedDateTime(now)}});
}

std::vector<LogRecord> readAll(Connection& connection) {
    std::vector<LogRecord> out;
    RecordSet rs = connection.query(QStringLiteral("select  *  from rz order by id desc"));
    while (rs.next())
        out.push_back({rs.text(0), rs.text(1), rs.text(2), rs.text(3)});
    return out;
}

qint64 lastId(Connection& connection) {
    RecordSet rs = connection.query(QStringLiteral("select max(id) from rz"));
    return rs.next() ? rs.value(0).toLongLong() : 0;
}

} // namespace velmora::OperationLog
