#include "core/db/LedgerLock.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

namespace velmora {

namespace {

const char* const kTimeFormat = "yyyy-MM-dd HH:mm:ss";

} // namespace

QString LedgerHolder::describe() const {
    QString text = QStringLiteral("用户“%1”").arg(user.isEmpty() ? QStringLiteral("？") : user);
    if (!host.isEmpty())
        text += QStringLiteral("在计算机“%1”上").arg(host);
    if (since.isValid())
        text += QStringLiteral("（自 %1 起）").arg(since.toString(QLatin1String(kTimeFormat)));
    return text;
}

LedgerLock::LedgerLock(const QString& ledgerPath)
    : m_ledgerPath(ledgerPath), m_lock(std::make_unique<QLockFile>(lockPath(ledgerPath))) {
    // The program keeps its ledger for hours: a lock is stale only when its
    // process is gone, never because of its age.
    m_lock->setStaleLockTime(0);
}

LedgerLock::~LedgerLock() {
    if (m_taken) {
        QFile::remove(holderPath(m_ledgerPath));
        m_lock->unlock();
    }
}

QString LedgerLock::lockPath(const QString& ledgerPath) {
    return ledgerPath + QStringLiteral(".lock");
}

QString LedgerLock::holderPath(const QString& ledgerPath) {
    return ledgerPath + QStringLiteral(".lock.holder");
}

LedgerLock::Outcome LedgerLock::take(const QString& user, const QDateTime& now) {
    if (m_taken)
        return Outcome::Taken;
    // tryLock removes a lock whose process is no longer running, then takes it
    if (!m_lock->tryLock(0)) {
        return m_lock->error() == QLockFile::LockFailedError ? Outcome::Held : Outcome::Refused;
    }
    m_taken = true;
    // the side file says who, for the message of the next program; a side
    // file that cannot be written only makes that message shorter
    QSaveFile side(holderPath(m_ledgerPath));
    if (side.open(QIODevice::WriteOnly)) {
        side.write(user.toUtf8() + '\n' + now.toString(QLatin1String(kTimeFormat)).toUtf8() + '\n');
        side.commit();
    }
    return Outcome::Taken;
}

LedgerHolder LedgerLock::holder() const {
    LedgerHolder h;
    QString app;
    m_lock->getLockInfo(&h.pid, &h.host, &app);
    QFile side(holderPath(m_ledgerPath));
    // the side file belongs to this lock only when it is not older than it
    const QFileInfo lockInfo(lockPath(m_ledgerPath));
    const QFileInfo sideInfo(side.fileName());
    if (sideInfo.exists() && lockInfo.exists() &&
        sideInfo.lastModified() >= lockInfo.lastModified().addSecs(-1) &&
        side.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = side.readAll().split('\n');
        h.user = QString::fromUtf8(lines.value(0)).trimmed();
        h.since = QDateTime::fromString(QString::fromUtf8(lines.value(1)).trimmed(),
                                        QLatin1String(kTimeFormat));
    }
    if (!h.since.isValid() && lockInfo.exists())
        h.since = lockInfo.lastModified();
    return h;
}

} // namespace velmora
