// A batch of allocations written to a server ledger: one call of
// allocation_batch (server/sql/batches.sql), all rows or none.
#include "core/db/server/ServerCall.h"
#include "core/db/server/ServerLedgerWrites.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace velmora::ServerLedgerWrites {

// The rows are gathered into one JSON array, in the order of w.rows, before the call, so the whole
// batch travels as a single jsonb parameter.
WriteOutcome writeBatch(Connection& c, const BatchWrite& w) {
    QJsonArray rows;
    for (const AllocationFields& f : w.rows) {
        QJsonObject row;
        // A JSON number is a double here, which holds whole ids exactly up to 2^53.
        row.insert(QStringLiteral("indicator"), double(f.indicatorId));
        // The amount goes in as text, not as a JSON number, so it does not pass through a binary
        // fraction on its way to the server.
        row.insert(QStringLiteral("amount"), ServerCall::numeric(f.amount));
        row.insert(QStringLiteral("b"), f.unit);
        row.insert(QStringLiteral("c"), f.subjectName);
        row.insert(QStringLiteral("d"), f.content);
        row.insert(QStringLiteral("i"), f.remark);
        row.insert(QStringLiteral("y"), f.subjectCode);
        rows.append(row);
    }
    return ServerCall::write([&](WriteOutcome& out) {
        CallRows rs = c.callOnce(
            QStringLiteral("select o_batch, o_id, o_number, o_indicator, o_parent from "
                           "allocation_batch(?::jsonb, ?, ?::boolean, ?, ?, ?::int, ?)"),
            {QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact)), w.number,
             w.perRow, w.prefix, w.offered, w.year, ServerCall::dayText(w.day)});
        // Each returned row adds one entry to both allocationIds and numbers, so the two lists
        // match index by index. The batch id is simply overwritten by each row and keeps its
        // initial value when no row comes back.
        while (rs.next()) {
            out.batchId = rs.whole(0);
            out.allocationIds.push_back(rs.whole(1));
            out.numbers << rs.text(2);
            out.changed.indicators.push_back(rs.whole(3));
            if (const qint64 parent = rs.whole(4); parent > 0)
                out.changed.indicators.push_back(parent);
        }
        // std::unique drops only neighbouring equals, so the sort has to come first: {7, 3, 7, 3}
        // becomes {3, 3, 7, 7} and then {3, 7}.
        std::sort(out.changed.indicators.begin(), out.changed.indicators.end());
        out.changed.indicators.erase(
            std::unique(out.changed.indicators.begin(), out.changed.indicators.end()),
            out.changed.indicators.end());
        out.changed.allocations = out.allocationIds;
        out.counterKept = true;
    });
}

} // namespace velmora::ServerLedgerWrites
