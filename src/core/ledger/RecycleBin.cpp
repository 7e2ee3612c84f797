/*
 * Lists the bin's entries and turns a restore or an emptying into one RecycleWrite for
 * LedgerWrites::writeRecycle. The log text is made first and travels inside that write. Afterwards
 * only a done outcome gets its message set here, so a refusal keeps the one it came with.
 */
#include "core/ledger/RecycleBin.h"

#include "core/db/Connection.h"
#include "core/db/LedgerWrites.h"
#include "core/db/RecycleStore.h"
#include "core/users/AdminTasks.h"

namespace velmora::RecycleBin {

std::vector<RecycleEntry> entries(Connection& ledger) {
    return RecycleStore::entries(ledger);
}

QString kindText(RecycleEntry::Kind kind) {
    switch (kind) {
    case RecycleEntry::Kind::Indicator:
        return QStringLiteral("指标");
    case RecycleEntry::Kind::SubRecord:
        return QStringLiteral("下级指标");
    case RecycleEntry::Kind::Allocation:
        return QStringLiteral("下达记录");
    }
    return QString();
}

QString restoreLogText(const RecycleEntry& e) {
    // One arg() call fills all three places in a single pass, so a "%1" inside the deleted
    // record's own text stays as written.
    return QStringLiteral("恢复删除的%1（ID %2）：%3")
        .arg(kindText(e.kind), QString::number(e.originalId), e.what);
}

QString emptyLogHead() {
    return QStringLiteral("清空回收站");
}

WriteOutcome restore(Connection& ledger, const RecycleEntry& entry, const QString& user,
                     const QDateTime& now) {
    RecycleWrite w;
    w.kind = RecycleWrite::Kind::Restore;
    w.entryId = entry.id;
    w.user = user;
    w.logText = restoreLogText(entry);
    w.now = now;
    WriteOutcome out = LedgerWrites::writeRecycle(ledger, w);
    if (out.done())
        out.message = QStringLiteral("恢复成功！");
    return out;
}

WriteOutcome empty(Connection& ledger, const QString& dataDirectory, const QString& user,
                   const QDateTime& now) {
    RecycleWrite w;
    w.kind = RecycleWrite::Kind::Empty;
    w.user = user;
    // An empty refusal text means the user is an administrator; the result is only passed on as a
    // flag, and the write still runs without it.
    w.administrator = AdminTasks::ledgerRefusal(dataDirectory, ledger.path(), user).isEmpty();
    w.logText = emptyLogHead();
    w.now = now;
    WriteOutcome out = LedgerWrites::writeRecycle(ledger, w);
    if (out.done())
        out.message = QStringLiteral("回收站已清空（%1条）。").arg(out.emptied);
    return out;
}

} // namespace velmora::RecycleBin
