#include "details/DetailsQuery.h"

#include "data/Connection.h"
#include "data/ValueText.h"
#include "ledger/Formats.h"

#include <QDir>
#include <cmath>
#include <sqlite3.h>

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

[[noreturn]] void fail(Connection& connection, const QString& why) {
    throw DbError(QStringLiteral("数据库操作失败（%1）：%2")
                      .arg(QDir::toNativeSeparators(connection.path()), why));
}

// Prepares a statement on the connection's own SQLite handle and binds its
// values; the caller finalizes it.
sqlite3_stmt* prepare(Connection& connection, const Statement& statement) {
    sqlite3* db = connection.handle();
    if (!db)
        throw DbError(QStringLiteral("数据库连接不可用。"));
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = statement.sql.toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK) {
        const QString why = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(st);
        fail(connection, why);
    }
    for (int i = 0; i < statement.params.size(); ++i) {
        const QVariant& v = statement.params.at(i);
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            sqlite3_bind_int64(st, i + 1, v.toLongLong());
            break;
        case QMetaType::Double:
            sqlite3_bind_double(st, i + 1, v.toDouble());
            break;
        default: {
            const QByteArray utf8 = v.toString().toUtf8();
            sqlite3_bind_text(st, i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        }
    }
    return st;
}

// One result value as the program reads it: NULL gives "", numbers their
// plain decimal text.
QString text(sqlite3_stmt* st, int col) {
    switch (sqlite3_column_type(st, col)) {
    case SQLITE_NULL:
        return QString();
    case SQLITE_INTEGER:
        return QString::number(sqlite3_column_int64(st, col));
    case SQLITE_FLOAT:
        return plainNumberText(sqlite3_column_double(st, col));
    default:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, col)),
                                 sqlite3_column_bytes(st, col));
    }
}

// The amount conversion of the value's text.
double number(sqlite3_stmt* st, int col) {
    switch (sqlite3_column_type(st, col)) {
    case SQLITE_NULL:
        return 0.0;
    case SQLITE_INTEGER:
        return double(sqlite3_column_int64(st, col));
    case SQLITE_FLOAT:
        return sqlite3_column_double(st, col);
    default:
        return ParseAmount(text(st, col));
    }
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
        st.params << WholeValue(f.idFrom) << WholeValue(f.idTo);
    }
    if (f.dateRange) {
        // Whole days at both ends: the last day counts up to its last second.
        st.sql += QStringLiteral(" and day1 between ? and ? ");
        st.params << dayText(f.from, "00:00:00") << dayText(f.to, "23:59:59");
    }
    if (!f.indicatorId.isEmpty()) {
        st.sql += QStringLiteral(" and [2] = ? ");
        st.params << ParseAmount(f.indicatorId);
    }
    const QString column = isSortColumn(sortColumn) ? sortColumn : QStringLiteral("id");
    const bool descending = sortOrder.trimmed() == QLatin1String("desc");
    st.sql +=
        QStringLiteral(" order by ") + column + (descending ? QStringLiteral(" desc") : QString());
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
        out << FormatWhole(y);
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

std::vector<QString> readRows(Connection& connection, const Statement& statement) {
    sqlite3_stmt* st = prepare(connection, statement);
    std::vector<QString> out;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const size_t base = out.size();
        out.resize(base + kColumns);
        QString* c = out.data() + base;
        c[Id] = text(st, 0);
        c[DocumentNumber] = text(st, 1);
        c[Unit] = text(st, 2);
        const double code = number(st, 10);
        if (code > 0.0000001)
            c[SubjectCode] = FormatWhole(code);
        c[Subject] = c[SubjectCode] + text(st, 3);
        c[Content] = text(st, 4);
        c[Amount] = FormatAmount(number(st, 5));
        c[Remark] = text(st, 6);
        c[IndicatorId] = FormatWhole(number(st, 7));
        c[ParentId] = FormatWhole(number(st, 8));
        c[Date] = FormatDate(text(st, 9));
        c[Operator] = text(st, 11);
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        fail(connection, QString::fromUtf8(sqlite3_errstr(rc)));
    return out;
}

double sumAmounts(const std::function<QString(int)>& amountCell, int firstRow, int endRow) {
    double sum = 0.0;
    for (int r = firstRow; r < endRow; ++r)
        sum += ParseAmount(amountCell(r));
    return sum;
}

QString totalText(double sum) {
    return QStringLiteral("下达指标合计：") + FormatAmount(NormaliseSum(sum));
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
