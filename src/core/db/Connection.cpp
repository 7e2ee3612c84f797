/*
 * Opens a ledger as an SQLite file or as a session on a PostgreSQL server and runs SQL on either
 * through the same calls. A file's statements go through QSqlQuery; a server's are translated, get
 * numbered parameters and go to the session, and RecordSet reads whichever result it was given.
 * Failures are thrown as DbError, a server routine's refusal as Refusal. Reads through query() may
 * run again after a lost connection, while writes and routine calls run once. The transaction flag
 * set by Transaction keeps a lost session from being replaced halfway through. Held files,
 * read-only marks and remembered logins are shared by the whole process, each behind its own
 * mutex.
 */
#include "core/db/Connection.h"

#include "core/db/LedgerEngine.h"
#include "core/db/server/LibPq.h"

#include "core/db/BatchStore.h"
#include "core/db/HistoryStore.h"
#include "core/db/ImportStore.h"
#include "core/db/OperationLog.h"
#include "core/db/RecycleStore.h"
#include "core/db/Refusals.h"
#include "core/db/Schema.h"
#include "core/db/SectionStore.h"
#include "core/db/Statement.h"
#include "core/db/TransferStore.h"
#include "core/db/ValueText.h"
#include "core/db/file/SafeFiles.h"
#include "core/db/server/ServerSchema.h"
#include "core/db/server/ServerSession.h"

#include <QAtomicInt>
#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QStringDecoder>
#include <QUrl>
#include <sqlite3.h>

#include <cstring>
#include <vector>

namespace velmora {

// ---------------------------------------------------------------- RecordSet

RecordSet::RecordSet(QSqlQuery query, QString path)
    : m_query(std::move(query)), m_path(std::move(path)) {}

// A libpq result holds all its rows at once, so they are counted here and next() just moves an
// index. The shared pointer keeps the result alive while a record set reads from it.
RecordSet::RecordSet(std::shared_ptr<pg_result> result)
    : m_pg(std::move(result)), m_rows(m_pg ? libpq().PQntuples(m_pg.get()) : 0) {}

namespace {

// A server's value as Qt's PostgreSQL driver types it, by its column's type.
QVariant serverValue(const pg_result* r, int row, int column) {
    const LibPq& pq = libpq();
    // A column outside the result and an SQL null both give an invalid QVariant. A row past the
    // end needs no test of its own, since PQgetisnull reports it as null.
    if (row < 0 || column < 0 || column >= pq.PQnfields(r) || pq.PQgetisnull(r, row, column))
        return QVariant();
    const char* text = pq.PQgetvalue(r, row, column);
    switch (pq.PQftype(r, column)) {
    case 16: // bool
        return QVariant(text[0] == 't');
    case 20: // int8
        return QVariant(QByteArray(text).toLongLong());
    case 21: // int2
    case 23: // int4
        return QVariant(QByteArray(text).toInt());
    case 26: // oid
        return QVariant(QByteArray(text).toUInt());
    case 700:  // float4
    case 701:  // float8
    case 1700: // numeric
        // The exact decimal text can be lost in a double, so amount() does not come this way for a
        // numeric column and parses the server's text instead.
        return QVariant(QByteArray(text).toDouble());
    case 1082: // date
        return QVariant(QDate::fromString(QString::fromLatin1(text), Qt::ISODate));
    case 1114: // timestamp
        return QVariant(QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate));
    default:
        return QVariant(QString::fromUtf8(text));
    }
}

} // namespace

bool RecordSet::next() {
    // The index moves before it is compared, so next() has to be called before the first row is
    // read too.
    if (m_pg)
        return ++m_row < m_rows;
    if (m_query.next())
        return true;
    // Qt's driver ends the rows on a failed step too; only the error tells
    if (m_query.lastError().type() != QSqlError::NoError)
        throw DbError(failureMessage(m_path, m_query.lastError()));
    return false;
}

int RecordSet::columnCount() const {
    if (m_pg)
        return libpq().PQnfields(m_pg.get());
    return m_query.record().count();
}

QVariant RecordSet::value(int column) const {
    if (m_pg)
        return serverValue(m_pg.get(), m_row, column);
    return m_query.value(column);
}

QVariant RecordSet::value(const QString& name) const {
    // PQfnumber folds an unquoted name to lower case and gives -1 for a name the result does not
    // have, which value(int) turns into a null value.
    if (m_pg)
        return value(libpq().PQfnumber(m_pg.get(), name.toUtf8().constData()));
    return m_query.value(name);
}

QString RecordSet::text(int column) const {
    return valueText(value(column));
}

QString RecordSet::text(const QString& name) const {
    return valueText(value(name));
}

QDateTime RecordSet::dateTime(int column) const {
    return parseStoredDateTime(value(column).toString());
}

QDateTime RecordSet::dateTime(const QString& name) const {
    return parseStoredDateTime(value(name).toString());
}

double RecordSet::number(int column) const {
    return value(column).toDouble();
}

Money RecordSet::amount(int column) const {
    // a server's number exactly as it wrote it
    if (m_pg && m_row >= 0 && column >= 0 && column < columnCount() &&
        !libpq().PQgetisnull(m_pg.get(), m_row, column) &&
        libpq().PQftype(m_pg.get(), column) == 1700)
        return ParseAmount(QString::fromLatin1(libpq().PQgetvalue(m_pg.get(), m_row, column)));
    const QVariant v = value(column);
    // SQLite types each value rather than the column, so one amount column can hand back a real,
    // an integer or a text. Numbers go through Money::fromStored, while texts and nulls go to the
    // parser.
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int:
        return Money::fromStored(v.toDouble());
    default:
        return ParseAmount(valueText(v));
    }
}

// ------------------------------------------------------------------- sorting

QString orderTerm(const QString& column) {
    // A column named by one lower-case letter sorts by the collation that registerTextCollation()
    // sets up, so "c" gets a collate clause. "ID" or "[7]" comes back unchanged and sorts by its
    // stored value.
    if (column.size() == 1 && column[0] >= QLatin1Char('a') && column[0] <= QLatin1Char('z'))
        return column + QStringLiteral(" collate ") + QLatin1String(kTextCollation);
    return column;
}

// ------------------------------------------------------------------- paths

QString resolvedPath(const QString& path) {
    const QFileInfo info(path);
    const QString real = info.canonicalFilePath();
    // The canonical path is empty for a file that does not exist. Then the folder alone is
    // resolved and the name added, so a file about to be created already has the path it will be
    // known by. Without the folder, the plain absolute path is the answer.
    if (!real.isEmpty())
        return real;
    const QString folder = info.absoluteDir().canonicalPath();
    return folder.isEmpty() ? info.absoluteFilePath() : QDir(folder).filePath(info.fileName());
}

bool samePath(const QString& a, const QString& b) {
#ifdef Q_OS_WIN
    // Only the text is compared, so both paths should have come through resolvedPath(). On Windows
    // "C:/Data/a.db" and "c:/data/A.db" are one file.
    return a.compare(b, Qt::CaseInsensitive) == 0;
#else
    return a == b;
#endif
}

// ------------------------------------------------------------------ failures

QString failureMessage(const QString& path, int code, const QString& detail) {
    // An extended SQLite code carries its primary code in the low byte: SQLITE_IOERR_READ is 266,
    // and 266 & 0xff is 10, SQLITE_IOERR. A code without a case leaves this null, and the message
    // then shows the detail alone.
    const char16_t* meaning = nullptr;
    switch (code & 0xff) { // the primary code of an extended one
    case SQLITE_FULL:
        meaning = u"磁盘已满";
        break;
    case SQLITE_IOERR:
        meaning = u"磁盘读写出错";
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        meaning = u"数据库文件正被其他程序使用";
        break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        meaning = u"数据库文件不能写入";
        break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        meaning = u"数据库文件已损坏";
        break;
    case SQLITE_CANTOPEN:
        meaning = u"无法打开数据库文件";
        break;
    default:
        break;
    }
    const QString why =
        meaning ? QString::fromUtf16(meaning) + QStringLiteral("（") + detail + QStringLiteral("）")
                : detail;
    return QStringLiteral("数据库操作失败（%1）：%2").arg(QDir::toNativeSeparators(path), why);
}

QString failureMessage(const QString& path, const QSqlError& error) {
    QString detail = error.databaseText();
    if (detail.isEmpty())
        detail = error.text();
    // An error without a numeric code is passed on as SQLITE_ERROR, which has no case in the
    // switch, so its own text is shown without a guess at the cause.
    bool isCode = false;
    const int code = error.nativeErrorCode().toInt(&isCode);
    return failureMessage(path, isCode ? code : SQLITE_ERROR, detail);
}

namespace {

// Whether a server's error means the connection is gone.
bool isLostConnection(const QSqlError& error) {
    // Class 08 holds the connection exceptions; 57P01, 57P02 and 57P03 are an administrator's
    // shutdown, a crash shutdown and a server that cannot accept connections now. A failure
    // without such a state still counts when the error's type says connection.
    const QString state = error.nativeErrorCode();
    return state.startsWith(QLatin1String("08")) || state == QLatin1String("57P01") ||
           state == QLatin1String("57P02") || state == QLatin1String("57P03") ||
           error.type() == QSqlError::ConnectionError;
}

} // namespace

QString serverFailureMessage(const QString& where, const QSqlError& error) {
    // Keeps the first line from after its first colon: "ERROR:  row 2: closed" followed by a
    // context line gives "row 2: closed". Later colons stay, as section() is given no end.
    if (error.nativeErrorCode() == QLatin1String(kRefusalState))
        return error.databaseText()
            .section(QLatin1Char('\n'), 0, 0)
            .section(QLatin1Char(':'), 1)
            .trimmed();
    const QString state = error.nativeErrorCode();
    QString detail = error.databaseText().trimmed();
    if (detail.isEmpty())
        detail = error.driverText().trimmed();
    // The loss of the connection is tested first, as it also means that unfinished changes are
    // gone. The states after it are missing privilege, serialization failure or deadlock, lock not
    // available, idle transaction timeout, unique violation and the data exceptions of class 22.
    // For other states the server's own text stands alone.
    QString why;
    if (isLostConnection(error))
        why = QStringLiteral("与数据库服务器的连接已断开，未完成的修改没有保存，请重新连接");
    else if (state == QLatin1String("42501"))
        why = QStringLiteral("没有权限");
    else if (state == QLatin1String("40001") || state == QLatin1String("40P01"))
        why = QStringLiteral("与其他用户的操作冲突，请重试");
    else if (state == QLatin1String("55P03"))
        why = QStringLiteral("另一位用户正在修改同一条记录，请稍后再试");
    else if (state == QLatin1String("25P03"))
        why = QStringLiteral("事务停留太久，已被服务器结束，未完成的修改没有保存");
    else if (state == QLatin1String("23505"))
        why = QStringLiteral("数据重复");
    else if (state.startsWith(QLatin1String("22")))
        why = QStringLiteral("数据超出范围");
    const QString text =
        why.isEmpty() ? detail : why + QStringLiteral("（") + detail + QStringLiteral("）");
    return QStringLiteral("数据库操作失败（%1）：%2").arg(where, text);
}

// --------------------------------------------------------------- Connection

namespace {

// Qt finds a connection by its name, and adding a second one under the same name would replace the
// first. The running number keeps two connections of one owner apart, as "main#0" and "main#1".
// Relaxed order is enough, since nothing but uniqueness is needed.
QAtomicInt g_connectionCounter;

// The files the open connections hold (resolved paths), with how many hold
// each. A file in here must not be replaced or moved under them.
struct HeldFiles {
    QMutex mutex;
    QHash<QString, int> counts;
};

// Built at the first call, which C++ guards against two threads arriving together, so it does not
// depend on the order in which static objects are set up.
HeldFiles& heldFiles() {
    static HeldFiles held;
    return held;
}

// The files marked read-only for this process (resolved paths).
struct ReadOnlyFiles {
    QMutex mutex;
    QSet<QString> paths;
};

ReadOnlyFiles& readOnlyFiles() {
    static ReadOnlyFiles files;
    return files;
}

// The text collation of one connection (a connection is used by one thread at
// a time). SQLite hands it UTF-8; the texts are decoded into buffers kept
// from call to call, as a sort compares many times.
struct TextCollation {
    QCollator collator{QLocale(QLocale::Chinese, QLocale::China)};
    QStringDecoder decoder{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
    std::vector<QChar> a, b;

    // The view points into `buffer` and ends with the next decode into it. One comparison needs
    // both texts at once, hence the two buffers. requiredSpace() is an upper bound, so the view is
    // cut to what was really written.
    QStringView decode(std::vector<QChar>& buffer, const void* text, int length) {
        const QByteArrayView bytes(static_cast<const char*>(text), length);
        buffer.resize(size_t(decoder.requiredSpace(length)));
        const QChar* end = decoder.appendToBuffer(buffer.data(), bytes);
        return QStringView(buffer.data(), end - buffer.data());
    }
};

int compareText(void* context, int lengthA, const void* a, int lengthB, const void* b) {
    // the same bytes are the same text (units repeat a lot in a sort)
    if (lengthA == lengthB && std::memcmp(a, b, size_t(lengthA)) == 0)
        return 0;
    auto* c = static_cast<TextCollation*>(context);
    return c->collator.compare(c->decode(c->a, a, lengthA), c->decode(c->b, b, lengthB));
}

// SQLite calls this when the connection closes or the collation is replaced, so the context lives
// as long as its registration.
void deleteTextCollation(void* context) {
    delete static_cast<TextCollation*>(context);
}

// A collation belongs to the open connection and is not stored in the file, so it is registered
// anew at each opening. Without it a statement using orderTerm() on a text column fails with an
// unknown collation.
bool registerTextCollation(sqlite3* db) {
    if (!db)
        return false;
    auto* collation = new TextCollation;
    if (sqlite3_create_collation_v2(db, kTextCollation, SQLITE_UTF8, collation, compareText,
                                    deleteTextCollation) != SQLITE_OK) {
        delete collation; // not taken over when the call fails
        return false;
    }
    return true;
}

} // namespace

bool Connection::holds(const QString& path) {
    if (ServerLedger::isAddress(path))
        return false;
    const QString real = resolvedPath(path);
    HeldFiles& held = heldFiles();
    QMutexLocker lock(&held.mutex);
    // The keys are compared one by one rather than looked up, because samePath() ignores case on
    // Windows and the hash does not.
    for (auto it = held.counts.cbegin(); it != held.counts.cend(); ++it)
        if (samePath(it.key(), real))
            return true;
    return false;
}

// The mark is read when a connection opens; one that is already open keeps the mode it has.
void Connection::setReadOnly(const QString& path, bool readOnly) {
    ReadOnlyFiles& files = readOnlyFiles();
    QMutexLocker lock(&files.mutex);
    if (readOnly)
        files.paths.insert(resolvedPath(path));
    else
        files.paths.remove(resolvedPath(path));
}

bool Connection::canWrite(const QString& path) {
    // a server decides by its grants, when the statement runs
    if (ServerLedger::isAddress(path))
        return true;
    // The folder has to be writable for an existing file as well, since SQLite puts its journal or
    // WAL files beside the database.
    const QFileInfo file(path);
    // a file about to be created only needs its folder
    return (file.isWritable() || !file.exists()) && QFileInfo(file.absolutePath()).isWritable();
}

bool Connection::opensReadOnly(const QString& path) {
    if (!canWrite(path))
        return true;
    ReadOnlyFiles& files = readOnlyFiles();
    QMutexLocker lock(&files.mutex);
    return files.paths.contains(resolvedPath(path));
}

void Connection::readOnlySource(QSqlDatabase& db, const QString& path) {
    // Full encoding escapes characters that mean something in a URI. A folder named "a?b" becomes
    // "a%3Fb", so the question mark before mode=ro is the one that starts the parameters.
    QString uri =
        QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded) +
        QStringLiteral("?mode=ro");
    // nothing can change the file in such a folder, so nothing is missed
    const QFileInfo folder(QFileInfo(path).absolutePath());
    // Reading a WAL database normally needs an -shm file, which cannot be created in a folder
    // closed to writing. With immutable SQLite does without it and takes no locks. If an -shm file
    // is there already, the ordinary locking is kept.
    if (!folder.isWritable() && !QFileInfo::exists(path + QStringLiteral("-shm")))
        uri += QStringLiteral("&immutable=1");
    db.setDatabaseName(uri);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
}

Connection::Connection(QString path, QString name)
    : m_path(std::move(path)), m_name(std::move(name)), m_engine(&LedgerEngine::file()) {}

namespace {

struct ServerLogins {
    QMutex mutex;
    std::vector<std::pair<ServerLedger, QString>> logins;
};

ServerLogins& serverLogins() {
    static ServerLogins logins;
    return logins;
}

} // namespace

void Connection::rememberServerLogin(const ServerLedger& ledger, const QString& password) {
    ServerLogins& s = serverLogins();
    QMutexLocker lock(&s.mutex);
    // The earlier entry of this login goes first, so the password given last is the one found
    // later.
    std::erase_if(s.logins, [&](const auto& l) { return l.first.sameLogin(ledger); });
    s.logins.emplace_back(ledger, password);
}

std::optional<QString> Connection::rememberedPassword(const ServerLedger& ledger) {
    ServerLogins& s = serverLogins();
    QMutexLocker lock(&s.mutex);
    // only to a connection that checks the server as the login did: an
    // address with a weaker sslmode or another CA gets no password
    for (const auto& l : s.logins)
        if (l.first.sameLogin(ledger) && l.first.sameServerChecks(ledger))
            return l.second;
    return std::nullopt;
}

void Connection::forgetServerLogins() {
    {
        // The inner block lets go of the mutex before the parked sessions are closed, so a login
        // lookup on another thread does not wait for that.
        ServerLogins& s = serverLogins();
        QMutexLocker lock(&s.mutex);
        s.logins.clear();
    }
    // and the sessions kept open for the next window of that login
    ServerSession::closeParked();
}

std::unique_ptr<Connection> Connection::open(const QString& path, const QString& owner) {
    if (ServerLedger::isAddress(path)) {
        // Without a remembered password the session is asked for with an empty one.
        const ServerLedger ledger = ServerLedger::fromAddress(path);
        return openServer(ledger, rememberedPassword(ledger).value_or(QString()), owner, true,
                          Session::Reuse);
    }
    return connect(path, owner, true);
}

std::unique_ptr<Connection> Connection::openNew(const QString& path, const QString& owner) {
    return connect(path, owner, false);
}

std::unique_ptr<Connection> Connection::connect(const QString& requested, const QString& owner,
                                                bool checked) {
    // SQLite takes a relative name such as "file:x" for a URI; an absolute
    // one never is
    const QString path = SafeFiles::absolute(requested);
    if (checked)
        checkFileHeader(path);
    const QString name =
        QStringLiteral("%1#%2").arg(owner).arg(g_connectionCounter.fetchAndAddRelaxed(1));
    // Made before the database is added, so when a later step throws, the destructor removes the
    // name from Qt again. `db` is declared after it and is therefore destroyed first, as
    // removeDatabase() requires that no copy is left.
    std::unique_ptr<Connection> conn(new Connection(path, name));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    conn->m_readOnly = opensReadOnly(path);
    if (conn->m_readOnly) {
        readOnlySource(db, path);
        // setConnectOptions() replaces the whole string, so the timeout is joined to the options
        // readOnlySource() has just set. Losing those would open the file for writing and leave
        // the URI unread.
        db.setConnectOptions(db.connectOptions() + QStringLiteral(";QSQLITE_BUSY_TIMEOUT=5000"));
    } else {
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    }
    if (!db.open()) {
        throw DbError(QStringLiteral("无法打开数据库文件“%1”：%2")
                          .arg(QDir::toNativeSeparators(path), db.lastError().text()));
    }
    // Reads only until the file has proved to be ours.
    if (checked)
        checkSchema(db, path);
    if (!registerTextCollation(conn->handle()))
        throw DbError(QStringLiteral("无法打开数据库文件“%1”：无法设置中文排序。")
                          .arg(QDir::toNativeSeparators(path)));
    if (checked) {
        // Switching to WAL changes the file itself, so it waits for the schema check and is left
        // out on a read-only connection. A negative cache size counts in KiB: 32768 KiB are 32
        // MiB.
        QSqlQuery q(db);
        if (!conn->m_readOnly)
            q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA busy_timeout=5000"));
        // Room for a whole ledger table (about 25 MB at 100,000 indicators), so a
        // re-query reads it from memory rather than again from the file system.
        q.exec(QStringLiteral("PRAGMA cache_size=-32768"));
    }
    // Set just before the file is counted. A failure further up leaves it empty and the destructor
    // takes nothing off the count; a failure in one of the prepare() calls below gives the count
    // back.
    conn->m_heldPath = resolvedPath(path);
    {
        HeldFiles& held = heldFiles();
        QMutexLocker lock(&held.mutex);
        ++held.counts[conn->m_heldPath];
    }
    // a file written before the log's chain gets its tables now; its chain
    // starts at the next record
    if (checked && !conn->m_readOnly)
        OperationLog::prepareChain(*conn);
    // and one written before transfers between indicators gets their table
    if (checked && !conn->m_readOnly)
        TransferStore::prepare(*conn);
    // and the batch allocations' tables
    if (checked && !conn->m_readOnly)
        BatchStore::prepare(*conn);
    // and the imports' record
    if (checked && !conn->m_readOnly)
        ImportStore::prepare(*conn);
    // and the recycle bin
    if (checked && !conn->m_readOnly)
        RecycleStore::prepare(*conn);
    // and the detailed history of the rows, from here on
    if (checked && !conn->m_readOnly)
        HistoryStore::prepare(*conn);
    // and the sections' tables
    if (checked && !conn->m_readOnly)
        SectionStore::prepare(*conn);
    return conn;
}

bool Connection::hasTable(const QString& table) {
    // On a server the search stays in the session's current schema, so a table of the same name in
    // another schema is not found.
    RecordSet rs = query(isServer() ? QStringLiteral("select 1 from pg_tables where schemaname = "
                                                     "current_schema() and tablename = ?")
                                    : QStringLiteral("select 1 from sqlite_master where type = "
                                                     "'table' and name = ?"),
                         {table});
    return rs.next();
}

std::unique_ptr<Connection> Connection::openServer(const ServerLedger& ledger,
                                                   const QString& password, const QString& owner,
                                                   bool checked, Session session) {
    if (!ledger.schema.isEmpty() && !ServerLedger::validSchemaName(ledger.schema))
        throw DbError(refusalText(RefusalCode::LedgerNameUnusable, ledger.schema));
    const QString name =
        QStringLiteral("%1#%2").arg(owner).arg(g_connectionCounter.fetchAndAddRelaxed(1));
    // The text that stands for the ledger in messages. A connection without a schema is not on a
    // ledger yet and shows host, port and database, as in "localhost:5432/books".
    const QString where =
        ledger.schema.isEmpty()
            ? QStringLiteral("%1:%2/%3").arg(ledger.host).arg(ledger.port).arg(ledger.database)
            : ledger.display();
    std::unique_ptr<Connection> conn(new Connection(where, name));
    conn->m_dialect = &SqlDialect::server();
    conn->m_engine = &LedgerEngine::server();
    conn->m_server = ledger;
    // Session::Reuse passes true for both flags and Session::Own false for both, the pair
    // keepSetting() also uses for a session of its own.
    conn->m_session = ServerSession::take(ledger, password, where, session == Session::Reuse,
                                          session != Session::Own);
    // a session already on this ledger was checked when it came to it
    if (checked && !ledger.schema.isEmpty() && !conn->m_session->schemaChecked) {
        checkServerSchema(*conn);
        conn->m_session->schemaChecked = true;
    }
    return conn;
}

void Connection::keepSetting(const QString& sql) {
    if (isServer()) {
        // a session of its own: the setting is this connection's alone
        if (m_session.use_count() > 1 || m_session->shareable()) {
            ensureOpen();
            const std::optional<QString> password = rememberedPassword(m_server);
            // Taken into a local first: if this login fails, the exception leaves the connection
            // on the session it had.
            std::shared_ptr<ServerSession> own =
                ServerSession::take(m_server, password.value_or(QString()), m_path, false, false);
            m_session = std::move(own);
        }
        m_session->keepSetting(sql.toUtf8());
        m_settings << sql;
        return;
    }
    exec(sql);
    m_settings << sql;
}

void Connection::reopen() {
    if (!isServer())
        return;
    const std::optional<QString> password = rememberedPassword(m_server);
    if (!password)
        throw DbError(
            QStringLiteral("无法连接数据库服务器（%1）：本次登录的密码已不在，请重新登录。")
                .arg(m_path));
    // While this is set, ensureOpen() and connectionLost() do not start another reopening from
    // inside this one. It has to be cleared on failure too, or later statements would never
    // reconnect.
    m_reopening = true;
    try {
        m_session->reconnect();
    } catch (...) {
        m_reopening = false;
        throw;
    }
    m_reopening = false;
}

int Connection::listen(const QString& channel, std::function<void(const QString&)> onPayload) {
    // A file has no notifications. The 0 stands for no listener, and unlisten() ignores it.
    if (!m_session)
        return 0;
    ensureOpen();
    return m_session->listen(channel, std::move(onPayload));
}

void Connection::unlisten(int id) {
    if (m_session && id)
        m_session->unlisten(id);
}

bool Connection::listens(const QString& channel) const {
    return m_session && m_session->listening(channel);
}

void Connection::collectNotifications() {
    if (m_session)
        m_session->collectNotifications();
}

int Connection::reconnections() const {
    return m_session ? m_session->reconnections() : 0;
}

bool Connection::inTransaction() const {
    // A server session can be shared by several connections, so the flag lives in the session and
    // they all see the same transaction. A file connection has its own flag.
    return m_session ? m_session->inTransaction : m_inTransaction;
}

void Connection::setInTransaction(bool open) {
    if (m_session)
        m_session->inTransaction = open;
    else
        m_inTransaction = open;
}

void Connection::ensureOpen() {
    // A lost session is not replaced inside a transaction: the statements already run went with
    // it, and the rest would run on the new session without them.
    if (isServer() && !inTransaction() && !m_reopening && isBroken())
        reopen();
}

void Connection::revive() {
    if (!isServer() || inTransaction())
        return;
    if (!isBroken()) {
        // A session can look intact until it is used, so the server is asked. If the question
        // fails on a session that still stands, that is an error of its own and is thrown; if the
        // session proves broken, it is reopened below.
        const PgResult r = m_session->runPlain("select 1");
        if (libpq().PQresultStatus(r.get()) == PGRES_TUPLES_OK)
            return;
        if (!isBroken())
            throw DbError(serverFailureMessage(m_path, m_session->errorOf(r.get())));
    }
    reopen();
}

QString Connection::connectionLost(const QString& detail) {
    QString text = QStringLiteral("与服务器的连接已断开，未完成的修改没有保存");
    if (!detail.isEmpty())
        text += QStringLiteral("（") + detail + QStringLiteral("）");
    // Besides composing the message this tries to reconnect, and m_reopenedAfterLoss records
    // whether that worked. The failed statement is not repeated here. Inside a transaction the
    // reconnection waits, so the caller can unwind first; a failed attempt only adds its reason to
    // the text.
    m_reopenedAfterLoss = false;
    if (inTransaction() || m_reopening) {
        text += QStringLiteral("。下一步操作时将重新连接。");
    } else {
        try {
            reopen();
            m_reopenedAfterLoss = true;
            text += QStringLiteral("。已重新连接，请再操作一次。");
        } catch (const DbError& e) {
            text += QStringLiteral("。正在重新连接，但没有成功：") + e.message();
        }
    }
    return QStringLiteral("数据库操作失败（%1）：%2").arg(m_path, text);
}

bool Connection::isBroken() const {
    if (!isServer())
        return false;
    return !m_session || m_session->broken();
}

pg_conn* Connection::serverHandle() const {
    return m_session ? m_session->handle() : nullptr;
}

Connection::~Connection() {
    // Empty for a server connection and for a file that failed before it was counted.
    if (!m_heldPath.isEmpty()) {
        HeldFiles& held = heldFiles();
        QMutexLocker lock(&held.mutex);
        auto it = held.counts.find(m_heldPath);
        if (it != held.counts.end() && --it.value() <= 0)
            held.counts.erase(it);
    }
    if (m_session) {
        // The session is handed back rather than closed here, as others may share it.
        ServerSession::release(std::move(m_session));
        return;
    }
    {
        // The copy of the database has to be gone before removeDatabase(), hence the block. The
        // `false` keeps Qt from opening a closed database just to close it.
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase Connection::database() const {
    return QSqlDatabase::database(m_name, false);
}

sqlite3* Connection::handle() const {
    // Qt hands the driver's handle out as a variant, so its type name is checked before the cast.
    // The driver still owns the pointer, which is good only while the database is open.
    const QVariant v = database().driver()->handle();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3* const*>(v.constData());
    return nullptr;
}

QString Connection::failure(const QSqlError& error) {
    if (!isServer())
        return failureMessage(m_path, error);
    // This does more than word a message: for a lost session connectionLost() may already have
    // reconnected when the text comes back.
    if (isBroken() || isLostConnection(error)) {
        QString detail = error.databaseText().trimmed();
        if (detail.isEmpty())
            detail = error.driverText().trimmed();
        return connectionLost(detail);
    }
    return serverFailureMessage(m_path, error);
}

void Connection::fail(const QSqlQuery& q, const QString& sql) {
    Q_UNUSED(sql);
    throw DbError(failure(q.lastError()));
}

QSqlQuery Connection::prepare(const QString& sql, const QVariantList& params) {
    QSqlQuery q(database());
    // Rows are read once from front to back, so Qt need not keep those already passed. It has to
    // be set before the statement runs.
    q.setForwardOnly(true);
    if (!q.prepare(m_dialect->translate(sql)))
        fail(q, sql);
    for (int i = 0; i < params.size(); ++i)
        q.bindValue(i, params.at(i));
    return q;
}

QSqlQuery Connection::run(const QString& sql, const QVariantList& params) {
    QSqlQuery q = prepare(sql, params);
    if (!q.exec())
        fail(q, sql);
    return q;
}

namespace {

bool succeeded(const pg_result* r) {
    // A null result reports a fatal error status and so counts as failed.
    const ExecStatusType status = libpq().PQresultStatus(r);
    return status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
}

// A bound value as the server reads it from text.
QByteArray serverText(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    return v.toString().toUtf8();
}

PgStatement pgStatement(Connection::ServerStatement st) {
    PgStatement out;
    out.text = std::move(st.text);
    // A null byte array becomes a null pointer, which libpq sends as an SQL null, while an empty
    // one that is not null goes as an empty text.
    out.values = std::move(st.values);
    // the pointers into the values moved along with them
    for (const QByteArray& v : out.values)
        out.pointers.push_back(v.isNull() ? nullptr : v.constData());
    return out;
}

} // namespace

void Connection::serverFail(const pg_result* result) {
    throw DbError(failure(m_session->errorOf(result)));
}

std::shared_ptr<pg_result> Connection::serverRun(const QString& sql, const QVariantList& params) {
    // Runs the statement once. exec() and insert() come here directly, because a write whose
    // answer was lost may have reached the server, and a second run could apply it twice.
    ensureOpen();
    if (!m_session || !m_session->handle())
        throw DbError(QStringLiteral("数据库连接不可用。"));
    // nothing to bind: sent as it is, which the server takes for a SET,
    // BEGIN or several statements too
    PgResult r = params.isEmpty() ? m_session->runPlain(m_dialect->translate(sql).toUtf8())
                                  : m_session->run(pgStatement(serverStatement(sql, params)));
    if (!succeeded(r.get()))
        serverFail(r.get());
    return r;
}

QString Connection::ledgerIdentity() const {
    // Two users of one server ledger get the same identity, and so do two paths that lead to one
    // file through a link.
    if (!isServer())
        return m_heldPath.isEmpty() ? resolvedPath(m_path) : m_heldPath;
    ServerLedger ledger = m_server;
    // how this computer checks the server is no part of which ledger it is
    ledger.user.clear();
    ledger.sslmode.clear();
    ledger.sslrootcert.clear();
    ledger.channelBinding.clear();
    return ledger.address();
}

RecordSet Connection::query(const QString& sql, const QVariantList& params) {
    if (isServer())
        return readAgainAfterLoss([&] { return RecordSet(serverRun(sql, params)); });
    return RecordSet(run(sql, params), m_path);
}

std::vector<RecordSet> Connection::queries(const std::vector<Statement>& statements) {
    std::vector<RecordSet> out;
    if (!isServer()) {
        for (const Statement& st : statements)
            out.push_back(query(st.sql, st.params));
        return out;
    }
    // After a loss the whole flight is built and sent again. The results are collected inside the
    // lambda, so answers from a broken try do not mix with those of the next.
    return readAgainAfterLoss([&] {
        ensureOpen();
        std::vector<PgStatement> flight;
        for (const Statement& st : statements)
            flight.push_back(pgStatement(serverStatement(st.sql, st.params)));
        std::vector<RecordSet> results;
        for (PgResult& r : m_session->runAll(flight)) {
            if (!succeeded(r.get()))
                serverFail(r.get());
            results.emplace_back(std::move(r));
        }
        return results;
    });
}

int Connection::exec(const QString& sql, const QVariantList& params) {
    if (isServer()) {
        const PgResult r = serverRun(sql, params);
        // PQcmdTuples gives an empty text for a statement that counts no rows, such as BEGIN, and
        // that reads as 0.
        return QByteArray(libpq().PQcmdTuples(r.get())).toInt();
    }
    return run(sql, params).numRowsAffected();
}

PreparedInsert::PreparedInsert(Connection& connection, const QString& table,
                               const QStringList& columns)
    : m_connection(connection) {
    QStringList names, marks;
    for (const QString& column : columns) {
        names << connection.dialect().column(column);
        marks << QStringLiteral("?");
    }
    QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    if (connection.isServer()) {
        // the server has no last row id: the insert hands the new one back;
        // each row goes as one message flight
        m_sql = sql + QStringLiteral(" RETURNING ID");
        return;
    }
    connection.ensureOpen();
    m_query = QSqlQuery(connection.database());
    if (!m_query.prepare(sql))
        fail();
}

qint64 PreparedInsert::insert(const QVariantList& values) {
    if (!m_sql.isEmpty()) {
        RecordSet rs(m_connection.serverRun(m_sql, values));
        return rs.next() ? rs.value(0).toLongLong() : 0;
    }
    // The values are bound by position, so they must come in the order of the columns given to the
    // constructor, one for each.
    for (qsizetype k = 0; k < values.size(); ++k)
        m_query.bindValue(int(k), values[k]);
    if (!m_query.exec())
        fail();
    return m_query.lastInsertId().toLongLong();
}

void PreparedInsert::fail() {
    throw DbError(m_connection.failure(m_query.lastError()));
}

void Connection::execVerbatim(const QString& sql) {
    if (isServer()) {
        // The text goes out without the dialect's translation and without numbering, so a question
        // mark in it stays as written.
        ensureOpen();
        const PgResult r = m_session->runPlain(sql.toUtf8());
        if (!succeeded(r.get()))
            serverFail(r.get());
        return;
    }
    QSqlQuery q(database());
    if (!q.exec(sql))
        fail(q, sql);
}

namespace {

// A routine's refusal: its message alone.
[[noreturn]] void refuse(const pg_result* r) {
    // This field holds the message without the severity word or context lines, so nothing has to
    // be cut off as in serverFailureMessage().
    const char* primary = libpq().PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
    throw Refusal(primary ? QString::fromUtf8(primary).trimmed() : QString());
}

bool refused(const pg_result* r) {
    // The state is missing when the failure did not come from the server, and then it is no
    // refusal.
    const char* state = libpq().PQresultErrorField(r, PG_DIAG_SQLSTATE);
    return state && qstrcmp(state, kRefusalState) == 0;
}

} // namespace

RecordSet Connection::call(const QString& sql, const QVariantList& params) {
    return RecordSet(callResult(sql, params));
}

std::shared_ptr<pg_result> Connection::callResult(const QString& sql, const QVariantList& params) {
    ensureOpen();
    if (!m_session || !m_session->handle())
        throw DbError(QStringLiteral("数据库连接不可用。"));
    PgResult held = m_session->run(pgStatement(serverStatement(sql, params)));
    const pg_result* r = held.get();
    if (!succeeded(r)) {
        // The loss comes first, as it also tries to reconnect. The call is not repeated, since the
        // routine may have finished before its answer was lost. A refusal is thrown next with its
        // own message, and an undefined function gets its own type so callers can tell it from
        // other failures.
        if (isBroken())
            throw DbError(connectionLost(m_session->errorOf(r).databaseText()));
        if (refused(r))
            refuse(r);
        const QSqlError error = m_session->errorOf(r);
        const QString failure = serverFailureMessage(m_path, error);
        if (error.nativeErrorCode() == QLatin1String("42883")) // undefined_function
            throw MissingRoutine(failure);
        throw DbError(failure);
    }
    return held;
}

Connection::ServerStatement Connection::serverStatement(const QString& sql,
                                                        const QVariantList& params) const {
    ServerStatement st;
    QString text;
    int n = 0;
    for (const QChar c : m_dialect->translate(sql)) {
        // Bound values are numbered in order: "a = ? and b = ?" becomes "a = $1 and b = $2".
        // Quotes are not looked at, so the SQL must not contain a question mark meant as text.
        if (c == u'?')
            text += QLatin1Char('$') + QString::number(++n);
        else
            text += c;
    }
    st.text = text.toUtf8();
    st.values.reserve(size_t(params.size()));
    for (const QVariant& v : params) {
        st.values.push_back(v.isNull() ? QByteArray() : serverText(v));
        st.pointers.push_back(v.isNull() ? nullptr : st.values.back().constData());
    }
    return st;
}

CallRows Connection::callOnce(const QString& sql, const QVariantList& params) {
    const LibPq& pq = libpq();
    const PgResult held = callResult(sql, params);
    const pg_result* r = held.get();
    // Everything is copied into strings, so the rows outlive the libpq result. An SQL null becomes
    // a null QString.
    std::vector<std::vector<QString>> rows(size_t(pq.PQntuples(r)));
    const int columns = pq.PQnfields(r);
    for (size_t row = 0; row < rows.size(); ++row) {
        rows[row].reserve(size_t(columns));
        for (int k = 0; k < columns; ++k)
            rows[row].push_back(pq.PQgetisnull(r, int(row), k)
                                    ? QString()
                                    : QString::fromUtf8(pq.PQgetvalue(r, int(row), k)));
    }
    return CallRows(std::move(rows));
}

qint64 Connection::insert(const QString& table, const Fields& fields) {
    QStringList cols, marks;
    QVariantList params;
    for (const auto& [column, value] : fields) {
        cols << m_dialect->column(column);
        marks << QStringLiteral("?");
        params << value;
    }
    // An INSERT with an empty column list is not valid, so a row without fields is written as
    // DEFAULT VALUES.
    const QString sql =
        fields.empty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table)
                       : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                             .arg(table, cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    if (isServer()) {
        // the server has no last row id: the new id comes back from the
        // insert itself, for the tables that have one
        if (!schema::columns(table).contains(QStringLiteral("id"), Qt::CaseInsensitive)) {
            exec(sql, params);
            // This table has no id to give back, so 0 here does not mean a failure; a failure
            // throws.
            return 0;
        }
        // a write: never run again after a loss, as query() would
        RecordSet rs(serverRun(sql + QStringLiteral(" RETURNING ID"), params));
        return rs.next() ? rs.value(0).toLongLong() : 0;
    }
    QSqlQuery q = prepare(sql, params);
    if (!q.exec())
        fail(q, sql);
    return q.lastInsertId().toLongLong();
}

bool Connection::updateById(const QString& table, qint64 id, const Fields& fields) {
    // A SET with nothing after it is not valid SQL, so no statement is sent, and the answer is
    // that no row changed.
    if (fields.empty())
        return false;
    QStringList sets;
    QVariantList params;
    for (const auto& [column, value] : fields) {
        sets << m_dialect->column(column) + QStringLiteral(" = ?");
        params << value;
    }
    // The id is bound last because its mark stands in the WHERE clause. Two fields and id 7 give
    // "SET a = ?, b = ? WHERE ID = ?" with the two values and then 7.
    params << id;
    return exec(QStringLiteral("UPDATE %1 SET %2 WHERE ID = ?")
                    .arg(table, sets.join(QStringLiteral(", "))),
                params) > 0;
}

bool Connection::deleteById(const QString& table, qint64 id) {
    return exec(QStringLiteral("DELETE FROM %1 WHERE ID = ?").arg(table), {id}) > 0;
}

// -------------------------------------------------------------- Transaction

Transaction::Transaction(Connection& connection) : m_connection(connection) {
    // The flag is set after the statement, so a lost session can still be reopened for it. If it
    // throws, the flag stays clear and no destructor runs.
    m_connection.exec(m_connection.dialect().beginWrite());
    m_connection.setInTransaction(true);
}

Transaction::~Transaction() {
    if (!m_done) {
        // Cleared before the early return too, so the next statement may reopen a lost session.
        m_connection.setInTransaction(false);
        // a lost connection took the transaction with it
        if (m_connection.isBroken())
            return;
        try {
            m_connection.exec(QStringLiteral("ROLLBACK"));
        } catch (const DbError&) {
            // nothing more can be done here; the transaction was already gone
        }
    }
}

void Transaction::commit() {
    // The flag is still set while this runs, so a COMMIT is not sent to a fresh session that knows
    // nothing of the changes. If it throws, m_done stays false and the destructor rolls back.
    m_connection.exec(QStringLiteral("COMMIT"));
    m_done = true;
    m_connection.setInTransaction(false);
}

} // namespace velmora
