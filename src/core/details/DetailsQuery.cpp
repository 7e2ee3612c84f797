#include "core/details/DetailsQuery.h"

#include "core/db/AllocationStore.h"
#include "core/db/DirectRead.h"
#include "core/db/ValueText.h"
#include "core/ledger/Formats.h"

#include <cmath>

namespace velmora {

namespace {

const SortHeader kHeaderSorts[] = {
    {u"序号", 0, "id"}, {u"指示批文", 0, "a"}, {u"指标单位名称", 0, "b"}, {u"功能分类科目", 0, "y"},
    {u"内容", 0, "d"},  {u"指标额", 0, "[1]"}, {u"备注", 0, "i"},         {u"日期", 0, "day1"},
};

} // namespace

// ------------------------------------------------------------ the query

namespace DetailsQuery {

Statement compose(const DetailsFilters& f, const QString& sortColumn, const QString& sortOrder) {
    const QString column = isSortColumn(sortColumn) ? sortColumn : QStringLiteral("id");
    return DetailsSelect::filtered(f, column, sortOrder.trimmed() == QLatin1String("desc"));
}

QString caption(const QString& indicatorId) {
    if (indicatorId.isEmpty())
        return QStringLiteral("全部指标下达明细");
    return QStringLiteral("项目ID为‘") + indicatorId + QStringLiteral("’的指标下达明细");
}

QString sortColumnForHeader(const QString& header, const QString& current) {
    return velmora::sortColumnForHeader(kHeaderSorts, header, QString(), current);
}

bool isSortColumn(const QString& column) {
    return velmora::isSortColumn(kHeaderSorts, column);
}

QStringList subjectNameItems(Connection& connection) {
    return QStringList{QString()} + AllocationStore::distinctValues(connection, 'c');
}

QStringList subjectCodeItems(Connection& connection) {
    QStringList out{QString()};
    for (const QString& y : AllocationStore::distinctValues(connection, 'y'))
        out << wholeNumberText(numberValue(y));
    return out;
}

} // namespace DetailsQuery

// ------------------------------------------------------------- the grid

namespace DetailsGrid {

QStringList headers() {
    QStringList out;
    for (int c = 0; c < kColumns; ++c)
        out << QString();
    out[Id] = QStringLiteral("序号");
    out[DocumentNumber] = QStringLiteral("指示批文");
    out[Unit] = QStringLiteral("指标单位名称");
    out[Subject] = QStringLiteral("功能分类科目");
    out[Content] = QStringLiteral("内容");
    out[Amount] = QStringLiteral("指标额");
    out[Remark] = QStringLiteral("备注");
    out[Date] = QStringLiteral("日期");
    return out;
}

std::vector<QString> readRows(Connection& connection, const Statement& statement, Money* total) {
    namespace S = DetailsSelect;
    DirectRead read(connection, statement.sql, statement.params);
    std::vector<QString> out;
    Money sum;
    while (read.next()) {
        const size_t base = out.size();
        out.resize(base + kColumns);
        QString* c = out.data() + base;
        c[Id] = read.text(S::Id);
        c[DocumentNumber] = read.text(S::DocumentNumber);
        c[Unit] = read.text(S::Unit);
        if (read.number(S::SubjectCode) > 0)
            c[SubjectCode] = read.wholeText(S::SubjectCode);
        c[Subject] = c[SubjectCode] + read.text(S::SubjectName);
        c[Content] = read.text(S::Content);
        const Money amount = read.amount(S::Amount);
        sum += amount;
        c[Amount] = FormatAmount(amount);
        c[Remark] = read.text(S::Remark);
        c[IndicatorId] = read.wholeText(S::IndicatorId);
        c[ParentId] = read.wholeText(S::ParentMarker);
        c[Date] = FormatDate(read.text(S::Day));
        c[Operator] = read.text(S::Operator);
    }
    if (total)
        *total = sum;
    return out;
}

QString totalText(Money total) {
    return QStringLiteral("下达指标合计：") + FormatAmount(total);
}

std::array<float, 16> initialFractions() {
    std::array<float, 16> f{};
    const float shares[] = {0.15f, 0.15f, 0.10f, 0.25f, 0.10f, 0.15f, 0.10f};
    for (int k = 0; k < 7; ++k)
        f[size_t(k + 2)] = shares[k];
    return f;
}

std::array<int, 12> columnWidths(int gridWidth, const std::array<float, 16>& fractions) {
    const float avail = float(gridWidth - 60);
    auto share = [&](int entry) { return int(std::trunc(avail * fractions[size_t(entry)])); };
    std::array<int, 12> w{};
    w[Blank] = 0;
    w[Id] = 40;
    for (int k = DocumentNumber; k <= Remark; ++k)
        w[size_t(k)] = share(k);
    w[IndicatorId] = 0;
    w[ParentId] = 0;
    w[Date] = share(8);
    w[SubjectCode] = 0;
    return w;
}

QString hintText(const QString& id, const QString& indicatorId, const QString& operatorName) {
    return QStringLiteral("序号：") + id + QLatin1Char('\n') + QStringLiteral("项目ID：") +
           indicatorId + QLatin1Char('\n') + QStringLiteral("操作者：") + operatorName;
}

} // namespace DetailsGrid

} // namespace velmora
