#include "core/db/DirectRead.h"

#include "core/db/Connection.h"
#include "core/db/ValueText.h"

#include <QDir>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

[[noreturn]] void fail(const Connection& connection, const QString& why) {
    throw DbError(QStringLiteral("数据库操作失败（%1）：%2")
                      .arg(QDir::toNativeSeparators(connection.path()), why));
}

} // namespace

std::unique_ptr<Connection> openQueryOnly(const QString& path, const QString& owner) {
    auto connection = Connection::open(path, owner);
    connection->exec(QStringLiteral("PRAGMA query_only = 1"));
    return connection;
}

DirectRead::DirectRead(Connection& connection, const QString& sql, const QVariantList& params)
    : m_connection(connection) {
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
}

bool DirectRead::next() {
    const int rc = sqlite3_step(m_st);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        fail(m_connection, QString::fromUtf8(sqlite3_errstr(rc)));
    return false;
}

QString DirectRead::text(int column) const {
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
    return sqlite3_column_count(m_st);
}

QString DirectRead::columnName(int column) const {
    return QString::fromUtf8(sqlite3_column_name(m_st, column));
}

Money DirectRead::amount(int column) const {
    return Money::fromStored(number(column));
}

QString DirectRead::wholeText(int column) const {
    return wholeNumberText(number(column));
}

QByteArrayView DirectRead::textBytes(int column) {
    if (sqlite3_column_type(m_st, column) == SQLITE_TEXT)
        return QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(m_st, column)),
                              sqlite3_column_bytes(m_st, column));
    if (m_numberTexts.size() <= size_t(column))
        m_numberTexts.resize(size_t(column) + 1);
    QByteArray& bytes = m_numberTexts[size_t(column)];
    bytes = text(column).toUtf8();
    return bytes;
}

bool DirectRead::isText(int column) const {
    return sqlite3_column_type(m_st, column) == SQLITE_TEXT;
}

bool DirectRead::isNumber(int column) const {
    const int type = sqlite3_column_type(m_st, column);
    return type == SQLITE_INTEGER || type == SQLITE_FLOAT;
}

Money DirectRead::money(int column) const {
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
