#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

class Connection;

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

// The user store's schema with its table and the two group roles with their
// rights, on `connection` (a superuser's or the database owner's), in one
// transaction. Nothing happens when it is there already.
void createUserStore(Connection& connection);

// A new, empty ledger schema `schema` with its tables, its document counter
// and the two group roles' rights, in one transaction on `connection`: a
// half-made ledger never appears. DbError when the name is taken or not
// allowed.
void createLedger(Connection& connection, const QString& schema);

// Checks that the connection's ledger schema has every table and column.
// Reads only. DbError naming the ledger.
void check(Connection& connection);

// The ledgers of the database `connection` is on, by name.
QStringList ledgers(Connection& connection);

// The server's side of the user administration, on an administrator's
// connection. Each user is a login role in one of the two group roles (an
// administrator's login may also create and drop roles). The password is
// turned into a SCRAM-SHA-256 verifier here, so it reaches neither the server
// nor its log as text. DbError when the server refuses (no right, a name
// that is taken).
void createLogin(Connection& connection, const QString& user, const QString& password,
                 const QString& role);
void setPassword(Connection& connection, const QString& user, const QString& password);
void dropLogin(Connection& connection, const QString& user);

} // namespace ServerSchema

// Connection::open's check of a server ledger.
void checkServerSchema(Connection& connection);

} // namespace velmora
