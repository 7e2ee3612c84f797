/*
 * Reads indicators with a balance out of one ledger and writes carried rows into another.
 * rowsWithBalance() and row() share columns() and rowOf(), so the select list and the reading
 * positions must change together. append() writes the rows in order and then their history, using
 * the new ids it collected on the way.
 */
#include "core/db/CarryOverStore.h"

#include "core/db/Connection.h"
#include "core/db/HistoryStore.h"
#include "core/db/LedgerSelect.h"
#include "core/db/LedgerWrites.h"
#include "core/db/ValueText.h"

namespace velmora::CarryOverStore {

namespace {

// ID, every text column, [7], [8]
QString columns() {
    return QStringLiteral("ID, %1, [7], [8]")
        .arg(LedgerColumns::Layout::standard().textNames().join(QStringLiteral(", ")));
}

BalanceRow rowOf(const RecordSet& rs) {
    BalanceRow r;
    r.id = rs.value(0).toLongLong();
    const int texts = int(r.fields.texts.size());
    // Column 0 is the ID, so text k sits at k + 1, and [7] and [8] follow the last text.
    for (int k = 0; k < texts; ++k)
        r.fields.texts[size_t(k)] = rs.text(k + 1);
    r.balance = rs.amount(texts + 1);
    r.parentMarker = wholeNumber(rs.text(texts + 2));
    return r;
}

} // namespace

std::vector<BalanceRow> rowsWithBalance(Connection& c) {
    std::vector<BalanceRow> out;
    RecordSet rs =
        c.query(QStringLiteral("select %1 from data where [7] <> 0 order by ID").arg(columns()));
    while (rs.next())
        out.push_back(rowOf(rs));
    return out;
}

void holdIndicators(Connection& c) {
    LedgerWrites::holdForCarryOver(c);
}

std::optional<BalanceRow> row(Connection& c, qint64 id) {
    auto rs = selectById(c, QStringLiteral("select %1 from data where ID = ?").arg(columns()), id);
    if (!rs)
        return std::nullopt;
    return rowOf(*rs);
}

void append(Connection& c, const std::vector<CarriedIndicator>& rows, const QString& user,
            const QDate& day, const QString& fromLedger) {
    HistoryStore::prepare(c);
    IndicatorStore::Appender appender(c);
    std::vector<qint64> ids;
    ids.reserve(rows.size());
    for (const CarriedIndicator& row : rows) {
        // A parent has to come before its sub-records, as at() throws for an index not yet
        // written. If row 0 has subCount 1 and gets id 41, its marker is 0 and a row with
        // parentIndex 0 gets marker 41.
        const qint64 marker = row.parentIndex >= 0 ? ids.at(size_t(row.parentIndex))
                              : row.subCount > 0   ? 0
                                                   : -1;
        ids.push_back(appender.append(row.fields, marker, row.subCount, user, day));
    }
    for (size_t k = 0; k < rows.size(); ++k)
        if (rows[k].fromId > 0)
            HistoryStore::recordCarried(c, ids[k], rows[k].fromId, fromLedger);
}

} // namespace velmora::CarryOverStore
