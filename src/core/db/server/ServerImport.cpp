// Indicators appended from a sheet to a server ledger: one call of
// indicators_import (server/sql/imports.sql) for every row; and the last
// import taken back, one call of import_undo.
#include "core/db/server/ServerCall.h"
#include "core/db/server/ServerLedgerWrites.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velmora::ServerLedgerWrites {

qint64 importIndicators(Connection& c, const std::vector<IndicatorFields>& rows, const QDate& day,
                        const QString& logText) {
    QJsonArray texts;
    std::vector<Money> x1, x2, x3, x4;
    for (const IndicatorFields& r : rows) {
        texts.append(textsObject(r));
        x1.push_back(r.amounts[0]);
        x2.push_back(r.amounts[1]);
        x3.push_back(r.amounts[2]);
        x4.push_back(r.amounts[3]);
    }
    CallRows rs = ServerCall::callOrFail(
        c,
        QStringLiteral("select indicators_import(?::jsonb, ?::numeric[], ?::numeric[], "
                       "?::numeric[], ?::numeric[], ?, ?)"),
        {QString::fromUtf8(QJsonDocument(texts).toJson(QJsonDocument::Compact)),
         ServerCall::amountArray(x1), ServerCall::amountArray(x2), ServerCall::amountArray(x3),
         ServerCall::amountArray(x4), ServerCall::dayText(day), logText});
    return rs.next() ? rs.whole(0) : 0;
}

WriteOutcome undoImport(Connection& c, const ImportUndoWrite& w) {
    // the server decides whether the session's login may
    return ServerCall::write([&](WriteOutcome& out) {
        c.callOnce(QStringLiteral("select import_undo(?, ?)"), {w.importId, w.logText});
        out.ledgerChanged = true;
    });
}

} // namespace velmora::ServerLedgerWrites
