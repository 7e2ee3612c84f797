// An indicator written to a ledger file: this program keeps the rules, in
// one transaction that reads the rows again first.
#include "core/db/Connection.h"
#include "core/db/OperationLog.h"
#include "core/db/Refusals.h"
#include "core/db/ValueText.h"
#include "core/db/file/FileLedgerWrites.h"
#include "core/db/file/FileWriteSupport.h"

namespace velmora::FileLedgerWrites {

WriteOutcome writeIndicator(Connection& c, const IndicatorWrite& w) {
    const IndicatorFields& fields = w.fields;
    const Money total = fields.total();
    Transaction tx(c);
    // the row it reaches (or the parent of a new sub-record) and the unit it writes
    if (const QString no = outsideScope(c, {w.id},
                                        w.kind == IndicatorWrite::Kind::Delete
                                            ? QStringList()
                                            : QStringList{fields[LedgerGrid::Unit]});
        !no.isEmpty())
        return WriteOutcome::refusedWith(no);
    WriteOutcome out;
    std::optional<Binned> binned;
    switch (w.kind) {
    case IndicatorWrite::Kind::New: {
        qint64 parentMarker = -1;
        if (w.asSubRecord) {
            const auto parent = IndicatorStore::links(c, w.id);
            if (!parent)
                return WriteOutcome::refusedWith(
                    refusalText(RefusalCode::ParentGoneSave, idText(w.id)));
            // a sub-record of a sub-record would never be listed in the ledger
            if (parent->parentMarker >= 1)
                return WriteOutcome::refusedWith(
                    refusalText(RefusalCode::ParentIsSubRecord, parent->id));
            IndicatorStore::setSubCount(c, parent->id, parent->subCount + 1, true);
            parentMarker = parent->id;
            out.changed.indicators.push_back(parent->id);
        }
        out.changed.indicators.push_back(
            IndicatorStore::insert(c, fields, Money(), total, parentMarker, w.user, w.day));
        break;
    }
    case IndicatorWrite::Kind::Modify: {
        const auto current = IndicatorStore::links(c, w.id);
        if (!current)
            return WriteOutcome::refusedWith(indicatorGone(w.id, w.kind));
        out.changed.indicators.push_back(current->id);
        // [6] keeps its value; written in whole cents like the rest, so the
        // row holds [5] = [6] + [7] exactly
        IndicatorStore::update(c, current->id, fields, current->allocated,
                               total - current->allocated);
        break;
    }
    case IndicatorWrite::Kind::Delete: {
        const auto current = IndicatorStore::links(c, w.id);
        if (!current)
            return WriteOutcome::refusedWith(indicatorGone(w.id, w.kind));
        // the ledger checked the row it showed; the row may have changed since,
        // or the window may have been pointed at another one
        if (const QString no = LedgerWrites::deleteRefusal(current->subCount, current->allocated);
            !no.isEmpty())
            return WriteOutcome::refusedWith(no);
        if (current->parentMarker >= 1) {
            // a sub-record: its own parent has one fewer
            if (const auto parent = IndicatorStore::links(c, current->parentMarker))
                IndicatorStore::setSubCount(c, parent->id, parent->subCount - 1);
            else
                out.note = QStringLiteral("上级指标（ID %1）已不存在，未调整其下级记录数。")
                               .arg(current->parentMarker);
        }
        binned = toBin(c,
                       current->parentMarker >= 1 ? RecycleEntry::Kind::SubRecord
                                                  : RecycleEntry::Kind::Indicator,
                       current->id);
        IndicatorStore::remove(c, current->id);
        out.changed.indicators.push_back(current->id);
        if (current->parentMarker >= 1)
            out.changed.indicators.push_back(current->parentMarker);
        break;
    }
    }
    OperationLog::write(c, w.user, w.logText, w.now);
    putInBin(c, binned, true, w.logText, w.user, w.now);
    tx.commit();
    return out;
}

} // namespace velmora::FileLedgerWrites
