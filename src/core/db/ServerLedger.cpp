/*
 * Gives a server ledger its display text and the name of its change channel, and decides which
 * names may become a schema.
 */
#include "core/db/ServerLedger.h"

namespace velmora {

QString ServerLedger::display() const {
    return QStringLiteral("%1 @ %2:%3/%4").arg(schema, host).arg(port).arg(database);
}

QString ServerLedger::channel() const {
    return QStringLiteral("velmora_changed_") + schema;
}

bool ServerLedger::validSchemaName(const QString& name) {
    // PostgreSQL cuts identifiers at 63 bytes; at three bytes each, 21 common Han characters fit.
    // The pg_ prefix is reserved for system schemas.
    if (name.isEmpty() || name.toUtf8().size() > 63 || name.startsWith(QLatin1String("pg_")) ||
        name == userSchema())
        return false;
    for (const QChar c : name) {
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' ||
                        c.script() == QChar::Script_Han;
        if (!ok)
            return false;
    }
    return !name[0].isDigit();
}

} // namespace velmora
