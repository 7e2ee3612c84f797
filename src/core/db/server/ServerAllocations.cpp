// An allocation written to a server ledger: one call of allocation_new,
// allocation_modify or allocation_delete (server/sql/allocations.sql).
#include "core/db/server/ServerCall.h"
#include "core/db/server/ServerLedgerWrites.h"

namespace velmora::ServerLedgerWrites {

// The work runs inside ServerCall::write, so a Refusal thrown by callOnce drops whatever `out`
// holds by then and returns a refused outcome instead. That is why the indicators can be noted as
// changed before the routine has run.
WriteOutcome writeAllocation(Connection& c, const AllocationWrite& w) {
    const AllocationFields& f = w.fields;
    return ServerCall::write([&](WriteOutcome& out) {
        // Ids of 0 or below count as no indicator and are not reported. With indicatorId 12 and
        // parentMarker 5 both 12 and 5 are listed; with parentMarker 0 only 12 is.
        if (f.indicatorId > 0)
            out.changed.indicators.push_back(f.indicatorId);
        if (f.parentMarker > 0)
            out.changed.indicators.push_back(f.parentMarker);
        switch (w.kind) {
        case AllocationWrite::Kind::New: {
            CallRows rs = c.callOnce(
                QStringLiteral("select o_id, o_number from allocation_new(?::bigint, ?, ?, ?, ?, "
                               "?, ?, ?::numeric, ?, ?, ?, ?)"),
                {f.indicatorId, f.documentNumber, f.unit, f.subjectName, f.content, f.remark,
                 f.subjectCode, ServerCall::numeric(f.amount), ServerCall::dayText(w.day), w.prefix,
                 w.offered, w.logText});
            // Columns are read by position, so the order in the select list (o_id, then o_number)
            // must match the indexes here.
            if (rs.next()) {
                out.changed.allocations.push_back(rs.whole(0));
                out.number = rs.text(1);
            }
            out.counterKept = true;
            break;
        }
        case AllocationWrite::Kind::Modify:
            c.callOnce(QStringLiteral("select allocation_modify(?::bigint, ?, ?, ?, ?, ?, ?, "
                                      "?::numeric, ?)"),
                       {ServerCall::idValue(w.allocationId), f.documentNumber, f.unit,
                        f.subjectName, f.content, f.remark, f.subjectCode,
                        ServerCall::numeric(f.amount), w.logText});
            // A missing id still goes to the routine, as a NULL bigint from idValue, but then no
            // allocation is reported as changed.
            if (w.allocationId)
                out.changed.allocations.push_back(*w.allocationId);
            break;
        case AllocationWrite::Kind::Delete: {
            CallRows rs =
                c.callOnce(QStringLiteral("select o_message, o_changed from allocation_delete("
                                          "?::bigint, ?)"),
                           {ServerCall::idValue(w.allocationId), w.logText});
            if (rs.next()) {
                // the routine's whole message; the note is what follows "删除成功！"
                const QString message = rs.text(0);
                const QString done = QStringLiteral("删除成功！");
                // The exact text "删除成功！" leaves an empty note, and a message that does not start
                // with it is kept whole, so an unexpected wording still reaches the caller.
                out.note = message.startsWith(done) ? message.mid(done.size()) : message;
                out.ledgerChanged = rs.flag(1);
            }
            if (w.allocationId)
                out.changed.allocations.push_back(*w.allocationId);
            break;
        }
        }
    });
}

} // namespace velmora::ServerLedgerWrites
