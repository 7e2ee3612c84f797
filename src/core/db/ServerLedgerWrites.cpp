// The ledger's rules on a server ledger are the server's own routines
// (server/ledger.sql): a clerk's login may run them and nothing else that
// writes. Here each write is one call, in one transaction with the
// announcement of the rows it changed; a refusal of the routine comes back
// as the clerk's message.

#include "core/db/Connection.h"
#include "core/db/LedgerWrites.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>

namespace velmora::ServerLedgerWrites {

namespace {

// An amount as the server's numeric text, exact to the cent.
QString numeric(Money amount) {
    return FormatPlain(amount);
}

// Builds PostgreSQL's array literal, which is bound as one text and cast by ?::numeric[] in the
// SQL. Amounts written 1.50 and 20.00 give {1.50,20.00}; an empty vector gives {}, an array
// without elements.
QString amountArray(const std::vector<Money>& values) {
    QStringList parts;
    parts.reserve(qsizetype(values.size()));
    for (Money v : values)
        parts << numeric(v);
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

// The texts by their column's name, as the routines take them.
QJsonObject textsObject(const IndicatorFields& f) {
    QJsonObject out;
    const QStringList& names = LedgerColumns::Layout::standard().textNames();
    // Names and texts are paired by index alone, so f.texts must follow the order of the standard
    // layout and have an entry for each of its names.
    for (int k = 0; k < names.size(); ++k)
        out.insert(names[k], f.texts[size_t(k)]);
    return out;
}

QString textsOf(const IndicatorFields& f) {
    return QString::fromUtf8(QJsonDocument(textsObject(f)).toJson(QJsonDocument::Compact));
}

QString amountsOf(const IndicatorFields& f) {
    return amountArray({f.amounts[0], f.amounts[1], f.amounts[2], f.amounts[3]});
}

QString dayText(const QDate& day) {
    return day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
}

// A missing id is bound as a null of integer type, not as 0, so the routine can tell "no record"
// from an id.
QVariant idValue(const std::optional<qint64>& id) {
    return id ? QVariant(*id) : QVariant(QMetaType(QMetaType::LongLong));
}

// Runs the routine call inside a transaction with the announcement of what
// it changed; a refusal of the routine rolls everything back.
template <typename Work> WriteResult inTransaction(Connection& c, Work work) {
    Transaction tx(c);
    WriteResult out;
    // The work fills out.changed as it goes, and the announcement must come after it and before
    // the commit to share its transaction. On a refusal the early return leaves tx uncommitted and
    // drops the ids gathered so far. Errors other than Refusal pass on to the caller, also without
    // a commit.
    try {
        work(out);
    } catch (const Refusal& r) {
        return WriteResult::refusedWith(r.message());
    }
    LedgerChanges::announce(c, out.changed);
    tx.commit();
    return out;
}

} // namespace

WriteResult writeIndicator(Connection& c, const IndicatorWrite& w) {
    const IndicatorFields& f = w.fields;
    return inTransaction(c, [&](WriteResult& out) {
        switch (w.kind) {
        case IndicatorWrite::Kind::New: {
            // For a new record w.id counts just as the parent of a sub-record; otherwise it is
            // ignored and the routine gets a null parent.
            const QVariant parent = w.asSubRecord ? idValue(w.id) : idValue(std::nullopt);
            RecordSet rs = c.call(
                QStringLiteral("select indicator_new(?::jsonb, ?::numeric[], ?::bigint, ?, ?)"),
                {textsOf(f), amountsOf(f), parent, dayText(w.day), w.logText});
            // The parent is reported as changed along with its new sub-record, whose own id is
            // known only from the routine's answer.
            if (w.asSubRecord && w.id)
                out.changed.indicators.push_back(*w.id);
            if (rs.next())
                out.changed.indicators.push_back(rs.value(0).toLongLong());
            break;
        }
        case IndicatorWrite::Kind::Modify:
            c.call(QStringLiteral("select indicator_modify(?::bigint, ?::jsonb, ?::numeric[], ?)"),
                   {idValue(w.id), textsOf(f), amountsOf(f), w.logText});
            if (w.id)
                out.changed.indicators.push_back(*w.id);
            break;
        case IndicatorWrite::Kind::Delete: {
            RecordSet rs = c.call(QStringLiteral("select indicator_delete(?::bigint, ?)"),
                                  {idValue(w.id), w.logText});
            // The note is the text the routine returns; without a row it stays as WriteResult sets
            // it up.
            if (rs.next())
                out.note = rs.text(0);
            if (w.id)
                out.changed.indicators.push_back(*w.id);
            break;
        }
        }
    });
}

WriteResult writeAllocation(Connection& c, const AllocationWrite& w) {
    const AllocationFields& f = w.fields;
    return inTransaction(c, [&](WriteResult& out) {
        // Both indicators are reported for each kind of write, so the caller has to fill these two
        // fields for Modify and Delete as well, although neither is passed to those routines. Zero
        // or less means there is none.
        if (f.indicatorId > 0)
            out.changed.indicators.push_back(f.indicatorId);
        if (f.parentMarker > 0)
            out.changed.indicators.push_back(f.parentMarker);
        switch (w.kind) {
        case AllocationWrite::Kind::New: {
            RecordSet rs = c.call(
                QStringLiteral("select o_id, o_number from allocation_new(?::bigint, ?, ?, ?, ?, "
                               "?, ?, ?::numeric, ?, ?, ?, ?)"),
                {f.indicatorId, f.documentNumber, f.unit, f.subjectName, f.content, f.remark,
                 f.subjectCode, numeric(f.amount), dayText(w.day), w.prefix, w.offered, w.logText});
            // The number handed back is the one the routine returns, which the caller should show
            // in place of the one it offered.
            if (rs.next()) {
                out.changed.allocations.push_back(rs.value(0).toLongLong());
                out.number = rs.text(1);
            }
            out.counterKept = true;
            break;
        }
        case AllocationWrite::Kind::Modify:
            c.call(QStringLiteral("select allocation_modify(?::bigint, ?, ?, ?, ?, ?, ?, "
                                  "?::numeric, ?)"),
                   {idValue(w.allocationId), f.documentNumber, f.unit, f.subjectName, f.content,
                    f.remark, f.subjectCode, numeric(f.amount), w.logText});
            if (w.allocationId)
                out.changed.allocations.push_back(*w.allocationId);
            break;
        case AllocationWrite::Kind::Delete: {
            RecordSet rs =
                c.call(QStringLiteral("select o_message, o_changed from allocation_delete("
                                      "?::bigint, ?)"),
                       {idValue(w.allocationId), w.logText});
            if (rs.next()) {
                // the routine's whole message; the note is what follows "删除成功！"
                const QString message = rs.text(0);
                const QString done = QStringLiteral("删除成功！");
                // The prefix has five characters, so "删除成功！abc" gives the note "abc". A message
                // that opens differently is kept whole.
                out.note = message.startsWith(done) ? message.mid(done.size()) : message;
                out.ledgerChanged = rs.value(1).toBool();
            }
            if (w.allocationId)
                out.changed.allocations.push_back(*w.allocationId);
            break;
        }
        }
    });
}

BatchWriteResult writeBatch(Connection& c, const BatchWrite& w) {
    // The whole batch travels as one JSON array in one call, so a refusal over one row refuses
    // them all.
    QJsonArray rows;
    for (const AllocationFields& f : w.rows) {
        QJsonObject row;
        row.insert(QStringLiteral("indicator"), double(f.indicatorId));
        // Sent as text because a JSON number would pass through a double, which cannot hold an
        // amount such as 0.10 exactly.
        row.insert(QStringLiteral("amount"), numeric(f.amount));
        row.insert(QStringLiteral("b"), f.unit);
        row.insert(QStringLiteral("c"), f.subjectName);
        row.insert(QStringLiteral("d"), f.content);
        row.insert(QStringLiteral("i"), f.remark);
        row.insert(QStringLiteral("y"), f.subjectCode);
        rows.append(row);
    }
    BatchWriteResult out;
    // Follows the same steps as inTransaction, which cannot serve here because it returns a
    // WriteResult and not a BatchWriteResult.
    Transaction tx(c);
    try {
        RecordSet rs =
            c.call(QStringLiteral("select o_batch, o_id, o_number, o_indicator, o_parent from "
                                  "allocation_batch(?::jsonb, ?, ?::boolean, ?, ?, ?::int, ?)"),
                   {QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact)), w.number,
                    w.perRow, w.prefix, w.offered, w.year, dayText(w.day)});
        // The answer has one row per allocation. allocationIds and numbers grow together, so equal
        // indexes belong to the same allocation; the batch id is read from each row and the last
        // one read stays.
        while (rs.next()) {
            out.batchId = rs.value(0).toLongLong();
            out.allocationIds.push_back(rs.value(1).toLongLong());
            out.numbers << rs.text(2);
            out.changed.indicators.push_back(rs.value(3).toLongLong());
            // A null parent reads as 0 and is left out like any other value that is not positive.
            if (const qint64 parent = rs.value(4).toLongLong(); parent > 0)
                out.changed.indicators.push_back(parent);
        }
    } catch (const Refusal& r) {
        // A fresh result is returned so that ids read before the refusal do not reach the caller
        // as written.
        BatchWriteResult refused;
        refused.refusal = r.message();
        return refused;
    }
    // std::unique drops only equal neighbours, hence the sort before it. Two rows on indicator 7
    // with parent 3 collect 7, 3, 7, 3, which sorts to 3, 3, 7, 7 and ends as 3, 7. The allocation
    // ids are left unsorted to keep their match with the numbers.
    std::sort(out.changed.indicators.begin(), out.changed.indicators.end());
    out.changed.indicators.erase(
        std::unique(out.changed.indicators.begin(), out.changed.indicators.end()),
        out.changed.indicators.end());
    out.changed.allocations = out.allocationIds;
    out.counterKept = true;
    LedgerChanges::announce(c, out.changed);
    tx.commit();
    return out;
}

void importIndicators(Connection& c, const std::vector<IndicatorFields>& rows, const QDate& day,
                      const QString& logText) {
    QJsonArray texts;
    // Element i of each of these arrays belongs to text object i, and the loop adds one to each
    // per row, so their lengths agree: three rows give three objects and four arrays of three
    // amounts.
    std::vector<Money> x1, x2, x3, x4;
    for (const IndicatorFields& r : rows) {
        texts.append(textsObject(r));
        x1.push_back(r.amounts[0]);
        x2.push_back(r.amounts[1]);
        x3.push_back(r.amounts[2]);
        x4.push_back(r.amounts[3]);
    }
    // With no result to carry a refusal, it is turned into a DbError, so the caller cannot miss
    // it. Nothing is announced here, and no transaction is opened: a caller that joins the import
    // with other writes has to hold one itself.
    try {
        c.call(QStringLiteral("select indicators_import(?::jsonb, ?::numeric[], ?::numeric[], "
                              "?::numeric[], ?::numeric[], ?, ?)"),
               {QString::fromUtf8(QJsonDocument(texts).toJson(QJsonDocument::Compact)),
                amountArray(x1), amountArray(x2), amountArray(x3), amountArray(x4), dayText(day),
                logText});
    } catch (const Refusal& r) {
        throw DbError(r.message());
    }
}

// A refusal is thrown as a DbError, which stops the carry-over at this point unless the caller
// catches it.
void holdForCarryOver(Connection& c) {
    try {
        c.call(QStringLiteral("select carry_over_hold()"));
    } catch (const Refusal& r) {
        throw DbError(r.message());
    }
}

// Takes the name of the new ledger, while the call itself runs on c; a refusal is again thrown as
// a DbError.
void logCarryOver(Connection& c, const QString& newLedger, const QString& text) {
    try {
        c.call(QStringLiteral("select carry_over_log(?, ?)"), {newLedger, text});
    } catch (const Refusal& r) {
        throw DbError(r.message());
    }
}

} // namespace velmora::ServerLedgerWrites
