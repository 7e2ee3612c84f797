/*
 * Converts a server ledger's location to and from the one-line address that stands in for a file
 * path, and derives the other texts that depend on it. address() and fromAddress() are a pair: a
 * field added to one must be added to the other under the same key, or it is lost on the way back.
 * The rest compares locations, builds the notification channel from the schema, and decides which
 * schema names are acceptable.
 */
#include "core/db/server/ServerLedger.h"

#include <QCryptographicHash>
#include <QUrlQuery>

namespace velmora {

namespace {
constexpr QLatin1StringView kAddressStart("velmora-server:");
}

QString ServerLedger::address() const {
    QUrlQuery q;
    const auto add = [&q](const char* key, const QString& value) {
        // Values are percent-encoded before they enter the query, so a separator inside one cannot
        // split it: "a&b" is stored as "a%26b". fromAddress reads the encoded form and decodes it
        // once.
        q.addQueryItem(QLatin1String(key), QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add("host", host);
    add("port", QString::number(port));
    add("database", database);
    add("sslmode", sslmode);
    if (!sslrootcert.isEmpty())
        add("sslrootcert", sslrootcert);
    if (!channelBinding.isEmpty())
        add("channel_binding", channelBinding);
    add("schema", schema);
    add("user", user);
    return kAddressStart + q.toString(QUrl::FullyEncoded);
}

bool ServerLedger::isAddress(const QString& text) {
    return text.startsWith(kAddressStart);
}

ServerLedger ServerLedger::fromAddress(const QString& text) {
    ServerLedger ledger;
    if (!isAddress(text))
        return ledger;
    const QUrlQuery q(text.mid(kAddressStart.size()));
    const auto get = [&q](const char* key) {
        return QUrl::fromPercentEncoding(
            q.queryItemValue(QLatin1String(key), QUrl::FullyEncoded).toLatin1());
    };
    ledger.host = get("host");
    bool ok = false;
    const int port = get("port").toInt(&ok);
    // A port that is missing, not a number or outside 1 to 65535, such as "70000", leaves the
    // default of 5432 in place.
    if (ok && port >= 1 && port <= 65535)
        ledger.port = port;
    // A key absent from the address reads as an empty string, which is how the optional TLS fields
    // come back unset.
    ledger.database = get("database");
    ledger.sslmode = get("sslmode");
    ledger.sslrootcert = get("sslrootcert");
    ledger.channelBinding = get("channel_binding");
    ledger.schema = get("schema");
    ledger.user = get("user");
    return ledger;
}

bool ServerLedger::sameLogin(const ServerLedger& other) const {
    // Schema and TLS settings are left out on purpose of this test; sameServerChecks compares the
    // latter.
    return host == other.host && port == other.port && database == other.database &&
           user == other.user;
}

bool ServerLedger::sameServerChecks(const ServerLedger& other) const {
    return sslmode == other.sslmode && sslrootcert == other.sslrootcert &&
           channelBinding == other.channelBinding;
}

QString ServerLedger::display() const {
    return QStringLiteral("%1 @ %2:%3/%4").arg(schema, host).arg(port).arg(database);
}

QString ServerLedger::channel() const {
    // ASCII and short: the server cuts names at 63 bytes, and a ledger's name
    // may be Chinese and that long (the address stays what older versions,
    // whose driver read a channel as Latin-1, listened on)
    const QByteArray digest =
        QCryptographicHash::hash(schema.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    // The fixed start is 16 bytes and the digest 32 hex digits, so a channel is 48 bytes long
    // whatever the schema's length. Listener and sender must build it alike, since a changed start
    // or digest would be a different channel.
    return QStringLiteral("velmora_changed_") + QString::fromLatin1(digest);
}

bool ServerLedger::validSchemaName(const QString& name) {
    // The limit counts UTF-8 bytes, not characters: 21 common Chinese characters at 3 bytes each
    // make exactly 63 and pass, while 22 make 66 and fail.
    if (name.isEmpty() || name.toUtf8().size() > 63 || name.startsWith(QLatin1String("pg_")) ||
        name == userSchema())
        return false;
    for (const QChar c : name) {
        // The loop sees UTF-16 units, so a character outside the basic plane arrives as two
        // surrogates, neither of which has the Han script, and is refused. Capitals, spaces and
        // hyphens are refused too.
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' ||
                        c.script() == QChar::Script_Han;
        if (!ok)
            return false;
    }
    // a leading digit too ("2026年专项指标"): the name is always quoted
    return true;
}

} // namespace velmora
