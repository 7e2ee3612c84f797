#include "core/ledger/Lookups.h"

#include "core/db/Connection.h"

namespace velmora::Lookups {

QStringList distinctIndicatorValues(Connection& connection, char column) {
    if (column < 'a' || column > 'z')
        return {};
    QStringList out;
    RecordSet rs =
        connection.query(QStringLiteral("select Distinct %1 from data").arg(QLatin1Char(column)));
    while (rs.next())
        out << rs.text(0);
    return out;
}

} // namespace velmora::Lookups
