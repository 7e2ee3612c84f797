/*
 * Maps the program's settings onto fixed sections and keys of config.ini, read and written through
 * IniFile at AppState::configPath(). Nothing is cached: a getter reads the file anew, and a name
 * list is changed by reading it, editing it and writing the whole value back. A missing or unread
 * value arrives as "", which server() turns into its defaults where it has them.
 */
#include "core/settings/Settings.h"

#include "core/settings/AppState.h"
#include "core/settings/IniFile.h"

#include <QCryptographicHash>
#include <QDir>

namespace velmora::Settings {

QString fileProblem(const AppState& state) {
    return IniFile::problem(state.configPath());
}

QString lastDatabase(const AppState& state) {
    return IniFile::read(state.configPath(), QStringLiteral("数据库"), QStringLiteral("文件名"));
}

bool setLastDatabase(const AppState& state, const QString& fileName) {
    return IniFile::write(state.configPath(), QStringLiteral("数据库"), QStringLiteral("文件名"),
                          fileName);
}

namespace {

const QString kServer = QStringLiteral("服务器");

// Names in one value, separated by commas. A ledger's schema name never holds
// one (letters, digits, '_' and CJK); a user name that does is not
// remembered. A stray comma in a hand-edited file only splits a name.
QStringList splitNames(const QString& value) {
    QStringList names;
    // Order is kept and the first of equal names wins: "a, b,,a" gives "a" and "b". Names
    // differing only in letter case both stay.
    for (const QString& n : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString t = n.trimmed();
        if (!t.isEmpty() && !names.contains(t))
            names << t;
    }
    return names;
}

} // namespace

ServerSettings server(const AppState& state) {
    const QString path = state.configPath();
    ServerSettings s;
    s.host = IniFile::read(path, kServer, QStringLiteral("主机"));
    s.database = IniFile::read(path, kServer, QStringLiteral("数据库"));
    s.sslmode = IniFile::read(path, kServer, QStringLiteral("sslmode"));
    s.channelBinding = IniFile::read(path, kServer, QStringLiteral("channel_binding"));
    // An empty value must stay empty, since resolving it would yield the data directory itself. An
    // absolute path is kept; "../ca.crt" under "/srv/data" becomes "/srv/ca.crt".
    const QString rootCert = IniFile::read(path, kServer, QStringLiteral("sslrootcert"));
    // libpq's "system" (the system's trusted roots, libpq 16 on) is no file
    if (rootCert == QLatin1String("system"))
        s.sslrootcert = rootCert;
    else if (!rootCert.isEmpty())
        s.sslrootcert = QDir::cleanPath(
            QDir(state.programDirectory).absoluteFilePath(QDir::fromNativeSeparators(rootCert)));
    bool ok = false;
    const int port = IniFile::read(path, kServer, QStringLiteral("端口")).toInt(&ok);
    // "70000" parses well, so the range is tested too; a rejected or missing port leaves the 5432
    // that ServerSettings starts with.
    if (ok && port >= 1 && port <= 65535)
        s.port = port;
    return s;
}

QStringList serverLedgers(const AppState& state) {
    return splitNames(IniFile::read(state.configPath(), kServer, QStringLiteral("账套")));
}

bool setServerLedgers(const AppState& state, const QStringList& names) {
    // The names are joined as they are, so one holding a comma would come back from
    // serverLedgers() as two.
    return IniFile::write(state.configPath(), kServer, QStringLiteral("账套"),
                          names.join(QLatin1Char(',')));
}

bool addServerLedger(const AppState& state, const QString& name) {
    QStringList names = serverLedgers(state);
    if (names.contains(name))
        return true;
    names << name;
    return setServerLedgers(state, names);
}

QStringList serverUsers(const AppState& state) {
    return splitNames(IniFile::read(state.configPath(), kServer, QStringLiteral("用户")));
}

bool rememberServerUser(const AppState& state, const QString& user) {
    // Such a name is skipped with true, because having nothing to store is no write failure.
    if (user.contains(QLatin1Char(',')) || user.trimmed().isEmpty())
        return true;
    QStringList users = serverUsers(state);
    // Removing before prepending moves a known user to the front: "b" on "a,b,c" gives "b,a,c".
    // Beyond 20 names the one used longest ago drops out.
    users.removeAll(user);
    users.prepend(user);
    while (users.size() > 20)
        users.removeLast();
    return IniFile::write(state.configPath(), kServer, QStringLiteral("用户"),
                          users.join(QLatin1Char(',')));
}

namespace {

const QString kSeenLog = QStringLiteral("日志校验");

// IniFile cuts a line at its first "=" and ignores letter case in keys, so a raw path could be
// split or confused with another; 40 hex digits cannot be split. A different hash or text encoding
// here would leave stored marks unfound.
QString ledgerKey(const QString& ledgerIdentity) {
    return QString::fromLatin1(
        QCryptographicHash::hash(ledgerIdentity.toUtf8(), QCryptographicHash::Sha1).toHex());
}

} // namespace

QString seenLogRecord(const AppState& state, const QString& ledgerIdentity) {
    return IniFile::read(state.configPath(), kSeenLog, ledgerKey(ledgerIdentity));
}

bool setSeenLogRecord(const AppState& state, const QString& ledgerIdentity, const QString& mark) {
    return IniFile::write(state.configPath(), kSeenLog, ledgerKey(ledgerIdentity), mark);
}

QString resetPassword(const AppState& state) {
    const QString v =
        IniFile::read(state.configPath(), QStringLiteral("用户"), QStringLiteral("重置密码"));
    return v.isEmpty() ? QStringLiteral("586") : v;
}

} // namespace velmora::Settings
