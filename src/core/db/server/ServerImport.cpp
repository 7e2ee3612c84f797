// Indicators appended from a sheet to a server ledger: one call of
// indicators_import (server/sql/indicators.sql) for every row.
#include "core/db/server/ServerCall.h"
#include "core/db/server/ServerLedgerWrites.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velmora::ServerLedgerWrites {

void importIndicators(Connection& c, const std::vector<IndicatorFields>& rows, const QDate& day,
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
    ServerCall::callOrFail(
        c,
        QStringLiteral("select indicators_import(?::jsonb, ?::numeric[], ?::numeric[], "
                       "?::numeric[], ?::numeric[], ?, ?)"),
        {QString::fromUtf8(QJsonDocument(texts).toJson(QJsonDocument::Compact)),
         ServerCall::amountArray(x1), ServerCall::amountArray(x2), ServerCall::amountArray(x3),
         ServerCall::amountArray(x4), ServerCall::dayText(day), logText});
}

} // namespace velmora::ServerLedgerWrites
