#include "core/db/LedgerSelect.h"

#include "core/db/Connection.h"
#include "core/db/DirectRead.h"
#include "core/db/LedgerColumns.h"
#include "core/db/LedgerScope.h"
#include "core/db/ValueText.h"

namespace velmora {

namespace {

// A select over one table built up condition by condition: every value is
// bound, and only column names of the program's own enter the text.
class SelectBuilder {
public:
    // `columns`: the select list, comma-separated, the first the id
    SelectBuilder(const QString& columns, const char* table, const char* where)
        : m_columns(columns.split(QLatin1Char(','))) {
        m_st.sql = QStringLiteral("select %1 from %2 where %3%4 ")
                       .arg(columns, QLatin1String(table), scopeOf(table), QLatin1String(where));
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
    // The units of the session's sections, first of all conditions: an
    // indicator by its unit, an allocation by its indicator's.
    QString scopeOf(const char* table) {
        const LedgerScope scope = LedgerScope::current();
        if (!scope.limited())
            return QString();
        const QString column = qstrcmp(table, "data") == 0
                                   ? QStringLiteral("a")
                                   : LedgerScope::allocationUnit(QLatin1String(table));
        Statement st;
        scope.restrict(st, column);
        m_st.params += st.params;
        // " and a in (...) " opens the where as "a in (...) and"
        return st.sql.trimmed().mid(4) + QStringLiteral(" and ");
    }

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
    if (!f.exactUnit.isEmpty())
        b.condition(QStringLiteral(" and a = ? "), {f.exactUnit});
    const QString containedUnit = f.exactUnit.isEmpty() ? f.unit : QString();
    b.contains({{"a", containedUnit},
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

// Whether any filter of the panel is set.
bool anyFilter(const LedgerFilters& f) {
    for (const QString* text :
         {&f.unit, &f.project, &f.economic, &f.source, &f.subjectName, &f.subjectCode})
        if (!text->isEmpty())
            return true;
    if (!f.exactUnit.isEmpty())
        return true;
    return f.dateRange || f.hideZeroBalance;
}

// The month (1..12) of a stored date-time "YYYY-MM-DD HH:MM:SS"; 0 when the
// text has no month there.
int monthOf(QByteArrayView day) {
    if (day.size() < 7 || day[4] != '-' || day[5] < '0' || day[5] > '1' || day[6] < '0' ||
        day[6] > '9')
        return 0;
    const int month = (day[5] - '0') * 10 + (day[6] - '0');
    return month <= 12 ? month : 0;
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

Statement allocationsInDays(const LedgerFilters& f, const QDate& from, const QDate& to) {
    Statement st{QStringLiteral("select day1, [1] from data1 where day1 >= ? and day1 < ? "),
                 {from.toString(QStringLiteral("yyyy-MM-dd 00:00:00")),
                  to.toString(QStringLiteral("yyyy-MM-dd 00:00:00"))}};
    // Without a filter every allocation passes: its indicator is a top-level
    // one or a sub-record of one (neither is deleted while it has
    // allocations), so the look-up is left out.
    if (!anyFilter(f)) {
        LedgerScope::current().restrictAllocations(st);
        return st;
    }
    SelectBuilder indicators(QStringLiteral("id"), "data", "[8]<1");
    ledgerConditions(indicators, f);
    const Statement inner = indicators.statement();
    // an allocation from a sub-record ([3] its parent's id) counts with the
    // parent, whose allocated total holds it
    st.sql +=
        QStringLiteral("and (case when [3] >= 1 then [3] else [2] end) in (%1)").arg(inner.sql);
    st.params += inner.params;
    return st;
}

std::array<Money, 12> allocationsPerMonth(Connection& connection, const LedgerFilters& filters,
                                          int year) {
    // One pass over the year's allocations, summed here: a GROUP BY on the
    // month would sort every row first, which costs more than the pass.
    const Statement st = allocationsInDays(filters, QDate(year, 1, 1), QDate(year + 1, 1, 1));
    DirectRead read(connection, st.sql, st.params);
    std::array<Money, 12> months{};
    while (read.next()) {
        const int month = monthOf(read.textBytes(0));
        if (month >= 1)
            months[size_t(month - 1)] += read.money(1);
    }
    return months;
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
                     QStringLiteral(") as listed where id in (-1"),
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

Statement filtered(const QString& columns, const DetailsFilters& f, const QString& sortColumn,
                   bool descending) {
    SelectBuilder b(columns, "data1", "1=1");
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
