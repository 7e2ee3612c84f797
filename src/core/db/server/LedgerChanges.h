#pragma once

#include "core/db/ChangedRows.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

namespace velmora {

class Connection;

namespace LedgerChanges {

// Inside a commit's transaction on a server ledger: tells every program
// listening on the ledger which rows changed, once the transaction commits
// (pg_notify; a rolled-back transaction tells no one). Nothing on a file.
// The ledger's routines announce their own writes from inside (announce()
// in server/sql/log.sql); this is for a change made outside them.
void announce(Connection& connection, const ChangedRows& rows);

// Whether other programs write the ledger `connection` is on at the same
// time and announce their commits (a server ledger; a file has one writer).
bool shared(const Connection& connection);

} // namespace LedgerChanges

// Listens for the commits of other programs on a server ledger (LISTEN on
// the ledger's channel, on the session the connection has), and emits
// changed() with the ids each one changed. The notifications arrive through
// the event loop of the thread the listener lives in. A lost connection is
// looked for every second and opened again with the session's login, at
// growing intervals while the server cannot be reached (a try waits for the
// server at most its connect timeout); once it listens again, reconnected()
// says that commits may have been missed in between.
class LedgerListener : public QObject {
    Q_OBJECT
public:
    // `connection`: a connection on the ledger; the listener keeps it.
    explicit LedgerListener(std::unique_ptr<Connection> connection, QObject* parent = nullptr);
    ~LedgerListener() override;

    // Whether the subscription holds (false on a file, or once the
    // connection is lost).
    bool isListening() const;

    // The first and the longest wait between two tries to listen again.
    static constexpr int kCheckMs = 1000;
    static constexpr int kLongestRetryMs = 30000;

signals:
    void changed(const velmora::ChangedRows& rows);
    // Listening again after a lost connection: the ledger may have changed
    // in any row meanwhile.
    void reconnected();

private:
    bool subscribe();
    void check();

    std::unique_ptr<Connection> m_connection;
    QString m_channel;
    bool m_listening = false;
    int m_listenId = 0;
    int m_reconnections = 0; // of the session, when it last listened
    QTimer* m_timer = nullptr;
};

} // namespace velmora
