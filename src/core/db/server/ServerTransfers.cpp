// A transfer between indicators on a server ledger: one call of
// transfer_new or transfer_reverse (server/sql/transfers.sql).
#include "core/db/TransferStore.h"
#include "core/db/server/ServerCall.h"
#include "core/db/server/ServerLedgerWrites.h"

namespace velmora::ServerLedgerWrites {

WriteOutcome writeTransfer(Connection& c, const TransferWrite& w) {
    // a ledger an older version prepared has neither the table nor the routines
    if (!TransferStore::present(c))
        return WriteOutcome::refusedWith(
            QStringLiteral("服务器上的账套还不能记录指标调剂：请管理员重新准备服务器数据库"
                           "（--server-init）后再调剂。"));
    return ServerCall::write([&](WriteOutcome& out) {
        CallRows rs =
            w.kind == TransferWrite::Kind::Reverse
                ? c.callOnce(
                      QStringLiteral("select o_id, o_number, o_changed from transfer_reverse("
                                     "?::bigint, ?, ?, ?, ?)"),
                      {w.reverses, w.number, w.prefix, w.offered, ServerCall::dayText(w.day)})
                : c.callOnce(QStringLiteral("select o_id, o_number, o_changed from transfer_new("
                                            "?::bigint, ?::bigint, ?::numeric, ?, ?, ?, ?, ?)"),
                             {w.sourceId, w.targetId, ServerCall::numeric(w.amount), w.number,
                              w.prefix, w.offered, w.reason, ServerCall::dayText(w.day)});
        if (rs.next()) {
            out.transferId = rs.whole(0);
            out.number = rs.text(1);
            // "{1,2,3}": the indicators the routine moved
            QString ids = rs.text(2);
            ids.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
            for (const QString& id : ids.split(QLatin1Char(','), Qt::SkipEmptyParts))
                out.changed.indicators.push_back(id.toLongLong());
        }
        out.counterKept = true;
    });
}

} // namespace velmora::ServerLedgerWrites
