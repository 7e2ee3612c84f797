// The recycle bin of a server ledger: one call of recycle_restore or
// recycle_empty (server/sql/recycle.sql).
#include "core/db/server/ServerCall.h"
#include "core/db/server/ServerLedgerWrites.h"

#include <QStringList>

namespace velmora::ServerLedgerWrites {

namespace {

// A bigint[] as the server writes it: "{7,NULL}".
std::vector<qint64> idsOf(const QString& array) {
    std::vector<qint64> out;
    QString inner = array;
    inner.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    for (const QString& part : inner.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 id = part.trimmed().toLongLong(&ok);
        if (ok && id >= 1)
            out.push_back(id);
    }
    return out;
}

} // namespace

WriteOutcome writeRecycle(Connection& c, const RecycleWrite& w) {
    return ServerCall::write([&](WriteOutcome& out) {
        if (w.kind == RecycleWrite::Kind::Restore) {
            CallRows rs =
                c.callOnce(QStringLiteral("select o_indicators, o_allocations from recycle_restore("
                                          "?::bigint, ?)"),
                           {w.entryId, w.logText});
            if (rs.next()) {
                out.changed.indicators = idsOf(rs.text(0));
                out.changed.allocations = idsOf(rs.text(1));
            }
            out.ledgerChanged = !out.changed.indicators.empty();
            return;
        }
        CallRows rs = c.callOnce(QStringLiteral("select recycle_empty(?)"), {w.logText});
        out.emptied = rs.next() ? int(rs.whole(0)) : 0;
        out.ledgerChanged = false;
    });
}

} // namespace velmora::ServerLedgerWrites
