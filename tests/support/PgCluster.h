#pragma once

#include "core/db/Connection.h"
#include "core/db/ServerLedger.h"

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
    // The cluster of this test program, started on first use; null when no
    // PostgreSQL is installed or it cannot start (skipReason() says why).
    static PgCluster* shared();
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

private:
    PgCluster() = default;
    bool start(QString* why);
    bool run(const QStringList& command, QString* output, int timeoutMs = 60000) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_bin;
    QString m_data;
    QString m_password;
    bool m_asNobody = false;
    bool m_running = false;
    int m_ledgers = 0;
    qint64 m_startMs = 0;
};

// QSKIP unless the cluster runs (QFAIL when the run requires it); `cluster`
// is then the shared one.
#define VELMORA_NEED_SERVER(cluster)                                                               \
    velmora::test::PgCluster* cluster = velmora::test::PgCluster::shared();                        \
    if (!cluster) {                                                                                \
        if (velmora::test::PgCluster::required())                                                  \
            QFAIL(                                                                                 \
                qPrintable(QStringLiteral("PostgreSQL is required (VELMORA_REQUIRE_SERVER=1): ") + \
                           velmora::test::PgCluster::skipReason()));                               \
        QSKIP(qPrintable(velmora::test::PgCluster::skipReason()));                                 \
    }

} // namespace velmora::test
