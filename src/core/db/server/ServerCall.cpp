/*
 * Turns amounts, days and optional ids into the parameter forms the server routines take, and
 * makes a routine's refusal a DbError for commands that cannot go on after one.
 */
#include "core/db/server/ServerCall.h"

#include "core/db/ValueText.h"

#include <QStringList>

namespace velmora::ServerCall {

QString numeric(Money amount) {
    return FormatPlain(amount);
}

QString amountArray(const std::vector<Money>& values) {
    QStringList parts;
    parts.reserve(qsizetype(values.size()));
    for (Money v : values)
        parts << numeric(v);
    // An empty list gives "{}", which PostgreSQL reads as an empty array, not as NULL.
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

QString dayText(const QDate& day) {
    return day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
}

QVariant idValue(const std::optional<qint64>& id) {
    // The null variant still carries the LongLong type, so the parameter is a typed NULL and not
    // an invalid QVariant.
    return id ? QVariant(*id) : QVariant(QMetaType(QMetaType::LongLong));
}

CallRows callOrFail(Connection& c, const QString& sql, const QVariantList& params) {
    try {
        return c.callOnce(sql, params);
    } catch (const Refusal& r) {
        // Only a Refusal is translated; other exceptions from callOnce pass through unchanged.
        throw DbError(r.message());
    }
}

} // namespace velmora::ServerCall
