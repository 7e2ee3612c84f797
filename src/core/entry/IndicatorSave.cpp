#include "core/entry/IndicatorSave.h"

#include "core/db/Connection.h"
#include "core/db/IndicatorStore.h"
#include "core/db/LedgerChanges.h"
#include "core/db/OperationLog.h"
#include "core/db/Schema.h"

#include <QStringList>

namespace velmora::IndicatorSave {

namespace {

const QString kTable = QStringLiteral("data");

// The fields a new or modified indicator's log text carries, as shown; the
// economic class is the one the snapshot leaves out.
constexpr int kEconomicField = 8;

QStringList savedFields(const IndicatorRequest& r) {
    return {r.unit,
            r.project,
            r.source,
            r.subjectName,
            r.shownAmounts[0],
            r.shownAmounts[1],
            r.shownAmounts[2],
            r.shownAmounts[3],
            r.economic,
            r.remark};
}

QString idText(const std::optional<qint64>& id) {
    return id ? QString::number(*id) : QString();
}

QString gone(const std::optional<qint64>& id, const char16_t* what) {
    return QStringLiteral("该指标（ID %1）已不存在，无法").arg(idText(id)) +
           QString::fromUtf16(what) + QStringLiteral("！");
}

} // namespace

int amountOverLimit(const IndicatorRequest& r) {
    for (int k = 0; k < 4; ++k)
        if (r.amounts[size_t(k)].exceedsLimit())
            return k;
    return -1;
}

QString widthProblem(const IndicatorRequest& r) {
    const std::pair<QString, const char*> fields[] = {
        {r.unit, "a"},   {r.project, "b"},  {r.source, "c"},     {r.subjectName, "d"},
        {r.remark, "g"}, {r.economic, "h"}, {r.subjectCode, "i"}};
    const char16_t* names[] = {u"单位名称", u"项目名称", u"指标来源",  u"分类科目名称",
                               u"备注",     u"经济分类", u"分类科目ID"};
    for (size_t k = 0; k < std::size(fields); ++k) {
        const QString problem = schema::widthProblem(kTable, QLatin1String(fields[k].second),
                                                     QString::fromUtf16(names[k]), fields[k].first);
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

QString deleteRefusal(qint64 subRecords, Money allocated) {
    if (subRecords > 0)
        return QStringLiteral("请先删除下级记录！");
    if (allocated.wholeUnits() > 0)
        return QStringLiteral("请先删除已下达指标记录！");
    return QString();
}

QString snapshot(const IndicatorRequest& r) {
    QStringList fields = savedFields(r);
    fields.removeAt(kEconomicField);
    return QStringLiteral("ID-") + idText(r.recordId) + QLatin1Char('|') +
           fields.join(QLatin1Char('|'));
}

QString newLogText(const IndicatorRequest& r) {
    return QStringLiteral("指标入库：") + savedFields(r).join(QLatin1Char('|'));
}

QString modifyLogText(const IndicatorRequest& r) {
    return QStringLiteral("修改指标：") + r.snapshot + QStringLiteral(" | 改为 | ") +
           idText(r.recordId) + QLatin1Char('|') + savedFields(r).join(QLatin1Char('|'));
}

QString deleteLogText(const IndicatorRequest& r) {
    return QStringLiteral("删除指标：") + r.snapshot;
}

SaveResult save(Connection& c, const IndicatorRequest& r, const QString& user, const QDateTime& now,
                const std::function<bool(const QString&)>& confirm) {
    if (const int box = amountOverLimit(r); box >= 0)
        return SaveResult::refused(QStringLiteral("金额太大！"), box);
    if (const QString w = widthProblem(r); !w.isEmpty())
        return SaveResult::refused(w);
    if (r.mode == EntryMode::Delete && confirm && !confirm(QStringLiteral("确定要删除该记录？")))
        return SaveResult::refused(QString());

    const IndicatorFields fields{r.unit,   r.project,  r.source,      r.subjectName,
                                 r.remark, r.economic, r.subjectCode, r.amounts};
    const Money total = fields.total();

    Transaction tx(c);
    QString log;
    QString done;
    ChangedRows changed;
    switch (r.mode) {
    case EntryMode::New: {
        qint64 parentMarker = -1;
        if (r.asSubRecord) {
            IndicatorStore::lockForChange(c, r.recordId, std::nullopt);
            const auto parent = IndicatorStore::links(c, r.recordId);
            if (!parent)
                return SaveResult::refused(QStringLiteral("上级指标（ID %1）已不存在，无法保存！")
                                               .arg(idText(r.recordId)));
            // A sub-record of a sub-record would never be listed in the ledger.
            if (parent->parentMarker >= 1)
                return SaveResult::refused(
                    QStringLiteral("ID %1 本身是下级指标，不能在它下面再建下级！").arg(parent->id));
            IndicatorStore::setSubCount(c, parent->id, parent->subCount + 1, true);
            parentMarker = parent->id;
            changed.indicators.push_back(parent->id);
        }
        changed.indicators.push_back(
            IndicatorStore::insert(c, fields, Money(), total, parentMarker, user, r.entryDate));
        log = newLogText(r);
        done = QStringLiteral("入库成功！");
        break;
    }
    case EntryMode::Modify: {
        IndicatorStore::lockForChange(c, std::nullopt, r.recordId);
        const auto current = IndicatorStore::links(c, r.recordId);
        if (!current)
            return SaveResult::refused(gone(r.recordId, u"修改"));
        changed.indicators.push_back(current->id);
        // [6] keeps its value; written in whole cents like the rest, so the
        // row holds [5] = [6] + [7] exactly
        IndicatorStore::update(c, current->id, fields, current->allocated,
                               total - current->allocated);
        log = modifyLogText(r);
        done = QStringLiteral("修改成功！");
        break;
    }
    case EntryMode::Delete: {
        // the parent (which a row never changes) is locked before the row
        if (const auto peek = IndicatorStore::links(c, r.recordId))
            IndicatorStore::lockForChange(
                c,
                peek->parentMarker >= 1 ? std::optional<qint64>(peek->parentMarker) : std::nullopt,
                peek->id);
        const auto current = IndicatorStore::links(c, r.recordId);
        if (!current)
            return SaveResult::refused(gone(r.recordId, u"删除"));
        // the ledger checked the row it showed; the row may have changed since,
        // or the window may have been pointed at another one
        if (const QString no = deleteRefusal(current->subCount, current->allocated); !no.isEmpty())
            return SaveResult::refused(no);
        done = QStringLiteral("删除成功！");
        if (current->parentMarker >= 1) {
            // a sub-record: its own parent has one fewer
            if (const auto parent = IndicatorStore::links(c, current->parentMarker))
                IndicatorStore::setSubCount(c, parent->id, parent->subCount - 1);
            else
                done += QStringLiteral("上级指标（ID %1）已不存在，未调整其下级记录数。")
                            .arg(current->parentMarker);
        }
        IndicatorStore::remove(c, current->id);
        changed.indicators.push_back(current->id);
        if (current->parentMarker >= 1)
            changed.indicators.push_back(current->parentMarker);
        log = deleteLogText(r);
        break;
    }
    }
    OperationLog::write(c, user, log, now);
    LedgerChanges::announce(c, changed);
    tx.commit();
    return SaveResult::succeeded(done);
}

} // namespace velmora::IndicatorSave
