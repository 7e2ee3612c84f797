/*
 * Reads and writes the rows of table transfers, and the amounts in table data that a transfer
 * changes. Limits, refusals and the transaction are the caller's business. Reading a transfer goes
 * through one column list and one row reader, which must agree position by position. An indicator
 * is read with side() and changed with move(), which computes the new amounts from that snapshot,
 * so both belong in one transaction. Reads of transfers come back empty on a ledger without the
 * table, while the inserts and updates need it to exist.
 */
#include "core/db/TransferStore.h"

#include "core/db/Connection.h"
#include "core/db/LedgerScope.h"
#include "core/db/LedgerSelect.h"
#include "core/db/Schema.h"
#include "core/db/ValueText.h"

namespace velmora::TransferStore {

namespace {

// recordOf reads these columns by index, so a column inserted in the middle shifts every index
// after it; a new one goes at the end.
const QString kSelect = QStringLiteral(
    "select ID, number, source_id, target_id, amount, reason, day, username, made_at, reverses, "
    "reversed_by, source_unit, source_project, target_unit, target_project from transfers");

// toLongLong() on NULL would give 0, and an optional holding 0 still counts as set: writeTransfer
// would then take an ordinary transfer for a reversal, or for one already reversed.
std::optional<qint64> optionalId(const QVariant& v) {
    if (v.isNull())
        return std::nullopt;
    return v.toLongLong();
}

TransferRecord recordOf(const RecordSet& rs) {
    TransferRecord r;
    r.id = rs.value(0).toLongLong();
    r.number = rs.text(1);
    r.sourceId = rs.value(2).toLongLong();
    r.targetId = rs.value(3).toLongLong();
    r.amount = rs.amount(4);
    r.reason = rs.text(5);
    r.day = parseStoredDateTime(rs.text(6)).date();
    r.user = rs.text(7);
    r.madeAt = rs.text(8);
    r.reverses = optionalId(rs.value(9));
    r.reversedBy = optionalId(rs.value(10));
    r.sourceUnit = rs.text(11);
    r.sourceProject = rs.text(12);
    r.targetUnit = rs.text(13);
    r.targetProject = rs.text(14);
    return r;
}

// The table's texts are never NULL: a text not given is stored as "".
QString stored(const QString& text) {
    return text.isNull() ? QStringLiteral("") : text;
}

// An absent id becomes a null QVariant that still carries its integer type, so that optionalId
// reads it back as absent.
QVariant idOrNull(const std::optional<qint64>& id) {
    return id ? QVariant(*id) : QVariant(QMetaType(QMetaType::LongLong));
}

} // namespace

bool present(Connection& c) {
    return c.hasTable(schema::transfersTable());
}

void prepare(Connection& c) {
    schema::addMissingTables(c, {schema::transfersTable()},
                             schema::transferCreateStatements(c.dialect()));
}

std::optional<TransferRecord> find(Connection& c, qint64 id) {
    // Asked first because a select from a missing table is an error, not an empty result.
    if (!present(c))
        return std::nullopt;
    RecordSet rs = c.query(kSelect + QStringLiteral(" where ID = ?"), {id});
    if (!rs.next())
        return std::nullopt;
    return recordOf(rs);
}

std::vector<TransferRecord> list(Connection& c) {
    std::vector<TransferRecord> out;
    if (!present(c))
        return out;
    // a transfer of the session's units on either side
    const LedgerScope scope = LedgerScope::current();
    QString where;
    QVariantList params;
    if (scope.limited()) {
        where = QStringLiteral(" where (1=1 %1) or (1=1 %2)")
                    .arg(scope.condition(QStringLiteral("source_unit")),
                         scope.condition(QStringLiteral("target_unit")));
        // The condition stands in the statement twice, once for source_unit and once for
        // target_unit, each with its own placeholders, so the values are bound twice as well.
        params = scope.values() + scope.values();
    }
    RecordSet rs = c.query(kSelect + where + QStringLiteral(" order by ID desc"), params);
    while (rs.next())
        out.push_back(recordOf(rs));
    return out;
}

// reversed_by is left out of the row: setReversedBy fills it later, on the transfer that gets
// reversed.
qint64 insert(Connection& c, const TransferRecord& r) {
    Fields row;
    row.emplace_back(QStringLiteral("number"), stored(r.number));
    row.emplace_back(QStringLiteral("source_id"), r.sourceId);
    row.emplace_back(QStringLiteral("target_id"), r.targetId);
    row.emplace_back(QStringLiteral("amount"), r.amount.toStored());
    row.emplace_back(QStringLiteral("reason"), stored(r.reason));
    row.emplace_back(QStringLiteral("day"), storedDate(r.day));
    row.emplace_back(QStringLiteral("username"), stored(r.user));
    row.emplace_back(QStringLiteral("made_at"), stored(r.madeAt));
    row.emplace_back(QStringLiteral("reverses"), idOrNull(r.reverses));
    row.emplace_back(QStringLiteral("source_unit"), stored(r.sourceUnit));
    row.emplace_back(QStringLiteral("source_project"), stored(r.sourceProject));
    row.emplace_back(QStringLiteral("target_unit"), stored(r.targetUnit));
    row.emplace_back(QStringLiteral("target_project"), stored(r.targetProject));
    return c.insert(QStringLiteral("transfers"), row);
}

// The counterpart of the reversal's own reverses column. It is what lets writeTransfer refuse a
// second reversal of the same transfer.
void setReversedBy(Connection& c, qint64 id, qint64 reversedBy) {
    c.updateById(QStringLiteral("transfers"), id,
                 {{QStringLiteral("reversed_by"), QVariant(reversedBy)}});
}

std::optional<TransferSide> side(Connection& c, qint64 id) {
    auto rs = selectById(
        c, QStringLiteral("select a, b, [3], [5], [7], [8], [9] from data where ID = ?"), id);
    if (!rs)
        return std::nullopt;
    // The values follow the field order of TransferSide. A NULL [8] becomes -1, and parentId()
    // takes only markers from 1 upwards as a parent.
    return TransferSide{id,
                        rs->text(0),
                        rs->text(1),
                        rs->amount(2),
                        rs->amount(3),
                        rs->amount(4),
                        rs->value(5).isNull() ? -1 : wholeNumber(rs->text(5)),
                        wholeNumber(rs->text(6))};
}

// Writes finished amounts, not increments, so the side must be the row's present state: an
// outdated one would undo a move made in between. With a balance of 500.00 and a delta of -200.00,
// [7] becomes 300.00 and [3] and [5] also drop by 200.00, so the difference between total and
// balance stays the same.
void move(Connection& c, const TransferSide& s, Money delta) {
    c.updateById(QStringLiteral("data"), s.id,
                 {{QStringLiteral("3"), (s.adjusted + delta).toStored()},
                  {QStringLiteral("5"), (s.total + delta).toStored()},
                  {QStringLiteral("7"), (s.balance + delta).toStored()}});
}

std::vector<TransferChoice> choices(Connection& c) {
    std::vector<TransferChoice> out;
    // The 1=1 gives restrict() a where clause to extend, whether or not the session is limited to
    // certain units. Indicators with sub-records are not filtered out here; their count goes along
    // for the caller to judge.
    Statement st{QStringLiteral("select ID, a, b, [7], [8], [9] from data where 1=1 "), {}};
    LedgerScope::current().restrict(st, QStringLiteral("a"));
    RecordSet rs = c.query(st.sql + QStringLiteral(" order by ID"), st.params);
    while (rs.next())
        out.push_back({rs.value(0).toLongLong(), rs.text(1), rs.text(2), rs.amount(3),
                       rs.value(4).isNull() ? -1 : wholeNumber(rs.text(4)),
                       wholeNumber(rs.text(5))});
    return out;
}

namespace {

// The ids read from source to target in both logs; only the head and the side described differ.
// The typed texts are joined with + and not passed through arg(), so a "%1" in a reason or a
// project is not taken for a placeholder.
QString logText(const TransferRecord& r, const QString& head, const QString& otherSide,
                const QString& unit, const QString& project) {
    return head + r.number +
           QStringLiteral("|调出ID %1→调入ID %2|").arg(r.sourceId).arg(r.targetId) + otherSide +
           unit + QLatin1Char('/') + project + QStringLiteral("|金额：") + FormatPlain(r.amount) +
           QStringLiteral("|理由：") + r.reason;
}

} // namespace

// For a transfer from ID 3 to ID 8 this text names the unit and project of 8, and targetLogText
// names those of 3.
QString sourceLogText(const TransferRecord& r) {
    return logText(r, QStringLiteral("调剂调出："), QStringLiteral("调入："), r.targetUnit,
                   r.targetProject);
}

QString targetLogText(const TransferRecord& r) {
    return logText(r, QStringLiteral("调剂调入："), QStringLiteral("调出："), r.sourceUnit,
                   r.sourceProject);
}

} // namespace velmora::TransferStore
