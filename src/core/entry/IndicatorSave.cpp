/*
 * Turns a filled-in request into one ledger write with its log text. save checks amounts and text
 * widths, asks before a deletion, then copies the request into an IndicatorWrite, picks kind, log
 * text and success message by mode and hands it to LedgerWrites::writeIndicator, passing a refusal
 * back to the caller. The log builders join shown values with "|"; those for a change and a
 * deletion quote the snapshot text held in the request, so it must be filled in beforehand.
 */
#include "core/entry/IndicatorSave.h"

#include "core/db/LedgerWrites.h"
#include "core/db/Refusals.h"
#include "core/db/Schema.h"

#include <QStringList>

namespace velmora::IndicatorSave {

namespace {

using namespace LedgerGrid;

const QString kTable = QStringLiteral("data");

QStringList texts(const IndicatorRequest& r, std::initializer_list<int> keys) {
    QStringList out;
    for (int key : keys)
        out << r.fields[key];
    return out;
}

QStringList shownAmounts(const IndicatorRequest& r) {
    return {r.shownAmounts.begin(), r.shownAmounts.end()};
}

// The fields a new or modified indicator's log text carries, as shown.
QStringList savedFields(const IndicatorRequest& r) {
    return texts(r, {Unit, Project, Source, Subject}) + shownAmounts(r) +
           texts(r, {Economic, Remark});
}

QString idText(const std::optional<qint64>& id) {
    // Without an id the text is empty, so a snapshot then starts "ID-|".
    return id ? QString::number(*id) : QString();
}

} // namespace

int amountOverLimit(const IndicatorRequest& r) {
    for (int k = 0; k < 4; ++k)
        if (r.fields.amounts[size_t(k)].exceedsLimit())
            return k;
    // The index found here becomes the amount field that save's refusal points to, so 0 is a hit
    // and only -1 means none.
    return -1;
}

QString widthProblem(const IndicatorRequest& r) {
    const LedgerColumns::Layout& layout = LedgerColumns::Layout::standard();
    for (int key : layout.textColumns()) {
        const QString problem =
            schema::widthProblem(kTable, layout.storedName(key),
                                 QString::fromUtf16(layout.column(key)->label), r.fields[key]);
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

QString deleteRefusal(qint64 subRecords, Money allocated) {
    return LedgerWrites::deleteRefusal(subRecords, allocated);
}

QString snapshot(const IndicatorRequest& r) {
    // Economic is left out here but present in savedFields: the old half of a modify log has nine
    // values after its id, the new half ten.
    const QStringList fields =
        texts(r, {Unit, Project, Source, Subject}) + shownAmounts(r) + texts(r, {Remark});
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

WriteOutcome save(Connection& c, const IndicatorRequest& r, const QString& user,
                  const QDateTime& now, const std::function<bool(const QString&)>& confirm) {
    // These checks come before the mode is looked at, so a deletion passes through them as well,
    // and before the question, so nobody confirms a request that is then refused.
    if (const int box = amountOverLimit(r); box >= 0)
        return WriteOutcome::refusedWith(refusalText(RefusalCode::AmountTooLarge),
                                         WriteOutcome::amountField(box));
    if (const QString w = widthProblem(r); !w.isEmpty())
        return WriteOutcome::refusedWith(w);
    // An empty confirm function skips the question and the deletion goes ahead.
    if (r.mode == EntryMode::Delete && confirm && !confirm(QStringLiteral("确定要删除该记录？")))
        return WriteOutcome::refusedWith(QString());

    IndicatorWrite write;
    write.fields = r.fields;
    write.id = r.recordId;
    write.user = user;
    write.day = r.entryDate;
    write.now = now;
    QString done;
    switch (r.mode) {
    case EntryMode::New:
        write.kind = IndicatorWrite::Kind::New;
        // Set for a new row only; write.id then holds the parent's id.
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
    const WriteOutcome result = LedgerWrites::writeIndicator(c, write);
    if (result.refused())
        return WriteOutcome::refusedWith(result.message, result.field);
    // The note from the write is appended directly to the success message, with no separator.
    return WriteOutcome::succeeded(done + result.note);
}

} // namespace velmora::IndicatorSave
