#pragma once

#include "core/db/server/ServerLedger.h"

#include <QString>
#include <optional>

namespace velmora {

struct AppState;
class Connection;

// "上传到服务器": a ledger file of this computer put on the office's server
// as a new ledger (LedgerCopy::upload, compared row by row).
namespace ServerUpload {

// Why the command cannot run here, "" when it can: no server in config.ini,
// or `actor` is no administrator. On a server ledger (`session` a
// connection on it) the server says whether the session's login is one;
// from a file, the data directory's user store (AdminTasks::refusal).
QString refusal(const AppState& state, const QString& actor, Connection* session);

// The server login of a session on a server ledger, for the user store
// (schema cleared), with the password the login left for the session;
// nothing when the session is on a file or left no password.
struct Login {
    ServerLedger store;
    QString password;
};
std::optional<Login> sessionLogin(const QString& ledgerPath);

// The login `user` on the server of config.ini (for a session on a file).
ServerLedger serverLogin(const AppState& state, const QString& user);

// The name a file's ledger gets on the server unless another is given: the
// file's name without its extension.
QString defaultName(const QString& file);

// Puts `file` on the server as `name` as `login` with `password`, then adds
// the name to the server's ledgers remembered in config.ini (when the data
// directory can be written), so the login lists it. Returns the message to
// show; DbError says why it failed.
QString upload(const AppState& state, const QString& file, const ServerLedger& login,
               const QString& password, const QString& name);

// The message of a done upload.
QString doneMessage(const QString& name);

} // namespace ServerUpload

} // namespace velmora
