#pragma once

#include "core/db/Connection.h"
#include "core/db/server/ServerLedger.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace velmora::test {

// A throw-away PostgreSQL cluster for one test program: initdb into a
// temporary folder, started with pg_ctl on a Unix socket in that folder only
// (no TCP), stopped and removed when the program ends. Every login, the
// harness's superuser too, is checked by SCRAM-SHA-256 with a password made
// for the run, so the tests go through the same password path as a clerk.
// When the tests run as root, initdb and the server run as "nobody", who owns
// the folder.
class PgCluster {
public:
    // What a cluster of its own (start()) has besides the shared one's.
    struct Options {
        // PEM files of the server's certificate and key: when set, the
        // server also listens on TCP at 127.0.0.1 (a free port, tcpPort())
        // with ssl=on and these files (copied into its data folder), and
        // pg_hba.conf lets TCP in only over TLS ("hostssl", SCRAM).
        QString tlsCertFile;
        QString tlsKeyFile;
        // log_connections=on: serverLog() shows each connection received,
        // authenticated and authorized.
        bool logConnections = false;
    };

    // The cluster of this test program, started on first use; null when no
    // PostgreSQL is installed or it cannot start (skipReason() says why).
    static PgCluster* shared();
    // A cluster of the caller's, set up as the shared one (the office
    // database, its owner and the user store) with `options`; null with
    // `why` set when no PostgreSQL is installed or it cannot start.
    static std::unique_ptr<PgCluster> start(const Options& options, QString* why);
    static QString skipReason();
    // Whether the run must have the server (VELMORA_REQUIRE_SERVER=1, as the
    // test command sets it): a cluster that cannot start then fails the
    // server tests instead of skipping them.
    static bool required() { return qEnvironmentVariable("VELMORA_REQUIRE_SERVER") == "1"; }
    // Before the first shared(): a server that syncs its writes to disk as
    // an office's would (the tests run without, as nothing outlives them).
    static void setDurable(bool durable);
    // Before the first shared(): the office database left as the README's
    // set-up makes it, with nothing of the program's in it yet (for a test
    // that prepares it as an older version did).
    static void setPrepared(bool prepared);

    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // The office database with the user store, and a ledger in it.
    static QString database() { return QStringLiteral("velmora"); }
    static QString superuser() { return QStringLiteral("velmora_test"); }
    // The office database's owner, a login with CREATEROLE and the same
    // password as the superuser's.
    static QString owner() { return QStringLiteral("office"); }
    const QString& password() const { return m_password; }

    // The descriptor of `schema` for `user` (the superuser when empty).
    ServerLedger ledger(const QString& schema, const QString& user = {}) const;
    // A superuser's connection on `schema` ("" for the user store alone).
    std::unique_ptr<Connection> admin(const QString& schema = {}) const;
    // A new empty ledger schema (made by the program's own code) with a name
    // unique in this run starting with `stem`; its name.
    QString newLedger(const QString& stem);
    // Ends every other session of `user` on the server (pg_terminate_backend).
    void terminateSessionsOf(const QString& user) const;
    // Ends the server session of `connection` (pg_terminate_backend), as a
    // server restart or an administrator would; the connection learns it
    // when it next talks to the server.
    void terminate(Connection& connection) const;

    // How long initdb and the start took, in milliseconds.
    qint64 startMs() const { return m_startMs; }
    // The TCP port on 127.0.0.1 (Options::tlsCertFile); 0 without TCP.
    int tcpPort() const { return m_tcp ? m_port : 0; }
    // What the server has written to its log so far.
    QString serverLog() const;

private:
    PgCluster() = default;
    bool launch(QString* why);
    bool configureTls(QString* why);
    bool run(const QStringList& command, QString* output, int timeoutMs = 60000) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_bin;
    QString m_data;
    QString m_password;
    bool m_asNobody = false;
    bool m_running = false;
    Options m_options;
    bool m_tcp = false;
    int m_port = 5432;
    int m_ledgers = 0;
    qint64 m_startMs = 0;
};

// QSKIP with `why`, a QString saying why the server tests cannot run (QFAIL
// when the run requires them).
#define VELMORA_SERVER_MISSING(why)                                                                \
    do {                                                                                           \
        if (velmora::test::PgCluster::required())                                                  \
            QFAIL(qPrintable(                                                                      \
                QStringLiteral("PostgreSQL is required (VELMORA_REQUIRE_SERVER=1): ") + (why)));   \
        QSKIP(qPrintable(why));                                                                    \
    } while (false)

// QSKIP unless the cluster runs (QFAIL when the run requires it); `cluster`
// is then the shared one.
#define VELMORA_NEED_SERVER(cluster)                                                               \
    velmora::test::PgCluster* cluster = velmora::test::PgCluster::shared();                        \
    if (!cluster) {                                                                                \
        VELMORA_SERVER_MISSING(velmora::test::PgCluster::skipReason());                            \
    }

} // namespace velmora::test
