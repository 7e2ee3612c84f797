/*
 * Turns ledger rows into lines of text that compare as string lists, with both dumpLedger() forms
 * going through appendRows().
 */
#include "support/LedgerDump.h"

#include "core/db/Connection.h"

namespace velmora::test {

QStringList ledgerTables() {
    return {QStringLiteral("data"), QStringLiteral("data1"), QStringLiteral("rz")};
}

void appendRows(Connection& c, const QString& table, const QString& from, QStringList& out,
                LogTime time) {
    // `from` enters the SQL as it stands, so it must already be a valid table name; rows that tie
    // in column 1 have no guaranteed order.
    RecordSet rs = c.query(QStringLiteral("select * from %1 order by 1").arg(from));
    // Tests the label `table`, not `from`, so a schema-qualified rz still has its time hidden.
    const bool hideTime = time == LogTime::Hidden && table == QLatin1String("rz");
    while (rs.next()) {
        QStringList cells;
        for (int k = 0; k < rs.columnCount(); ++k)
            cells << rs.text(k);
        // Cells 7, admin, 10:30 come out as "rz:7|admin|<time>".
        if (hideTime && !cells.isEmpty())
            cells.last() = QStringLiteral("<time>");
        out << table + QLatin1Char(':') + cells.join(QLatin1Char('|'));
    }
}

QStringList dumpLedger(Connection& c, const QStringList& tables, LogTime time) {
    QStringList out;
    for (const QString& table : tables)
        if (c.hasTable(table))
            appendRows(c, table, table, out, time);
    return out;
}

QStringList dumpLedger(const QString& path, const QStringList& tables) {
    auto c = Connection::open(path, QStringLiteral("dump"));
    return dumpLedger(*c, tables);
}

} // namespace velmora::test
