#include "core/db/server/ServerSession.h"

#include "core/db/DbError.h"
#include "core/db/SqlDialect.h"
#include "core/db/server/LibPq.h"

#include <QDateTime>
#include <QDir>
#include <QMetaObject>
#include <QSocketNotifier>

#include <algorithm>

namespace velmora {

namespace {

// How long a session no window holds stays open for the next one, and how
// many a thread keeps so.
constexpr qint64 kParkedMs = 5 * 60 * 1000;
constexpr size_t kMostParked = 2;
// How many statement texts a session keeps count of, and so at most keeps
// under a name.
constexpr size_t kMostPrepared = 256;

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
QString connectFailure(const QString& where, const ServerLedger& ledger, QString why) {
    why = why.trimmed();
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

// A value of a -c option in the start packet: the server splits the
// options at blanks, so blanks and backslashes are escaped.
QByteArray optionValue(const QString& value) {
    QByteArray out;
    for (const char c : value.toUtf8()) {
        if (c == ' ' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

QByteArray searchPathOf(const ServerLedger& ledger) {
    QString path = SqlDialect::identifier(ServerLedger::userSchema());
    if (!ledger.schema.isEmpty())
        path = SqlDialect::identifier(ledger.schema) + QLatin1Char(',') + path;
    return path.toUtf8();
}

struct Registry {
    std::vector<std::weak_ptr<ServerSession>> live;
    std::vector<std::pair<std::shared_ptr<ServerSession>, qint64>> parked;

    void tidy() {
        std::erase_if(live, [](const auto& w) { return w.expired(); });
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        std::erase_if(parked, [now](const auto& p) { return now - p.second > kParkedMs; });
    }
};

Registry& registry() {
    thread_local Registry r;
    return r;
}

} // namespace

ServerSession::ServerSession(const ServerLedger& ledger, QString password, QString where,
                             bool shareable)
    : m_ledger(ledger), m_password(std::move(password)), m_where(std::move(where)),
      m_shareable(shareable) {}

ServerSession::~ServerSession() {
    m_notifier.reset();
    if (m_pg)
        libpq().PQfinish(m_pg);
}

void ServerSession::connect() {
    const LibPq& pq = libpq();
    if (m_pg) {
        m_notifier.reset();
        pq.PQfinish(m_pg);
        m_pg = nullptr;
    }
    // everything the session needs goes in the start packet
    const QByteArray options =
        "-c search_path=" + optionValue(QString::fromUtf8(searchPathOf(m_ledger))) +
        // the server's notices ("already exists, skipping")
        // are no news for a clerk
        " -c client_min_messages=warning"
        // a clerk waits for another's row lock at most
        // this long, then is told so
        " -c lock_timeout=15s -c DateStyle=ISO";
    const QByteArray host = m_ledger.host.toUtf8(), port = QByteArray::number(m_ledger.port),
                     database = m_ledger.database.toUtf8(), user = m_ledger.user.toUtf8(),
                     password = m_password.toUtf8(), sslmode = m_ledger.sslmode.toUtf8(),
                     rootCert = m_ledger.sslrootcert.toUtf8(),
                     binding = m_ledger.channelBinding.toUtf8();
    std::vector<const char*> keys{"host",
                                  "port",
                                  "dbname",
                                  "user",
                                  "password",
                                  "connect_timeout",
                                  "options",
                                  "client_encoding",
                                  "application_name"};
    std::vector<const char*> values{host.constData(),
                                    port.constData(),
                                    database.constData(),
                                    user.constData(),
                                    password.constData(),
                                    "10",
                                    options.constData(),
                                    "UTF8",
                                    "velmora"};
    const auto optional = [&](const char* key, const QByteArray& value) {
        if (!value.isEmpty()) {
            keys.push_back(key);
            values.push_back(value.constData());
        }
    };
    optional("sslmode", sslmode);
    optional("sslrootcert", rootCert);
    optional("channel_binding", binding);
    keys.push_back(nullptr);
    values.push_back(nullptr);
    m_pg = pq.PQconnectdbParams(keys.data(), values.data(), 0);
    if (!m_pg)
        throw DbError(connectFailure(m_where, m_ledger, QStringLiteral("内存不足。")));
    if (pq.PQstatus(m_pg) != CONNECTION_OK) {
        const QString why = QString::fromUtf8(pq.PQerrorMessage(m_pg));
        pq.PQfinish(m_pg);
        m_pg = nullptr;
        throw DbError(connectFailure(m_where, m_ledger, why));
    }
    for (const QByteArray& sql : std::as_const(m_settings)) {
        const PgResult r = runPlain(sql);
        if (pq.PQresultStatus(r.get()) != PGRES_COMMAND_OK)
            throw DbError(QStringLiteral("数据库操作失败（%1）：%2")
                              .arg(m_where, errorOf(r.get()).databaseText()));
    }
}

std::shared_ptr<ServerSession> ServerSession::take(const ServerLedger& ledger,
                                                   const QString& password, const QString& where,
                                                   bool reuse, bool shareable) {
    Registry& r = registry();
    r.tidy();
    const QString address = ledger.address();
    if (!reuse)
        return opened(ledger, password, where, shareable);
    {
        for (const auto& weak : r.live) {
            std::shared_ptr<ServerSession> s = weak.lock();
            if (s && s->shareable() && !s->inTransaction && s->m_password == password &&
                s->m_ledger.address() == address && !s->broken())
                return s;
        }
    }
    // a parked session of the same login: the same ledger as it is, another
    // one by its search path (one round trip instead of a handshake)
    for (auto it = r.parked.begin(); it != r.parked.end(); ++it) {
        std::shared_ptr<ServerSession> s = it->first;
        if (s->m_password != password || !s->m_ledger.sameLogin(ledger) ||
            !s->m_ledger.sameServerChecks(ledger) || s->broken())
            continue;
        r.parked.erase(it);
        if (s->m_ledger.schema != ledger.schema) {
            PgStatement st;
            st.text = "select set_config('search_path', $1, false)";
            st.values.push_back(searchPathOf(ledger));
            st.pointers.push_back(st.values.back().constData());
            const PgResult res = s->run(st);
            if (libpq().PQresultStatus(res.get()) != PGRES_TUPLES_OK)
                break; // a new session below
        }
        if (s->m_ledger.schema != ledger.schema)
            s->schemaChecked = false;
        s->m_ledger = ledger;
        s->m_where = where;
        s->m_shareable = shareable;
        r.live.push_back(s);
        return s;
    }
    return opened(ledger, password, where, shareable);
}

std::shared_ptr<ServerSession> ServerSession::opened(const ServerLedger& ledger,
                                                     const QString& password, const QString& where,
                                                     bool shareable) {
    std::shared_ptr<ServerSession> s(new ServerSession(ledger, password, where, shareable));
    try {
        s->connect();
    } catch (const DbError&) {
        // the sessions this thread keeps for later windows count against
        // the login's connection limit: they go first
        Registry& r = registry();
        if (r.parked.empty())
            throw;
        r.parked.clear();
        s->connect();
    }
    registry().live.push_back(s);
    return s;
}

void ServerSession::closeParked() {
    registry().parked.clear();
}

void ServerSession::release(std::shared_ptr<ServerSession> session) {
    if (!session || session.use_count() > 1)
        return;
    if (session->broken() || session->inTransaction || session->hasSettings() ||
        !session->m_listeners.empty() || libpq().PQtransactionStatus(session->m_pg) != PQTRANS_IDLE)
        return;
    Registry& r = registry();
    r.tidy();
    r.parked.emplace_back(std::move(session), QDateTime::currentMSecsSinceEpoch());
    while (r.parked.size() > kMostParked)
        r.parked.erase(r.parked.begin());
}

bool ServerSession::broken() const {
    return !m_pg || libpq().PQstatus(m_pg) != CONNECTION_OK;
}

void ServerSession::reconnect() {
    inTransaction = false;
    // a new session knows none of the old one's statements
    m_prepared.clear();
    connect();
    ++m_reconnections;
    // the channels listened to before
    for (const auto& channel : m_channels)
        runPlain("LISTEN " + SqlDialect::identifier(channel.first).toUtf8());
    watchSocket();
}

void ServerSession::keepSetting(const QByteArray& sql) {
    const PgResult r = runPlain(sql);
    if (libpq().PQresultStatus(r.get()) != PGRES_COMMAND_OK)
        throw DbError(QStringLiteral("数据库操作失败（%1）：%2")
                          .arg(m_where, errorOf(r.get()).databaseText()));
    m_settings << sql;
}

namespace {

PgResult held(pg_result* r) {
    return PgResult(r, [](pg_result* p) {
        if (p)
            libpq().PQclear(p);
    });
}

} // namespace

PgResult ServerSession::run(const PgStatement& st) {
    const LibPq& pq = libpq();
    const int n = int(st.pointers.size());
    PgResult r;
    Prepared* kept = n > 0 ? &m_prepared[st.text] : nullptr;
    if (kept && !kept->name.isEmpty()) {
        r = held(pq.PQexecPrepared(m_pg, kept->name.constData(), n, st.pointers.data(), nullptr,
                                   nullptr, 0));
        // the session lost it (DEALLOCATE, DISCARD): the statement as it is
        const char* state = pq.PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
        if (state && qstrcmp(state, "26000") == 0 && pq.PQtransactionStatus(m_pg) == PQTRANS_IDLE) {
            kept->name.clear();
            r = held(pq.PQexecParams(m_pg, st.text.constData(), n, nullptr, st.pointers.data(),
                                     nullptr, nullptr, 0));
        }
    } else if (kept && ++kept->runs == 2 && m_prepared.size() <= kMostPrepared) {
        // a statement the session runs again is kept under a name: parsed
        // once, and still one message flight (parse, bind, execute, sync)
        r = runPreparing(st, *kept);
    } else {
        r = held(pq.PQexecParams(m_pg, st.text.constData(), n, nullptr, st.pointers.data(), nullptr,
                                 nullptr, 0));
    }
    collectNotifications();
    return r;
}

PgResult ServerSession::runPreparing(const PgStatement& st, Prepared& kept) {
    const LibPq& pq = libpq();
    const int n = int(st.pointers.size());
    const QByteArray name = "velmora_" + QByteArray::number(++m_preparedCount);
    const auto plain = [&] {
        return held(pq.PQexecParams(m_pg, st.text.constData(), n, nullptr, st.pointers.data(),
                                    nullptr, nullptr, 0));
    };
    // inside a transaction block a failed parse would end the transaction
    // the caller has open: the statement goes as it is there
    if (pq.PQtransactionStatus(m_pg) != PQTRANS_IDLE || !pq.PQenterPipelineMode(m_pg))
        return plain();
    const bool sent = pq.PQsendPrepare(m_pg, name.constData(), st.text.constData(), n, nullptr) &&
                      pq.PQsendQueryPrepared(m_pg, name.constData(), n, st.pointers.data(), nullptr,
                                             nullptr, 0) &&
                      pq.PQpipelineSync(m_pg);
    PgResult prepared, result;
    if (sent) {
        const auto next = [&]() -> PgResult {
            pg_result* r = pq.PQgetResult(m_pg);
            if (!r)
                return {};
            while (pg_result* more = pq.PQgetResult(m_pg))
                pq.PQclear(more);
            return held(r);
        };
        prepared = next();
        result = next();
        while (pg_result* r = pq.PQgetResult(m_pg)) {
            const ExecStatusType status = pq.PQresultStatus(r);
            pq.PQclear(r);
            if (status == PGRES_PIPELINE_SYNC)
                break;
        }
    }
    pq.PQexitPipelineMode(m_pg);
    if (prepared && pq.PQresultStatus(prepared.get()) == PGRES_COMMAND_OK) {
        kept.name = name;
        if (result)
            return result;
    }
    // not kept (the server would not parse it as a statement of its own):
    // run as it came, where the server says what is wrong with it
    if (broken())
        return result ? result : prepared;
    return plain();
}

PgResult ServerSession::runPlain(const QByteArray& sql) {
    PgResult r = held(libpq().PQexec(m_pg, sql.constData()));
    collectNotifications();
    return r;
}

std::vector<PgResult> ServerSession::runAll(const std::vector<PgStatement>& statements) {
    const LibPq& pq = libpq();
    std::vector<PgResult> out;
    if (statements.size() == 1) {
        out.push_back(run(statements.front()));
        return out;
    }
    const auto lost = [&] {
        while (out.size() < statements.size())
            out.push_back(held(pq.PQmakeEmptyPGresult(m_pg, PGRES_FATAL_ERROR)));
    };
    if (!pq.PQenterPipelineMode(m_pg)) {
        lost();
        return out;
    }
    bool sent = true;
    for (const PgStatement& st : statements)
        sent = sent && pq.PQsendQueryParams(m_pg, st.text.constData(), int(st.pointers.size()),
                                            nullptr, st.pointers.data(), nullptr, nullptr, 0);
    sent = sent && pq.PQpipelineSync(m_pg);
    if (sent) {
        for (size_t k = 0; k < statements.size(); ++k) {
            pg_result* r = pq.PQgetResult(m_pg);
            if (!r)
                break;
            out.push_back(held(r));
            // the end of this statement's results
            while (pg_result* more = pq.PQgetResult(m_pg))
                pq.PQclear(more);
        }
        // the sync's own result
        while (pg_result* r = pq.PQgetResult(m_pg)) {
            const ExecStatusType status = pq.PQresultStatus(r);
            pq.PQclear(r);
            if (status == PGRES_PIPELINE_SYNC)
                break;
        }
    }
    lost();
    pq.PQexitPipelineMode(m_pg);
    collectNotifications();
    return out;
}

QSqlError ServerSession::errorOf(const pg_result* result) const {
    const LibPq& pq = libpq();
    const char* state = result ? pq.PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    QString text =
        result ? QString::fromUtf8(pq.PQresultErrorMessage(result)).trimmed() : QString();
    if (text.isEmpty() && m_pg)
        text = QString::fromUtf8(pq.PQerrorMessage(m_pg)).trimmed();
    const bool gone = broken();
    return QSqlError(gone ? QStringLiteral("connection lost") : QString(), text,
                     gone ? QSqlError::ConnectionError : QSqlError::StatementError,
                     state ? QString::fromLatin1(state) : QString());
}

// -------------------------------------------------------------- listening

int ServerSession::listen(const QString& channel, Listener listener) {
    if (std::find_if(m_channels.begin(), m_channels.end(),
                     [&](const auto& c) { return c.first == channel; }) == m_channels.end()) {
        const PgResult r = runPlain("LISTEN " + SqlDialect::identifier(channel).toUtf8());
        if (libpq().PQresultStatus(r.get()) != PGRES_COMMAND_OK)
            return 0;
        m_channels.emplace_back(channel, 0);
    }
    for (auto& c : m_channels)
        if (c.first == channel)
            ++c.second;
    const int id = m_nextListener++;
    m_listeners.push_back({id, channel, std::move(listener)});
    watchSocket();
    return id;
}

void ServerSession::unlisten(int id) {
    const auto it = std::find_if(m_listeners.begin(), m_listeners.end(),
                                 [id](const ListenerEntry& e) { return e.id == id; });
    if (it == m_listeners.end())
        return;
    const QString channel = it->channel;
    m_listeners.erase(it);
    for (auto c = m_channels.begin(); c != m_channels.end(); ++c) {
        if (c->first != channel || --c->second > 0)
            continue;
        m_channels.erase(c);
        if (!broken() && libpq().PQtransactionStatus(m_pg) == PQTRANS_IDLE)
            runPlain("UNLISTEN " + SqlDialect::identifier(channel).toUtf8());
        break;
    }
    if (m_listeners.empty())
        m_notifier.reset();
}

bool ServerSession::listening(const QString& channel) const {
    return !broken() && std::any_of(m_channels.begin(), m_channels.end(),
                                    [&](const auto& c) { return c.first == channel; });
}

void ServerSession::watchSocket() {
    if (!m_pg || m_listeners.empty()) {
        m_notifier.reset();
        return;
    }
    const int socket = libpq().PQsocket(m_pg);
    if (m_notifier && m_notifier->socket() == socket)
        return;
    m_notifier.reset();
    if (socket < 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, &m_context, [this] {
        // a closed socket stays readable: once the connection is gone the
        // notifier rests until the session is opened again
        if (!libpq().PQconsumeInput(m_pg) || broken()) {
            m_notifier->setEnabled(false);
            return;
        }
        collectNotifications();
    });
}

void ServerSession::collectNotifications() {
    if (!m_pg)
        return;
    const LibPq& pq = libpq();
    while (PGnotify* n = pq.PQnotifies(m_pg)) {
        m_pending.emplace_back(QString::fromUtf8(n->relname), QString::fromUtf8(n->extra));
        pq.PQfreemem(n);
    }
    if (m_pending.empty() || m_deliveryQueued || m_listeners.empty())
        return;
    // from the event loop, never inside the statement that brought them
    m_deliveryQueued = true;
    QMetaObject::invokeMethod(
        &m_context,
        [this] {
            m_deliveryQueued = false;
            const auto pending = std::exchange(m_pending, {});
            for (const auto& [channel, payload] : pending) {
                // a listener may stop listening while it is told
                const auto listeners = m_listeners;
                for (const ListenerEntry& e : listeners)
                    if (e.channel == channel)
                        e.callback(payload);
            }
        },
        Qt::QueuedConnection);
}

} // namespace velmora
