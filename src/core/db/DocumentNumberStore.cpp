/*
 * Asks the ledger which document numbers are already in use and where the server's counter stands.
 */
#include "core/db/DocumentNumberStore.h"

#include "core/db/Connection.h"
#include "core/db/TransferStore.h"

namespace velmora::DocumentNumberStore {

QSet<QString> usedAmong(Connection& ledger, const QStringList& numbers) {
    QSet<QString> used;
    // An empty list would build "in ()", which PostgreSQL rejects.
    if (numbers.isEmpty())
        return used;
    QStringList marks;
    QVariantList params;
    for (const QString& number : numbers) {
        marks << QStringLiteral("?");
        params << number;
    }
    const QString among = marks.join(QLatin1Char(','));
    QString sql = QStringLiteral("select a from data1 where a in (%1)").arg(among);
    // a transfer's number comes from the same counter
    if (TransferStore::present(ledger)) {
        // Each IN list has its own marks, so the values are needed twice: 3 numbers make 6 marks
        // and 6 values.
        sql +=
            QStringLiteral(" union select number from transfers where number in (%1)").arg(among);
        params += params;
    }
    RecordSet rs = ledger.query(sql, params);
    while (rs.next())
        used.insert(rs.text(0));
    return used;
}

qint64 counter(Connection& ledger) {
    RecordSet rs = ledger.query(QStringLiteral("select serial from doc_counter where id = 1"));
    // A missing counter row reads as 0.
    return rs.next() ? rs.value(0).toLongLong() : 0;
}

} // namespace velmora::DocumentNumberStore
