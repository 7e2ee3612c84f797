#include "core/db/LedgerSelect.h"

#include "core/db/Connection.h"
#include "core/db/ValueText.h"
#include "core/details/DetailsQuery.h"
#include "core/ledger/LedgerColumns.h"

namespace velmora {

namespace {

// A select over one table built up condition by condition: every value is
// bound, and only column names of the program's own enter the text.
class SelectBuilder {
public:
    // `columns`: the select list, comma-separated, the first the id
    SelectBuilder(const QString& columns, const char* table, const char* where)
        : m_columns(columns.split(QLatin1Char(','))) {
        m_st.sql = QStringLiteral("select %1 from %2 where %3 ")
                       .arg(columns, QLatin1String(table), QLatin1String(where));
    }

    // A contains-match for each column whose text is not empty, in order.
    void contains(std::initializer_list<std::pair<const char*, const QString&>> filters) {
        for (const auto& [column, text] : filters) {
            if (text.isEmpty())
                continue;
            m_st.sql += QStringLiteral(" and %1 like '%' || ? || '%' ").arg(QLatin1String(column));
            m_st.params << text;
        }
    }

    // Whole days at both ends: the last day counts up to its last second, so
    // rows stamped with a time of day on that day are included.
    void wholeDays(const char* column, const QDate& from, const QDate& to) {
        condition(QStringLiteral(" and %1 between ? and ? ").arg(QLatin1String(column)),
                  {dayText(from, "00:00:00"), dayText(to, "23:59:59")});
    }

    void condition(const QString& sql, const QVariantList& params = {}) {
        m_st.sql += sql;
        m_st.params += params;
    }

    // Ordered by `column` when it is one of the result columns, else by id.
    Statement orderedBy(const QString& column, bool descending) {
        QString by = m_columns.front();
        for (const QString& c : m_columns)
            if (column.compare(c, Qt::CaseInsensitive) == 0)
                by = column;
        m_st.sql += QStringLiteral(" order by ") + orderTerm(by) +
                    (descending ? QStringLiteral(" desc") : QString());
        return m_st;
    }

    Statement statement() const { return m_st; }

private:
    static QString dayText(const QDate& day, const char* time) {
        return day.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + QLatin1String(time);
    }

    QStringList m_columns;
    Statement m_st;
};

SelectBuilder ledger(const char* where) {
    return SelectBuilder(LedgerSelect::columnList(), "data", where);
}

// The conditions of the ledger's filter panel, appended in the panel's order.
void ledgerConditions(SelectBuilder& b, const LedgerFilters& f) {
    b.contains({{"a", f.unit},
                {"b", f.project},
                {"h", f.economic},
                {"c", f.source},
                {"d", f.subjectName},
                {"i", f.subjectCode}});
    if (f.dateRange)
        b.wholeDays("day1", f.from, f.to);
    // a balance under half a cent shows as 0.00
    if (f.hideZeroBalance)
        b.condition(QStringLiteral(" and abs([7])>=0.005 "));
}

// A REAL amount column as whole cents, rounded as each stored amount is
// (stored amounts are whole cents already), so that sums stay exact.
QString cents(const char* column) {
    return QStringLiteral("cast(round(%1*100) as bigint)").arg(QLatin1String(column));
}

// The month (1..12) of a date-time column: its text is "YYYY-MM-DD HH:MM:SS".
QString monthOf(const char* column) {
    return QStringLiteral("cast(substr(%1, 6, 2) as integer)").arg(QLatin1String(column));
}

} // namespace

std::optional<RecordSet> selectById(Connection& connection, const QString& sql,
                                    std::optional<qint64> id) {
    if (!id)
        return std::nullopt;
    RecordSet rs = connection.query(sql, {*id});
    if (!rs.next())
        return std::nullopt;
    return rs;
}

QStringList distinctColumnValues(Connection& connection, const QString& table, char column) {
    if (column < 'a' || column > 'z')
        return {};
    QStringList out;
    RecordSet rs = connection.query(
        QStringLiteral("select Distinct %1 from %2").arg(QLatin1Char(column)).arg(table));
    while (rs.next())
        out << rs.text(0);
    return out;
}

QString toggledSortOrder(const QString& order) {
    return order.isEmpty() ? QStringLiteral(" desc") : QString();
}

namespace LedgerSelect {

QString columnList() {
    return LedgerColumns::Layout::standard().selectList();
}

Statement filtered(const LedgerFilters& f, const QString& sortColumn, bool descending) {
    SelectBuilder b = ledger("[8]<1");
    ledgerConditions(b, f);
    return b.orderedBy(sortColumn, descending);
}

Statement unitExecution(const LedgerFilters& f) {
    SelectBuilder b(QStringLiteral("a, sum(%1), sum(%2), sum(%3)")
                        .arg(cents("[5]"), cents("[6]"), cents("[7]")),
                    "data", "[8]<1");
    ledgerConditions(b, f);
    b.condition(QStringLiteral(" group by a"));
    return b.statement();
}

Statement allocationsByMonth(const LedgerFilters& f, const QDate& from, const QDate& to) {
    SelectBuilder indicators(QStringLiteral("id"), "data", "[8]<1");
    ledgerConditions(indicators, f);
    const Statement inner = indicators.statement();
    const QString month = monthOf("day1");
    // an allocation from a sub-record ([3] its parent's id) counts with the
    // parent, whose allocated total holds it
    Statement st{QStringLiteral("select %1, sum(%2) from data1 where day1 >= ? and day1 < ? "
                                "and (case when [3] >= 1 then [3] else [2] end) in (%3) "
                                "group by %1")
                     .arg(month, cents("[1]"), inner.sql),
                 {from.toString(QStringLiteral("yyyy-MM-dd 00:00:00")),
                  to.toString(QStringLiteral("yyyy-MM-dd 00:00:00"))}};
    st.params += inner.params;
    return st;
}

Statement latestAllocationDay() {
    return {QStringLiteral("select max(day1) from data1"), {}};
}

Statement subRecords(qint64 parentId) {
    SelectBuilder b = ledger("[8]=?");
    Statement st = b.statement();
    st.params << parentId;
    return st;
}

Statement allTopLevel() {
    return ledger("[8]<1").orderedBy(QStringLiteral("id"), true);
}

Statement withBalance() {
    SelectBuilder b = ledger("1=1");
    b.condition(QStringLiteral(" and [7]>=0.005"));
    return b.statement();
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

} // namespace LedgerSelect

namespace DetailsSelect {

Statement filtered(const DetailsFilters& f, const QString& sortColumn, bool descending) {
    SelectBuilder b(DetailsGrid::selectList(), "data1", "1=1");
    b.contains({{"a", f.documentNumber},
                {"b", f.unit},
                {"y", f.subjectCode},
                {"c", f.subjectName},
                {"d", f.content},
                {"z", f.operatorName}});
    if (!f.idFrom.isEmpty() && !f.idTo.isEmpty())
        b.condition(QStringLiteral(" and ID >= ? and ID <= ? "),
                    {wholeNumber(f.idFrom), wholeNumber(f.idTo)});
    if (f.dateRange)
        b.wholeDays("day1", f.from, f.to);
    if (!f.indicatorId.isEmpty())
        b.condition(QStringLiteral(" and [2] = ? "), {parseId(f.indicatorId).value_or(0)});
    return b.orderedBy(sortColumn, descending);
}

} // namespace DetailsSelect

} // namespace velmora
