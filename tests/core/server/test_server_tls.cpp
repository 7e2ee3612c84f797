// Logins that check the server: config.ini's sslmode, sslrootcert and
// channel_binding reach libpq, a server whose certificate fails the check is
// refused with a message saying why, and it never sees the user name or the
// password. The server is a cluster of this test's own on TCP 127.0.0.1,
// TLS only, with a certificate for "localhost" from a CA made for the run.

#include "core/db/Connection.h"
#include "core/db/server/ServerLedger.h"
#include "core/settings/AppState.h"
#include "core/settings/IniFile.h"
#include "core/settings/Settings.h"
#include "core/users/ServerLogin.h"
#include "support/PgCluster.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;

namespace {

const QString kClerk = QStringLiteral("tls_clerk");
const QString kPassword = QStringLiteral("clerk-password");

} // namespace

class ServerTlsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_work; // the CAs' keys and the server's files
    QTemporaryDir m_data; // the clerk's data directory
    AppState m_state;     // on m_data
    std::unique_ptr<test::PgCluster> m_cluster;
    QString m_missing; // why there is no cluster

    // Runs openssl in m_work; "" when it succeeded, else what it said.
    QString openssl(const QStringList& arguments) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(m_work.path());
        p.start(QStringLiteral("openssl"), arguments);
        if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return QString();
        if (p.state() != QProcess::NotRunning)
            p.kill(), p.waitForFinished(2000);
        return QStringLiteral("openssl %1 failed: %2")
            .arg(arguments.value(0), QString::fromLocal8Bit(p.readAll()).trimmed());
    }

    // A CA (key and self-signed certificate) named `stem`.
    QString makeCa(const QString& stem, const QString& name) {
        return openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", stem + ".key", "-out", stem + ".crt", "-days", "2",
                        "-subj", "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE",
                        "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    }

    // The office CA, another one nobody asked for, and the server's key and
    // certificate for "localhost" only, signed by the office CA.
    QString makeCertificates() {
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
            return QStringLiteral("openssl is not installed: the TLS cases are not run");
        QFile ext(m_work.filePath(QStringLiteral("server.ext")));
        if (!ext.open(QIODevice::WriteOnly) ||
            ext.write("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n"
                      "keyUsage=critical,digitalSignature,keyEncipherment\n"
                      "extendedKeyUsage=serverAuth\n") < 0)
            return QStringLiteral("cannot write the server certificate's extensions");
        ext.close();
        for (const QString& problem :
             {makeCa(QStringLiteral("office-ca"), QStringLiteral("Office test CA")),
              makeCa(QStringLiteral("other-ca"), QStringLiteral("Unrelated test CA")),
              openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                       "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
                       "/CN=localhost"}),
              openssl({"x509", "-req", "-in", "server.csr", "-CA", "office-ca.crt", "-CAkey",
                       "office-ca.key", "-CAcreateserial", "-days", "2", "-extfile", "server.ext",
                       "-out", "server.crt"})})
            if (!problem.isEmpty())
                return problem;
        // only the CAs' certificates go to the clerk's data directory
        for (const char* name : {"office-ca.crt", "other-ca.crt"})
            if (!QFile::copy(m_work.filePath(QLatin1String(name)),
                             m_data.filePath(QLatin1String(name))))
                return QStringLiteral("cannot copy %1 to the data directory").arg(name);
        // libpq's connection string needs this path quoted
        const QString quoted = m_data.filePath(QStringLiteral("办公室 证书/office's ca.crt"));
        if (!QDir().mkpath(QFileInfo(quoted).path()) ||
            !QFile::copy(m_work.filePath(QStringLiteral("office-ca.crt")), quoted))
            return QStringLiteral("cannot copy the office CA to a folder with a space");
        QFile junk(m_data.filePath(QStringLiteral("not-a-ca.crt")));
        if (!junk.open(QIODevice::WriteOnly) || junk.write("no certificate here\n") < 0)
            return QStringLiteral("cannot write a file that is no certificate");
        return QString();
    }

    // The [服务器] section of the clerk's config.ini.
    bool writeServer(const QString& host, const QString& sslmode, const QString& rootCert,
                     const QString& channelBinding) const {
        const QString config = m_state.configPath();
        const QString section = QStringLiteral("服务器");
        return IniFile::write(config, section, QStringLiteral("主机"), host) &&
               IniFile::write(config, section, QStringLiteral("端口"),
                              QString::number(m_cluster ? m_cluster->tcpPort() : 5432)) &&
               IniFile::write(config, section, QStringLiteral("数据库"),
                              test::PgCluster::database()) &&
               IniFile::write(config, section, QStringLiteral("sslmode"), sslmode) &&
               IniFile::write(config, section, QStringLiteral("sslrootcert"), rootCert) &&
               IniFile::write(config, section, QStringLiteral("channel_binding"), channelBinding);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_work.isValid() && m_data.isValid());
        m_state.programDirectory = m_data.path();
        m_missing = makeCertificates();
        if (!m_missing.isEmpty())
            return;
        test::PgCluster::Options options;
        options.tlsCertFile = m_work.filePath(QStringLiteral("server.crt"));
        options.tlsKeyFile = m_work.filePath(QStringLiteral("server.key"));
        options.logConnections = true;
        m_cluster = test::PgCluster::start(options, &m_missing);
        if (!m_cluster)
            return;
        // the office's set-up, over the cluster's socket: an administrator
        // and one ledger, which the login then takes
        Settings::ServerSettings socket;
        socket.host = m_cluster->ledger(QString()).host;
        socket.port = m_cluster->ledger(QString()).port;
        socket.database = test::PgCluster::database();
        QCOMPARE(ServerLogin::initializeServer(socket, test::PgCluster::owner(),
                                               m_cluster->password(), kClerk, kPassword,
                                               QStringLiteral("tls_ledger")),
                 QString());
    }

    void cleanupTestCase() {
        Connection::forgetServerLogins();
        m_cluster.reset();
    }

    // config.ini keys ledgers by a hash of the address and the login list
    // keeps addresses: a ledger without the new fields has the text it
    // always had, and one with them reads back whole.
    void addressOfALedger() {
        ServerLedger ledger;
        ledger.host = QStringLiteral("db.office");
        ledger.database = QStringLiteral("velmora");
        ledger.sslmode = QStringLiteral("require");
        ledger.schema = QStringLiteral("2027年专项指标");
        ledger.user = QStringLiteral("张三");
        QCOMPARE(ledger.address(),
                 QStringLiteral("velmora-server:host=db.office&port=5432&database=velmora&"
                                "sslmode=require&schema=2027%E5%B9%B4%E4%B8%93%E9%A1%B9%E6%8C%87%"
                                "E6%A0%87&user=%E5%BC%A0%E4%B8%89"));
        QCOMPARE(ServerLedger::fromAddress(ledger.address()).sslrootcert, QString());

        ledger.sslmode = QStringLiteral("verify-full");
        ledger.sslrootcert = QStringLiteral("/srv/办公室 数据/office-ca.crt");
        ledger.channelBinding = QStringLiteral("require");
        const ServerLedger back = ServerLedger::fromAddress(ledger.address());
        QCOMPARE(back.address(), ledger.address());
        QCOMPARE(back.sslrootcert, ledger.sslrootcert);
        QCOMPARE(back.channelBinding, ledger.channelBinding);
        QCOMPARE(back.schema, ledger.schema);
        QVERIFY(back.sameLogin(ledger) && back.sameServerChecks(ledger));
        QVERIFY(back.userStore().sameServerChecks(ledger));
    }

    void rootCertificateInTheDataDirectory_data() {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("read"); // {data}: the data directory

        QTest::newRow("a name") << "office-ca.crt"
                                << "{data}/office-ca.crt";
        QTest::newRow("a relative path") << "certs/../tls/office-ca.crt"
                                         << "{data}/tls/office-ca.crt";
        QTest::newRow("an absolute path") << "/etc/velmora/office-ca.crt"
                                          << "/etc/velmora/office-ca.crt";
        QTest::newRow("libpq's system roots") << "system"
                                              << "system";
        QTest::newRow("not set") << ""
                                 << "";
    }
    void rootCertificateInTheDataDirectory() {
        QFETCH(QString, written);
        QFETCH(QString, read);
        QVERIFY(writeServer(QStringLiteral("db.office"), QStringLiteral("verify-full"), written,
                            QStringLiteral("require")));
        const Settings::ServerSettings server = Settings::server(m_state);
        QCOMPARE(server.sslrootcert, read.replace(QStringLiteral("{data}"), m_data.path()));
        QCOMPARE(server.sslmode, QStringLiteral("verify-full"));
        QCOMPARE(server.channelBinding, QStringLiteral("require"));
        const ServerLedger store = ServerLogin::userStoreOf(server, kClerk);
        QCOMPARE(store.sslrootcert, server.sslrootcert);
        QCOMPARE(store.channelBinding, server.channelBinding);
    }

    void login_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("sslmode");
        QTest::addColumn<QString>("rootCert"); // as config.ini has it
        QTest::addColumn<QString>("channelBinding");
        // "" when the login succeeds; else what the refusal says ({data}: the
        // data directory). A refused login types a wrong password: were it
        // checked, the message would say so.
        QTest::addColumn<QString>("refusal");

        const QString notSigned =
            QStringLiteral("服务器证书无法用所配置的根证书（sslrootcert）验证");
        QTest::newRow("verify-full, the office CA, channel binding") << "localhost"
                                                                     << "verify-full"
                                                                     << "office-ca.crt"
                                                                     << "require"
                                                                     << "";
        QTest::newRow("verify-full, the office CA in a folder with a space and a quote")
            << "localhost"
            << "verify-full"
            << "办公室 证书/office's ca.crt"
            << "require"
            << "";
        QTest::newRow("verify-ca ignores the host name") << "127.0.0.1"
                                                         << "verify-ca"
                                                         << "office-ca.crt"
                                                         << ""
                                                         << "";
        QTest::newRow("verify-full, another CA") << "localhost"
                                                 << "verify-full"
                                                 << "other-ca.crt"
                                                 << "require" << notSigned;
        QTest::newRow("verify-ca, another CA") << "127.0.0.1"
                                               << "verify-ca"
                                               << "other-ca.crt"
                                               << "" << notSigned;
        QTest::newRow("verify-full, a host not on the certificate")
            << "127.0.0.1"
            << "verify-full"
            << "office-ca.crt"
            << "require"
            << "服务器证书上的主机名与所连接的主机“127.0.0.1”不符";
        QTest::newRow("verify-full, no CA file") << "localhost"
                                                 << "verify-full"
                                                 << "missing-ca.crt"
                                                 << "require"
                                                 << "找不到根证书文件“{data}/missing-ca.crt”";
        QTest::newRow("verify-full, a CA file that is no certificate")
            << "localhost"
            << "verify-full"
            << "not-a-ca.crt"
            << "require"
            << "根证书文件“{data}/not-a-ca.crt”无法读取";
        // the path goes to libpq whole: nothing in it is read as an option
        QTest::newRow("verify-full, a semicolon in the CA's path")
            << "localhost"
            << "verify-full"
            << "a;b.crt sslmode=disable"
            << "require"
            << "找不到根证书文件“{data}/a;b.crt sslmode=disable”";
    }
    void login() {
        if (!m_cluster)
            VELMORA_SERVER_MISSING(m_missing);
        QFETCH(QString, host);
        QFETCH(QString, sslmode);
        QFETCH(QString, rootCert);
        QFETCH(QString, channelBinding);
        QFETCH(QString, refusal);
        refusal.replace(QStringLiteral("{data}"), QDir::toNativeSeparators(m_data.path()));
        QVERIFY(writeServer(host, sslmode, rootCert, channelBinding));
        const Settings::ServerSettings server = Settings::server(m_state);
        const qsizetype logBefore = m_cluster->serverLog().size();

        const ServerLogin::Result result =
            ServerLogin::logIn(server, QString(), kClerk,
                               refusal.isEmpty() ? kPassword : QStringLiteral("wrong"), nullptr);
        const QString log = m_cluster->serverLog().mid(logBefore);

        if (!refusal.isEmpty()) {
            QVERIFY(!result.ok);
            QVERIFY2(result.message.contains(refusal), qPrintable(result.message));
            QVERIFY2(!result.message.contains(QStringLiteral("用户名或密码错误")),
                     qPrintable(result.message));
            // the server never learnt who was logging in
            QVERIFY2(!log.contains(kClerk), qPrintable(log));
            return;
        }
        QVERIFY2(result.ok, qPrintable(result.message));
        QVERIFY2(log.contains(QStringLiteral("connection authorized: user=") + kClerk) &&
                     log.contains(QStringLiteral("SSL enabled")),
                 qPrintable(log));
        // every window opens the ledger by its address, with the same checks
        const ServerLedger& ledger = result.ledger;
        QCOMPARE(ledger.sslrootcert, m_data.filePath(rootCert));
        auto window = Connection::open(ledger.address(), QStringLiteral("window"));
        RecordSet ssl = window->query(
            QStringLiteral("select ssl from pg_stat_ssl where pid = pg_backend_pid()"));
        QVERIFY(ssl.next());
        QVERIFY(ssl.value(0).toBool());
        // how the server is checked is no part of which ledger it is
        const QString identity = window->ledgerIdentity();
        QVERIFY2(!identity.contains(QStringLiteral("verify")) &&
                     !identity.contains(QStringLiteral("sslrootcert")) &&
                     !identity.contains(QStringLiteral("channel_binding")),
                 qPrintable(identity));
        // the session's password goes to no address that checks the server less
        ServerLedger weaker = ledger;
        weaker.sslmode = QStringLiteral("require");
        weaker.sslrootcert.clear();
        QVERIFY(!Connection::rememberedPassword(weaker));
    }
};

QTEST_GUILESS_MAIN(ServerTlsTest)
#include "test_server_tls.moc"
