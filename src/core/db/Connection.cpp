#include "core/db/Connection.h"

#include "core/db/LedgerEngine.h"
#include "core/db/server/LibPq.h"

#include "core/db/BatchStore.h"
#include "core/db/ImportStore.h"
#include "core/db/OperationLog.h"
#include "core/db/Refusals.h"
#include "core/db/Schema.h"
#include "core/db/TransferStore.h"
#include "core/db/ValueText.h"
#include "core/db/file/SafeFiles.h"
#include "core/db/server/ServerSchema.h"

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

bool RecordSet::next() {
    if (m_query.next())
        return true;
    // Qt's driver ends the rows on a failed step too; only the error tells
    if (m_query.lastError().type() != QSqlError::NoError)
        throw DbError(failureMessage(m_path, m_query.lastError()));
    return false;
}

int RecordSet::columnCount() const {
    return m_query.record().count();
}

QVariant RecordSet::value(int column) const {
    return m_query.value(column);
}

QVariant RecordSet::value(const QString& name) const {
    return m_query.value(name);
}

QString RecordSet::text(int column) const {
    return valueText(m_query.value(column));
}

QString RecordSet::text(const QString& name) const {
    return valueText(m_query.value(name));
}

QDateTime RecordSet::dateTime(int column) const {
    return parseStoredDateTime(m_query.value(column).toString());
}

QDateTime RecordSet::dateTime(const QString& name) const {
    return parseStoredDateTime(m_query.value(name).toString());
}

double RecordSet::number(int column) const {
    return m_query.value(column).toDouble();
}

Money RecordSet::amount(int column) const {
    const QVariant v = m_query.value(column);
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
    if (column.size() == 1 && column[0] >= QLatin1Char('a') && column[0] <= QLatin1Char('z'))
        return column + QStringLiteral(" collate ") + QLatin1String(kTextCollation);
    return column;
}

// ------------------------------------------------------------------- paths

QString resolvedPath(const QString& path) {
    const QFileInfo info(path);
    const QString real = info.canonicalFilePath();
    if (!real.isEmpty())
        return real;
    const QString folder = info.absoluteDir().canonicalPath();
    return folder.isEmpty() ? info.absoluteFilePath() : QDir(folder).filePath(info.fileName());
}

bool samePath(const QString& a, const QString& b) {
#ifdef Q_OS_WIN
    return a.compare(b, Qt::CaseInsensitive) == 0;
#else
    return a == b;
#endif
}

// ------------------------------------------------------------------ failures

QString failureMessage(const QString& path, int code, const QString& detail) {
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
    bool isCode = false;
    const int code = error.nativeErrorCode().toInt(&isCode);
    return failureMessage(path, isCode ? code : SQLITE_ERROR, detail);
}

namespace {

// Whether a server's error means the connection is gone.
bool isLostConnection(const QSqlError& error) {
    const QString state = error.nativeErrorCode();
    return state.startsWith(QLatin1String("08")) || state == QLatin1String("57P01") ||
           state == QLatin1String("57P02") || state == QLatin1String("57P03") ||
           error.type() == QSqlError::ConnectionError;
}

// The text between the first pair of double quotes after `after` in
// libpq's message, "" when there is none.
QString quotedAfter(const QString& text, QLatin1StringView after) {
    const qsizetype at = text.indexOf(after);
    if (at < 0)
        return QString();
    const qsizetype open = text.indexOf(QLatin1Char('"'), at + after.size());
    const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char('"'), open + 1);
    return close < 0 ? QString() : text.mid(open + 1, close - open - 1);
}

// What a failed check of the server's certificate or of the channel means,
// from libpq's text; "" for any other failure. libpq checks the server's
// certificate (and whether it speaks TLS at all) before it sends the user
// name or the password: those messages say that nothing was sent.
QString tlsFailure(const ServerLedger& ledger, const QString& text) {
    const auto has = [&text](const char* what) { return text.contains(QLatin1String(what)); };
    // the file libpq named (its default one when sslrootcert is not set);
    // the configured path as it was written, as libpq's text may not be
    // decoded as it was encoded
    const auto rootFile = [&](QLatin1StringView after) {
        const QString file =
            ledger.sslrootcert.isEmpty() ? quotedAfter(text, after) : ledger.sslrootcert;
        return QDir::toNativeSeparators(file);
    };
    if (has("root certificate file") && has("does not exist"))
        return QStringLiteral("找不到根证书文件“%1”。请把本单位的根证书（CA 证书）复制到该处，"
                              "或改正 config.ini 中的 sslrootcert。")
            .arg(rootFile(QLatin1StringView("root certificate file")));
    if (has("could not read root certificate file"))
        return QStringLiteral("根证书文件“%1”无法读取，或不是证书文件。请核对 config.ini 中的 "
                              "sslrootcert 所指的文件。")
            .arg(rootFile(QLatin1StringView("could not read root certificate file")));
    if (has("certificate verify failed"))
        return QStringLiteral("服务器证书无法用所配置的根证书（sslrootcert）验证，所连接的可能不是"
                              "本单位的服务器。没有发送用户名和密码。请技术支持核对服务器的证书"
                              "和本机的根证书文件。");
    if (has("does not match host name") || has("could not get server's host name"))
        return QStringLiteral("服务器证书上的主机名与所连接的主机“%1”不符，所连接的可能不是本单位的"
                              "服务器。没有发送用户名和密码。请在 config.ini 的 主机 中写证书上的"
                              "主机名，或请技术支持核对服务器的证书。")
            .arg(ledger.host);
    if (has("server does not support SSL"))
        return QStringLiteral("服务器不支持加密连接（SSL），而 config.ini 的 sslmode 要求加密。"
                              "没有发送用户名和密码。");
    if (has("channel binding"))
        return QStringLiteral("服务器没有按 config.ini 的 channel_binding 要求把密码验证与加密连接"
                              "绑定（需要 sslmode 加密，且服务器用 scram-sha-256 验证密码）。");
    return QString();
}

// Why the server refused a connection, for the clerk.
QString connectFailure(const QString& where, const ServerLedger& ledger, const QSqlError& error) {
    QString why = error.databaseText().trimmed();
    if (why.isEmpty())
        why = error.driverText();
    if (const QString tls = tlsFailure(ledger, why); !tls.isEmpty())
        why = tls;
    else if (why.contains(QLatin1String("password authentication failed")))
        why = QStringLiteral("用户名或密码错误。");
    else if (why.contains(QLatin1String("too many connections for role")))
        why =
            QStringLiteral("该用户同时打开的连接已达上限，请关闭本程序的其他窗口或在其他电脑上退出"
                           "本程序后再试。");
    return QStringLiteral("无法连接数据库服务器（%1）：%2").arg(where, why);
}

// A value of libpq's connection string in single quotes, its backslashes
// and quotes escaped: a path with spaces stays one value, and no value can
// add options of its own. (Qt puts the options in the string as they are.)
QString connectValue(QString value) {
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

} // namespace

QString serverFailureMessage(const QString& where, const QSqlError& error) {
    if (error.nativeErrorCode() == QLatin1String(kRefusalState))
        return error.databaseText()
            .section(QLatin1Char('\n'), 0, 0)
            .section(QLatin1Char(':'), 1)
            .trimmed();
    const QString state = error.nativeErrorCode();
    QString detail = error.databaseText().trimmed();
    if (detail.isEmpty())
        detail = error.driverText().trimmed();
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

QAtomicInt g_connectionCounter;

// The files the open connections hold (resolved paths), with how many hold
// each. A file in here must not be replaced or moved under them.
struct HeldFiles {
    QMutex mutex;
    QHash<QString, int> counts;
};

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

void deleteTextCollation(void* context) {
    delete static_cast<TextCollation*>(context);
}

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
    for (auto it = held.counts.cbegin(); it != held.counts.cend(); ++it)
        if (samePath(it.key(), real))
            return true;
    return false;
}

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
    QString uri =
        QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded) +
        QStringLiteral("?mode=ro");
    // nothing can change the file in such a folder, so nothing is missed
    const QFileInfo folder(QFileInfo(path).absolutePath());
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
    ServerLogins& s = serverLogins();
    QMutexLocker lock(&s.mutex);
    s.logins.clear();
}

std::unique_ptr<Connection> Connection::open(const QString& path, const QString& owner) {
    if (ServerLedger::isAddress(path)) {
        const ServerLedger ledger = ServerLedger::fromAddress(path);
        return openServer(ledger, rememberedPassword(ledger).value_or(QString()), owner);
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
    std::unique_ptr<Connection> conn(new Connection(path, name));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    conn->m_readOnly = opensReadOnly(path);
    if (conn->m_readOnly) {
        readOnlySource(db, path);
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
        QSqlQuery q(db);
        if (!conn->m_readOnly)
            q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA busy_timeout=5000"));
        // Room for a whole ledger table (about 25 MB at 100,000 indicators), so a
        // re-query reads it from memory rather than again from the file system.
        q.exec(QStringLiteral("PRAGMA cache_size=-32768"));
    }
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
    return conn;
}

bool Connection::hasTable(const QString& table) {
    RecordSet rs = query(isServer() ? QStringLiteral("select 1 from pg_tables where schemaname = "
                                                     "current_schema() and tablename = ?")
                                    : QStringLiteral("select 1 from sqlite_master where type = "
                                                     "'table' and name = ?"),
                         {table});
    return rs.next();
}

std::unique_ptr<Connection> Connection::openServer(const ServerLedger& ledger,
                                                   const QString& password, const QString& owner,
                                                   bool checked) {
    if (!ledger.schema.isEmpty() && !ServerLedger::validSchemaName(ledger.schema))
        throw DbError(refusalText(RefusalCode::LedgerNameUnusable, ledger.schema));
    const QString name =
        QStringLiteral("%1#%2").arg(owner).arg(g_connectionCounter.fetchAndAddRelaxed(1));
    const QString where =
        ledger.schema.isEmpty()
            ? QStringLiteral("%1:%2/%3").arg(ledger.host).arg(ledger.port).arg(ledger.database)
            : ledger.display();
    std::unique_ptr<Connection> conn(new Connection(where, name));
    conn->m_dialect = &SqlDialect::server();
    conn->m_engine = &LedgerEngine::server();
    conn->m_server = ledger;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(ledger.host);
    db.setPort(ledger.port);
    db.setDatabaseName(ledger.database);
    db.setUserName(ledger.user);
    QStringList options{QStringLiteral("connect_timeout=10"),
                        QStringLiteral("application_name=velmora")};
    // Qt turns every ';' of the options into a space
    if (ledger.sslrootcert.contains(QLatin1Char(';')))
        throw DbError(QStringLiteral("无法连接数据库服务器（%1）：根证书文件“%2”的路径含有分号，"
                                     "无法使用。请把根证书放到路径不含分号的文件夹中，"
                                     "并改正 config.ini 中的 sslrootcert。")
                          .arg(where, QDir::toNativeSeparators(ledger.sslrootcert)));
    const auto option = [&options](const char* key, const QString& value) {
        if (!value.isEmpty())
            options << QLatin1String(key) + QLatin1Char('=') + connectValue(value);
    };
    option("sslmode", ledger.sslmode);
    option("sslrootcert", ledger.sslrootcert);
    option("channel_binding", ledger.channelBinding);
    db.setConnectOptions(options.join(QLatin1Char(';')));
    if (!db.open(ledger.user, password))
        throw DbError(connectFailure(where, ledger, db.lastError()));
    conn->startServerSession();
    if (checked && !ledger.schema.isEmpty())
        checkServerSchema(*conn);
    return conn;
}

void Connection::startServerSession() {
    const auto quoted = &SqlDialect::identifier;
    QString searchPath = quoted(ServerLedger::userSchema());
    if (!m_server.schema.isEmpty())
        searchPath = quoted(m_server.schema) + QStringLiteral(", ") + searchPath;
    exec(QStringLiteral("SET search_path TO ") + searchPath);
    // the server's notices ("already exists, skipping") are no news for a clerk
    exec(QStringLiteral("SET client_min_messages TO warning"));
    // a clerk waits for another's row lock at most this long, then is told so
    exec(QStringLiteral("SET lock_timeout TO '15s'"));
    for (const QString& sql : std::as_const(m_settings))
        exec(sql);
}

void Connection::keepSetting(const QString& sql) {
    exec(sql);
    m_settings << sql;
}

void Connection::reopen() {
    if (!isServer())
        return;
    QSqlDatabase db = database();
    // the old handle goes first, with whatever it still listened for
    db.close();
    const std::optional<QString> password = rememberedPassword(m_server);
    if (!password)
        throw DbError(
            QStringLiteral("无法连接数据库服务器（%1）：本次登录的密码已不在，请重新登录。")
                .arg(m_path));
    m_reopening = true;
    try {
        if (!db.open(m_server.user, *password))
            throw DbError(connectFailure(m_path, m_server, db.lastError()));
        startServerSession();
    } catch (...) {
        m_reopening = false;
        db.close();
        throw;
    }
    m_reopening = false;
}

void Connection::ensureOpen() {
    if (isServer() && !m_inTransaction && !m_reopening && isBroken())
        reopen();
}

void Connection::revive() {
    if (!isServer() || m_inTransaction)
        return;
    if (!isBroken()) {
        QSqlQuery q(database());
        if (q.exec(QStringLiteral("select 1")))
            return;
        if (!isBroken())
            throw DbError(serverFailureMessage(m_path, q.lastError()));
    }
    reopen();
}

QString Connection::connectionLost(const QString& detail) {
    QString text = QStringLiteral("与服务器的连接已断开，未完成的修改没有保存");
    if (!detail.isEmpty())
        text += QStringLiteral("（") + detail + QStringLiteral("）");
    m_reopenedAfterLoss = false;
    if (m_inTransaction || m_reopening) {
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
    PGconn* pg = serverHandle();
    return !pg || libpq().PQstatus(pg) != CONNECTION_OK;
}

pg_conn* Connection::serverHandle() const {
    if (!isServer())
        return nullptr;
    const QVariant v = database().driver()->handle();
    if (!v.isValid() ||
        (qstrcmp(v.typeName(), "PGconn*") != 0 && qstrcmp(v.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(v.constData());
}

Connection::~Connection() {
    if (!m_heldPath.isEmpty()) {
        HeldFiles& held = heldFiles();
        QMutexLocker lock(&held.mutex);
        auto it = held.counts.find(m_heldPath);
        if (it != held.counts.end() && --it.value() <= 0)
            held.counts.erase(it);
    }
    {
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
    const QVariant v = database().driver()->handle();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3* const*>(v.constData());
    return nullptr;
}

QString Connection::failure(const QSqlError& error) {
    if (!isServer())
        return failureMessage(m_path, error);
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
    // the server's rows come whole, so a caller may run statements while it
    // still reads a result
    q.setForwardOnly(!isServer());
    if (!q.prepare(m_dialect->translate(sql)))
        fail(q, sql);
    for (int i = 0; i < params.size(); ++i)
        q.bindValue(i, params.at(i));
    return q;
}

QSqlQuery Connection::run(const QString& sql, const QVariantList& params) {
    ensureOpen();
    if (isServer() && params.isEmpty()) {
        // nothing to bind: sent as it is (the server prepares no SET, BEGIN
        // or CREATE), in one round trip
        QSqlQuery q(database());
        if (!q.exec(m_dialect->translate(sql)))
            fail(q, sql);
        return q;
    }
    QSqlQuery q = prepare(sql, params);
    if (!q.exec())
        fail(q, sql);
    return q;
}

QString Connection::ledgerIdentity() const {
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
    return readAgainAfterLoss([&] { return RecordSet(run(sql, params), m_path); });
}

int Connection::exec(const QString& sql, const QVariantList& params) {
    return run(sql, params).numRowsAffected();
}

namespace {

QSqlDatabase openedDatabase(Connection& connection) {
    connection.ensureOpen();
    return connection.database();
}

} // namespace

PreparedInsert::PreparedInsert(Connection& connection, const QString& table,
                               const QStringList& columns)
    : m_connection(connection), m_query(openedDatabase(connection)) {
    QStringList names, marks;
    for (const QString& column : columns) {
        names << connection.dialect().column(column);
        marks << QStringLiteral("?");
    }
    QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    // the server has no last row id: the insert hands the new one back
    if (connection.isServer())
        sql += QStringLiteral(" RETURNING ID");
    if (!m_query.prepare(sql))
        fail();
}

qint64 PreparedInsert::insert(const QVariantList& values) {
    for (qsizetype k = 0; k < values.size(); ++k)
        m_query.bindValue(int(k), values[k]);
    if (!m_query.exec())
        fail();
    if (!m_connection.isServer())
        return m_query.lastInsertId().toLongLong();
    if (!m_query.next())
        fail();
    return m_query.value(0).toLongLong();
}

void PreparedInsert::fail() {
    throw DbError(m_connection.failure(m_query.lastError()));
}

void Connection::execVerbatim(const QString& sql) {
    ensureOpen();
    QSqlQuery q(database());
    if (!q.exec(sql))
        fail(q, sql);
}

RecordSet Connection::call(const QString& sql, const QVariantList& params) {
    ensureOpen();
    QSqlQuery q = prepare(sql, params);
    if (!q.exec()) {
        const QSqlError error = q.lastError();
        if (error.nativeErrorCode() == QLatin1String(kRefusalState)) {
            // "ERROR:  message" and the server's context on further lines
            QString text = error.databaseText();
            const qsizetype colon = text.indexOf(QLatin1Char(':'));
            if (text.startsWith(QLatin1String("ERROR")) && colon >= 0)
                text = text.mid(colon + 1);
            text = text.section(QLatin1Char('\n'), 0, 0).trimmed();
            const QString code = QLatin1Char('(') + QLatin1String(kRefusalState) + QLatin1Char(')');
            if (text.endsWith(code))
                text.chop(code.size());
            throw Refusal(text.trimmed());
        }
        fail(q, sql);
    }
    return RecordSet(std::move(q), m_path);
}

Connection::ServerStatement Connection::serverStatement(const QString& sql,
                                                        const QVariantList& params) const {
    ServerStatement st;
    QString text;
    int n = 0;
    for (const QChar c : m_dialect->translate(sql)) {
        if (c == u'?')
            text += QLatin1Char('$') + QString::number(++n);
        else
            text += c;
    }
    st.text = text.toUtf8();
    st.values.reserve(size_t(params.size()));
    for (const QVariant& v : params) {
        st.values.push_back(v.isNull() ? QByteArray() : v.toString().toUtf8());
        st.pointers.push_back(v.isNull() ? nullptr : st.values.back().constData());
    }
    return st;
}

CallRows Connection::callOnce(const QString& sql, const QVariantList& params) {
    ensureOpen();
    PGconn* pg = serverHandle();
    if (!pg)
        throw DbError(QStringLiteral("数据库连接不可用。"));
    const ServerStatement st = serverStatement(sql, params);
    const LibPq& pq = libpq();
    PGresult* r = pq.PQexecParams(pg, st.text.constData(), int(st.pointers.size()), nullptr,
                                  st.pointers.data(), nullptr, nullptr, 0);
    const ExecStatusType status = pq.PQresultStatus(r);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        const char* state = pq.PQresultErrorField(r, PG_DIAG_SQLSTATE);
        const char* primary = pq.PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
        const QString code = state ? QString::fromLatin1(state) : QString();
        const QString message = primary ? QString::fromUtf8(primary) : QString();
        const QString whole = QString::fromUtf8(pq.PQresultErrorMessage(r)).trimmed();
        pq.PQclear(r);
        if (pq.PQstatus(pg) != CONNECTION_OK)
            throw DbError(connectionLost(whole));
        if (code == QLatin1String(kRefusalState))
            throw Refusal(message);
        const QString failure = serverFailureMessage(
            m_path, QSqlError(QString(), whole, QSqlError::StatementError, code));
        if (code == QLatin1String("42883")) // undefined_function
            throw MissingRoutine(failure);
        throw DbError(failure);
    }
    std::vector<std::vector<QString>> rows(size_t(pq.PQntuples(r)));
    const int columns = pq.PQnfields(r);
    for (size_t row = 0; row < rows.size(); ++row) {
        rows[row].reserve(size_t(columns));
        for (int k = 0; k < columns; ++k)
            rows[row].push_back(pq.PQgetisnull(r, int(row), k)
                                    ? QString()
                                    : QString::fromUtf8(pq.PQgetvalue(r, int(row), k)));
    }
    pq.PQclear(r);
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
    const QString sql =
        fields.empty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table)
                       : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                             .arg(table, cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    if (isServer()) {
        // the server has no last row id: the new id comes back from the
        // insert itself, for the tables that have one
        if (!schema::columns(table).contains(QStringLiteral("id"), Qt::CaseInsensitive)) {
            exec(sql, params);
            return 0;
        }
        // a write: never run again after a loss, as query() would
        RecordSet rs(run(sql + QStringLiteral(" RETURNING ID"), params), m_path);
        return rs.next() ? rs.value(0).toLongLong() : 0;
    }
    QSqlQuery q = prepare(sql, params);
    if (!q.exec())
        fail(q, sql);
    return q.lastInsertId().toLongLong();
}

bool Connection::updateById(const QString& table, qint64 id, const Fields& fields) {
    if (fields.empty())
        return false;
    QStringList sets;
    QVariantList params;
    for (const auto& [column, value] : fields) {
        sets << m_dialect->column(column) + QStringLiteral(" = ?");
        params << value;
    }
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
    m_connection.exec(m_connection.dialect().beginWrite());
    m_connection.m_inTransaction = true;
}

Transaction::~Transaction() {
    if (!m_done) {
        m_connection.m_inTransaction = false;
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
    m_connection.exec(QStringLiteral("COMMIT"));
    m_done = true;
    m_connection.m_inTransaction = false;
}

} // namespace velmora
