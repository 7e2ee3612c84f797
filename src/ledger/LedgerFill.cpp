#include "ledger/LedgerFill.h"

#include "data/Connection.h"
#include "data/ValueText.h"
#include "ledger/Formats.h"

#include <QDir>
#include <sqlite3.h>

namespace velmora::LedgerGrid {

namespace {

// One result value, read straight from the SQLite statement: the grid's read
// loop for 100,000 rows stays close to the cost of stepping the statement.
struct Cell {
    sqlite3_stmt* st;
    int col;

    int type() const { return sqlite3_column_type(st, col); }
    QString text() const {
        switch (type()) {
        case SQLITE_NULL:
            return QString();
        case SQLITE_INTEGER:
            return QString::number(sqlite3_column_int64(st, col));
        case SQLITE_FLOAT:
            return plainNumberText(sqlite3_column_double(st, col));
        default: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
            return QString::fromUtf8(p, sqlite3_column_bytes(st, col));
        }
        }
    }
    // The amount conversion of the value's text, without the text round trip
    // for numbers (the plain text of a double reads back to the same double).
    double number() const {
        switch (type()) {
        case SQLITE_NULL:
            return 0.0;
        case SQLITE_INTEGER:
            return double(sqlite3_column_int64(st, col));
        case SQLITE_FLOAT:
            return sqlite3_column_double(st, col);
        default:
            return ParseAmount(text());
        }
    }
};

void bind(sqlite3_stmt* st, const QVariantList& params) {
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& v = params.at(i);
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
}

void appendRow(sqlite3_stmt* st, std::vector<QString>& out, bool subRecord) {
    const size_t base = out.size();
    out.resize(base + kColumns);
    QString* c = out.data() + base;
    for (int k = 0; k < 4; ++k)
        c[Id + k] = Cell{st, k}.text();
    for (int k = 0; k < 7; ++k)
        c[LastYear + k] = FormatAmount(Cell{st, 5 + k}.number());
    c[Economic] = Cell{st, 16}.text();
    c[EntryDate] = FormatDate(Cell{st, 15}.text());
    c[ParentMarker] = FormatWhole(Cell{st, 12}.number());
    c[SubCount] = FormatWhole(Cell{st, 13}.number());
    c[Remark] = Cell{st, 14}.text();
    c[SubjectCode] = Cell{st, 17}.text();
    c[Subject] = c[SubjectCode] + Cell{st, 4}.text();
    if (subRecord)
        c[Marker] = kSubRecord;
    else if (!c[ParentMarker].isEmpty() && WholeValue(c[ParentMarker]) == 0)
        c[Marker] = kCollapsed;
}

std::vector<QString> read(Connection& connection, const Statement& statement, bool subRecord) {
    sqlite3* db = connection.handle();
    if (!db)
        throw DbError(QStringLiteral("数据库连接不可用。"));
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = statement.sql.toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK) {
        const QString why = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(st);
        throw DbError(QStringLiteral("数据库操作失败（%1）：%2")
                          .arg(QDir::toNativeSeparators(connection.path()), why));
    }
    bind(st, statement.params);
    std::vector<QString> out;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        appendRow(st, out, subRecord);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        throw DbError(QStringLiteral("数据库操作失败（%1）：%2")
                          .arg(QDir::toNativeSeparators(connection.path()),
                               QString::fromUtf8(sqlite3_errstr(rc))));
    return out;
}

} // namespace

std::vector<QString> readRows(Connection& connection, const Statement& statement) {
    return read(connection, statement, false);
}

std::vector<QString> readSubRecordRows(Connection& connection, const QString& parentId) {
    return read(connection, LedgerQuery::subRecords(parentId), true);
}

QStringList totalsLabels() {
    return {QStringLiteral("上年结转："),   QStringLiteral("年初预算安排："),
            QStringLiteral("调整预算："),   QStringLiteral("本年追加："),
            QStringLiteral("合计："),       QStringLiteral("累计已下达指标："),
            QStringLiteral("指标结余：")};
}

std::array<double, 7> sumAmounts(const std::function<QString(int, int)>& cell, int firstRow,
                                 int endRow) {
    std::array<double, 7> sums{};
    for (int r = firstRow; r < endRow; ++r)
        for (int k = 0; k < 7; ++k)
            sums[size_t(k)] += ParseAmount(cell(r, LastYear + k));
    return sums;
}

QStringList totalsTexts(const std::array<double, 7>& sums) {
    const QStringList labels = totalsLabels();
    QStringList out;
    for (int k = 0; k < 7; ++k)
        out << labels[k] + FormatAmount(NormaliseSum(sums[size_t(k)]));
    return out;
}

} // namespace velmora::LedgerGrid
