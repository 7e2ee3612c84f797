#include "core/entry/IndicatorSave.h"

#include "core/db/Connection.h"
#include "core/db/OperationLog.h"
#include "core/db/Schema.h"
#include "core/db/ValueText.h"
#include "core/ledger/Formats.h"

#include <QStringList>
#include <optional>

namespace velmora::IndicatorSave {

namespace {

const QString kTable = QStringLiteral("data");

QStringList savedFields(const IndicatorForm& f) {
    return {f.unit,       f.project,    f.source,     f.subjectName, f.amounts[0],
            f.amounts[1], f.amounts[2], f.amounts[3], f.economic,    f.remark};
}

struct Row {
    double allocated = 0;   // [6]
    double parent = 0;      // [8]
    long long subCount = 0; // [9], whole-number value
};

// The row with this id, or nothing when it is gone (or the id is no number).
std::optional<Row> findRow(Connection& c, const QString& idText) {
    bool ok = false;
    const qint64 id = idText.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    RecordSet rs = c.query(QStringLiteral("select [6], [8], [9] from data where ID = ?"), {id});
    if (!rs.next())
        return std::nullopt;
    return Row{ParseAmount(rs.text(0)), ParseAmount(rs.text(1)), WholeValue(rs.text(2))};
}

double amount(const QString& text) {
    return ParseAmount(text);
}

} // namespace

int amountOverLimit(const IndicatorForm& form) {
    for (int k = 0; k < 4; ++k)
        if (amount(form.amounts[size_t(k)]) - kAmountLimit > 0.0000001)
            return k;
    return -1;
}

QString widthProblem(const IndicatorForm& form) {
    const std::pair<QString, const char*> fields[] = {
        {form.unit, "a"},   {form.project, "b"},  {form.source, "c"},     {form.subjectName, "d"},
        {form.remark, "g"}, {form.economic, "h"}, {form.subjectCode, "i"}};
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

QString snapshot(const IndicatorForm& f) {
    return QStringLiteral("ID-") + f.recordId + QLatin1Char('|') +
           QStringList{f.unit,       f.project,    f.source,     f.subjectName, f.amounts[0],
                       f.amounts[1], f.amounts[2], f.amounts[3], f.remark}
               .join(QLatin1Char('|'));
}

QString newLogText(const IndicatorForm& f) {
    return QStringLiteral("指标入库：") + savedFields(f).join(QLatin1Char('|'));
}

QString modifyLogText(const IndicatorForm& f) {
    return QStringLiteral("修改指标：") + f.snapshot + QStringLiteral(" | 改为 | ") + f.recordId +
           QLatin1Char('|') + savedFields(f).join(QLatin1Char('|'));
}

QString deleteLogText(const IndicatorForm& f) {
    return QStringLiteral("删除指标：") + f.snapshot;
}

QString save(Connection& c, EntryMode mode, const IndicatorForm& f, const QString& user,
             const QDateTime& now) {
    const double a1 = amount(f.amounts[0]), a2 = amount(f.amounts[1]), a3 = amount(f.amounts[2]),
                 a4 = amount(f.amounts[3]);
    const double total = a1 + a2 + a3 + a4;
    const Fields common{{QStringLiteral("a"), f.unit},     {QStringLiteral("b"), f.project},
                        {QStringLiteral("c"), f.source},   {QStringLiteral("d"), f.subjectName},
                        {QStringLiteral("1"), a1},         {QStringLiteral("2"), a2},
                        {QStringLiteral("3"), a3},         {QStringLiteral("4"), a4},
                        {QStringLiteral("5"), total},      {QStringLiteral("g"), f.remark},
                        {QStringLiteral("h"), f.economic}, {QStringLiteral("i"), f.subjectCode}};

    Transaction tx(c);
    QString log;
    switch (mode) {
    case EntryMode::New: {
        double parentMarker = -1;
        if (f.asSubRecord) {
            const auto parent = findRow(c, f.recordId);
            if (!parent)
                return QStringLiteral("上级指标（ID %1）已不存在，无法保存！").arg(f.recordId);
            // A sub-record of a sub-record would never be listed in the ledger.
            if (parent->parent >= 1)
                return QStringLiteral("ID %1 本身是下级指标，不能在它下面再建下级！")
                    .arg(f.recordId);
            c.updateById(
                kTable, f.recordId.toLongLong(),
                {{QStringLiteral("8"), 0.0}, {QStringLiteral("9"), double(parent->subCount + 1)}});
            parentMarker = double(f.recordId.toLongLong());
        }
        Fields row = common;
        row.push_back({QStringLiteral("6"), 0.0});
        row.push_back({QStringLiteral("7"), total});
        row.push_back({QStringLiteral("8"), parentMarker});
        row.push_back({QStringLiteral("9"), 0.0});
        row.push_back({QStringLiteral("j"), user});
        row.push_back({QStringLiteral("day1"), storedDate(f.entryDate)});
        c.insert(kTable, row);
        log = newLogText(f);
        break;
    }
    case EntryMode::Modify: {
        const auto current = findRow(c, f.recordId);
        if (!current)
            return QStringLiteral("该指标（ID %1）已不存在，无法修改！").arg(f.recordId);
        Fields row = common;
        row.push_back({QStringLiteral("7"), total - current->allocated});
        c.updateById(kTable, f.recordId.toLongLong(), row);
        log = modifyLogText(f);
        break;
    }
    case EntryMode::Delete: {
        if (!findRow(c, f.recordId))
            return QStringLiteral("该指标（ID %1）已不存在，无法删除！").arg(f.recordId);
        if (f.deletingSubRecordRow) {
            if (const auto parent = findRow(c, f.parentId))
                c.updateById(kTable, f.parentId.toLongLong(),
                             {{QStringLiteral("9"), double(parent->subCount - 1)}});
        }
        c.deleteById(kTable, f.recordId.toLongLong());
        log = deleteLogText(f);
        break;
    }
    }
    OperationLog::write(c, user, log, now);
    tx.commit();
    return QString();
}

} // namespace velmora::IndicatorSave
