/*
 * Builds a private PostgreSQL server from the installed binaries, keeps it for the run and hands
 * out connections to it. launch() works in a fixed order: find initdb, make the folder, write the
 * password file, run initdb, start the server, then create the owner role and the office database
 * over SQL. shared() holds one cluster in a function static and goes through the same start() as a
 * caller's own cluster, so both are set up alike. External tools go through run(), which changes
 * user when the tests are root.
 */
#include "support/PgCluster.h"

#include "core/db/server/ServerSchema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora::test {

namespace {

// Why the shared cluster did not start; empty until shared() has run, and after a good start.
QString g_skipReason;
// This switch and the next are read inside launch(): they also apply to clusters made with
// start(), and a server that already runs keeps what it was started with.
bool g_durable = false;
bool g_prepared = true;

// Returns the folder that holds initdb, or an empty string. VELMORA_PG_BIN wins only if initdb is
// in it; otherwise the search goes on without a message.
QString findBinaries() {
    const QString env = qEnvironmentVariable("VELMORA_PG_BIN");
    if (!env.isEmpty() && QFileInfo::exists(env + QStringLiteral("/initdb")))
        return env;
    QDir lib(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Newest version first, compared as numbers: as text "9" would come before "16". A name that
    // is no integer counts as 0 and goes to the end.
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& v : versions) {
        const QString bin = lib.filePath(v + QStringLiteral("/bin"));
        if (QFileInfo::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    // The folder is returned, not the program, because pg_ctl is taken from the same place later.
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("initdb"));
    return onPath.isEmpty() ? QString() : QFileInfo(onPath).absolutePath();
}

QString randomPassword() {
    // Letters and digits only, so launch() can put the password between quotes in its SQL, and on
    // a line of the password file, without escaping.
    static const char letters[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString out;
    // sizeof counts the closing NUL as well, hence the - 1; bounded() leaves out its upper limit,
    // so the last index drawn is that of '9'.
    for (int i = 0; i < 24; ++i)
        out += QLatin1Char(letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))]);
    return out;
}

// A TCP port on 127.0.0.1 that nothing listens on now; 0 when none is found.
int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    // Zeroed, so the port asked for is 0 and bind() lets the kernel pick a free one; getsockname()
    // then tells which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

std::unique_ptr<PgCluster>& instance() {
    static std::unique_ptr<PgCluster> cluster;
    return cluster;
}

} // namespace

PgCluster* PgCluster::shared() {
    static bool tried = false;
    if (!tried) {
        // Set before the attempt, so a failed start is not repeated for each test: later calls
        // return null at once and the reason stays.
        tried = true;
        QString why;
        instance() = start(Options(), &why);
        if (!instance())
            g_skipReason = why;
        // stopped before the program's statics go, while Qt still runs
        qAddPostRoutine([] { instance().reset(); });
    }
    return instance().get();
}

void PgCluster::setDurable(bool durable) {
    g_durable = durable;
}

void PgCluster::setPrepared(bool prepared) {
    g_prepared = prepared;
}

QString PgCluster::skipReason() {
    return g_skipReason;
}

// Runs one tool to its end; true only for a normal exit with code 0. Standard output and error
// arrive merged in `output`, which is filled on failure too, so launch() can quote it in its
// reason. `command` must hold at least the program.
bool PgCluster::run(const QStringList& command, QString* output, int timeoutMs) const {
    QStringList args = command;
    QString program = args.takeFirst();
    // Each prepend goes in front of the last, so the list is built backwards: {initdb, -D, data}
    // becomes runuser -u nobody -- initdb -D data. The "--" keeps runuser from reading the tool's
    // options as its own.
    if (m_asNobody) {
        args.prepend(program);
        args.prepend(QStringLiteral("--"));
        args.prepend(QStringLiteral("nobody"));
        args.prepend(QStringLiteral("-u"));
        program = QStringLiteral("runuser");
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The directory the tests were started in may be closed to "nobody"; the cluster's folder is
    // not.
    p.setWorkingDirectory(m_dir->path());
    p.start(program, args);
    const bool ok =
        p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(p.readAll()).trimmed();
    // Reached by a tool that overran timeoutMs; one that could not be started is already
    // NotRunning.
    if (p.state() != QProcess::NotRunning)
        p.kill(), p.waitForFinished(2000);
    return ok;
}

// A certificate alone decides whether the cluster uses TCP. When launch() fails, the half-made
// cluster is destroyed here, which also stops a server that had already started.
std::unique_ptr<PgCluster> PgCluster::start(const Options& options, QString* why) {
    std::unique_ptr<PgCluster> cluster(new PgCluster);
    cluster->m_options = options;
    cluster->m_tcp = !options.tlsCertFile.isEmpty();
    if (!cluster->launch(why))
        return nullptr;
    return cluster;
}

// Runs after initdb, which makes the data folder and wants it empty. The copies get the names that
// launch() passes as ssl_cert_file and ssl_key_file, which the server looks up relative to that
// folder.
bool PgCluster::configureTls(QString* why) {
    const auto place = [&](const QString& from, const char* name) {
        const QString to = QDir(m_data).filePath(QLatin1String(name));
        // the server takes a key only its own user can read
        return QFile::copy(from, to) &&
               QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner) &&
               (!m_asNobody || ::chown(QFile::encodeName(to).constData(), 65534, 65534) == 0);
    };
    if (!place(m_options.tlsCertFile, "server.crt") || !place(m_options.tlsKeyFile, "server.key")) {
        *why = QStringLiteral("cannot put the test server's certificate and key in its folder");
        return false;
    }
    // the socket as for every cluster; TCP only over TLS
    QFile hba(QDir(m_data).filePath(QStringLiteral("pg_hba.conf")));
    // Truncating drops the rules initdb wrote but keeps the file and its owner, so "nobody" can
    // still read it. A TCP connection without TLS then matches neither line and is rejected.
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        hba.write("local all all scram-sha-256\n"
                  "hostssl all all 127.0.0.1/32 scram-sha-256\n") < 0) {
        *why = QStringLiteral("cannot write the test server's pg_hba.conf");
        return false;
    }
    return true;
}

// Returns false with `why` set at the first step that fails, so `why` must not be null.
bool PgCluster::launch(QString* why) {
    QElapsedTimer timer;
    timer.start();
    m_bin = findBinaries();
    if (m_bin.isEmpty()) {
        *why = QStringLiteral("PostgreSQL is not installed (no initdb under /usr/lib/postgresql "
                              "or on PATH; set VELMORA_PG_BIN): server cases skipped");
        return false;
    }
    m_dir =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/velmora-pg-XXXXXX"));
    if (!m_dir->isValid()) {
        *why = QStringLiteral("no temporary folder for the test cluster");
        return false;
    }
    // initdb and the server refuse to run as root.
    m_asNobody = ::geteuid() == 0;
    if (m_asNobody && ::chown(QFile::encodeName(m_dir->path()).constData(), 65534, 65534) != 0) {
        *why = QStringLiteral("cannot hand the test cluster's folder to nobody");
        return false;
    }
    m_data = m_dir->filePath(QStringLiteral("data"));
    m_password = randomPassword();
    const QString pwfile = m_dir->filePath(QStringLiteral("pw"));
    {
        // The block closes the file, so the password has reached it before initdb reads it.
        QFile f(pwfile);
        if (!f.open(QIODevice::WriteOnly) || f.write(m_password.toUtf8() + '\n') < 0) {
            *why = QStringLiteral("cannot write the test cluster's password file");
            return false;
        }
    }
    QFile::setPermissions(pwfile, QFile::ReadOwner | QFile::WriteOwner);
    // With access for the owner only, initdb running as "nobody" could not read the file if root
    // still owned it.
    if (m_asNobody && ::chown(QFile::encodeName(pwfile).constData(), 65534, 65534) != 0) {
        *why = QStringLiteral("cannot hand the password file to nobody");
        return false;
    }
    QString out;
    // The fixed locale and encoding keep sorting and text handling independent of the machine's
    // settings. -N skips syncing the new files to disk, whatever setDurable() was given.
    if (!run({m_bin + QStringLiteral("/initdb"), QStringLiteral("-D"), m_data, QStringLiteral("-U"),
              superuser(), QStringLiteral("--pwfile=") + pwfile, QStringLiteral("-A"),
              QStringLiteral("scram-sha-256"), QStringLiteral("-E"), QStringLiteral("UTF8"),
              QStringLiteral("--locale=C.UTF-8"), QStringLiteral("-N")},
             &out)) {
        *why = QStringLiteral("initdb failed: ") + out;
        return false;
    }
    QFile::remove(pwfile);
    if (m_tcp && !configureTls(why))
        return false;
    // the socket in the cluster's own folder, no TCP unless asked for;
    // durability off, as nothing outlives the run
    QString options = QStringLiteral("-k %1 -c max_connections=60").arg(m_dir->path());
    // An empty address list turns TCP off. m_port then keeps 5432, which merely names the socket
    // file in the cluster's own folder, so several clusters can share the number.
    if (!m_tcp)
        options += QStringLiteral(" -c listen_addresses=''");
    else
        options += QStringLiteral(" -c listen_addresses=127.0.0.1 -c ssl=on"
                                  " -c ssl_cert_file=server.crt -c ssl_key_file=server.key");
    if (m_options.logConnections)
        options += QStringLiteral(" -c log_connections=on");
    if (!g_durable)
        options +=
            QStringLiteral(" -c fsync=off -c synchronous_commit=off -c full_page_writes=off");
    // a free port can be taken by another program before the server binds
    // it: then another one
    for (int attempt = 1;; ++attempt) {
        QString portOption;
        if (m_tcp) {
            m_port = freeLoopbackPort();
            portOption = QStringLiteral(" -p %1").arg(m_port);
        }
        // -w makes pg_ctl wait until the server accepts connections, so the set-up below can
        // connect at once.
        if (run({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), m_data,
                 QStringLiteral("-l"), m_dir->filePath(QStringLiteral("server.log")),
                 QStringLiteral("-o"), options + portOption, QStringLiteral("-w"),
                 QStringLiteral("start")},
                &out))
            break;
        // At most three starts, each with a newly picked port. Without TCP nothing would differ
        // the second time, so the first failure is final.
        if (m_tcp && attempt < 3)
            continue;
        *why = QStringLiteral("pg_ctl start failed: ") + out + QLatin1Char(' ') + serverLog();
        return false;
    }
    // Set before the SQL below, so that a failure there still has the destructor stop the server.
    m_running = true;
    try {
        ServerLedger postgres = ledger(QString());
        // The office database does not exist yet; "postgres" is one that initdb makes.
        postgres.database = QStringLiteral("postgres");
        auto c = Connection::openServer(postgres, m_password, QStringLiteral("pg-setup"), false);
        // the office database and its owner as the README's set-up makes
        // them (createuser --createrole, createdb -O), prepared by that owner
        c->exec(QStringLiteral("CREATE ROLE %1 LOGIN CREATEROLE PASSWORD '%2'")
                    .arg(owner(), m_password));
        // template0 is the template that allows an encoding other than its own.
        c->exec(QStringLiteral("CREATE DATABASE velmora OWNER %1 ENCODING 'UTF8' "
                               "TEMPLATE template0")
                    .arg(owner()));
        c.reset();
        // In PostgreSQL an object belongs to the role that creates it, so the store is made over
        // the owner's connection and not the superuser's.
        if (g_prepared) {
            auto store = Connection::openServer(ledger(QString(), owner()), m_password,
                                                QStringLiteral("pg-setup"), false);
            ServerSchema::createUserStore(*store);
        }
    } catch (const DbError& e) {
        *why = QStringLiteral("the test cluster's database could not be made: ") + e.message();
        return false;
    }
    // Counts everything from the search for the binaries to the user store.
    m_startMs = timer.elapsed();
    return true;
}

// "immediate" skips the final checkpoint, as the data is thrown away. This body runs before the
// members go, so m_dir removes its folder only after the server has been told to stop.
PgCluster::~PgCluster() {
    if (m_running)
        run({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), m_data, QStringLiteral("-m"),
             QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")},
            nullptr, 30000);
}

QString PgCluster::serverLog() const {
    QFile log(m_dir->filePath(QStringLiteral("server.log")));
    if (!log.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(log.readAll());
}

// The host is a folder, which libpq takes as the place of the Unix socket. That holds for a TLS
// cluster too: a test that wants TCP has to set the host itself.
ServerLedger PgCluster::ledger(const QString& schema, const QString& user) const {
    ServerLedger l;
    l.host = m_dir->path();
    l.port = m_port;
    l.database = database();
    l.schema = schema;
    l.user = user.isEmpty() ? superuser() : user;
    return l;
}

std::unique_ptr<Connection> PgCluster::admin(const QString& schema) const {
    return Connection::openServer(ledger(schema), m_password, QStringLiteral("pg-admin"),
                                  !schema.isEmpty());
}

// One counter serves all stems: newLedger("a") and then newLedger("b") give a_1 and b_2. It rises
// before the schema is made, so a failed name is not used again.
QString PgCluster::newLedger(const QString& stem) {
    const QString name = QStringLiteral("%1_%2").arg(stem).arg(++m_ledgers);
    auto c = admin();
    ServerSchema::createLedger(*c, name);
    return name;
}

// Leaves out the asking session itself, which matters when `user` is the superuser. Unlike
// terminate(), it does not wait for the sessions to go.
void PgCluster::terminateSessionsOf(const QString& user) const {
    auto c = admin();
    c->query(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity where "
                            "usename = ? and pid <> pg_backend_pid()"),
             {user});
}

void PgCluster::terminate(Connection& connection) const {
    // Asked over the connection itself, as that is the session whose process is wanted; the ending
    // is then done from a second one.
    RecordSet pid = connection.query(QStringLiteral("select pg_backend_pid()"));
    if (!pid.next())
        return;
    const QVariant id = pid.value(0);
    auto c = admin();
    RecordSet done =
        c->query(QStringLiteral("select pg_terminate_backend(?::integer)"), {id.toInt()});
    // gone once the server no longer lists it
    for (int k = 0; k < 200; ++k) {
        // pg_terminate_backend() only sends a signal, so the session can linger. After 200 looks,
        // 10 ms apart, the wait ends without an error.
        RecordSet left = c->query(
            QStringLiteral("select 1 from pg_stat_activity where pid = ?::integer"), {id.toInt()});
        if (!left.next())
            return;
        QThread::msleep(10);
    }
}

} // namespace velmora::test
