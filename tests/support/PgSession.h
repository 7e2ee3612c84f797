#pragma once

#include <QString>
#include <QStringList>

struct pg_conn;

namespace velmora {
class Connection;
}

namespace velmora::test {

class PgCluster;

// A plain libpq session on a test cluster's office database, as any clerk
// could open one with his own login and password: what the server allows
// him does not depend on the program.
class PgSession {
public:
    // The outcome of one query string: its SQLSTATE ("" when it ran) and
    // the server's message.
    struct Outcome {
        QString state;
        QString message;
        bool ran() const { return state.isEmpty(); }
        bool refused() const { return state == QLatin1String("VM001"); }
    };

    // Connects as `user` with the cluster's password; connected() tells
    // whether that worked, and error() why not.
    PgSession(const PgCluster& cluster, const QString& user);
    ~PgSession();
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;

    bool connected() const;
    QString error() const;

    // Runs `sql` (one or more statements) and waits for it.
    Outcome exec(const QString& sql);
    // The first column of the first row of `sql`, "" when none.
    QString value(const QString& sql);
    // Sends `sql` without waiting; finish() then waits for its outcome (the
    // last statement's).
    bool send(const QString& sql);
    Outcome finish();
    // Whether the server still has this session (a query still gets through).
    bool alive();
    // The SCRAM verifier of `password` for `login`, made here as the program
    // makes one; "" when libpq could not (error() says why).
    QString verifier(const QString& login, const QString& password);
    // The session's server process, for the tests that end it or look at it.
    int backendPid() const;

private:
    pg_conn* m_pg = nullptr;
};

// A server-side string literal of `text`, quotes doubled.
QString sqlLiteral(const QString& text);

// The rules every row of a server ledger keeps, checked through `ledger` (a
// superuser's connection on it): each indicator's amounts are all there,
// [5] = [1] + [2] + [3] + [4], [7] = [5] - [6], and [6] is what the
// allocations charged to it (its own and, for a parent, its sub-records');
// the counter composes at most 15 digits; the log's chain holds. One line
// per row or rule broken.
QStringList brokenRules(velmora::Connection& ledger);

} // namespace velmora::test
