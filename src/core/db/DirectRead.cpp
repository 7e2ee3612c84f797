#include "core/db/DirectRead.h"

#include "core/db/Connection.h"
#include "core/db/ValueText.h"

#include <QDir>
#include <QSqlDriver>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace velmora {

namespace {

[[noreturn]] void fail(const Connection& connection, const QString& why) {
    throw DbError(QStringLiteral("数据库操作失败（%1）：%2")
                      .arg(QDir::toNativeSeparators(connection.path()), why));
}

// The type oids of the server's numbers (int2, int4, int8, float4, float8,
// numeric).
bool numericType(Oid type) {
    return type == 21 || type == 23 || type == 20 || type == 700 || type == 701 || type == 1700;
}

// The cents of a server's number text as numeric(15,2) gives it ("-1234.56",
// "7", "0.5"); nothing for any other text.
std::optional<std::int64_t> serverCents(QByteArrayView text) {
    qsizetype i = 0;
    const bool negative = !text.isEmpty() && text[0] == '-';
    if (negative)
        ++i;
    std::int64_t units = 0;
    int digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        if (digits >= 17)
            return std::nullopt;
        units = units * 10 + (text[i] - '0');
    }
    if (digits == 0)
        return std::nullopt;
    std::int64_t cents = units * 100;
    if (i < text.size()) {
        if (text[i] != '.' || text.size() - i - 1 > 2 || text.size() - i - 1 < 1)
            return std::nullopt;
        int scale = 10;
        for (++i; i < text.size(); ++i, scale /= 10) {
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
            cents += (text[i] - '0') * scale;
        }
    }
    return negative ? -cents : cents;
}

} // namespace

std::unique_ptr<Connection> openQueryOnly(const QString& path, const QString& owner) {
    auto connection = Connection::open(path, owner);
    connection->keepSetting(connection->isServer()
                                ? QStringLiteral("SET default_transaction_read_only = on")
                                : QStringLiteral("PRAGMA query_only = 1"));
    return connection;
}

DirectRead::DirectRead(Connection& connection, const QString& sql, const QVariantList& params)
    : m_connection(connection) {
    if (connection.isServer()) {
        connection.ensureOpen();
        const QVariant h = connection.database().driver()->handle();
        PGconn* pg = h.isValid() && (qstrcmp(h.typeName(), "PGconn*") == 0 ||
                                     qstrcmp(h.typeName(), "pg_conn*") == 0)
                         ? *static_cast<PGconn* const*>(h.constData())
                         : nullptr;
        if (!pg)
            throw DbError(QStringLiteral("数据库连接不可用。"));
        QString text;
        // "?" marks become $1, $2, ... (no value is ever pasted into the text)
        int n = 0;
        for (const QChar c : connection.dialect().translate(sql)) {
            if (c == u'?')
                text += QLatin1Char('$') + QString::number(++n);
            else
                text += c;
        }
        std::vector<QByteArray> values;
        std::vector<const char*> pointers;
        values.reserve(size_t(params.size()));
        for (const QVariant& v : params) {
            values.push_back(v.isNull() ? QByteArray() : v.toString().toUtf8());
            pointers.push_back(v.isNull() ? nullptr : values.back().constData());
        }
        m_pg = PQexecParams(pg, text.toUtf8().constData(), int(pointers.size()), nullptr,
                            pointers.data(), nullptr, nullptr, 0);
        if (PQresultStatus(m_pg) != PGRES_TUPLES_OK) {
            const QString why = QString::fromUtf8(PQresultErrorMessage(m_pg)).trimmed();
            PQclear(m_pg);
            m_pg = nullptr;
            if (PQstatus(pg) != CONNECTION_OK)
                throw DbError(connection.connectionLost(why));
            fail(connection, why);
        }
        m_rows = PQntuples(m_pg);
        return;
    }
    sqlite3* db = connection.handle();
    if (!db)
        throw DbError(QStringLiteral("数据库连接不可用。"));
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_st, nullptr) != SQLITE_OK) {
        const QString why = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(m_st);
        m_st = nullptr;
        fail(connection, why);
    }
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& v = params.at(i);
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            sqlite3_bind_int64(m_st, i + 1, v.toLongLong());
            break;
        case QMetaType::Double:
            sqlite3_bind_double(m_st, i + 1, v.toDouble());
            break;
        default: {
            const QByteArray utf8 = v.toString().toUtf8();
            sqlite3_bind_text(m_st, i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        }
    }
}

DirectRead::~DirectRead() {
    sqlite3_finalize(m_st);
    if (m_pg)
        PQclear(m_pg);
}

bool DirectRead::isNull(int column) const {
    return PQgetisnull(m_pg, m_row, column) != 0;
}

QByteArrayView DirectRead::serverBytes(int column) const {
    return QByteArrayView(PQgetvalue(m_pg, m_row, column), PQgetlength(m_pg, m_row, column));
}

bool DirectRead::serverNumeric(int column) const {
    return numericType(PQftype(m_pg, column));
}

bool DirectRead::next() {
    if (m_pg)
        return ++m_row < m_rows;
    const int rc = sqlite3_step(m_st);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        fail(m_connection, QString::fromUtf8(sqlite3_errstr(rc)));
    return false;
}

QString DirectRead::text(int column) const {
    if (m_pg) {
        if (isNull(column))
            return QString();
        if (serverNumeric(column))
            return plainNumberText(number(column));
        return QString::fromUtf8(serverBytes(column));
    }
    switch (sqlite3_column_type(m_st, column)) {
    case SQLITE_NULL:
        return QString();
    case SQLITE_INTEGER:
        return QString::number(sqlite3_column_int64(m_st, column));
    case SQLITE_FLOAT:
        return plainNumberText(sqlite3_column_double(m_st, column));
    default:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_st, column)),
                                 sqlite3_column_bytes(m_st, column));
    }
}

double DirectRead::number(int column) const {
    if (m_pg) {
        if (isNull(column))
            return 0.0;
        if (serverNumeric(column))
            return serverBytes(column).toByteArray().toDouble();
        return numberValue(text(column));
    }
    switch (sqlite3_column_type(m_st, column)) {
    case SQLITE_NULL:
        return 0.0;
    case SQLITE_INTEGER:
        return double(sqlite3_column_int64(m_st, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_st, column);
    default:
        return numberValue(text(column));
    }
}

int DirectRead::columnCount() const {
    if (m_pg)
        return PQnfields(m_pg);
    return sqlite3_column_count(m_st);
}

QString DirectRead::columnName(int column) const {
    if (m_pg)
        return QString::fromUtf8(PQfname(m_pg, column));
    return QString::fromUtf8(sqlite3_column_name(m_st, column));
}

Money DirectRead::amount(int column) const {
    if (m_pg && isNumber(column))
        return money(column);
    return Money::fromStored(number(column));
}

QString DirectRead::wholeText(int column) const {
    return wholeNumberText(number(column));
}

QByteArrayView DirectRead::textBytes(int column) {
    if (m_pg && !serverNumeric(column))
        return isNull(column) ? QByteArrayView() : serverBytes(column);
    if (!m_pg && sqlite3_column_type(m_st, column) == SQLITE_TEXT)
        return QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(m_st, column)),
                              sqlite3_column_bytes(m_st, column));
    if (m_numberTexts.size() <= size_t(column))
        m_numberTexts.resize(size_t(column) + 1);
    QByteArray& bytes = m_numberTexts[size_t(column)];
    bytes = text(column).toUtf8();
    return bytes;
}

bool DirectRead::isText(int column) const {
    if (m_pg)
        return !isNull(column) && !serverNumeric(column);
    return sqlite3_column_type(m_st, column) == SQLITE_TEXT;
}

bool DirectRead::isNumber(int column) const {
    if (m_pg)
        return !isNull(column) && serverNumeric(column);
    const int type = sqlite3_column_type(m_st, column);
    return type == SQLITE_INTEGER || type == SQLITE_FLOAT;
}

Money DirectRead::money(int column) const {
    if (m_pg) {
        if (isNull(column))
            return Money();
        // the server's numbers come as decimal texts: exact cents without a double
        if (const auto cents = serverCents(serverBytes(column)))
            return Money::fromCents(*cents);
        return Money::parse(QString::fromLatin1(serverBytes(column))).value_or(Money());
    }
    switch (sqlite3_column_type(m_st, column)) {
    case SQLITE_NULL:
        return Money();
    case SQLITE_INTEGER:
        return Money::fromStored(double(sqlite3_column_int64(m_st, column)));
    case SQLITE_FLOAT:
        return Money::fromStored(sqlite3_column_double(m_st, column));
    default:
        return Money::parse(text(column)).value_or(Money());
    }
}

std::int64_t DirectRead::whole(int column) const {
    if (m_pg) {
        if (isNull(column))
            return 0;
        const std::int64_t cents = money(column).cents();
        const std::int64_t units = cents / 100;
        const std::int64_t rest = cents % 100;
        return rest >= 50 ? units + 1 : rest <= -50 ? units - 1 : units;
    }
    switch (sqlite3_column_type(m_st, column)) {
    case SQLITE_NULL:
        return 0;
    case SQLITE_INTEGER:
        return sqlite3_column_int64(m_st, column);
    case SQLITE_FLOAT: {
        // far beyond any id or count; clamped rather than undefined
        const double v = std::clamp(sqlite3_column_double(m_st, column), -9.2e18, 9.2e18);
        return std::isfinite(v) ? std::int64_t(std::llround(v)) : 0;
    }
    default: {
        const std::int64_t cents = Money::parse(text(column)).value_or(Money()).cents();
        const std::int64_t units = cents / 100;
        const std::int64_t rest = cents % 100;
        return rest >= 50 ? units + 1 : rest <= -50 ? units - 1 : units;
    }
    }
}

} // namespace velmora
