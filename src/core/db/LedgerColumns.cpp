/*
 * Turns a static column table into arrays indexed by grid column, so that a lookup costs one
 * bounds-checked read instead of a search. The constructor fills them all, and the const methods
 * afterwards only read them. Table order decides the select list and the text and amount indices,
 * while grid order decides the export. The layout keeps a span and not a copy, so the table must
 * outlive it.
 */
#include "core/db/LedgerColumns.h"

namespace velmora::LedgerColumns {

namespace {

// Maps a key outside the array to -1, the same value as an unfilled slot, so callers may pass any
// int.
int at(const std::vector<int>& v, int index) {
    return index >= 0 && index < int(v.size()) ? v[size_t(index)] : -1;
}

} // namespace

Layout::Layout(Table table) : m_table(table) {
    int keys = 0;
    for (const Column& c : table)
        keys = std::max(keys, c.key + 1);
    // Sized by the highest key, not the row count, so gaps between keys stay -1. Keys must not be
    // negative, as they index directly.
    m_byKey.assign(size_t(keys), -1);
    m_resultOfKey.assign(size_t(keys), -1);
    m_textOfKey.assign(size_t(keys), -1);
    m_amountOfKey.assign(size_t(keys), -1);
    QStringList fields;
    for (int row = 0; row < int(table.size()); ++row) {
        const Column& c = table[size_t(row)];
        // Must come before storedName() below, which finds the row through m_byKey.
        m_byKey[size_t(c.key)] = row;
        if (c.field) {
            // The size before the append is the field's position in the select: Marker has no
            // field and takes no position, so Id gets 0 and Unit 1.
            m_resultOfKey[size_t(c.key)] = int(fields.size());
            fields << QLatin1String(c.field);
        }
        if (c.value == Value::Text || c.value == Value::CodeAndName) {
            m_textOfKey[size_t(c.key)] = m_textCount++;
            m_textColumns.push_back(c.key);
            m_textNames << storedName(c.key);
        }
        if (c.value == Value::Amount) {
            m_amountOfKey[size_t(c.key)] = int(m_amountColumns.size());
            m_amountColumns.push_back(c.key);
        }
    }
    m_selectList = fields.join(QLatin1Char(','));
    for (const Column& c : table) {
        if (c.value != Value::CodeAndName || !c.sortKey)
            continue;
        // Searches the whole table because the code's row may come later: in kLedger, Subject
        // sorts by "i", which is the last row, giving column 18.
        for (const Column& code : table)
            if (code.value == Value::Text && code.field && qstrcmp(code.field, c.sortKey) == 0)
                m_codeColumn = code.key;
    }
    m_scratchColumns.assign(size_t(scratchCount(table)), -1);
    for (const Column& c : table)
        if (c.scratch != 0)
            m_scratchColumns[size_t(c.scratch - 'a')] = c.key;
}

const Layout& Layout::standard() {
    static const Layout layout(kLedger);
    return layout;
}

const Column* Layout::column(int key) const {
    const int row = at(m_byKey, key);
    return row >= 0 ? &m_table[size_t(row)] : nullptr;
}

QString Layout::storedName(int key) const {
    const Column* c = column(key);
    if (!c || !c->field)
        return QString();
    QString name = QLatin1String(c->field);
    // The select list keeps the brackets; only this name drops them, so "[1]" becomes "1".
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    return name;
}

int Layout::resultColumn(int key) const {
    return at(m_resultOfKey, key);
}

int Layout::textIndex(int key) const {
    return at(m_textOfKey, key);
}

int Layout::amountIndex(int key) const {
    return at(m_amountOfKey, key);
}

std::vector<int> Layout::exportColumns(std::span<const int> hidden) const {
    std::vector<int> out;
    // Walking keys gives grid order: EntryDate (14) precedes ParentMarker (15), though the table
    // lists them the other way round.
    for (int key = 0; key < int(m_byKey.size()); ++key) {
        const Column* c = column(key);
        // A column beyond the end of `hidden` counts as visible.
        if (c && c->exported && !(key < int(hidden.size()) && hidden[size_t(key)] == 1))
            out.push_back(key);
    }
    return out;
}

QString Layout::sortKeyOf(int key, const QString& current) const {
    const Column* c = column(key);
    return c && c->sortKey ? QString::fromLatin1(c->sortKey) : current;
}

bool Layout::isSortKey(const QString& sortKey) const {
    // The match is exact, including case and brackets: "[5]" is a sort key, "5" is not.
    for (const Column& c : m_table)
        if (c.sortKey && sortKey == QLatin1String(c.sortKey))
            return true;
    return false;
}

} // namespace velmora::LedgerColumns
