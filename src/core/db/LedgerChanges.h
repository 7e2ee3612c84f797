#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

namespace velmora {

class Connection;

// Which rows of a ledger a commit changed: indicators (data) and allocations
// (data1), by id.
struct ChangedRows {
    std::vector<qint64> indicators;
    std::vector<qint64> allocations;

    QString payload() const;
    // ids of a payload another program sent; the parts it cannot read are
    // left out.
    static ChangedRows fromPayload(const QString& payload);
};

namespace LedgerChanges {

// Inside a commit's transaction on a server ledger: tells every program
// listening on the ledger which rows changed, once the transaction commits
// (pg_notify; a rolled-back transaction tells no one). Nothing on a file.
void announce(Connection& connection, const ChangedRows& rows);

} // namespace LedgerChanges

// Listens for the commits of other programs on a server ledger, on a
// connection of its own (LISTEN on the ledger's channel), and emits
// changed() with the ids each one changed. The notifications arrive through
// the event loop of the thread the listener lives in.
class LedgerListener : public QObject {
    Q_OBJECT
public:
    // `connection`: a connection on the ledger for the listener alone.
    explicit LedgerListener(std::unique_ptr<Connection> connection, QObject* parent = nullptr);
    ~LedgerListener() override;

    // Whether the subscription holds (false on a file, or once the
    // connection is lost).
    bool isListening() const;

signals:
    void changed(const velmora::ChangedRows& rows);

private:
    std::unique_ptr<Connection> m_connection;
    QString m_channel;
    bool m_listening = false;
};

} // namespace velmora
