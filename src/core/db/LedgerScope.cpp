/*
 * Turns a user's sections into a list of units and writes that list into statements as a condition
 * with bound values. One scope is held for the whole process behind a mutex; it covers everything
 * until setCurrent() replaces it, and current() hands out a copy.
 */
#include "core/db/LedgerScope.h"

#include "core/db/Refusals.h"
#include "core/db/SectionStore.h"

#include <QMutex>
#include <QMutexLocker>

namespace velmora {

namespace {

struct Held {
    QMutex mutex;
    LedgerScope scope = LedgerScope::everything();
};

Held& held() {
    static Held h;
    return h;
}

} // namespace

LedgerScope LedgerScope::only(QStringList units, QStringList sections) {
    LedgerScope s;
    s.m_limited = true;
    units.removeDuplicates();
    s.m_units = std::move(units);
    s.m_sections = std::move(sections);
    return s;
}

LedgerScope LedgerScope::of(Connection& c, const QString& user, bool administrator) {
    if (administrator)
        return everything();
    // No section means no limit, but a section without units gives a limited scope that matches no
    // row.
    const auto sections = SectionStore::sectionsOf(c, user);
    if (sections.isEmpty())
        return everything();
    return only(SectionStore::unitsOf(c, sections), sections);
}

LedgerScope LedgerScope::current() {
    Held& h = held();
    QMutexLocker lock(&h.mutex);
    return h.scope;
}

void LedgerScope::setCurrent(const LedgerScope& scope) {
    Held& h = held();
    QMutexLocker lock(&h.mutex);
    h.scope = scope;
}

QString LedgerScope::condition(const QString& column) const {
    if (!m_limited)
        return QString();
    // sections without units see nothing
    if (m_units.isEmpty())
        return QStringLiteral(" and 1=0 ");
    QStringList marks(m_units.size(), QStringLiteral("?"));
    return QStringLiteral(" and %1 in (%2) ").arg(column, marks.join(QStringLiteral(", ")));
}

QVariantList LedgerScope::values() const {
    QVariantList out;
    if (m_limited)
        for (const QString& unit : m_units)
            out << unit;
    return out;
}

// Text and values are both appended at the end, so placeholders already in the statement must have
// their values bound beforehand. Units A and B add two marks and two values; an empty limited
// scope adds "1=0" and none.
void LedgerScope::restrict(Statement& st, const QString& column) const {
    st.sql += condition(column);
    st.params += values();
}

QString LedgerScope::allocationUnit(const QString& table) {
    return QStringLiteral("(case when %1.[2] >= 1 then (select a from data where ID = %1.[2]) "
                          "else %1.b end)")
        .arg(table);
}

void LedgerScope::restrictAllocations(Statement& st, const QString& table) const {
    restrict(st, allocationUnit(table));
}

QString scopeRefusal(const QString& unit) {
    if (LedgerScope::current().covers(unit))
        return QString();
    return refusalText(RefusalCode::OutsideSections, unit);
}

} // namespace velmora
