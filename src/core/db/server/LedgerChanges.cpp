#include "core/db/server/LedgerChanges.h"

#include "core/db/Connection.h"
#include "core/db/LedgerEngine.h"

#include <QSqlDriver>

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
    // the driver stays the same object when the connection is opened again
    QSqlDriver* driver = m_connection->database().driver();
    connect(driver, &QSqlDriver::notification, this,
            [this](const QString& name, QSqlDriver::NotificationSource source,
                   const QVariant& payload) {
                // our own commits come back too: the window that made them
                // has refreshed already, but one more refresh of the same
                // rows is harmless, and the source is not told for every
                // server
                Q_UNUSED(source);
                if (name == m_channel)
                    emit changed(ChangedRows::fromPayload(payload.toString()));
            });
    m_listening = subscribe();
    m_timer = new QTimer(this);
    m_timer->setInterval(kCheckMs);
    connect(m_timer, &QTimer::timeout, this, &LedgerListener::check);
    m_timer->start();
}

bool LedgerListener::subscribe() {
    return m_connection->database().driver()->subscribeToNotification(m_channel);
}

void LedgerListener::check() {
    if (m_listening && !m_connection->isBroken())
        return;
    m_listening = false;
    try {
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
    if (m_listening && m_connection && !m_connection->isBroken())
        m_connection->database().driver()->unsubscribeFromNotification(m_channel);
}

bool LedgerListener::isListening() const {
    return m_listening && m_connection && !m_connection->isBroken();
}

} // namespace velmora
