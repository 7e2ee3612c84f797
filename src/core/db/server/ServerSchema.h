#pragma once

#include "core/db/server/ServerLedger.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace velmora {

class Connection;
class RecordSet;
struct Statement;

// The tables of ledgers and of the user store on a PostgreSQL server: the same
// tables, columns and width limits as a ledger file, ID an identity column,
// amounts numeric(15,2). A ledger is a schema of the office's database marked
// as one of ours; the user store is the schema ServerLedger::userSchema().
namespace ServerSchema {

// The schema's mark, so the program lists only its own ledgers.
inline constexpr const char* kLedgerMark = "velmora-ledger:1";
// The two group roles of the program; every user is a login role in one.
inline constexpr const char16_t* kAdminRole = u"管理员";
inline constexpr const char16_t* kUserRole = u"普通用户";
// The role without login that owns the user store, every ledger schema and
// every routine; logins act only through its routines.
inline constexpr const char* kOwnerRole = "velmora_owner";
// The sessions one login may have open at once (every window of the program
// on every computer it runs on): a clerk cannot take the server's every
// connection.
inline constexpr int kLoginConnectionLimit = 12;
// How long a transaction may hold a ledger's rows that another clerk waits
// for before the server ends it, in seconds (the default; the table
// velmora_users.limits keeps the office's value).
inline constexpr int kStallSeconds = 20;

// `text`, a routine file's SQL (`source` names it), with every
// "@refusal:key@" made the literal of that refusal's text (refusalSqlLiteral);
// a key the catalogue lacks throws DbError.
QString fillRefusals(QString text, const QString& source);

// Prepares the office database, in one transaction on `connection` (the
// database owner's, who must have CREATEROLE, or a superuser's): the owner
// role (which the connection's login joins), the two group roles, the user
// store's schema with its table and routines, and what makes a ledger.
// Running it again brings the routines up to date, and the logins an older
// version made to the rules of now (tidyLogins, in ServerLogins.h); it
// changes no row. Returns what it changed about the logins, one line each.
QStringList createUserStore(Connection& connection);

// A new, empty ledger schema `schema` with its tables, its document counter,
// its routines and the two group roles' rights, made by the server's routine
// (an administrator's or the owner's connection): a half-made ledger never
// appears. DbError when the name is taken or not allowed, Refusal when the
// login may not.
void createLedger(Connection& connection, const QString& schema);

// Whether the database `connection` is on has a schema `name` (a ledger of
// ours or anything else): a new ledger never takes such a name.
bool nameTaken(Connection& connection, const QString& name);

// Makes the ledger `ledger.schema` on its server as createLedger does, through
// the session's login of `ledger` (Connection::rememberServerLogin), then runs
// `fill` on a connection to the new ledger in one transaction and commits it.
// When anything fails after the schema was made it is dropped again, so no
// half-filled ledger stays; a name that is taken leaves everything as it was.
// DbError says why it failed.
// `beforeCommit` runs after the fill, before the new ledger is committed.
void createLedger(const ServerLedger& ledger, const std::function<void(Connection&)>& fill,
                  const std::function<void()>& beforeCommit = {});

// The two halves of that, for a fill on a connection of the caller's: a
// ledger that only the administrator `connection` logs in as may write,
// listed nowhere, and the fill finished (in the fill's transaction) so that
// it is every clerk's and his rights on its tables are gone.
void beginLedger(Connection& connection, const QString& name);
void sealLedger(Connection& connection, const QString& name);

// Drops the ledger `name` that this login began and did not finish
// (beginLedger), with everything in it.
void dropLedger(Connection& connection, const QString& name);
// The same through a new connection of the session's login of `ledger`.
// False when that failed too (the server is gone, say).
bool dropLedger(const ServerLedger& ledger) noexcept;

// Checks that the connection's ledger schema has every table and column.
// Reads only. DbError naming the ledger.
void check(Connection& connection);

// The ledgers of the database `connection` is on, by name.
QStringList ledgers(Connection& connection);
// The same as a statement, and its rows as the list, for a flight of
// several (ServerAccount::loginFacts).
Statement ledgersStatement();
QStringList ledgersOf(RecordSet& rows);

} // namespace ServerSchema

// Connection::open's check of a server ledger.
void checkServerSchema(Connection& connection);

} // namespace velmora
