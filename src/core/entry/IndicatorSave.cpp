#include "core/entry/IndicatorSave.h"

#include "core/db/LedgerWrites.h"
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
    return LedgerWrites::deleteRefusal(subRecords, allocated);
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

    IndicatorWrite write;
    write.fields = IndicatorFields{r.unit,   r.project,  r.source,      r.subjectName,
                                   r.remark, r.economic, r.subjectCode, r.amounts};
    write.id = r.recordId;
    write.user = user;
    write.day = r.entryDate;
    write.now = now;
    QString done;
    switch (r.mode) {
    case EntryMode::New:
        write.kind = IndicatorWrite::Kind::New;
        write.asSubRecord = r.asSubRecord;
        write.logText = newLogText(r);
        done = QStringLiteral("入库成功！");
        break;
    case EntryMode::Modify:
        write.kind = IndicatorWrite::Kind::Modify;
        write.logText = modifyLogText(r);
        done = QStringLiteral("修改成功！");
        break;
    case EntryMode::Delete:
        write.kind = IndicatorWrite::Kind::Delete;
        write.logText = deleteLogText(r);
        done = QStringLiteral("删除成功！");
        break;
    }
    const WriteResult result = LedgerWrites::writeIndicator(c, write);
    if (result.refused())
        return SaveResult::refused(result.refusal);
    return SaveResult::succeeded(done + result.note);
}

} // namespace velmora::IndicatorSave
