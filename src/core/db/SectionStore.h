#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace velmora {

class Connection;

// A section of the office: its name, its users and the budget units (texts
// of the ledger's column a) whose indicators they work on.
struct Section {
    QString name;
    QStringList users;
    QStringList units;
};

// The ledger's sections: tables `sections`, `section_users` and
// `section_units`, which belong to the ledger (a carry-over or an upload
// takes them along). On a file they are written here; on a server only
// through the administrators' routines section_save and section_delete.
namespace SectionStore {

// A ledger file written before sections gets their tables (nothing on a
// server, whose preparation makes them).
void prepare(Connection& connection);

// Every section with its users and units, by name.
std::vector<Section> all(Connection& connection);
// The sections `user` is in, by name; none on a ledger without the tables.
QStringList sectionsOf(Connection& connection, const QString& user);
// The units of `sections`, by name.
QStringList unitsOf(Connection& connection, const QStringList& sections);

// Writes `section` whole (its users and units replace what it had), a new
// one or one of that name; the caller has checked the actor. DbError on a
// failure, a Refusal from a server's routine.
void save(Connection& connection, const Section& section);
void remove(Connection& connection, const QString& name);

// Writes every section of `sections` into a ledger that has none yet (a
// carried-over or uploaded ledger, inside its filling transaction).
void copyInto(Connection& connection, const std::vector<Section>& sections);

} // namespace SectionStore

} // namespace velmora
