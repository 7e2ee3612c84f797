#include "core/ledger/LedgerQuery.h"

#include <array>

namespace velmora::LedgerQuery {

namespace {

const std::array<SortHeader, 14> kHeaderSorts{{
    {u"序号", 0, "id"},
    {u"单位名称", 0, "a"},
    {u"项目名称", 0, "b"},
    {u"指标来源", 0, "c"},
    {u"功能分类科目", 0, "i"},
    {u"上年结转", 1, "[1]"},
    {u"年初预算安排", 1, "[2]"},
    {u"调整预算", 1, "[3]"},
    {u"本年追加", 1, "[4]"},
    {u"合计", 1, "[5]"},
    {u"累计已下达指标", 0, "[6]"},
    {u"指标结余", 0, "[7]"},
    {u"经济分类", 0, "h"},
    {u"备注", 0, "g"},
}};

} // namespace

bool isSortColumn(const QString& column) {
    return velmora::isSortColumn(kHeaderSorts, column);
}

Statement compose(const LedgerFilters& f, const QString& sortColumn, const QString& sortOrder) {
    const QString column = isSortColumn(sortColumn) ? sortColumn : QStringLiteral("id");
    return LedgerSelect::filtered(f, column, !sortOrder.trimmed().isEmpty());
}

Statement subRecords(const QString& parentId) {
    return LedgerSelect::subRecords(parentId.toLongLong());
}

QString sortColumnForHeader(const QString& upperHeader, const QString& lowerHeader,
                            const QString& current) {
    return velmora::sortColumnForHeader(kHeaderSorts, upperHeader, lowerHeader, current);
}

Sort sortOf(const QString& sortColumn, const QString& sortOrder) {
    // as compose() reads the state: an unknown column sorts by id, any
    // direction word but "" is descending
    Sort sort;
    sort.descending = !sortOrder.trimmed().isEmpty();
    if (!isSortColumn(sortColumn) || sortColumn == QLatin1String("id"))
        return sort;
    if (sortColumn.startsWith(QLatin1Char('['))) {
        sort.by = Sort::By::Amount;
        sort.amount = sortColumn.mid(1, 1).toInt() - 1;
    } else {
        sort.by = Sort::By::Text;
    }
    return sort;
}

} // namespace velmora::LedgerQuery
