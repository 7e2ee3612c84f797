#pragma once

#include <QDateTime>
#include <QString>
#include <memory>

class QLockFile;

namespace velmora {

// Who has a ledger open for writing: the lock beside it names the process
// (pid, host) and its side file the clerk and since when.
struct LedgerHolder {
    QString user;
    QString host;
    qint64 pid = 0;
    QDateTime since;

    // "用户“张会计”在计算机“pc-1”上（自 2026-12-14 09:30:00 起）"
    QString describe() const;
};

// One program at a time writes a ledger: opening it takes the lock file
// beside it (X.db.lock), which the next program finds. The lock and its side
// file are readable by their owner only. A lock left by a
// process that is gone (same host, pid no longer running) is taken over.
class LedgerLock {
public:
    enum class Outcome {
        Taken,   // this program writes the ledger now
        Held,    // another running program has it: holder() says who
        Refused, // the lock cannot be written (read-only folder, ...)
    };

    explicit LedgerLock(const QString& ledgerPath);
    ~LedgerLock(); // releases the lock when taken
    LedgerLock(const LedgerLock&) = delete;
    LedgerLock& operator=(const LedgerLock&) = delete;

    // Tries once, without waiting. `user` and `now` go into the side file.
    Outcome take(const QString& user, const QDateTime& now);
    bool isTaken() const { return m_taken; }
    // The holder read from the lock and its side file (after Held).
    LedgerHolder holder() const;

    // Whether a running program (this one included) holds the lock of the
    // ledger at `ledgerPath`. Takes over nothing that is held.
    static bool isHeld(const QString& ledgerPath);

    static QString lockPath(const QString& ledgerPath);
    static QString holderPath(const QString& ledgerPath);

private:
    QString m_ledgerPath;
    std::unique_ptr<QLockFile> m_lock;
    bool m_taken = false;
};

} // namespace velmora
