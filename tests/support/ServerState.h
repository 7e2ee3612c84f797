#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

class Connection;

namespace test {

class PgCluster;

// A plain libpq session as `user` of the cluster's database with the run's
// password, outside the program: the error of `sql` (several statements
// separated by ";" run in order and stop at the first error), "" when it
// ran; "cannot connect: ..." when the session did not open.
QString attempt(const PgCluster& cluster, const QString& user, const QString& sql);

// Every row of the program's tables in `schema` (a ledger's, or the user
// store's), as texts, table by table; a table the schema lacks has none.
QStringList rows(Connection& connection, const QString& schema);

// rows() of `schema`, then every role's attributes and memberships (but
// the pg_* ones) and every schema's owner and mark: what nobody outside the
// program's routines may change.
QStringList state(Connection& connection, const QString& schema);

// Runs a recording of statements (tests/fixtures/server/*.sql: each after a
// line "--@ <session> <login>") on the cluster's database, every session on
// one connection of its login with the run's password, a verifier of that
// password put in for each "@verifier:<login>@". "" or what failed.
QString replay(const PgCluster& cluster, const QString& fixture);

// Two indicators (300.00 each) and an allocation of 100.00 from the first,
// written into the server ledger `schema` through the program's own writes as
// `user`.
void writeServerFixture(const PgCluster& cluster, const QString& schema, const QString& user);

} // namespace test

} // namespace velmora
