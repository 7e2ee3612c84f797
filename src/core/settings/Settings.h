#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

struct AppState;

// The program's settings in config.ini.
namespace Settings {

// Why config.ini is not read (over 1 MB, say), as a message to show once;
// "" when it is missing or read. While it stands the settings are the
// defaults and no setting is written: the file is left as it is.
QString fileProblem(const AppState& state);

// section "数据库", key "文件名": the ledger chosen at the last login
QString lastDatabase(const AppState& state);
bool setLastDatabase(const AppState& state, const QString& fileName);

// Section "服务器": the office's PostgreSQL server, when it has one. It holds
// where the server is, never a password.
struct ServerSettings {
    QString host; // a host name or address, or the folder of a Unix socket
    int port = 5432;
    QString database;
    QString sslmode; // libpq's sslmode; "" leaves libpq's default
    // The office's CA certificate, an absolute path; "" leaves libpq's default.
    QString sslrootcert;
    QString channelBinding; // libpq's channel_binding; "" leaves libpq's default

    bool configured() const { return !host.isEmpty() && !database.isEmpty(); }
};
// Keys "主机", "端口", "数据库", "sslmode", "sslrootcert" and "channel_binding".
// A port that is no number from 1 to 65535 gives 5432. A relative
// sslrootcert is taken in the data directory (AppState::programDirectory),
// so "office-ca.crt" names the file beside config.ini ("system" stays as it
// is: libpq's word for the system's trusted roots).
ServerSettings server(const AppState& state);

// Key "账套" of section "服务器": the server's ledgers as the last login on it
// listed them, so the login window can offer them before anyone has logged
// in. Key "用户": the user names that logged in to the server on this
// computer, the last one first.
QStringList serverLedgers(const AppState& state);
bool setServerLedgers(const AppState& state, const QStringList& names);
// Adds a ledger just made on the server to the end of that list, so the
// next login offers it before the server lists it again.
bool addServerLedger(const AppState& state, const QString& name);
QStringList serverUsers(const AppState& state);
bool rememberServerUser(const AppState& state, const QString& user);

// Section "日志校验": for each ledger, the last chained record of its
// operation log this computer saw, "id:hash" (OperationLog::ChainMark). The
// key is the hex SHA-1 of the ledger's identity (Connection::ledgerIdentity),
// so a path or server address never stands in the file as a key.
QString seenLogRecord(const AppState& state, const QString& ledgerIdentity);
bool setSeenLogRecord(const AppState& state, const QString& ledgerIdentity, const QString& mark);

// section "用户", key "重置密码": the password a reset gives; "586" when unset
QString resetPassword(const AppState& state);

} // namespace Settings

} // namespace velmora
