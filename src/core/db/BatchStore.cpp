/*
 * Looks up the indicators a batch draws on, and stores and reads back batches with their links to
 * allocations. Both lookups share among, which queries in chunks, applies the current LedgerScope
 * and returns one list sorted by id. insert writes the batch row, then numbered link rows, whose
 * numbers give allocationsOf and rowsOf their order. Nothing here opens a transaction, so a caller
 * that needs all or nothing must hold one around insert.
 */
#include "core/db/BatchStore.h"

#include "core/db/Connection.h"
#include "core/db/LedgerScope.h"
#include "core/db/Schema.h"
#include "core/db/ValueText.h"

namespace velmora::BatchStore {

namespace {

// Databases cap the parameters of one statement. 1000 ids run as three queries of 400, 400 and
// 200.
constexpr int kChunk = 400; // bound values per statement

// indicatorOf reads these by position, so both must change together. The brackets make [7] a
// column name; a bare 7 would be the number.
const QString kColumns = QStringLiteral("ID, a, b, d, i, [7], [8], [9]");

BatchIndicator indicatorOf(RecordSet& rs) {
    BatchIndicator out;
    out.id = rs.value(0).toLongLong();
    out.unit = rs.text(1);
    out.project = rs.text(2);
    out.subjectName = rs.text(3);
    out.subjectCode = rs.text(4);
    out.balance = rs.amount(5);
    // Converted from text, so an empty value becomes 0, not the -1 that the struct starts with.
    out.parentMarker = wholeNumber(rs.text(6));
    out.subCount = wholeNumber(rs.text(7));
    return out;
}

// The rows whose `column` is one of `values`, in chunks of bound values.
std::vector<BatchIndicator> among(Connection& c, const QString& column,
                                  const QVariantList& values) {
    std::vector<BatchIndicator> out;
    // An empty list runs no query, which also avoids an invalid "in ()".
    for (qsizetype first = 0; first < values.size(); first += kChunk) {
        const QVariantList part = values.mid(first, kChunk);
        QStringList marks;
        for (qsizetype k = 0; k < part.size(); ++k)
            marks << QStringLiteral("?");
        // The column name goes into the SQL as text, so it must stay a fixed name from this file;
        // the values are bound.
        Statement st{QStringLiteral("select %1 from data where %2 in (%3) ")
                         .arg(kColumns, column, marks.join(QLatin1Char(','))),
                     part};
        // Applied before "order by" is appended, since a condition cannot follow the sort. The
        // query then takes st.params, not part, to carry along any change made here.
        LedgerScope::current().restrict(st, QStringLiteral("a"));
        RecordSet rs = c.query(st.sql + QStringLiteral(" order by ID"), st.params);
        while (rs.next())
            out.push_back(indicatorOf(rs));
    }
    // Each query sorts only its own chunk. Ids 500 down to 1 would otherwise come back as 101 to
    // 500, then 1 to 100.
    std::sort(out.begin(), out.end(),
              [](const BatchIndicator& a, const BatchIndicator& b) { return a.id < b.id; });
    return out;
}

} // namespace

void prepare(Connection& c) {
    schema::addMissingTables(c, schema::batchTableNames(),
                             schema::batchCreateStatements(c.dialect()));
}

// Ids that are not found are simply absent, so match results by id and not by position in ids.
std::vector<BatchIndicator> byIds(Connection& c, const std::vector<qint64>& ids) {
    QVariantList values;
    for (qint64 id : ids)
        values << id;
    return among(c, QStringLiteral("ID"), values);
}

std::vector<BatchIndicator> byProjects(Connection& c, const QStringList& projects) {
    QVariantList values;
    for (const QString& p : projects)
        values << p;
    return among(c, QStringLiteral("b"), values);
}

qint64 insert(Connection& c, const BatchRecord& b, const std::vector<qint64>& allocationIds) {
    // Written first because the link rows need its id. The row count is stored as given in the
    // record, not taken from allocationIds.
    const qint64 id =
        c.insert(QStringLiteral("batches"), {{QStringLiteral("number"), b.number},
                                             {QStringLiteral("per_row"), b.perRow ? 1 : 0},
                                             {QStringLiteral("row_count"), b.rowCount},
                                             {QStringLiteral("total"), b.total.toStored()},
                                             {QStringLiteral("username"), b.user},
                                             {QStringLiteral("at"), b.at}});
    PreparedInsert link(
        c, QStringLiteral("batch_rows"),
        {QStringLiteral("batch_id"), QStringLiteral("row_no"), QStringLiteral("allocation_id")});
    // Row numbers start at 1: allocations 50 and 51 become rows 1 and 2.
    for (size_t k = 0; k < allocationIds.size(); ++k)
        link.insert({id, int(k + 1), allocationIds[k]});
    return id;
}

std::optional<BatchRecord> find(Connection& c, qint64 id) {
    RecordSet rs = c.query(QStringLiteral("select ID, number, per_row, row_count, total, "
                                          "username, at from batches where ID = ?"),
                           {id});
    if (!rs.next())
        return std::nullopt;
    BatchRecord out;
    out.id = rs.value(0).toLongLong();
    out.number = rs.text(1);
    out.perRow = rs.value(2).toLongLong() != 0;
    out.rowCount = int(rs.value(3).toLongLong());
    out.total = rs.amount(4);
    out.user = rs.text(5);
    out.at = rs.text(6);
    return out;
}

std::vector<qint64> allocationsOf(Connection& c, qint64 batchId) {
    std::vector<qint64> out;
    // Reads the links alone, without checking that the allocations still exist.
    RecordSet rs = c.query(
        QStringLiteral("select allocation_id from batch_rows where batch_id = ? order by row_no"),
        {batchId});
    while (rs.next())
        out.push_back(rs.value(0).toLongLong());
    return out;
}

std::vector<AllocationFields> rowsOf(Connection& c, qint64 batchId) {
    std::vector<AllocationFields> out;
    // The inner join drops links whose allocation is gone, so a position here need not equal
    // row_no.
    RecordSet rs = c.query(QStringLiteral("select d1.a, d1.b, d1.d, d1.i, d1.[1], d1.[2] from "
                                          "batch_rows r join data1 d1 on d1.ID = r.allocation_id "
                                          "where r.batch_id = ? order by r.row_no"),
                           {batchId});
    while (rs.next()) {
        // Only the six selected columns are filled; subject, operator and parent marker keep their
        // defaults, so these records are not complete enough to pass to AllocationStore::update.
        AllocationFields f;
        f.documentNumber = rs.text(0);
        f.unit = rs.text(1);
        f.content = rs.text(2);
        f.remark = rs.text(3);
        f.amount = rs.amount(4);
        f.indicatorId = rs.value(5).toLongLong();
        out.push_back(std::move(f));
    }
    return out;
}

} // namespace velmora::BatchStore
