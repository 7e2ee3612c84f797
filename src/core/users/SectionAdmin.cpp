/*
 * Supplies the lists for the sections page and carries out an administrator's saving, renaming and
 * deleting of sections. Two connections are involved: sections and budget units live in the
 * ledger, while users and the actor's role come from the user store. save() and remove() check the
 * role first and answer with a UserAdmin::Outcome, whose `changed` is true only after the ledger
 * has been written.
 */
#include "core/users/SectionAdmin.h"

#include "core/db/Connection.h"
#include "core/db/IndicatorStore.h"
#include "core/db/Refusals.h"
#include "core/db/UserStore.h"

#include <QCollator>
#include <algorithm>

namespace velmora::SectionAdmin {

namespace {

UserAdmin::Outcome said(const QString& message) {
    return {false, message};
}

UserAdmin::Outcome done(const QString& message) {
    return {true, message};
}

bool exists(Connection& ledger, const QString& name) {
    const auto sections = SectionStore::all(ledger);
    return std::any_of(sections.begin(), sections.end(),
                       [&](const Section& s) { return s.name == name; });
}

} // namespace

Choices read(Connection& ledger, Connection& userStore) {
    Choices out;
    out.sections = SectionStore::all(ledger);
    for (const UserRecord& u : UserStore::listByDay(userStore))
        out.users << u.username;
    // Rows with nothing in that column would otherwise show up as a blank choice.
    for (const QString& unit : IndicatorStore::distinctValues(ledger, 'a'))
        if (!unit.isEmpty())
            out.units << unit;
    // The Chinese locale's collation orders the units; a plain QString comparison would sort them
    // by character code.
    QCollator byName(QLocale(QLocale::Chinese, QLocale::China));
    std::sort(out.units.begin(), out.units.end(),
              [&](const QString& x, const QString& y) { return byName.compare(x, y) < 0; });
    return out;
}

UserAdmin::Outcome save(Connection& ledger, Connection& userStore, const QString& actor,
                        const SaveRequest& request) {
    if (!UserAdmin::isAdministrator(userStore, actor))
        return said(UserAdmin::kAdministratorsOnly);
    Section section = request.section;
    // Trimmed before any test, so a name of blanks counts as empty, and " A " is compared and
    // stored as "A".
    section.name = section.name.trimmed();
    if (section.name.isEmpty())
        return said(refusalText(RefusalCode::SectionNameEmpty));
    // a new name must not take over another section
    if (section.name != request.previous && exists(ledger, section.name))
        return said(QStringLiteral("科室“%1”已存在！").arg(section.name));
    // the new one is written before the old name goes, so a failure between
    // the two leaves both rather than neither
    SectionStore::save(ledger, section);
    // Only a rename gets here: a new section has no previous name, and with an unchanged name this
    // would delete what was just saved.
    if (!request.previous.isEmpty() && request.previous != section.name)
        SectionStore::remove(ledger, request.previous);
    return done(QStringLiteral("科室保存成功！"));
}

UserAdmin::Outcome remove(Connection& ledger, Connection& userStore, const QString& actor,
                          const QString& name) {
    if (!UserAdmin::isAdministrator(userStore, actor))
        return said(UserAdmin::kAdministratorsOnly);
    if (name.isEmpty())
        return said(QStringLiteral("请在列表中选择一个科室！"));
    SectionStore::remove(ledger, name);
    return done(QStringLiteral("科室删除成功！"));
}

} // namespace velmora::SectionAdmin
