// An indicator written to a server ledger: one call of indicator_new,
// indicator_modify or indicator_delete (server/sql/indicators.sql).
#include "core/db/LedgerColumns.h"
#include "core/db/server/ServerCall.h"
#include "core/db/server/ServerLedgerWrites.h"
#include <QJsonDocument>
#include <QStringList>

namespace velmora::ServerLedgerWrites {

// The texts by their column's name, as the routines take them.
QJsonObject textsObject(const IndicatorFields& f) {
    QJsonObject out;
    const QStringList& names = LedgerColumns::Layout::standard().textNames();
    // Names and texts are paired by index, so f.texts must follow the layout's order and hold at
    // least as many entries as there are names. The import builds its rows with this function too,
    // so a change here reaches both paths.
    for (int k = 0; k < names.size(); ++k)
        out.insert(names[k], f.texts[size_t(k)]);
    return out;
}

namespace {

QString textsOf(const IndicatorFields& f) {
    return QString::fromUtf8(QJsonDocument(textsObject(f)).toJson(QJsonDocument::Compact));
}

// One indicator's four amounts form one array, in the order of f.amounts: 1.00, 2.50, 0.00 and
// 3.00 give "{1.00,2.50,0.00,3.00}". The import does it the other way round, with one array per
// amount column across all rows.
QString amountsOf(const IndicatorFields& f) {
    return ServerCall::amountArray({f.amounts[0], f.amounts[1], f.amounts[2], f.amounts[3]});
}

} // namespace

WriteOutcome writeIndicator(Connection& c, const IndicatorWrite& w) {
    const IndicatorFields& f = w.fields;
    return ServerCall::write([&](WriteOutcome& out) {
        switch (w.kind) {
        case IndicatorWrite::Kind::New: {
            // For a new indicator w.id names the parent, and only when asSubRecord is set; without
            // it the routine gets a NULL parent even if w.id holds a value.
            const QVariant parent =
                w.asSubRecord ? ServerCall::idValue(w.id) : ServerCall::idValue(std::nullopt);
            CallRows rs = c.callOnce(
                QStringLiteral("select indicator_new(?::jsonb, ?::numeric[], ?::bigint, ?, ?)"),
                {textsOf(f), amountsOf(f), parent, ServerCall::dayText(w.day), w.logText});
            // The parent is reported as changed along with the new record: a sub-record of 8 that
            // receives id 21 gives {8, 21}, while a top-level one gives {21}.
            if (w.asSubRecord && w.id)
                out.changed.indicators.push_back(*w.id);
            if (rs.next())
                out.changed.indicators.push_back(rs.whole(0));
            break;
        }
        case IndicatorWrite::Kind::Modify:
            c.callOnce(
                QStringLiteral("select indicator_modify(?::bigint, ?::jsonb, ?::numeric[], ?)"),
                {ServerCall::idValue(w.id), textsOf(f), amountsOf(f), w.logText});
            if (w.id)
                out.changed.indicators.push_back(*w.id);
            break;
        case IndicatorWrite::Kind::Delete: {
            CallRows rs = c.callOnce(QStringLiteral("select indicator_delete(?::bigint, ?)"),
                                     {ServerCall::idValue(w.id), w.logText});
            // The routine's text is passed on whole as the note, unlike the allocation's, which
            // has its opening words cut off.
            if (rs.next())
                out.note = rs.text(0);
            if (w.id)
                out.changed.indicators.push_back(*w.id);
            break;
        }
        }
    });
}

} // namespace velmora::ServerLedgerWrites
