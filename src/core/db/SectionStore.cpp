/*
 * Keeps each section as one row in sections plus one row per user and per unit in two link tables.
 * Reads query these tables directly on both kinds of ledger; all and sectionsOf first test for the
 * tables and give an empty result without them. save and remove split on isServer: a server gets a
 * single routine call, while a file gets missing tables made and then its deletes and inserts in
 * one transaction. copyInto shares the inserts but leaves tables and transaction to its caller.
 */
#include "core/db/SectionStore.h"

#include "core/db/Connection.h"
#include "core/db/Schema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <map>

namespace velmora::SectionStore {

namespace {

// section_users stands for all three tables, which prepare makes together.
bool present(Connection& c) {
    return c.hasTable(QStringLiteral("section_users"));
}

QString jsonList(const QStringList& texts) {
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact));
}

// Plain inserts that look for no existing rows, so save runs removeRows first and copyInto counts
// on an empty target. A section with two users and three units becomes 1 + 2 + 3 = 6 rows.
void writeRows(Connection& c, const Section& s) {
    c.exec(QStringLiteral("insert into sections (name) values (?)"), {s.name});
    for (const QString& user : s.users)
        c.exec(QStringLiteral("insert into section_users (section, user_name) values (?, ?)"),
               {s.name, user});
    for (const QString& unit : s.units)
        c.exec(QStringLiteral("insert into section_units (section, unit) values (?, ?)"),
               {s.name, unit});
}

// A name without rows deletes nothing and is no error, which lets save call this for a new section
// too.
void removeRows(Connection& c, const QString& name) {
    for (const char* table : {"section_users", "section_units"})
        c.exec(QStringLiteral("delete from %1 where section = ?").arg(QLatin1String(table)),
               {name});
    c.exec(QStringLiteral("delete from sections where name = ?"), {name});
}

// Distinct, without empty texts, in the order given.
QStringList cleaned(const QStringList& texts) {
    QStringList out;
    // {"B", "", "A", "B"} becomes {"B", "A"}: the first of equal texts keeps its place.
    for (const QString& t : texts)
        if (!t.isEmpty() && !out.contains(t))
            out << t;
    return out;
}

} // namespace

void prepare(Connection& c) {
    schema::addMissingTables(c, schema::sectionTableNames(),
                             schema::sectionCreateStatements(c.dialect()));
}

std::vector<Section> all(Connection& c) {
    std::vector<Section> out;
    if (!present(c))
        return out;
    // The map joins the three queries by name and also sets the order of the result. Link rows
    // whose section has no row in sections are passed over.
    std::map<QString, Section> byName;
    {
        RecordSet rs = c.query(QStringLiteral("select name from sections order by name"));
        while (rs.next())
            byName[rs.text(0)].name = rs.text(0);
    }
    {
        RecordSet rs = c.query(
            QStringLiteral("select section, user_name from section_users order by user_name"));
        while (rs.next())
            if (auto it = byName.find(rs.text(0)); it != byName.end())
                it->second.users << rs.text(1);
    }
    {
        RecordSet rs =
            c.query(QStringLiteral("select section, unit from section_units order by unit"));
        while (rs.next())
            if (auto it = byName.find(rs.text(0)); it != byName.end())
                it->second.units << rs.text(1);
    }
    for (auto& [name, section] : byName)
        out.push_back(std::move(section));
    return out;
}

QStringList sectionsOf(Connection& c, const QString& user) {
    QStringList out;
    if (!present(c))
        return out;
    RecordSet rs = c.query(QStringLiteral("select distinct section from section_users where "
                                          "user_name = ? order by section"),
                           {user});
    while (rs.next())
        out << rs.text(0);
    return out;
}

QStringList unitsOf(Connection& c, const QStringList& sections) {
    QStringList out;
    // An empty list runs no query, so the empty answer of sectionsOf can be passed straight in.
    for (const QString& section : sections) {
        RecordSet rs = c.query(
            QStringLiteral("select unit from section_units where section = ? order by unit"),
            {section});
        while (rs.next())
            out << rs.text(0);
    }
    // A unit shared by sections stays once, at its first place: units 1, 3 and then 1, 2 give 1,
    // 3, 2.
    out.removeDuplicates();
    return out;
}

void save(Connection& c, const Section& section) {
    Section s{section.name.trimmed(), cleaned(section.users), cleaned(section.units)};
    if (c.isServer()) {
        c.callOnce(QStringLiteral("select section_save(?, ?::jsonb, ?::jsonb)"),
                   {s.name, jsonList(s.users), jsonList(s.units)});
        return;
    }
    // A file from before sections needs its tables before the deletes can run. Deletes and inserts
    // then share one transaction, so a failure between them leaves the section as it was.
    prepare(c);
    Transaction tx(c);
    removeRows(c, s.name);
    writeRows(c, s);
    tx.commit();
}

void remove(Connection& c, const QString& name) {
    if (c.isServer()) {
        c.callOnce(QStringLiteral("select section_delete(?)"), {name});
        return;
    }
    prepare(c);
    Transaction tx(c);
    removeRows(c, name);
    tx.commit();
}

void copyInto(Connection& c, const std::vector<Section>& sections) {
    for (const Section& s : sections)
        writeRows(c, s);
}

} // namespace velmora::SectionStore
