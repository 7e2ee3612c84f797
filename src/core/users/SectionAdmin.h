#pragma once

#include "core/db/SectionStore.h"
#include "core/users/UserAdmin.h"

#include <QStringList>
#include <vector>

namespace velmora {

class Connection;

// The sections page of the user administration: what it lists, and the
// administrator's saving and deleting of a section. The actor's role is read
// from the user store each time; a server ledger's routines check it again.
namespace SectionAdmin {

// What the page offers: the ledger's sections, the users of the user store
// (oldest first) and the ledger's budget units (its distinct texts of
// column a, by name).
struct Choices {
    std::vector<Section> sections;
    QStringList users;
    QStringList units;
};
Choices read(Connection& ledger, Connection& userStore);

// A section as the page sends it: `previous` is the name of the section it
// was read as ("" for a new one); a different `section.name` renames it.
struct SaveRequest {
    QString previous;
    Section section;
};

UserAdmin::Outcome save(Connection& ledger, Connection& userStore, const QString& actor,
                        const SaveRequest& request);
UserAdmin::Outcome remove(Connection& ledger, Connection& userStore, const QString& actor,
                          const QString& name);

} // namespace SectionAdmin

} // namespace velmora
