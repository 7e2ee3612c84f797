#include "core/db/IndicatorStore.h"

#include "core/db/Connection.h"
#include "core/db/LedgerSelect.h"
#include "core/db/ValueText.h"

namespace velmora::IndicatorStore {

namespace {

const QString kTable = QStringLiteral("data");

Fields fieldsOf(const IndicatorFields& f) {
    return {{QStringLiteral("a"), f.a},
            {QStringLiteral("b"), f.b},
            {QStringLiteral("c"), f.c},
            {QStringLiteral("d"), f.d},
            {QStringLiteral("1"), f.amounts[0].toStored()},
            {QStringLiteral("2"), f.amounts[1].toStored()},
            {QStringLiteral("3"), f.amounts[2].toStored()},
            {QStringLiteral("4"), f.amounts[3].toStored()},
            {QStringLiteral("5"), f.total().toStored()},
            {QStringLiteral("g"), f.g},
            {QStringLiteral("h"), f.h},
            {QStringLiteral("i"), f.i}};
}

void addBalance(Fields& row, Money allocated, Money balance) {
    row.emplace_back(QStringLiteral("6"), allocated.toStored());
    row.emplace_back(QStringLiteral("7"), balance.toStored());
}

} // namespace

void lockForChange(Connection& c, std::optional<qint64> parentId, std::optional<qint64> id) {
    const QString lock = c.dialect().lockRows();
    if (lock.isEmpty())
        return;
    for (const std::optional<qint64>& row : {parentId, id})
        if (row && *row > 0)
            c.query(QStringLiteral("select ID from data where ID = ?") + lock, {*row});
}

std::optional<IndicatorBalance> balance(Connection& c, std::optional<qint64> id) {
    auto rs = selectById(c, QStringLiteral("select [6], [7] from data where ID = ?"), id);
    if (!rs)
        return std::nullopt;
    return IndicatorBalance{*id, rs->amount(0), rs->amount(1)};
}

std::optional<IndicatorLinks> links(Connection& c, std::optional<qint64> id) {
    auto rs = selectById(c, QStringLiteral("select [6], [8], [9] from data where ID = ?"), id);
    if (!rs)
        return std::nullopt;
    return IndicatorLinks{*id, rs->amount(0), wholeNumber(rs->text(1)), wholeNumber(rs->text(2))};
}

std::optional<IndicatorSummary> summary(Connection& c, qint64 id) {
    auto rs =
        selectById(c, QStringLiteral("select b, c, [5], [6], [7], h from data where ID = ?"), id);
    if (!rs)
        return std::nullopt;
    return IndicatorSummary{rs->text(0),   rs->text(1),   rs->amount(2),
                            rs->amount(3), rs->amount(4), rs->text(5)};
}

qint64 insert(Connection& c, const IndicatorFields& fields, Money allocated, Money balance,
              qint64 parentMarker, const QString& user, const QDate& day) {
    Fields row = fieldsOf(fields);
    addBalance(row, allocated, balance);
    row.emplace_back(QStringLiteral("8"), parentMarker);
    row.emplace_back(QStringLiteral("9"), 0);
    row.emplace_back(QStringLiteral("j"), user);
    row.emplace_back(QStringLiteral("day1"), storedDate(day));
    return c.insert(kTable, row);
}

bool update(Connection& c, qint64 id, const IndicatorFields& fields, Money allocated,
            Money balance) {
    Fields row = fieldsOf(fields);
    addBalance(row, allocated, balance);
    return c.updateById(kTable, id, row);
}

bool setBalance(Connection& c, qint64 id, Money allocated, Money balance) {
    Fields row;
    addBalance(row, allocated, balance);
    return c.updateById(kTable, id, row);
}

bool setSubCount(Connection& c, qint64 id, qint64 subCount, bool asParent) {
    Fields row;
    if (asParent)
        row.emplace_back(QStringLiteral("8"), 0);
    row.emplace_back(QStringLiteral("9"), subCount);
    return c.updateById(kTable, id, row);
}

bool remove(Connection& c, qint64 id) {
    return c.deleteById(kTable, id);
}

QStringList distinctValues(Connection& c, char column) {
    return distinctColumnValues(c, kTable, column);
}

} // namespace velmora::IndicatorStore
