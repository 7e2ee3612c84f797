#include "core/details/DetailsQuery.h"

#include "core/db/Connection.h"
#include "core/db/DirectRead.h"
#include "core/db/ValueText.h"
#include "core/ledger/Formats.h"

#include <cmath>

namespace velmora {

namespace {

const QString kSelect =
    QStringLiteral("select   ID,a,b,c,d,[1],i,[2],[3],day1,y,z  from data1 where 1=1 ");

struct HeaderSort {
    const char16_t* header;
    const char* column;
};

const HeaderSort kHeaderSorts[] = {
    {u"序号", "id"}, {u"指示批文", "a"}, {u"指标单位名称", "b"}, {u"功能分类科目", "y"},
    {u"内容", "d"},  {u"指标额", "[1]"}, {u"备注", "i"},         {u"日期", "day1"},
};

void addContains(Statement& st, const char* column, const QString& text) {
    if (text.isEmpty())
        return;
    st.sql += QStringLiteral(" and %1 like '%' || ? || '%' ").arg(QLatin1String(column));
    st.params << text;
}

QString dayText(const QDate& day, const char* time) {
    return day.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + QLatin1String(time);
}

// Runs a one-column statement and returns its values as texts.
QStringList columnTexts(Connection& connection, const QString& sql) {
    QStringList out;
    RecordSet rs = connection.query(sql);
    while (rs.next())
        out << rs.text(0);
    return out;
}

} // namespace

// ------------------------------------------------------------ the query

namespace DetailsQuery {

Statement compose(const DetailsFilters& f, const QString& sortColumn, const QString& sortOrder) {
    Statement st{kSelect, {}};
    addContains(st, "a", f.documentNumber);
    addContains(st, "b", f.unit);
    addContains(st, "y", f.subjectCode);
    addContains(st, "c", f.subjectName);
    addContains(st, "d", f.content);
    addContains(st, "z", f.operatorName);
    if (!f.idFrom.isEmpty() && !f.idTo.isEmpty()) {
        st.sql += QStringLiteral(" and ID >= ? and ID <= ? ");
        st.params << wholeNumber(f.idFrom) << wholeNumber(f.idTo);
    }
    if (f.dateRange) {
        // Whole days at both ends: the last day counts up to its last second.
        st.sql += QStringLiteral(" and day1 between ? and ? ");
        st.params << dayText(f.from, "00:00:00") << dayText(f.to, "23:59:59");
    }
    if (!f.indicatorId.isEmpty()) {
        st.sql += QStringLiteral(" and [2] = ? ");
        st.params << parseId(f.indicatorId).value_or(0);
    }
    const QString column = isSortColumn(sortColumn) ? sortColumn : QStringLiteral("id");
    const bool descending = sortOrder.trimmed() == QLatin1String("desc");
    st.sql += QStringLiteral(" order by ") + orderTerm(column) +
              (descending ? QStringLiteral(" desc") : QString());
    return st;
}

QString caption(const QString& indicatorId) {
    if (indicatorId.isEmpty())
        return QStringLiteral("全部指标下达明细");
    return QStringLiteral("项目ID为‘") + indicatorId + QStringLiteral("’的指标下达明细");
}

QString toggledSortOrder(const QString& order) {
    return order.isEmpty() ? QStringLiteral(" desc") : QString();
}

QString sortColumnForHeader(const QString& header, const QString& current) {
    for (const auto& h : kHeaderSorts)
        if (header == QString::fromUtf16(h.header))
            return QLatin1String(h.column);
    return current;
}

bool isSortColumn(const QString& column) {
    for (const auto& h : kHeaderSorts)
        if (column == QLatin1String(h.column))
            return true;
    return false;
}

QStringList subjectNameItems(Connection& connection) {
    return QStringList{QString()} +
           columnTexts(connection, QStringLiteral("select Distinct c from data1"));
}

QStringList subjectCodeItems(Connection& connection) {
    QStringList out{QString()};
    for (const QString& y : columnTexts(connection, QStringLiteral("select Distinct y from data1")))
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
    DirectRead read(connection, statement.sql, statement.params);
    std::vector<QString> out;
    Money sum;
    while (read.next()) {
        const size_t base = out.size();
        out.resize(base + kColumns);
        QString* c = out.data() + base;
        c[Id] = read.text(0);
        c[DocumentNumber] = read.text(1);
        c[Unit] = read.text(2);
        if (read.number(10) > 0)
            c[SubjectCode] = read.wholeText(10);
        c[Subject] = c[SubjectCode] + read.text(3);
        c[Content] = read.text(4);
        const Money amount = read.amount(5);
        sum += amount;
        c[Amount] = FormatAmount(amount);
        c[Remark] = read.text(6);
        c[IndicatorId] = read.wholeText(7);
        c[ParentId] = read.wholeText(8);
        c[Date] = FormatDate(read.text(9));
        c[Operator] = read.text(11);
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
