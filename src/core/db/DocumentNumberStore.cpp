#include "core/db/DocumentNumberStore.h"

#include "core/db/Connection.h"

namespace velmora::DocumentNumberStore {

QSet<QString> usedWithHead(Connection& ledger, const QString& head) {
    // instr() compares characters as stored, with no pattern characters that
    // a prefix could hold (LIKE would read "%" and "_" in it)
    RecordSet rs =
        ledger.query(QStringLiteral("select distinct a from data1 where instr(a, ?) = 1"), {head});
    QSet<QString> used;
    while (rs.next())
        used.insert(rs.text(0));
    return used;
}

} // namespace velmora::DocumentNumberStore
