#include "core/db/file/LedgerLock.h"

#include "core/db/file/SafeFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>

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
        SafeFiles::removeEntry(holderPath(m_ledgerPath));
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
    SafeFiles::restrictToOwner(lockPath(m_ledgerPath));
    // The side file says who, for the message of the next program; a side
    // file that cannot be written only makes that message shorter. Whoever
    // holds the lock owns the name: an old side file (or a link put there)
    // goes, and the new one takes its place without replacing anything.
    const QString side = holderPath(m_ledgerPath);
    const QString tmp = SafeFiles::createTemporaryBeside(side, QStringLiteral("new"), nullptr);
    if (tmp.isEmpty())
        return Outcome::Taken;
    bool written = false;
    {
        QFile out(tmp);
        if (out.open(QIODevice::WriteOnly | QIODevice::ExistingOnly)) {
            const QByteArray text =
                user.toUtf8() + '\n' + now.toString(QLatin1String(kTimeFormat)).toUtf8() + '\n';
            written = out.write(text) == text.size() && out.flush();
        }
    }
    if (!written || !SafeFiles::removeEntry(side) || !SafeFiles::place(tmp, side).isEmpty())
        SafeFiles::removeEntry(tmp);
    return Outcome::Taken;
}

bool LedgerLock::isHeld(const QString& ledgerPath) {
    const QString path = lockPath(ledgerPath);
    if (!SafeFiles::entryExists(path))
        return false;
    QLockFile probe(path);
    probe.setStaleLockTime(0);
    // a lock whose process is gone is taken (and let go again) here
    if (probe.tryLock(0)) {
        probe.unlock();
        return false;
    }
    return true; // held, or a lock that cannot be read: counted as held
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
