/*
 * Carries the ids of changed rows between programs on a server ledger through database
 * notifications. One side writes a ChangedRows as payload text and sends it on the ledger's
 * channel; LedgerListener, subscribed to the same channel, parses it back and emits it. A timer
 * calls check(), which does nothing while the subscription holds and otherwise reopens the
 * connection and subscribes again.
 */
#include "core/db/LedgerChanges.h"

#include "core/db/Connection.h"

#include <QSqlDriver>

#include <algorithm>

namespace velmora {

namespace {

QString idList(const std::vector<qint64>& ids) {
    QStringList out;
    for (const qint64 id : ids)
        out << QString::number(id);
    return out.join(QLatin1Char(','));
}

// Parts that are no number or not above zero are dropped: "3,x,0,7" gives 3 and 7.
std::vector<qint64> idsOf(QStringView text) {
    std::vector<qint64> out;
    for (const QStringView part : text.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 id = part.toLongLong(&ok);
        if (ok && id > 0)
            out.push_back(id);
    }
    return out;
}

} // namespace

// Indicators 4 and 9 with allocation 12 give "data=4,9;data1=12"; an empty list leaves its key
// with nothing after it.
QString ChangedRows::payload() const {
    return QStringLiteral("data=") + idList(indicators) + QStringLiteral(";data1=") +
           idList(allocations);
}

ChangedRows ChangedRows::fromPayload(const QString& payload) {
    ChangedRows rows;
    for (const QStringView part : QStringView(payload).split(u';', Qt::SkipEmptyParts)) {
        // "data1=" does not start with "data=", so the order of these tests does not matter; 5 and
        // 6 are the prefix lengths.
        if (part.startsWith(u"data="))
            rows.indicators = idsOf(part.mid(5));
        else if (part.startsWith(u"data1="))
            rows.allocations = idsOf(part.mid(6));
    }
    return rows;
}

bool LedgerChanges::shared(const Connection& connection) {
    return connection.isServer();
}

void LedgerChanges::announce(Connection& connection, const ChangedRows& rows) {
    if (!connection.isServer())
        return;
    connection.query(QStringLiteral("select pg_notify(?, ?)"),
                     {connection.server().channel(), rows.payload()});
}

LedgerListener::LedgerListener(std::unique_ptr<Connection> connection, QObject* parent)
    : QObject(parent), m_connection(std::move(connection)) {
    // On a file no timer is made and m_listening stays false.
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
    // A failed first subscription is not fatal: the timer's first check() tries again.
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
    // Both tests are needed, as the flag alone does not notice a connection lost since
    // subscribing.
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
        // Failed tries stretch the wait from 1000 ms to 2000, 4000, 8000, 16000 and then 30000,
        // where it stays until a try succeeds.
        m_timer->setInterval(std::min(m_timer->interval() * 2, kLongestRetryMs));
        return;
    }
    m_timer->setInterval(kCheckMs);
    emit reconnected();
}

LedgerListener::~LedgerListener() {
    // Unsubscribing needs a live connection, so a broken one is skipped.
    if (m_listening && m_connection && !m_connection->isBroken())
        m_connection->database().driver()->unsubscribeFromNotification(m_channel);
}

bool LedgerListener::isListening() const {
    return m_listening && m_connection && !m_connection->isBroken();
}

} // namespace velmora
