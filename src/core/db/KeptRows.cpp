/*
 * Keeps ledger rows packed back to back in one byte buffer, with a form per result column saying
 * how each value is written and skipped. Rows enter from a database read, from another set or from
 * saved bytes, and each one's start offset and id are noted beside the buffer. Reading goes
 * through a cursor: next() works out where the current row's values begin, and the value getters
 * then read at those offsets, so next() must have returned true before they are called.
 */
#include "core/db/KeptRows.h"

#include "core/db/DirectRead.h"

#include <cstring>

namespace velmora {

namespace {

// Values are kept in this computer's own byte order: the bytes never leave it.
template <typename T> void put(QByteArray& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Values are packed without padding, so one that follows a 3-byte text can start at an unaligned
// address; memcpy reads it there, where a pointer cast would not be allowed.
template <typename T> T get(const char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Eight bytes of cents and one flag byte, 9 in all.
constexpr qsizetype kMoneySize = qsizetype(sizeof(std::int64_t)) + 1;

} // namespace

// Only the layout's address is kept, so the layout must outlive the rows.
KeptRows::KeptRows(const LedgerColumns::Layout& layout) : m_layout(&layout) {
    using LedgerColumns::Value;
    int columns = 0;
    // A column outside the select list has result column -1, which adds 0 here and leaves the
    // maximum alone.
    for (const LedgerColumns::Column& c : layout.table())
        columns = std::max(columns, layout.resultColumn(c.key) + 1);
    m_forms.assign(size_t(columns), Form::Bytes);
    for (const LedgerColumns::Column& c : layout.table()) {
        const int result = layout.resultColumn(c.key);
        if (result < 0)
            continue;
        switch (c.value) {
        case Value::Id:
            m_idColumn = result;
            m_forms[size_t(result)] = Form::Whole;
            break;
        case Value::Whole:
            m_forms[size_t(result)] = Form::Whole;
            break;
        case Value::Amount:
            m_forms[size_t(result)] = Form::Money;
            break;
        default:
            m_forms[size_t(result)] = Form::Bytes;
            break;
        }
    }
    m_values.resize(m_forms.size());
}

void KeptRows::reserve(int rows, qsizetype bytes) {
    m_starts.reserve(size_t(rows));
    m_ids.reserve(size_t(rows));
    m_data.reserve(bytes);
}

void KeptRows::append(DirectRead& read, int first) {
    // Taken before any value is written, while the buffer's end is still this row's start.
    m_starts.push_back(m_data.size());
    for (size_t k = 0; k < m_forms.size(); ++k) {
        const int column = first + int(k);
        switch (m_forms[k]) {
        case Form::Whole: {
            const std::int64_t v = read.whole(column);
            if (int(k) == m_idColumn)
                m_ids.push_back(v);
            put(m_data, v);
            break;
        }
        case Form::Money: {
            bool number = false;
            put(m_data, read.money(column, &number).cents());
            // Written after the money() call, which sets the flag; money() and fromBytes() look
            // for it right behind the cents.
            put(m_data, std::uint8_t(number ? 1 : 0));
            break;
        }
        case Form::Bytes: {
            const QByteArrayView text = read.textBytes(column);
            // The length goes first because texts vary in size: "abc" takes 4 + 3 = 7 bytes, an
            // empty text 4.
            put(m_data, std::uint32_t(text.size()));
            m_data.append(text.data(), text.size());
            break;
        }
        }
    }
}

void KeptRows::append(const KeptRows& from, int row) {
    const qsizetype begin = from.m_starts[size_t(row)];
    // A row ends where the next one starts, and the last row at the end of the buffer.
    const qsizetype end = size_t(row) + 1 < from.m_starts.size() ? from.m_starts[size_t(row) + 1]
                                                                 : from.m_data.size();
    m_starts.push_back(m_data.size());
    m_ids.push_back(from.m_ids[size_t(row)]);
    m_data.append(from.m_data.constData() + begin, end - begin);
}

qsizetype KeptRows::parse(qsizetype at, std::vector<qsizetype>& values) const {
    const qsizetype size = m_data.size();
    for (size_t k = 0; k < m_forms.size(); ++k) {
        values[k] = at;
        switch (m_forms[k]) {
        case Form::Whole:
            at += qsizetype(sizeof(std::int64_t));
            break;
        case Form::Money:
            at += kMoneySize;
            break;
        case Form::Bytes:
            // The length itself must lie within the buffer before it is read; the fixed-size forms
            // read nothing here, so the check after the switch is enough for them.
            if (size - at < qsizetype(sizeof(std::uint32_t)))
                return -1;
            at += qsizetype(sizeof(std::uint32_t)) +
                  qsizetype(get<std::uint32_t>(m_data.constData() + at));
            break;
        }
        if (at > size)
            return -1;
    }
    return at;
}

bool KeptRows::next() {
    // At the end the cursor stays on the last row, whose values remain readable.
    if (m_at + 1 >= size())
        return false;
    ++m_at;
    parse(m_starts[size_t(m_at)], m_values);
    return true;
}

std::int64_t KeptRows::whole(int column) const {
    return get<std::int64_t>(m_data.constData() + m_values[size_t(column)]);
}

Money KeptRows::money(int column, bool* number) const {
    const char* at = m_data.constData() + m_values[size_t(column)];
    if (number)
        *number = at[sizeof(std::int64_t)] != 0;
    return Money::fromCents(get<std::int64_t>(at));
}

QByteArrayView KeptRows::textBytes(int column) const {
    const char* at = m_data.constData() + m_values[size_t(column)];
    // The view points into the buffer and copies nothing, so appending rows can invalidate it.
    return QByteArrayView(at + sizeof(std::uint32_t), qsizetype(get<std::uint32_t>(at)));
}

std::optional<KeptRows> KeptRows::fromBytes(const QByteArray& bytes, int rows,
                                            const LedgerColumns::Layout& layout) {
    KeptRows kept(layout);
    if (rows < 0)
        return std::nullopt;
    kept.m_data = bytes;
    kept.m_starts.reserve(size_t(rows));
    kept.m_ids.reserve(size_t(rows));
    std::vector<qsizetype> values(kept.m_forms.size());
    qsizetype at = 0;
    for (int r = 0; r < rows; ++r) {
        const qsizetype end = kept.parse(at, values);
        if (end < 0)
            return std::nullopt;
        // a money flag is 0 or 1, as append() writes it
        for (size_t k = 0; k < kept.m_forms.size(); ++k)
            if (kept.m_forms[k] == Form::Money &&
                std::uint8_t(bytes[values[k] + qsizetype(sizeof(std::int64_t))]) > 1)
                return std::nullopt;
        kept.m_starts.push_back(at);
        kept.m_ids.push_back(
            get<std::int64_t>(bytes.constData() + values[size_t(kept.m_idColumn)]));
        at = end;
    }
    // Bytes left over after the last row mean the count or layout does not match; zero rows are
    // accepted only with empty bytes.
    if (at != bytes.size())
        return std::nullopt;
    return kept;
}

} // namespace velmora
