#pragma once

#include "core/db/RecycleWrite.h"
#include "core/db/WriteOutcome.h"

#include <QDateTime>
#include <QString>
#include <vector>

namespace velmora {

class Connection;

// The recycle bin ("回收站"): the indicators, sub-records and allocations
// deleted from the ledger, each kept whole with its log record, listed for
// the clerk, put back one at a time ("恢复") or given up for good by an
// administrator ("清空回收站"). The ledger's engine checks again, inside its
// transaction, whether the ledger still allows a restore.
namespace RecycleBin {

// The entries still in the bin, the newest first.
std::vector<RecycleEntry> entries(Connection& ledger);

// "指标", "下级指标" or "下达记录".
QString kindText(RecycleEntry::Kind kind);

// The restore's log record: "恢复删除的指标（ID 7）：删除指标：ID-7|...".
QString restoreLogText(const RecycleEntry& entry);
// The head of the emptying's log record (the engine adds the count).
QString emptyLogHead();

// Puts `entry` back for `user`: done with "恢复成功！" and the rows it wrote,
// or refused with the reason. DbError when the ledger cannot be written.
WriteOutcome restore(Connection& ledger, const RecycleEntry& entry, const QString& user,
                     const QDateTime& now);

// Gives up every entry still in the bin, for an administrator (on a ledger
// file the user store of `dataDirectory` says; on a server the server): done
// with "回收站已清空（n条）。", or refused.
WriteOutcome empty(Connection& ledger, const QString& dataDirectory, const QString& user,
                   const QDateTime& now);

} // namespace RecycleBin

} // namespace velmora
