#include "core/db/server/LedgerChanges.h"

#include "core/db/Connection.h"
#include "core/db/LedgerEngine.h"

#include <algorithm>

namespace velmora {

bool LedgerChanges::shared(const Connection& connection) {
    return connection.engine().shared();
}

void LedgerChanges::announce(Connection& connection, const ChangedRows& rows) {
    if (!connection.isServer())
        return;
    connection.query(QStringLiteral("select pg_notify(?, ?)"),
                     {connection.server().channel(), rows.payload()});
}

LedgerListener::LedgerListener(std::unique_ptr<Connection> connection, QObject* parent)
    : QObject(parent), m_connection(std::move(connection)) {
    if (!m_connection || !m_connection->isServer())
        return;
    m_channel = m_connection->server().channel();
    m_listening = subscribe();
    m_timer = new QTimer(this);
    m_timer->setInterval(kCheckMs);
    connect(m_timer, &QTimer::timeout, this, &LedgerListener::check);
    m_timer->start();
}

bool LedgerListener::subscribe() {
    if (!m_listenId) {
        // our own commits come back too: the window that made them has
        // refreshed already, but one more refresh of the same rows is
        // harmless
        m_listenId = m_connection->listen(m_channel, [this](const QString& payload) {
            emit changed(ChangedRows::fromPayload(payload));
        });
    }
    m_reconnections = m_connection->reconnections();
    return m_listenId != 0 && m_connection->listens(m_channel);
}

void LedgerListener::check() {
    // the session may have been opened again by another connection on it:
    // it listens again, but what came meanwhile was not heard
    if (m_listening && !m_connection->isBroken() &&
        m_connection->reconnections() == m_reconnections)
        return;
    const bool reopenedElsewhere = m_listening && !m_connection->isBroken();
    m_listening = false;
    try {
        if (!reopenedElsewhere)
            m_connection->reopen();
        m_listening = subscribe();
    } catch (const DbError&) {
        // the server is still away; tried again later
    }
    if (!m_listening) {
        m_timer->setInterval(std::min(m_timer->interval() * 2, kLongestRetryMs));
        return;
    }
    m_timer->setInterval(kCheckMs);
    emit reconnected();
}

LedgerListener::~LedgerListener() {
    if (m_connection)
        m_connection->unlisten(m_listenId);
}

bool LedgerListener::isListening() const {
    return m_listening && m_connection && !m_connection->isBroken();
}

} // namespace velmora
