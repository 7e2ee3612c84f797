#include "core/db/CarryOverStore.h"

#include "core/db/Connection.h"
#include "core/db/LedgerSelect.h"
#include "core/db/LedgerWrites.h"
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

void holdIndicators(Connection& c) {
    LedgerWrites::holdForCarryOver(c);
}

std::optional<BalanceRow> row(Connection& c, qint64 id) {
    auto rs = selectById(c, QStringLiteral("select %1 from data where ID = ?").arg(kColumns), id);
    if (!rs)
        return std::nullopt;
    return rowOf(*rs);
}

void append(Connection& c, const std::vector<CarriedIndicator>& rows, const QString& user,
            const QDate& day) {
    PreparedInsert insert(c, QStringLiteral("data"),
                          {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                           QStringLiteral("d"), QStringLiteral("g"), QStringLiteral("h"),
                           QStringLiteral("i"), QStringLiteral("1"), QStringLiteral("2"),
                           QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"),
                           QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"),
                           QStringLiteral("9"), QStringLiteral("j"), QStringLiteral("day1")});
    const QString dayText = storedDate(day);
    std::vector<qint64> ids;
    ids.reserve(rows.size());
    for (const CarriedIndicator& row : rows) {
        const IndicatorFields& f = row.fields;
        QVariantList values;
        for (const QString* text : {&f.a, &f.b, &f.c, &f.d, &f.g, &f.h, &f.i})
            values << (text->isNull() ? QStringLiteral("") : *text);
        for (Money amount : f.amounts)
            values << amount.toStored();
        values << f.total().toStored() << 0 << f.total().toStored(); // [5], [6], [7]
        const qint64 marker = row.parentIndex >= 0 ? ids.at(size_t(row.parentIndex))
                              : row.subCount > 0   ? 0
                                                   : -1;
        values << marker << row.subCount << user << dayText;
        ids.push_back(insert.insert(values));
    }
}

} // namespace velmora::CarryOverStore
