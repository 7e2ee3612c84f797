#include "core/ledger/LedgerQuery.h"

#include "core/db/Connection.h"

#include <array>

namespace velmora::LedgerQuery {

namespace {

const QString kSelect = QStringLiteral(
    "select  id, a,b,c,d,[1],[2],[3],[4],[5],[6],[7],[8],[9],g,day1,h,i  from data where [8]<1 ");

struct HeaderSort {
    const char16_t* header;
    int row; // header row that holds the text
    const char* column;
};

const std::array<HeaderSort, 14> kHeaderSorts{{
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

void addContains(Statement& st, const char* column, const QString& text) {
    if (text.isEmpty())
        return;
    st.sql += QStringLiteral(" and %1 like '%' || ? || '%' ").arg(QLatin1String(column));
    st.params << text;
}

} // namespace

bool isSortColumn(const QString& column) {
    for (const auto& h : kHeaderSorts)
        if (column == QLatin1String(h.column))
            return true;
    return false;
}

Statement compose(const LedgerFilters& f, const QString& sortColumn, const QString& sortOrder) {
    Statement st{kSelect, {}};
    addContains(st, "a", f.unit);
    addContains(st, "b", f.project);
    addContains(st, "h", f.economic);
    addContains(st, "c", f.source);
    addContains(st, "d", f.subjectName);
    addContains(st, "i", f.subjectCode);
    if (f.dateRange) {
        // Whole days at both ends: the last day counts up to its last second,
        // so rows stamped with a time of day on that day are included.
        st.sql += QStringLiteral(" and day1 between ? and ? ");
        st.params << f.from.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00")
                  << f.to.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59:59");
    }
    // a balance under half a cent shows as 0.00
    if (f.hideZeroBalance)
        st.sql += QStringLiteral(" and abs([7])>=0.005 ");
    const QString column = isSortColumn(sortColumn) ? sortColumn : QStringLiteral("id");
    QString order = sortOrder;
    if (order.trimmed() != QLatin1String("desc"))
        order = order.trimmed().isEmpty() ? QString() : QStringLiteral("desc");
    st.sql += QStringLiteral(" order by  ") + orderTerm(column) + QLatin1Char(' ') + order;
    return st;
}

Statement subRecords(const QString& parentId) {
    return {QStringLiteral("select  id, a,b,c,d,[1],[2],[3],[4],[5],[6],[7],[8],[9],g,day1,h,i  "
                           "from data where [8]=?"),
            {parentId.toLongLong()}};
}

Statement allTopLevel() {
    return {QStringLiteral("select   id, a,b,c,d,[1],[2],[3],[4],[5],[6],[7],[8],[9],g,day1,h,i   "
                           "from data where [8]<1 ") +
                QStringLiteral(" order by id desc"),
            {}};
}

Statement withBalance() {
    return {QStringLiteral("select    id, a,b,c,d,[1],[2],[3],[4],[5],[6],[7],[8],[9],g,day1,h,i   "
                           "from data where 1=1 ") +
                QStringLiteral(" and [7]>=0.005"),
            {}};
}

QString toggledSortOrder(const QString& order) {
    return order.isEmpty() ? QStringLiteral(" desc") : QString();
}

QString sortColumnForHeader(const QString& upperHeader, const QString& lowerHeader,
                            const QString& current) {
    QString column = current;
    for (const auto& h : kHeaderSorts) {
        const QString text = QString::fromUtf16(h.header);
        if ((h.row == 0 ? upperHeader : lowerHeader) == text)
            column = QLatin1String(h.column);
    }
    return column;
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

Statement among(const Statement& statement, const std::vector<qint64>& ids) {
    Statement st{QStringLiteral("select * from (") + statement.sql +
                     QStringLiteral(") where id in (-1"),
                 statement.params};
    for (const qint64 id : ids) {
        st.sql += QStringLiteral(", ?");
        st.params << id;
    }
    st.sql += QLatin1Char(')');
    return st;
}

} // namespace velmora::LedgerQuery
