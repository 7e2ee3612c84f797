#include "core/db/CarryOverStore.h"

#include "core/db/Connection.h"
#include "core/db/LedgerSelect.h"
#include "core/db/ValueText.h"

namespace velmora::CarryOverStore {

namespace {

const QString kColumns = QStringLiteral("ID, a, b, c, d, h, i, [7], [8]");

BalanceRow rowOf(const RecordSet& rs) {
    BalanceRow r;
    r.id = rs.value(0).toLongLong();
    r.unit = rs.text(1);
    r.project = rs.text(2);
    r.source = rs.text(3);
    r.subjectName = rs.text(4);
    r.economic = rs.text(5);
    r.subjectCode = rs.text(6);
    r.balance = rs.amount(7);
    r.parentMarker = wholeNumber(rs.text(8));
    return r;
}

} // namespace

std::vector<BalanceRow> rowsWithBalance(Connection& c) {
    std::vector<BalanceRow> out;
    RecordSet rs =
        c.query(QStringLiteral("select %1 from data where [7] <> 0 order by ID").arg(kColumns));
    while (rs.next())
        out.push_back(rowOf(rs));
    return out;
}

std::optional<BalanceRow> row(Connection& c, qint64 id) {
    auto rs = selectById(c, QStringLiteral("select %1 from data where ID = ?").arg(kColumns), id);
    if (!rs)
        return std::nullopt;
    return rowOf(*rs);
}

} // namespace velmora::CarryOverStore
