#pragma once

#include "core/db/LedgerColumns.h"
#include "core/money/Money.h"

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <optional>
#include <vector>

namespace velmora {

class DirectRead;

// Rows of a ledger statement (the select list of a column layout) as the
// grid's read takes them from the database: each value in the one form the
// read asks it for (an id or whole number as a whole number, an amount as
// cents with whether it was stored as a number, a text or day as its bytes),
// so that rows kept here and read again give the same typed rows as the
// statement itself. Rows can be copied between sets, turned into bytes and
// read back from them (a start read kept on this computer).
//
// Read as a DirectRead is: next(), then the current row's values.
class KeptRows {
public:
    explicit KeptRows(const LedgerColumns::Layout& layout = LedgerColumns::Layout::standard());

    const LedgerColumns::Layout& layout() const { return *m_layout; }
    int size() const { return int(m_starts.size()); }
    qint64 id(int row) const { return m_ids[size_t(row)]; }
    const std::vector<qint64>& ids() const { return m_ids; }

    // Appends the current row of `read`, whose columns from `first` on are
    // the layout's select list.
    void append(DirectRead& read, int first = 0);
    // Appends row `row` of `from` (of the same layout).
    void append(const KeptRows& from, int row);
    void reserve(int rows, qsizetype bytes);

    // The cursor: rewind() goes back before the first row, next() to the
    // next one (false at the end).
    void rewind() { m_at = -1; }
    bool next();
    std::int64_t whole(int column) const;
    Money money(int column, bool* number) const;
    QByteArrayView textBytes(int column) const;

    // The rows as bytes, and the rows of such bytes; nothing when `bytes`
    // are not whole rows of this layout.
    const QByteArray& bytes() const { return m_data; }
    static std::optional<KeptRows> fromBytes(const QByteArray& bytes, int rows,
                                             const LedgerColumns::Layout& layout);

private:
    enum class Form : std::uint8_t { Whole, Money, Bytes };
    // Where the row starting at `at` ends, each value's start written into
    // `values` (by result column); -1 when the bytes end first.
    qsizetype parse(qsizetype at, std::vector<qsizetype>& values) const;

    const LedgerColumns::Layout* m_layout;
    std::vector<Form> m_forms; // by result column
    int m_idColumn = 0;
    QByteArray m_data;               // the rows back to back
    std::vector<qsizetype> m_starts; // where each row starts
    std::vector<qint64> m_ids;
    int m_at = -1;
    std::vector<qsizetype> m_values; // the current row's values
};

} // namespace velmora
