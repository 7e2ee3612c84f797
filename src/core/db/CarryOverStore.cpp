#include "core/db/CarryOverStore.h"

#include "core/db/Connection.h"
#include "core/db/LedgerSelect.h"
#include "core/db/LedgerWrites.h"
#include "core/db/ValueText.h"

#include <QSqlError>
#include <QSqlQuery>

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
    QSqlQuery q(c.database());
    const auto fail = [&] {
        throw DbError(c.isServer() ? serverFailureMessage(c.path(), q.lastError())
                                   : failureMessage(c.path(), q.lastError()));
    };
    // the server has no last row id: the insert hands the new one back
    const QString insert = c.dialect().translate(QStringLiteral(
        "INSERT INTO data (a, b, c, d, g, h, i, [1], [2], [3], [4], [5], [6], [7], [8], [9], "
        "j, day1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?)"));
    if (!q.prepare(c.isServer() ? insert + QStringLiteral(" RETURNING ID") : insert))
        fail();
    const QString dayText = storedDate(day);
    std::vector<qint64> ids;
    ids.reserve(rows.size());
    for (const CarriedIndicator& row : rows) {
        const IndicatorFields& f = row.fields;
        int k = 0;
        for (const QString* text : {&f.a, &f.b, &f.c, &f.d, &f.g, &f.h, &f.i})
            q.bindValue(k++, text->isNull() ? QStringLiteral("") : *text);
        for (Money amount : f.amounts)
            q.bindValue(k++, amount.toStored());
        q.bindValue(k++, f.total().toStored()); // [5]
        q.bindValue(k++, f.total().toStored()); // [7]
        const qint64 marker = row.parentIndex >= 0 ? ids.at(size_t(row.parentIndex))
                              : row.subCount > 0   ? 0
                                                   : -1;
        q.bindValue(k++, marker);
        q.bindValue(k++, row.subCount);
        q.bindValue(k++, user);
        q.bindValue(k++, dayText);
        if (!q.exec())
            fail();
        if (c.isServer() && !q.next())
            fail();
        ids.push_back(c.isServer() ? q.value(0).toLongLong() : q.lastInsertId().toLongLong());
    }
}

} // namespace velmora::CarryOverStore
