/*
 * Runs one SELECT and hands out its rows through the same accessors, whether the ledger is a
 * SQLite file or a server. The constructor settles one of three states: m_st for SQLite, m_copy
 * together with m_pg for rows streamed by COPY, or m_pg alone for a result held in memory. Since
 * m_pg is set in both server states, the code that steps or fetches raw values tests m_copy first.
 * Values may be read only after next() returned true. A streamed read keeps the connection busy
 * until next() reaches the end or the destructor drains the rest.
 */
#include "core/db/DirectRead.h"

#include "core/db/Connection.h"
#include "core/db/ValueText.h"
#include "core/db/server/LibPq.h"

#include <QDir>
#include <QSqlDriver>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

namespace velmora {

namespace {

// The two-argument arg() fills both places in one pass, so a "%2" inside the path stays as it is.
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
    // The sign is set aside and applied at the end, so the fraction is added to the magnitude:
    // "-1234.56" gives 1234 units, 123400 cents, then 50 and 6, and is returned as -123456.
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
    // A lone "-", an empty text or ".5" has no digit before the point and is left to the caller's
    // other way of reading.
    if (digits == 0)
        return std::nullopt;
    std::int64_t cents = units * 100;
    if (i < text.size()) {
        // One or two decimals must follow the point; "7." and "1.234" give nothing rather than a
        // rounded amount.
        if (text[i] != '.' || text.size() - i - 1 > 2 || text.size() - i - 1 < 1)
            return std::nullopt;
        // The first decimal counts tens of cents and the second single cents, so "0.5" is 50.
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
        // nothing read yet: a read that met a lost connection is started
        // again once on the connection opened again
        connection.readAgainAfterLoss([&] {
            // An attempt that failed at its COPY leaves the column description in m_pg; it is
            // released before the statement is started again.
            if (m_pg) {
                libpq().PQclear(m_pg);
                m_pg = nullptr;
            }
            startServer(connection, sql, params);
        });
        return;
    }
    sqlite3* db = connection.handle();
    if (!db)
        throw DbError(QStringLiteral("数据库连接不可用。"));
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_st, nullptr) != SQLITE_OK) {
        const QString why = QString::fromUtf8(sqlite3_errmsg(db));
        // The error text is copied first. A constructor that throws runs no destructor, so the
        // statement has to be released here.
        sqlite3_finalize(m_st);
        m_st = nullptr;
        fail(connection, why);
    }
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& v = params.at(i);
        // SQLite numbers its parameters from 1, hence i + 1. Whole numbers and doubles keep their
        // type; other values are bound as text, and a null variant becomes an empty text, not
        // NULL.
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
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is gone
            // before the statement is stepped.
            sqlite3_bind_text(m_st, i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        }
    }
}

void DirectRead::startServer(Connection& connection, const QString& sql,
                             const QVariantList& params) {
    connection.ensureOpen();
    PGconn* pg = connection.serverHandle();
    if (!pg)
        throw DbError(QStringLiteral("数据库连接不可用。"));
    const Connection::ServerStatement st = connection.serverStatement(sql, params);
    // Without values to bind, the rows are streamed. COPY takes no parameters, so a statement that
    // has some goes through PQexecParams below.
    if (params.isEmpty()) {
        startCopy(pg, st.text);
        return;
    }
    // The last 0 asks for results in text format, which serverBytes() and serverCents() rely on.
    // The whole result is in memory when the call returns.
    m_pg = libpq().PQexecParams(pg, st.text.constData(), int(st.pointers.size()), nullptr,
                                st.pointers.data(), nullptr, nullptr, 0);
    if (libpq().PQresultStatus(m_pg) != PGRES_TUPLES_OK) {
        const QString why = QString::fromUtf8(libpq().PQresultErrorMessage(m_pg)).trimmed();
        libpq().PQclear(m_pg);
        m_pg = nullptr;
        // The connection's state tells a lost connection from a statement the server refused, and
        // each gets its own message. The reason is copied out before PQclear frees it.
        if (libpq().PQstatus(pg) != CONNECTION_OK)
            throw DbError(connection.connectionLost(why));
        fail(connection, why);
    }
    m_rows = libpq().PQntuples(m_pg);
}

// The order matters on a server: the COPY is ended first, because the connection is not free for
// other work while rows are still coming. On SQLite only the finalize does anything, and on a
// server it is given null and does nothing.
DirectRead::~DirectRead() {
    sqlite3_finalize(m_st);
    endCopy();
    if (m_pg)
        libpq().PQclear(m_pg);
    // what other programs announced while the rows came
    if (m_connection.isServer())
        m_connection.collectNotifications();
}

// A long list comes faster as COPY text rows than as a result the client
// library assembles value by value. COPY does not give the columns' names
// and types: the same statement without rows, sent with it in one flight
// (two statements of one simple query), gives them first.
void DirectRead::startCopy(pg_conn* pg, const QByteArray& sql) {
    const LibPq& pq = libpq();
    // Takes over the failed result, or null when there is none, and does not return. The results
    // still pending are read off before it throws, so that the connection can take another
    // statement.
    const auto failed = [&](pg_result* r) {
        const QString why =
            QString::fromUtf8(r ? pq.PQresultErrorMessage(r) : pq.PQerrorMessage(pg)).trimmed();
        if (r)
            pq.PQclear(r);
        // the rest of the flight
        while (pg_result* more = pq.PQgetResult(pg))
            pq.PQclear(more);
        if (pq.PQstatus(pg) != CONNECTION_OK)
            throw DbError(m_connection.connectionLost(why));
        fail(m_connection, why);
    };
    // The statement is put in parentheses twice, so it must be a single SELECT without a closing
    // semicolon. LIMIT 0 makes the first half return the columns and no rows.
    const QByteArray flight =
        "SELECT * FROM (" + sql + ") AS described LIMIT 0; COPY (" + sql + ") TO STDOUT";
    if (!pq.PQsendQuery(pg, flight.constData()))
        failed(nullptr);
    m_pg = pq.PQgetResult(pg);
    if (!m_pg || pq.PQresultStatus(m_pg) != PGRES_TUPLES_OK) {
        // m_pg is emptied before failed() clears the result, so the member does not keep a freed
        // pointer.
        pg_result* r = m_pg;
        m_pg = nullptr;
        failed(r);
    }
    pg_result* copy = pq.PQgetResult(pg);
    if (!copy || pq.PQresultStatus(copy) != PGRES_COPY_OUT)
        failed(copy);
    pq.PQclear(copy);
    // m_copy is set only once the server has entered COPY; from here on next() and endCopy() own
    // the reading of the connection. m_pg stays for the column names and types.
    m_copy = pg;
    m_starts.resize(size_t(pq.PQnfields(m_pg)));
    m_ends.resize(m_starts.size());
}

// Splits the line of a row at its tabs into values, undoing COPY's escapes
// in place ("\N" alone is NULL).
void DirectRead::splitCopyRow(int length) {
    // The values are written back over the same line. An escape is longer than the character it
    // stands for, so out never overtakes the place being read. With "5", tab, "\N", tab, "ab" the
    // starts become 0, -1, 1 and the ends 1, -1, 3.
    if (length > 0 && m_line[length - 1] == '\n')
        --length;
    char* out = m_line;
    int at = 0;
    for (size_t column = 0; column < m_starts.size(); ++column) {
        // After the last value at is length + 1, so a further column has no value in the line. An
        // empty last value still has at equal to length and passes.
        if (at > length)
            fail(m_connection, QStringLiteral("服务器送来的行缺少数值。"));
        const int start = int(out - m_line);
        // Only a whole field of "\N" is NULL. It is tested on the raw bytes, before unescaping, so
        // a stored text of a backslash and an N, which arrives with its backslash doubled, remains
        // a text.
        if (at + 1 < length && m_line[at] == '\\' && m_line[at + 1] == 'N' &&
            (at + 2 == length || m_line[at + 2] == '\t')) {
            m_starts[column] = -1;
            m_ends[column] = -1;
            at += 3;
            continue;
        }
        // A bare tab ends the value; a tab that belongs to the value arrives as "\t" and is turned
        // back below.
        while (at < length && m_line[at] != '\t') {
            char c = m_line[at++];
            if (c == '\\' && at < length) {
                c = m_line[at++];
                switch (c) {
                case 'b':
                    c = '\b';
                    break;
                case 'f':
                    c = '\f';
                    break;
                case 'n':
                    c = '\n';
                    break;
                case 'r':
                    c = '\r';
                    break;
                case 't':
                    c = '\t';
                    break;
                case 'v':
                    c = '\v';
                    break;
                default:
                    // Up to three octal digits: "\101" goes 1, 8, 65 and gives "A".
                    if (c >= '0' && c <= '7') {
                        int v = c - '0';
                        for (int k = 0;
                             k < 2 && at < length && m_line[at] >= '0' && m_line[at] <= '7'; ++k)
                            v = v * 8 + (m_line[at++] - '0');
                        c = char(v);
                    } else if (c == 'x' && at < length && std::isxdigit(uchar(m_line[at]))) {
                        // Up to two hex digits; h | 0x20 folds capitals to small letters, so
                        // "\x4F" is 4 * 16 + 15 = 79. An "x" without a hex digit after it stands
                        // for itself, as does any other character, the backslash included.
                        int v = 0;
                        for (int k = 0; k < 2 && at < length && std::isxdigit(uchar(m_line[at]));
                             ++k) {
                            const char h = m_line[at++];
                            v = v * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                        }
                        c = char(v);
                    }
                    break;
                }
            }
            *out++ = c;
        }
        m_starts[column] = start;
        m_ends[column] = int(out - m_line);
        ++at; // the tab, or past the end
    }
}

// Reads what is left of the rows so that the connection can run statements
// again, and ends the COPY.
void DirectRead::endCopy() {
    // Nothing is left to do for SQLite, for a result in memory, or when next() has already reached
    // the end.
    if (!m_copy)
        return;
    if (m_line)
        libpq().PQfreemem(m_line);
    m_line = nullptr;
    char* rest = nullptr;
    // Leaving a long list early still receives all its remaining rows here. Errors are not
    // reported, as this runs from the destructor.
    while (libpq().PQgetCopyData(m_copy, &rest, 0) > 0)
        libpq().PQfreemem(rest);
    while (pg_result* r = libpq().PQgetResult(m_copy))
        libpq().PQclear(r);
    m_copy = nullptr;
}

// For the server states only; SQLite's accessors ask sqlite3_column_type() instead.
bool DirectRead::isNull(int column) const {
    if (m_copy)
        return m_starts[size_t(column)] < 0;
    return libpq().PQgetisnull(m_pg, m_row, column) != 0;
}

QByteArrayView DirectRead::serverBytes(int column) const {
    if (m_copy) {
        // The view points into m_line, which the next call of next() frees.
        const int start = m_starts[size_t(column)];
        return start < 0 ? QByteArrayView()
                         : QByteArrayView(m_line + start, m_ends[size_t(column)] - start);
    }
    return QByteArrayView(libpq().PQgetvalue(m_pg, m_row, column),
                          libpq().PQgetlength(m_pg, m_row, column));
}

bool DirectRead::serverNumeric(int column) const {
    // Works for streamed rows too, since m_pg then holds the described columns. The type belongs
    // to the column, so a NULL in a number column also counts as numeric here and callers test
    // isNull() separately.
    return numericType(libpq().PQftype(m_pg, column));
}

bool DirectRead::next() {
    if (m_copy) {
        // Each row's line is allocated by libpq and freed before the next is fetched, which ends
        // the views handed out for it.
        if (m_line)
            libpq().PQfreemem(m_line);
        m_line = nullptr;
        const int length = libpq().PQgetCopyData(m_copy, &m_line, 0);
        if (length > 0) {
            splitCopyRow(length);
            return true;
        }
        // the end of the rows, then the COPY's own result
        pg_conn* pg = m_copy;
        // Cleared before anything can throw, so the destructor does not drain a second time. A
        // further call of next() falls to the m_pg branch, where m_rows is still 0, and returns
        // false again.
        m_copy = nullptr;
        QString why;
        if (length == -2)
            why = QString::fromUtf8(libpq().PQerrorMessage(pg)).trimmed();
        // Results are read until null even after an error, to leave the connection free. A failure
        // the server met midway shows only here, as a status other than PGRES_COMMAND_OK, and the
        // first reason is kept.
        while (pg_result* r = libpq().PQgetResult(pg)) {
            if (why.isEmpty() && libpq().PQresultStatus(r) != PGRES_COMMAND_OK)
                why = QString::fromUtf8(libpq().PQresultErrorMessage(r)).trimmed();
            libpq().PQclear(r);
        }
        if (!why.isEmpty()) {
            if (libpq().PQstatus(pg) != CONNECTION_OK)
                throw DbError(m_connection.connectionLost(why));
            fail(m_connection, why);
        }
        return false;
    }
    // m_row starts at -1, so the first call moves to row 0.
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
        // Formatted through a double like SQLite's floats, so a numeric "5.00" does not keep the
        // server's own spelling. text() calls number() only for numeric columns and number() calls
        // text() only for the others, so the two cannot loop.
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
        return libpq().PQnfields(m_pg);
    return sqlite3_column_count(m_st);
}

QString DirectRead::columnName(int column) const {
    if (m_pg)
        return QString::fromUtf8(libpq().PQfname(m_pg, column));
    return QString::fromUtf8(sqlite3_column_name(m_st, column));
}

Money DirectRead::amount(int column) const {
    // A server number goes through money() to keep its exact cents; the rest go by way of a
    // double.
    if (m_pg && isNumber(column))
        return money(column);
    return Money::fromStored(number(column));
}

QString DirectRead::wholeText(int column) const {
    return wholeNumberText(number(column));
}

QByteArrayView DirectRead::textBytes(int column) {
    // A stored text is returned in place. Numbers, which have no such text, are formatted into a
    // buffer below.
    if (m_pg && !serverNumeric(column))
        return isNull(column) ? QByteArrayView() : serverBytes(column);
    if (!m_pg && sqlite3_column_type(m_st, column) == SQLITE_TEXT)
        return QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(m_st, column)),
                              sqlite3_column_bytes(m_st, column));
    // One buffer for each column, so views of several columns hold side by side. Growing the
    // vector moves the byte arrays but not their bytes; asking for the same column again replaces
    // its text.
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
    bool number = false;
    return money(column, &number);
}

Money DirectRead::money(int column, bool* number) const {
    // A number text that serverCents() does not take, such as one with three decimals, is left to
    // Money::parse. Text columns come the same way, so "12.50" gives 1250 cents there too, with
    // *number false.
    if (m_pg) {
        *number = isNumber(column);
        if (isNull(column))
            return Money();
        // the server's numbers come as decimal texts: exact cents without a double
        if (const auto cents = serverCents(serverBytes(column)))
            return Money::fromCents(*cents);
        return Money::parse(QString::fromLatin1(serverBytes(column))).value_or(Money());
    }
    switch (sqlite3_column_type(m_st, column)) {
    case SQLITE_NULL:
        *number = false;
        return Money();
    case SQLITE_INTEGER:
        *number = true;
        return Money::fromStored(double(sqlite3_column_int64(m_st, column)));
    case SQLITE_FLOAT:
        *number = true;
        return Money::fromStored(sqlite3_column_double(m_st, column));
    default:
        *number = false;
        return Money::parse(text(column)).value_or(Money());
    }
}

std::int64_t DirectRead::whole(int column) const {
    if (m_pg) {
        if (isNull(column))
            return 0;
        // Division truncates toward zero and the rest keeps the sign: 250 cents give 2 and 50, so
        // 3; -250 give -2 and -50, so -3; -100 give -1 and 0, so -1.
        const std::int64_t cents = money(column).cents();
        const std::int64_t units = cents / 100;
        const std::int64_t rest = cents % 100;
        return rest >= 50 ? units + 1 : rest <= -50 ? units - 1 : units;
    }
    switch (sqlite3_column_type(m_st, column)) {
    case SQLITE_NULL:
        return 0;
    case SQLITE_INTEGER:
        // Returned as stored, without the way through cents, so large ids lose nothing.
        return sqlite3_column_int64(m_st, column);
    case SQLITE_FLOAT: {
        // far beyond any id or count; clamped rather than undefined
        const double v = std::clamp(sqlite3_column_double(m_st, column), -9.2e18, 9.2e18);
        // Infinities have been clamped to 9.2e18 by now; what is still not finite is NaN, which
        // gives 0.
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
