/*
 * Holds the rows of an allocation list in compact typed form and makes their grid texts on demand.
 * read fills each row's texts, whole numbers and amount into slots that Places works out once from
 * kDetails, and text looks the values up through the same slots. A row that the grid edits or
 * inserts carries a full set of finished texts in `shown`, which from then on takes precedence
 * over the typed values.
 */
#include "core/details/DetailsRows.h"

#include "core/db/DirectRead.h"
#include "core/db/Statement.h"
#include "core/db/ValueText.h"
#include "core/ledger/Formats.h"

namespace velmora::DetailsGrid {

namespace {

using V = ColumnDef::Value;

bool keptAsText(V v) {
    return v == V::Text || v == V::CodeAndName || v == V::Day;
}
bool keptAsWhole(V v) {
    return v == V::Whole || v == V::Code;
}

// Where each grid column's value is kept: its index among the texts or the
// whole numbers of a row (-1 for none), and the code column's.
struct Places {
    std::array<int, kColumns> text{};
    std::array<int, kColumns> whole{};
    std::array<const ColumnDef*, kColumns> def{};
    int texts = 0;
    int wholes = 0;
    int code = -1; // whole-number slot of the Code column

    // Hands out slots by counting through kDetails. Of the whole numbers, IndicatorId gets 0,
    // ParentId 1 and SubjectCode 2, so code becomes 2; Blank and Amount keep -1 in both arrays, as
    // their values are not stored there.
    Places() {
        text.fill(-1);
        whole.fill(-1);
        for (const ColumnDef& c : kDetails) {
            def[size_t(c.key)] = &c;
            if (keptAsText(c.value))
                text[size_t(c.key)] = texts++;
            if (keptAsWhole(c.value)) {
                if (c.value == V::Code)
                    code = wholes;
                whole[size_t(c.key)] = wholes++;
            }
        }
    }
};

const Places& columnPlaces() {
    // Built on the first call and shared by all rows afterwards; kDetails is constant, so it never
    // needs rebuilding.
    static const Places s;
    return s;
}

QString codeText(qint64 code) {
    return code > 0 ? QString::number(code) : QString();
}

} // namespace

DetailsRows::DetailsRows() = default;
DetailsRows::DetailsRows(DetailsRows&&) noexcept = default;
DetailsRows& DetailsRows::operator=(DetailsRows&&) noexcept = default;
DetailsRows::~DetailsRows() = default;

QString DetailsRows::text(int row, int column) const {
    const Row& r = m_rows.at(size_t(row));
    // An edited or blank row is answered from its own texts. This test must stay first, since a
    // blank row has empty texts and wholes that the slots below would index past.
    if (r.shown)
        return r.shown->at(size_t(column));
    const Places& s = columnPlaces();
    const ColumnDef* def = s.def.at(size_t(column));
    switch (def->value) {
    case V::Blank:
        return QString();
    case V::Text:
    case V::Day:
        return r.texts[size_t(s.text[size_t(column)])];
    case V::CodeAndName:
        // With code 201 and name "X" the cell reads "201X"; a code of 0 or less leaves just the
        // name.
        return (s.code >= 0 ? codeText(r.wholes[size_t(s.code)]) : QString()) +
               r.texts[size_t(s.text[size_t(column)])];
    case V::Amount:
        return FormatAmount(r.amount);
    case V::Whole:
        return QString::number(r.wholes[size_t(s.whole[size_t(column)])]);
    case V::Code:
        return codeText(r.wholes[size_t(s.whole[size_t(column)])]);
    }
    return QString();
}

// Returns the amount as read. setText on the amount column changes only the displayed text, and
// neither it nor removing rows alters total().
Money DetailsRows::amount(int row) const {
    return m_rows.at(size_t(row)).amount;
}

void DetailsRows::setText(int row, int column, const QString& text) {
    Row& r = m_rows.at(size_t(row));
    if (!r.shown) {
        // All cells are rendered into a separate vector first, and only then is it attached to the
        // row: once `shown` is set, text() reads from it and would return the empty strings still
        // in it.
        auto shown = std::make_unique<std::vector<QString>>(size_t(kColumns));
        for (int c = 0; c < kColumns; ++c)
            (*shown)[size_t(c)] = this->text(row, c);
        r.shown = std::move(shown);
    }
    r.shown->at(size_t(column)) = text;
}

void DetailsRows::insertBlank(int row, int count) {
    // A negative count inserts nothing. `row` must lie between 0 and size(), where size() appends.
    std::vector<Row> blank(size_t(std::max(count, 0)));
    for (Row& r : blank)
        r.shown = std::make_unique<std::vector<QString>>(size_t(kColumns));
    // Rows own their `shown` texts through a unique_ptr and can't be copied, hence the move
    // iterators.
    m_rows.insert(m_rows.begin() + row, std::make_move_iterator(blank.begin()),
                  std::make_move_iterator(blank.end()));
}

// The range is not checked: row and row + count must both lie within the list.
void DetailsRows::remove(int row, int count) {
    m_rows.erase(m_rows.begin() + row, m_rows.begin() + row + count);
}

void DetailsRows::resize(int count) {
    if (count <= size()) {
        // Shrinking drops rows from the end, and a negative count empties the list.
        m_rows.resize(size_t(std::max(count, 0)));
        return;
    }
    insertBlank(size(), count - size());
}

DetailsRows DetailsRows::read(Connection& connection, const Statement& statement) {
    const Places& s = columnPlaces();
    DirectRead read(connection, statement.sql, statement.params);
    DetailsRows out;
    while (read.next()) {
        Row row;
        row.texts.resize(size_t(s.texts));
        row.wholes.resize(size_t(s.wholes));
        // Position in the result set, which differs from the grid column: Blank has no field and
        // takes no position, so ID is result 0 and the amount, grid column 6, is result 5.
        int result = 0;
        for (const ColumnDef& c : kDetails) {
            const int text = s.text[size_t(c.key)];
            const int whole = s.whole[size_t(c.key)];
            switch (c.value) {
            case V::Blank:
                break;
            case V::Text:
            case V::CodeAndName:
                row.texts[size_t(text)] = read.text(result);
                break;
            case V::Day:
                // Formatted once while reading, which is why text() can return Day cells like
                // plain texts.
                row.texts[size_t(text)] = FormatDate(read.text(result));
                break;
            case V::Amount:
                row.amount = read.amount(result);
                out.m_total += row.amount;
                break;
            case V::Whole:
            case V::Code:
                row.wholes[size_t(whole)] = wholeNumber(read.wholeText(result));
                break;
            }
            result += c.field ? 1 : 0;
        }
        out.m_rows.push_back(std::move(row));
    }
    return out;
}

} // namespace velmora::DetailsGrid
