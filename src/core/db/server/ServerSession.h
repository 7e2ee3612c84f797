#pragma once

#include "core/db/server/ServerLedger.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

struct pg_conn;
struct pg_result;

class QSocketNotifier;

namespace velmora {

// A result of libpq's, freed when the last holder lets it go.
using PgResult = std::shared_ptr<pg_result>;

// One statement of a flight: the text in the server's spelling with $1, $2,
// ... and its values as texts (nullptr for NULL).
struct PgStatement {
    QByteArray text;
    std::vector<QByteArray> values;
    std::vector<const char*> pointers;
};

// One session on the office's server (libpq's connection), shared by the
// Connections of one thread that open the same ledger with the same login:
// a window that opens does not pay the server's handshake again. The
// session's settings go in the connection's start packet (search path,
// messages, lock timeout, date style, encoding), so nothing beyond the
// handshake is spent on them.
//
// Every statement goes as one message flight: a statement with values as
// libpq's unnamed statement (parse, bind, execute and sync at once), several
// statements as one pipeline. Notifications the server sends while a
// statement runs are kept and handed to the session's listeners from the
// event loop, as are those that arrive while it is idle.
class ServerSession {
public:
    ~ServerSession();
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;

    // A session on `ledger` for `password`. With `reuse`, the live one of
    // this thread with the same login, ledger, checks of the server and
    // password when there is one, else a parked one of the same login (set
    // to `ledger` by its search path); otherwise, or when there is none, a
    // new one the server authenticates. A `shareable` session may be reused
    // by later connections. `where` names the ledger in messages. DbError
    // (the clerk's message) when the server refuses.
    static std::shared_ptr<ServerSession> take(const ServerLedger& ledger, const QString& password,
                                               const QString& where, bool reuse, bool shareable);
    // Closes the sessions this thread keeps parked (a logout).
    static void closeParked();
    // Called when a Connection lets `session` go: a healthy session that no
    // one else holds is parked for the next window for a short while.
    static void release(std::shared_ptr<ServerSession> session);

    pg_conn* handle() const { return m_pg; }
    const ServerLedger& ledger() const { return m_ledger; }
    bool broken() const;
    // Opens the session again with its password (the old handle first
    // closed); the settings kept are set again. DbError when it cannot be.
    void reconnect();
    // A setting run now and after every reconnect; a session with one is
    // no longer shared with later Connections.
    void keepSetting(const QByteArray& sql);
    bool hasSettings() const { return !m_settings.isEmpty(); }
    bool shareable() const { return m_shareable && m_settings.isEmpty(); }

    bool inTransaction = false;
    // Whether the ledger's tables were checked on this session.
    bool schemaChecked = false;
    // How many times reconnect() opened the session again.
    int reconnections() const { return m_reconnections; }

    // Runs one statement (values bound, or none); the result whatever its
    // status. Notifications are collected after it.
    PgResult run(const PgStatement& statement);
    // Runs a text of one or more statements without values (a routine's
    // definition, BEGIN, SET).
    PgResult runPlain(const QByteArray& sql);
    // Runs the statements as one pipeline: one round trip for all. Each
    // result in order; after a failed one the rest come back as aborted
    // (PGRES_PIPELINE_ABORTED).
    std::vector<PgResult> runAll(const std::vector<PgStatement>& statements);

    // The error of a failed result as Qt's drivers give one: the server's
    // message, its SQLSTATE as the native code, a connection error when the
    // connection is gone.
    QSqlError errorOf(const pg_result* result) const;

    // Listens on `channel` (LISTEN once for all its listeners, again after a
    // reconnect): `listener` gets each notification's payload from the event
    // loop of the session's thread. An id for unlisten(); 0 when the server
    // refused.
    using Listener = std::function<void(const QString& payload)>;
    int listen(const QString& channel, Listener listener);
    void unlisten(int id);
    // Whether the session is open and listens on `channel`.
    bool listening(const QString& channel) const;
    // Takes the notifications libpq has read, for the listeners; after a
    // statement run on handle() directly.
    void collectNotifications();

private:
    ServerSession(const ServerLedger& ledger, QString password, QString where, bool shareable);
    static std::shared_ptr<ServerSession> opened(const ServerLedger& ledger,
                                                 const QString& password, const QString& where,
                                                 bool shareable);
    void connect();
    // A statement text the session has run: how often, and the name it is
    // kept under once it ran twice.
    struct Prepared {
        int runs = 0;
        QByteArray name;
    };
    PgResult runPreparing(const PgStatement& statement, Prepared& kept);
    void watchSocket();

    pg_conn* m_pg = nullptr;
    ServerLedger m_ledger;
    QString m_password; // this process's memory only, as the login's is
    QString m_where;
    bool m_shareable = true;
    int m_reconnections = 0;
    QList<QByteArray> m_settings;
    struct ListenerEntry {
        int id;
        QString channel;
        Listener callback;
    };
    std::vector<ListenerEntry> m_listeners;
    std::vector<std::pair<QString, int>> m_channels; // and how many listen
    int m_nextListener = 1;
    std::unordered_map<QByteArray, Prepared> m_prepared;
    int m_preparedCount = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QObject m_context; // queued deliveries die with the session
    bool m_deliveryQueued = false;
    std::vector<std::pair<QString, QString>> m_pending;
};

} // namespace velmora
