#pragma once

#include "core/db/Statement.h"

#include <QString>
#include <QStringList>

namespace velmora {

class Connection;

// The budget units whose indicators this session sees and acts on: those of
// the sections its user is in, or every unit for an administrator and for a
// user in no section. One scope for the process, set once the ledger is
// opened for the logged-in user; the ledger's selects and the file engine's
// writes read it. A server keeps the same scope by itself (row-level
// policies and its routines), whatever this process holds.
class LedgerScope {
public:
    // Every unit.
    static LedgerScope everything() { return LedgerScope(); }
    // The units of `units` only, for a user in the sections `sections`.
    static LedgerScope only(QStringList units, QStringList sections);
    // The scope of `user` on the ledger of `connection`.
    static LedgerScope of(Connection& connection, const QString& user, bool administrator);

    static LedgerScope current();
    static void setCurrent(const LedgerScope& scope);

    bool limited() const { return m_limited; }
    bool covers(const QString& unit) const { return !m_limited || m_units.contains(unit); }
    const QStringList& units() const { return m_units; }
    // The names of the user's sections, "、"-separated; "" when unlimited.
    QString sectionNames() const { return m_sections.join(QStringLiteral("、")); }

    // " and <column> in (?, ...)" with the units bound, or nothing when the
    // scope is not limited.
    void restrict(Statement& statement, const QString& column) const;
    // The same for the allocations of `table` (data1 or an alias of it): an
    // allocation goes with its indicator's unit, whatever unit it was made
    // to; one tied to no indicator (0) by the unit it was made to.
    void restrictAllocations(Statement& statement,
                             const QString& table = QStringLiteral("data1")) const;
    // The column expression of that unit.
    static QString allocationUnit(const QString& table = QStringLiteral("data1"));
    QString condition(const QString& column) const;
    QVariantList values() const;

private:
    bool m_limited = false;
    QStringList m_units;
    QStringList m_sections;
};

// The refusal of a write that reaches an indicator of `unit` outside the
// current scope; "" when it is inside.
QString scopeRefusal(const QString& unit);

} // namespace velmora
