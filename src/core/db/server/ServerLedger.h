#pragma once

#include <QString>

namespace velmora {

// Where a ledger on a PostgreSQL server lives: one database per office, one
// schema per ledger, the user store in a schema of its own shared by every
// ledger of that server. A password is never part of it: it is handed to the
// connection when it opens, and kept nowhere.
struct ServerLedger {
    QString host; // a host name, or the folder of the server's Unix socket
    int port = 5432;
    QString database;
    QString sslmode; // libpq's sslmode ("" leaves libpq's default)
    // The CA certificate the server's certificate must be signed by (an
    // absolute path; "" leaves libpq's default), and libpq's channel_binding
    // ("require": the SCRAM exchange is bound to the TLS channel).
    QString sslrootcert;
    QString channelBinding;
    QString schema; // the ledger; "" for the user store alone
    QString user;

    // The schema of the user store on every server.
    static QString userSchema() { return QStringLiteral("velmora_users"); }

    // The ledger as one text, for the places that name a ledger by its path
    // (AppState::databasePath): "velmora-server:" and the fields, encoded.
    // Never holds a password. sslrootcert and channel_binding are in it only
    // when set, so the address of a ledger without them is the same text it
    // always was (config.ini keys things by a hash of it, and the login list
    // keeps it).
    QString address() const;
    static bool isAddress(const QString& text);
    // The ledger an address names; empty fields for a text that is none.
    static ServerLedger fromAddress(const QString& text);
    // The user store of the same server and database, for the same user.
    ServerLedger userStore() const {
        ServerLedger store = *this;
        store.schema.clear();
        return store;
    }
    // The same server, database and user: one login serves every ledger on it.
    bool sameLogin(const ServerLedger& other) const;
    // The same checks of the server: sslmode, sslrootcert and channel_binding.
    bool sameServerChecks(const ServerLedger& other) const;

    // How messages name the ledger: "ledger @ host:port/database".
    QString display() const;
    // The notification channel of the ledger's commits.
    QString channel() const;
    // Whether `name` can be a ledger schema: lower-case letters, digits, '_'
    // and CJK characters, at most 63 bytes, not starting with "pg_" and not
    // the user store's schema. The program quotes it, but only such names
    // are ever made.
    static bool validSchemaName(const QString& name);
};

} // namespace velmora
