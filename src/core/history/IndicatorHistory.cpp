/*
 * Builds the history of one indicator as display lines, oldest source first: plain log records
 * from before detailed records began, then the detailed change rows. IndicatorHistory::read groups
 * the change rows by log record, turns each step into a line and gives a change of the row itself
 * its own line only when no step accounts for it. Three running figures (total, allocated,
 * balance) pass from group to group and are copied onto each group's lines at its end. The helpers
 * above it turn stored JSON values into labelled texts.
 */
#include "core/history/IndicatorHistory.h"

#include "core/db/HistoryStore.h"
#include "core/db/LedgerColumns.h"
#include "core/money/Money.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <limits>
#include <map>

namespace velmora {

namespace {

QJsonObject objectOf(const QString& text) {
    // Empty or unparsable text gives an empty object, which differences reads as "there was no row
    // before".
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString keyOf(const char* field) {
    QString key = QString::fromLatin1(field);
    // The JSON keys carry no brackets: "[1]" becomes "1", while "a" stays "a".
    if (key.startsWith(QLatin1Char('[')))
        key = key.mid(1, key.size() - 2);
    return key;
}

QString valueText(const QJsonValue& v, bool amount) {
    // A missing key and a JSON null both read as "", so a field going from one to the other is not
    // reported as a difference.
    if (v.isNull() || v.isUndefined())
        return QString();
    if (amount) {
        return FormatAmount(HistoryStore::amountOf(v));
    }
    return v.isString() ? v.toString() : v.toVariant().toString();
}

// "项目名称：旧 → 新; ..." for the fields that differ between two rows.
QString differences(const QJsonObject& before, const QJsonObject& after, bool* any) {
    QStringList parts;
    for (const LedgerColumns::Column& c : LedgerColumns::kLedger) {
        if (!c.field || !c.label)
            continue;
        const bool amount = c.value == LedgerColumns::Value::Amount;
        const bool text =
            c.value == LedgerColumns::Value::Text || c.value == LedgerColumns::Value::CodeAndName;
        if (!text && !amount)
            continue;
        const QString key = keyOf(c.field);
        // Amount keys are numbers, so "4" is still compared and "5" is skipped.
        if (amount && key.toInt() > 4)
            continue; // the figures follow from the others
        const QString was = valueText(before.value(key), amount);
        const QString now = valueText(after.value(key), amount);
        // With no earlier row the filled fields are listed as plain values instead of "old → new",
        // and empty ones are dropped.
        if (before.isEmpty()) {
            if (!now.isEmpty())
                parts << QStringLiteral("%1：%2").arg(QString::fromUtf16(c.label), now);
        } else if (was != now) {
            parts << QStringLiteral("%1：%2 → %3").arg(QString::fromUtf16(c.label), was, now);
        }
    }
    *any = !parts.isEmpty();
    return parts.join(QStringLiteral("；"));
}

QString allocationText(const QJsonObject& o) {
    QStringList parts;
    for (const auto& [key, name] :
         {std::pair{"number", "文号"}, {"unit", "单位"}, {"content", "内容"}, {"remark", "备注"}}) {
        // An absent key gives "", so it is left out along with its label.
        const QString v = o.value(QLatin1String(key)).toString();
        if (!v.isEmpty())
            parts << QStringLiteral("%1：%2").arg(QString::fromUtf8(name), v);
    }
    return parts.join(QStringLiteral("；"));
}

bool isChange(const ChangeRow& r) {
    return r.kind == QLatin1String(HistoryKind::Changed);
}

} // namespace

QString historyKindName(const QString& kind) {
    // Built once, on the first call. The last two keys are not stored kinds: read makes them up
    // for its own lines.
    static const std::map<QString, QString> names{
        {QString::fromLatin1(HistoryKind::Entered), QStringLiteral("录入")},
        {QString::fromLatin1(HistoryKind::Imported), QStringLiteral("导入")},
        {QString::fromLatin1(HistoryKind::Carried), QStringLiteral("结转")},
        {QString::fromLatin1(HistoryKind::Changed), QStringLiteral("修改")},
        {QString::fromLatin1(HistoryKind::Deleted), QStringLiteral("删除")},
        {QString::fromLatin1(HistoryKind::SubRecord), QStringLiteral("下级记录")},
        {QString::fromLatin1(HistoryKind::Allocated), QStringLiteral("下达")},
        {QString::fromLatin1(HistoryKind::AllocationModified), QStringLiteral("修改下达")},
        {QString::fromLatin1(HistoryKind::AllocationDeleted), QStringLiteral("删除下达")},
        {QString::fromLatin1(HistoryKind::TransferOut), QStringLiteral("调出")},
        {QString::fromLatin1(HistoryKind::TransferIn), QStringLiteral("调入")},
        {QString::fromLatin1(HistoryKind::Batch), QStringLiteral("批量下达")},
        {QString::fromLatin1(HistoryKind::Restored), QStringLiteral("恢复")},
        {QStringLiteral("moved"), QStringLiteral("随下级记录变动")},
        {QStringLiteral("log"), QStringLiteral("日志")}};
    const auto it = names.find(kind);
    // A kind without a name is shown as stored rather than hidden.
    return it == names.end() ? kind : it->second;
}

IndicatorHistory IndicatorHistory::read(Connection& c, qint64 id, const QString& unit,
                                        const QString& project) {
    IndicatorHistory h;
    h.id = id;
    const auto start = HistoryStore::start(c);
    h.kept = start.has_value();
    if (start) {
        h.startLogId = start->logId;
        h.startDay = start->day;
    }
    // When detailed records start at log record 1 there is nothing earlier to fetch, and the note
    // stays unset.
    const bool older = !start || start->logId > 1;
    if (older) {
        h.startNote =
            !start ? QStringLiteral("本账套未保存详细记录；以下为操作日志所记。")
            : start->day.isEmpty()
                ? QStringLiteral("详细记录始于下一次变动；此前为操作日志所记。")
                : QStringLiteral("详细记录始于 %1；此前为操作日志所记。").arg(start->day.left(10));
        // Without a start the bound is the largest qint64, so no log record is cut off by its id.
        const qint64 before = start ? start->logId : std::numeric_limits<qint64>::max();
        for (const auto& r : HistoryStore::olderRecords(c, before, id, unit, project)) {
            HistoryLine line;
            line.logId = r.id;
            line.at = r.at;
            line.user = r.user;
            line.kind = QStringLiteral("log");
            line.what = historyKindName(line.kind);
            line.detail = r.text;
            h.lines.push_back(std::move(line));
        }
    }
    // Without detailed records the log lines are the whole history.
    if (!start)
        return h;

    const std::vector<ChangeRow> rows = HistoryStore::forIndicator(c, id);
    // These live outside the loop so that a log record without figures of its own repeats the last
    // known ones. They stay unset until some row supplies them.
    std::optional<Money> total, allocated, balance;
    // Takes neighbouring rows with the same logId as one group: ids 7, 7, 9 give rows 0 to 1, then
    // row 2. Rows of one log record must therefore arrive next to each other, or they would be
    // told as separate groups. The first row matches itself, so end moves on by at least one and
    // the loop ends.
    for (size_t first = 0; first < rows.size();) {
        size_t end = first;
        while (end < rows.size() && rows[end].logId == rows[first].logId)
            ++end;
        // one log record's rows: the steps, and the changes of the row itself
        const ChangeRow* lastChange = nullptr;
        // A record may change the row several times. The old values of the first change and the
        // new values of the last give the net effect.
        const ChangeRow* firstChange = nullptr;
        bool superseded = false; // the entry is told by the import, carry-over or restore
        for (size_t k = first; k < end; ++k) {
            const QString& kind = rows[k].kind;
            if (isChange(rows[k])) {
                if (!firstChange)
                    firstChange = &rows[k];
                lastChange = &rows[k];
            }
            if (kind == QLatin1String(HistoryKind::Imported) ||
                kind == QLatin1String(HistoryKind::Carried) ||
                kind == QLatin1String(HistoryKind::Restored))
                superseded = true;
        }
        const auto figuresFrom = [&](const ChangeRow& r) {
            // new5 decides for all three: when it is unset the running figures stay, and when it
            // is set new6 and new7 are taken even if they are empty.
            if (r.new5) {
                total = r.new5;
                allocated = r.new6;
                balance = r.new7;
            }
        };
        std::vector<HistoryLine> steps;
        for (size_t k = first; k < end; ++k) {
            const ChangeRow& r = rows[k];
            if (isChange(r))
                continue;
            // The entry row gets no line here, but its figures are still needed, because the
            // import and carry-over branches below take none themselves.
            if (r.kind == QLatin1String(HistoryKind::Entered) && superseded) {
                figuresFrom(r);
                continue;
            }
            HistoryLine line;
            line.logId = r.logId;
            line.at = r.at;
            line.user = r.user;
            line.kind = r.kind;
            line.what = historyKindName(r.kind);
            const QJsonObject after = objectOf(r.newValues);
            const QJsonObject before = objectOf(r.oldValues);
            const bool restored = r.kind == QLatin1String(HistoryKind::Restored);
            // A restore has three forms, told apart in this order: an allocation id means an
            // allocation came back, no new values but another id means a sub-record did, and
            // anything else is the indicator itself, handled with the entry below.
            if (restored && r.allocationId != 0) {
                // an allocation of its own put back from the recycle bin
                line.amount = r.newAmount;
                line.detail =
                    QStringLiteral("下达 ID %1；%2").arg(r.allocationId).arg(allocationText(after));
            } else if (restored && r.newValues.isEmpty() && r.otherId != 0) {
                line.detail = QStringLiteral("恢复下级记录 ID %1").arg(r.otherId);
            } else if (r.kind == QLatin1String(HistoryKind::Entered) || restored) {
                figuresFrom(r);
                bool any = false;
                line.detail = differences(QJsonObject(), after, &any);
            } else if (r.kind == QLatin1String(HistoryKind::Deleted)) {
                // A deleted row has no new figures, so its line shows the last ones it held.
                total = r.old5;
                allocated = r.old6;
                balance = r.old7;
            } else if (r.kind == QLatin1String(HistoryKind::Carried)) {
                line.detail = QStringLiteral("由账套“%1”的指标 ID %2 结转")
                                  .arg(after.value(QStringLiteral("ledger")).toString())
                                  .arg(r.otherId);
            } else if (r.kind == QLatin1String(HistoryKind::Imported)) {
                line.detail = QStringLiteral("第 %1 次导入").arg(r.otherId);
            } else if (r.kind == QLatin1String(HistoryKind::SubRecord)) {
                line.detail = QStringLiteral("新增下级记录 ID %1").arg(r.otherId);
            } else if (r.kind == QLatin1String(HistoryKind::Allocated) ||
                       r.kind == QLatin1String(HistoryKind::AllocationDeleted)) {
                // An allocation is described from its new side and a deleted one from its old
                // side; the text below follows the same choice.
                line.amount =
                    r.kind == QLatin1String(HistoryKind::Allocated) ? r.newAmount : r.oldAmount;
                line.detail =
                    QStringLiteral("下达 ID %1；%2")
                        .arg(r.allocationId)
                        .arg(allocationText(
                            r.kind == QLatin1String(HistoryKind::Allocated) ? after : before));
            } else if (r.kind == QLatin1String(HistoryKind::AllocationModified)) {
                line.amount = r.newAmount;
                QString d = QStringLiteral("下达 ID %1").arg(r.allocationId);
                // The amounts are optional, so an unset one differs from a stored zero; the unset
                // side is then printed as a zero Money.
                if (r.oldAmount != r.newAmount)
                    d += QStringLiteral("；金额：%1 → %2")
                             .arg(FormatAmount(r.oldAmount.value_or(Money())),
                                  FormatAmount(r.newAmount.value_or(Money())));
                const QString was = allocationText(before), now = allocationText(after);
                if (was != now)
                    d += QStringLiteral("；%1 → %2").arg(was, now);
                line.detail = d;
            } else if (r.kind == QLatin1String(HistoryKind::TransferOut) ||
                       r.kind == QLatin1String(HistoryKind::TransferIn)) {
                line.amount = r.newAmount;
                // The text names the other indicator, so the direction is reversed: a transfer out
                // of this row reads as a transfer into the other. The last four texts go into one
                // arg call, which fills them in a single pass, so a "%5" inside a unit or project
                // name is not taken for a placeholder.
                line.detail = QStringLiteral("%1 ID %2（%3/%4）；文号：%5；事由：%6")
                                  .arg(r.kind == QLatin1String(HistoryKind::TransferOut)
                                           ? QStringLiteral("调入")
                                           : QStringLiteral("调出"))
                                  .arg(r.otherId)
                                  .arg(after.value(QStringLiteral("unit")).toString(),
                                       after.value(QStringLiteral("project")).toString(),
                                       after.value(QStringLiteral("number")).toString(),
                                       after.value(QStringLiteral("reason")).toString());
            } else if (r.kind == QLatin1String(HistoryKind::Batch)) {
                line.amount = r.newAmount;
                line.detail = QStringLiteral("批量下达 %1（共 %2 行），下达 ID %3")
                                  .arg(after.value(QStringLiteral("number")).toString())
                                  .arg(after.value(QStringLiteral("rows")).toInt())
                                  .arg(r.allocationId);
            }
            steps.push_back(std::move(line));
        }
        // how the row came about goes first, whatever was recorded before it
        std::stable_partition(steps.begin(), steps.end(), [](const HistoryLine& l) {
            // The partition is stable, so both halves keep their recorded order: a sub-record, an
            // entry and an allocation become entry, sub-record, allocation.
            return l.kind == QLatin1String(HistoryKind::Entered) ||
                   l.kind == QLatin1String(HistoryKind::Imported) ||
                   l.kind == QLatin1String(HistoryKind::Carried) ||
                   l.kind == QLatin1String(HistoryKind::Restored);
        });
        // Must follow the step loop and precede the copying below: the last change holds the row's
        // state after the whole record, so it overrides what the steps set.
        if (lastChange)
            figuresFrom(*lastChange);
        // an entry or a new sub-record tells nothing of a change to the row
        const bool explained = std::any_of(steps.begin(), steps.end(), [](const HistoryLine& l) {
            // With no steps at all this is false too, so a plain edit gets its line below.
            return l.kind != QLatin1String(HistoryKind::Entered) &&
                   l.kind != QLatin1String(HistoryKind::SubRecord);
        });
        if (!explained && firstChange) {
            // the row itself changed, with no step of its own in this record
            bool any = false;
            const QString d = differences(objectOf(firstChange->oldValues),
                                          objectOf(lastChange->newValues), &any);
            // Compares first old with last new, so figures that go from 100 to 150 and back within
            // one record count as not moved. If no listed field differs either, no line is added,
            // as when only other columns changed.
            const bool moved = firstChange->old5 != lastChange->new5 ||
                               firstChange->old6 != lastChange->new6 ||
                               firstChange->old7 != lastChange->new7;
            if (any || moved) {
                HistoryLine line;
                line.logId = lastChange->logId;
                line.at = lastChange->at;
                line.user = lastChange->user;
                // Edited fields make it a change with its differences as detail; if just the
                // figures differ it is "moved", and the detail stays empty.
                line.kind =
                    any ? QString::fromLatin1(HistoryKind::Changed) : QStringLiteral("moved");
                line.what = historyKindName(line.kind);
                line.detail = d;
                steps.push_back(std::move(line));
            }
        }
        // Filled in only now, so all lines of a log record show the same figures, those after the
        // whole record, not after each step.
        for (HistoryLine& line : steps) {
            line.total = total;
            line.allocated = allocated;
            line.balance = balance;
            h.lines.push_back(std::move(line));
        }
        first = end;
    }
    return h;
}

} // namespace velmora
