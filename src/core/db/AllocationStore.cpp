/*
 * Reads and writes single allocation rows of table data1 by ID. insert and update share one
 * mapping from AllocationFields to columns, so a field added there reaches both. No transaction is
 * opened here; a caller that changes several rows together has to hold one.
 */
#include "core/db/AllocationStore.h"

#include "core/db/Connection.h"
#include "core/db/LedgerSelect.h"
#include "core/db/ValueText.h"

namespace velmora::AllocationStore {

namespace {

const QString kTable = QStringLiteral("data1");

// day1 is left out on purpose of this shared list: insert adds it, and update therefore leaves the
// stored date alone.
Fields fieldsOf(const AllocationFields& f) {
    return {{QStringLiteral("a"), f.documentNumber}, {QStringLiteral("b"), f.unit},
            {QStringLiteral("c"), f.subjectName},    {QStringLiteral("d"), f.content},
            {QStringLiteral("i"), f.remark},         {QStringLiteral("1"), f.amount.toStored()},
            {QStringLiteral("2"), f.indicatorId},    {QStringLiteral("3"), f.parentMarker},
            {QStringLiteral("y"), f.subjectCode},    {QStringLiteral("z"), f.operatorName}};
}

} // namespace

std::optional<Money> amount(Connection& c, std::optional<qint64> id) {
    // A missing row gives nothing, which the caller can tell from a stored amount of zero.
    auto rs = selectById(c, QStringLiteral("select [1] from data1 where ID = ?"), id);
    if (!rs)
        return std::nullopt;
    return rs->amount(0);
}

qint64 insert(Connection& c, const AllocationFields& fields, const QDate& day) {
    Fields row = fieldsOf(fields);
    row.emplace_back(QStringLiteral("day1"), storedDate(day));
    return c.insert(kTable, row);
}

bool update(Connection& c, qint64 id, const AllocationFields& fields) {
    // False means that no row had this id, for example because it was deleted in the meantime.
    return c.updateById(kTable, id, fieldsOf(fields));
}

bool remove(Connection& c, qint64 id) {
    return c.deleteById(kTable, id);
}

QStringList distinctValues(Connection& c, char column) {
    return distinctColumnValues(c, kTable, column);
}

} // namespace velmora::AllocationStore
