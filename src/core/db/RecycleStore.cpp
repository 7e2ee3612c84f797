/*
 * Keeps deleted ledger rows as JSON in the recycle table and writes them back under their old ids.
 * row() reads a row into an object keyed by column name, put() stores that object as text, kept()
 * parses it again and insertRow() turns it into an insert. Restoring or emptying deletes no bin
 * row: it stamps a time, and an entry counts as in the bin while restored_at and emptied_at are
 * both null. The reads and writes are separate statements, so a caller that needs several to stand
 * or fall together has to hold a transaction around them.
 */
#include "core/db/RecycleStore.h"

#include "core/db/LedgerScope.h"
#include "core/db/Schema.h"
#include "core/db/SqlDialect.h"
#include "core/db/Statement.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QMetaType>
#include <QSet>
#include <cmath>

namespace velmora {

// These texts are stored in the kind column and compared when entries are read back, so changing
// one cuts off the rows already written with it. A value outside the enum gives a null string.
QString recycleKindName(RecycleEntry::Kind kind) {
    switch (kind) {
    case RecycleEntry::Kind::Indicator:
        return QStringLiteral("indicator");
    case RecycleEntry::Kind::SubRecord:
        return QStringLiteral("sub_record");
    case RecycleEntry::Kind::Allocation:
        return QStringLiteral("allocation");
    }
    return QString();
}

// Searches by way of recycleKindName, so the two directions cannot disagree. The list of kinds is
// written out by hand: a new kind has to be added here too, or its stored name reads back as
// nothing.
std::optional<RecycleEntry::Kind> recycleKindOf(const QString& name) {
    for (const auto kind : {RecycleEntry::Kind::Indicator, RecycleEntry::Kind::SubRecord,
                            RecycleEntry::Kind::Allocation})
        if (recycleKindName(kind) == name)
            return kind;
    return std::nullopt;
}

namespace RecycleStore {

namespace {

const QString kTable = QStringLiteral("recycle");

QString selectList(const Connection& c, const QStringList& columns) {
    QStringList out;
    for (const QString& name : columns)
        out << c.dialect().column(name);
    return out.join(QStringLiteral(", "));
}

// SQL NULL becomes JSON null, which keeps it apart from an empty string when the row is written
// back. Integers go in as 64-bit whole numbers and not as doubles, so a large id keeps its digits;
// types not named here, dates among them, are kept as their text.
QJsonValue jsonOf(const QVariant& v) {
    if (v.isNull())
        return QJsonValue(QJsonValue::Null);
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QJsonValue(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return QJsonValue(v.toDouble());
    default:
        return QJsonValue(v.toString());
    }
}

// The inverse of jsonOf. A null comes back as a null variant of string type, so that there is
// still a value to bind for the column.
QVariant valueOf(const QJsonValue& v) {
    if (v.isNull() || v.isUndefined())
        return QVariant(QMetaType(QMetaType::QString));
    if (v.isString())
        return v.toString();
    // a whole number was written as one; the column's own type does the rest
    return v.toVariant();
}

} // namespace

void prepare(Connection& c) {
    schema::addMissingTables(c, schema::recycleTableNames(), schema::recycleCreateStatements());
}

QString tableOf(RecycleEntry::Kind kind) {
    return kind == RecycleEntry::Kind::Allocation ? QStringLiteral("data1")
                                                  : QStringLiteral("data");
}

// The keys are the ledger's column names as row() stored them. For an allocation, key "2" holds
// the indicator's id: 17 leads to the unit in column a of data's row 17, while a null or missing
// value reads as 0 and falls to the allocation's own "b".
QString unitOf(Connection& c, RecycleEntry::Kind kind, const QJsonObject& row) {
    if (kind != RecycleEntry::Kind::Allocation)
        return row.value(QLatin1String("a")).toString();
    // an allocation goes with its indicator's unit; one tied to none by the
    // unit it was made to
    const qint64 indicator = qint64(std::llround(row.value(QLatin1String("2")).toDouble()));
    if (indicator < 1)
        return row.value(QLatin1String("b")).toString();
    RecordSet rs = c.query(QStringLiteral("select a from data where ID = ?"), {indicator});
    return rs.next() ? rs.text(0) : QString();
}

std::vector<RecycleEntry> entries(Connection& c) {
    std::vector<RecycleEntry> out;
    if (!c.hasTable(kTable))
        return out;
    // a clerk in sections sees what was deleted of his units alone: an
    // allocation by its indicator, among his indicators read once
    const LedgerScope scope = LedgerScope::current();
    // Filled only for a limited clerk, so that each allocation below costs a set lookup and not a
    // query of its own.
    QSet<qint64> his;
    if (scope.limited()) {
        Statement st{QStringLiteral("select ID from data where 1=1 "), {}};
        scope.restrict(st, QStringLiteral("a"));
        RecordSet ids = c.query(st.sql, st.params);
        while (ids.next())
            his.insert(ids.value(0).toLongLong());
    }
    const auto inScope = [&](RecycleEntry::Kind kind, const QJsonObject& row) {
        if (kind != RecycleEntry::Kind::Allocation)
            return scope.covers(row.value(QLatin1String("a")).toString());
        const qint64 indicator = qint64(std::llround(row.value(QLatin1String("2")).toDouble()));
        return indicator < 1 ? scope.covers(row.value(QLatin1String("b")).toString())
                             : his.contains(indicator);
    };
    RecordSet rs = c.query(
        QStringLiteral("select ID, kind, original_id, what, username, at, row_data from recycle "
                       "where restored_at is null and emptied_at is null order by ID desc"));
    while (rs.next()) {
        RecycleEntry e;
        e.id = rs.value(0).toLongLong();
        e.kind = recycleKindOf(rs.text(1)).value_or(RecycleEntry::Kind::Indicator);
        // The row's JSON is parsed only when the scope is limited; without a limit the stored text
        // is never looked at here.
        if (scope.limited() &&
            !inScope(e.kind, QJsonDocument::fromJson(rs.text(6).toUtf8()).object()))
            continue;
        e.originalId = rs.value(2).toLongLong();
        e.what = rs.text(3);
        e.user = rs.text(4);
        e.at = rs.text(5);
        out.push_back(e);
    }
    return out;
}

// The select list and the reading loop both follow schema::columns, so value k belongs to
// columns[k]. The table name is placed in the SQL as it stands and must be a ledger table's name,
// such as tableOf() gives; only the id is bound.
std::optional<QJsonObject> row(Connection& c, const QString& table, qint64 id) {
    const QStringList columns = schema::columns(table);
    RecordSet rs = c.query(
        QStringLiteral("select %1 from %2 where ID = ?").arg(selectList(c, columns), table), {id});
    if (!rs.next())
        return std::nullopt;
    QJsonObject out;
    for (int k = 0; k < columns.size(); ++k)
        out.insert(columns[k], jsonOf(rs.value(k)));
    return out;
}

void put(Connection& c, RecycleEntry::Kind kind, qint64 originalId, const QJsonObject& row,
         bool logged, const QString& what, const QString& user, const QString& at) {
    // Stays a typed null when the delete was not logged, and the entry then names no log record.
    QVariant logId(QMetaType(QMetaType::LongLong));
    if (logged) {
        // Takes the highest id in the log as the delete's record. The delete therefore has to be
        // logged before put() is called, with no other record written in between, or the entry
        // would point at the wrong one.
        RecordSet rs = c.query(QStringLiteral("select max(id) from rz"));
        if (rs.next())
            logId = rs.value(0);
    }
    c.exec(QStringLiteral("insert into recycle (kind, original_id, row_data, log_id, what, "
                          "username, at) values (?, ?, ?, ?, ?, ?, ?)"),
           {recycleKindName(kind), originalId,
            QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)), logId, what, user,
            at});
}

// Returns restored and emptied entries as well, with inBin false, so a caller can tell them from
// an id that was never there. An unknown kind or a row text that is not a JSON object gives
// nothing, since neither could be written back.
std::optional<Kept> kept(Connection& c, qint64 entryId) {
    if (!c.hasTable(kTable))
        return std::nullopt;
    RecordSet rs = c.query(QStringLiteral("select ID, kind, original_id, what, username, at, "
                                          "row_data, restored_at, emptied_at from recycle "
                                          "where ID = ?"),
                           {entryId});
    if (!rs.next())
        return std::nullopt;
    const auto kind = recycleKindOf(rs.text(1));
    const QJsonDocument doc = QJsonDocument::fromJson(rs.text(6).toUtf8());
    if (!kind || !doc.isObject())
        return std::nullopt;
    Kept out;
    out.entry.id = rs.value(0).toLongLong();
    out.entry.kind = *kind;
    out.entry.originalId = rs.value(2).toLongLong();
    out.entry.what = rs.text(3);
    out.entry.user = rs.text(4);
    out.entry.at = rs.text(5);
    out.row = doc.object();
    out.inBin = rs.value(7).isNull() && rs.value(8).isNull();
    return out;
}

// Walks the table's columns and not the object's keys, so a key that is no column never reaches
// the SQL. A column absent from the object is left out of the insert and takes its default, while
// one present as null is written as NULL. An object with only ID and a gives two columns, two
// question marks and two values in the same order.
void insertRow(Connection& c, const QString& table, const QJsonObject& row) {
    QStringList columns, places;
    QVariantList values;
    for (const QString& name : schema::columns(table)) {
        if (!row.contains(name))
            continue;
        columns << c.dialect().column(name);
        places << QStringLiteral("?");
        values << valueOf(row.value(name));
    }
    c.exec(QStringLiteral("insert into %1 (%2) values (%3)")
               .arg(table, columns.join(QStringLiteral(", ")), places.join(QStringLiteral(", "))),
           values);
}

bool rowExists(Connection& c, const QString& table, qint64 id) {
    RecordSet rs = c.query(QStringLiteral("select 1 from %1 where ID = ?").arg(table), {id});
    return rs.next();
}

bool numberCarried(Connection& c, const QString& number) {
    RecordSet rs = c.query(QStringLiteral("select 1 from data1 where a = ? limit 1"), {number});
    return rs.next();
}

// Does not test whether the entry is still in the bin; kept() tells that beforehand through inBin.
void markRestored(Connection& c, qint64 entryId, const QString& user, const QString& at) {
    c.exec(QStringLiteral("update recycle set restored_by = ?, restored_at = ? where ID = ?"),
           {user, at, entryId});
}

int markEmptied(Connection& c, const QString& user, const QString& at) {
    // Counted before the update, because the update stamps these very rows and the same condition
    // would find none of them afterwards.
    RecordSet rs = c.query(QStringLiteral(
        "select count(*) from recycle where restored_at is null and emptied_at is null"));
    const int n = rs.next() ? rs.value(0).toInt() : 0;
    c.exec(QStringLiteral("update recycle set emptied_by = ?, emptied_at = ? "
                          "where restored_at is null and emptied_at is null"),
           {user, at});
    return n;
}

} // namespace RecycleStore

} // namespace velmora
