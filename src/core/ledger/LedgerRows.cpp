/*
 * Holds the ledger's rows in compact form and turns them into cell texts only when asked. A
 * Builder takes rows from a live statement or from kept rows, stores ids, amounts, day and counts
 * as numbers in a Row, and copies the remaining texts into shared memory blocks that the Row
 * points at by block and offset. Reading a cell goes through text(), which prefers a text set by
 * setText() and otherwise derives one from the typed fields. Edits keep both sides in step:
 * setText() updates the number behind a cell and stores the text itself only where the number
 * would show something else. Inserting, replacing and removing rows moves just the Row entries,
 * since each carries its own references to its texts.
 */
#include "core/ledger/LedgerRows.h"

#include "core/db/Connection.h"
#include "core/db/DirectRead.h"
#include "core/db/KeptRows.h"
#include "core/db/ValueText.h"
#include "core/ledger/Formats.h"

#include <QDate>
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <tuple>
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace velmora::LedgerGrid {

namespace {

using LedgerColumns::Value;

// The julian day of a stored day1 value, the day FormatDate shows; `none`
// when it names no day.
std::int32_t dayOf(QByteArrayView bytes, std::int32_t none) {
    const char* p = bytes.data();
    const qsizetype n = bytes.size();
    QDate day;
    // the stored form "YYYY-MM-DD[ HH:MM:SS]" without making a string
    bool plain = n >= 10 && p[4] == '-' && p[7] == '-' && (n == 10 || p[10] == ' ');
    // The length test comes first in `plain`, so a value shorter than ten bytes is never indexed
    // here.
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        plain = plain && p[i] >= '0' && p[i] <= '9';
    if (plain) {
        auto number = [p](int from, int count) {
            int v = 0;
            for (int i = from; i < from + count; ++i)
                v = v * 10 + (p[i] - '0');
            return v;
        };
        // "2026-03-05 10:00:00" gives QDate(2026, 3, 5). A well-formed text for an impossible day,
        // such as "2026-02-30", gives an invalid QDate and so ends as `none`.
        day = QDate(number(0, 4), number(5, 2), number(8, 2));
    } else {
        day = StoredDay(QString::fromUtf8(p, n));
    }
    return day.isValid() ? std::int32_t(day.toJulianDay()) : none;
}

// Texts go into blocks that grow from 64 KiB to 2 MiB, so a read of a few
// rows stays small and one of many needs few blocks.
constexpr std::size_t kFirstBlockSize = std::size_t(64) << 10;
constexpr std::size_t kHugePage = std::size_t(2) << 20;

// A read of many rows fills memory the process has not touched yet: the
// kernel maps it page by page on first write, 4 KiB at a time, which costs
// more than the copies that fill it. Asking for huge pages cuts those faults
// by up to 512. Advice only: without it the result is the same.
void adviseHugePages(void* data, std::size_t bytes) {
#ifdef __linux__
    // The start is rounded up and the end down, so only whole huge pages inside the buffer are
    // advised. A 4 MiB buffer starting at 3 MiB spans 3 to 7 MiB, and 4 to 6 MiB is advised. A 64
    // KiB block contains no whole huge page, so nothing is advised for it.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHugePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

} // namespace

// Blocks come from malloc or aligned_alloc, so they must go back through free; delete[] would be
// undefined behaviour.
void LedgerRows::FreeBlock::operator()(char* block) const {
    std::free(block);
}

void LedgerRows::reserve(std::size_t count) {
    if (count <= m_rows.capacity())
        return;
    // a fresh vector, advised before the rows are copied into it
    std::vector<Row> rows;
    rows.reserve(count);
    adviseHugePages(rows.data(), count * sizeof(Row));
    // This copy cannot reallocate and lose the advised memory: `count` is above the old capacity,
    // so it covers all the present rows.
    rows.insert(rows.end(), m_rows.begin(), m_rows.end());
    m_rows.swap(rows);
}

// ------------------------------------------------------------------ rows

LedgerRows::LedgerRows() : LedgerRows(LedgerColumns::Layout::standard()) {}
// Only the address of the layout is kept, so the layout must outlive the rows read with it.
LedgerRows::LedgerRows(const LedgerColumns::Layout& layout) : m_layout(&layout) {}
LedgerRows::~LedgerRows() = default;
LedgerRows::LedgerRows(LedgerRows&&) noexcept = default;
LedgerRows& LedgerRows::operator=(LedgerRows&&) noexcept = default;

std::pair<std::uint32_t, std::uint32_t> LedgerRows::room(std::size_t size, char** at) {
    // A row's bytes never span two blocks. When the current block lacks space its tail is left
    // unused and a new block starts.
    if (m_blocks.empty() || m_blockUsed + size > m_blockSize) {
        const std::size_t next =
            m_blocks.empty() ? kFirstBlockSize : std::min(m_blockSize * 2, kHugePage);
        // Block sizes run 64 KiB, 128 KiB and so on up to 2 MiB, but a single row larger than that
        // gets a block of its own size. After a 3 MiB block the next one is back at 2 MiB unless
        // its row needs more.
        m_blockSize = std::max(next, size);
        // not zeroed: only written bytes are read
        void* block = m_blockSize % kHugePage == 0 ? std::aligned_alloc(kHugePage, m_blockSize)
                                                   : std::malloc(m_blockSize);
        if (!block)
            throw std::bad_alloc();
        adviseHugePages(block, m_blockSize);
        m_blocks.emplace_back(static_cast<char*>(block));
        m_blockUsed = 0;
    }
    // The place is a block index and an offset rather than a pointer, which keeps Row small. `*at`
    // is the same place as an address, for the caller to fill at once.
    const auto place =
        std::make_pair(std::uint32_t(m_blocks.size() - 1), std::uint32_t(m_blockUsed));
    *at = m_blocks.back().get() + m_blockUsed;
    m_blockUsed += size;
    return place;
}

// A row's bytes start with one 32-bit end per text field, followed by the texts without
// separators. The ends count from the first text byte, not from the start of the row, so they stay
// right when the row is copied elsewhere.
const char* LedgerRows::textsOf(const Row& row) const {
    return m_blocks[row.block].get() + row.offset +
           sizeof(std::uint32_t) * size_t(m_layout->textCount());
}

std::uint32_t LedgerRows::endOf(const Row& row, int field) const {
    std::uint32_t end = 0;
    // Rows are packed byte after byte, so an end may lie at an unaligned address; memcpy reads it
    // where a direct 32-bit load would not be allowed.
    std::memcpy(&end, m_blocks[row.block].get() + row.offset + sizeof end * size_t(field),
                sizeof end);
    return end;
}

QString LedgerRows::storedText(const Row& row, int field) const {
    if (field < 0)
        return QString();
    // Each text begins where the previous one ends. For the texts "ab", "" and "cde" the ends are
    // 2, 2 and 5, so field 1 is empty and field 2 is bytes 2 to 4.
    const std::uint32_t begin = field == 0 ? 0 : endOf(row, field - 1);
    const std::uint32_t end = endOf(row, field);
    if (end == begin)
        return QString();
    return QString::fromUtf8(textsOf(row) + begin, end - begin);
}

QString LedgerRows::typedText(const Row& row, int column) const {
    const LedgerColumns::Column* c = m_layout->column(column);
    if (!c)
        return QString();
    switch (c->value) {
    case Value::Marker:
        switch (row.marker) {
        case '+':
            return kCollapsed;
        case '-':
            return kExpanded;
        case '>':
            return kSubRecord;
        default:
            return QString();
        }
    case Value::Id:
        return QString::number(row.id);
    case Value::Text:
        return storedText(row, m_layout->textIndex(column));
    // The code is stored once, as its own text field, and joined in front of the name here.
    case Value::CodeAndName:
        return storedText(row, m_layout->textIndex(m_layout->codeColumn())) +
               storedText(row, m_layout->textIndex(column));
    case Value::Amount:
        return FormatAmount(row.amounts[size_t(m_layout->amountIndex(column))]);
    case Value::Day:
        return row.day == kNoDay ? QString() : FormatDate(QDate::fromJulianDay(row.day));
    case Value::Whole:
        return QString::number(column == SubCount ? row.subCount : row.parentMarker);
    }
    return QString();
}

QString LedgerRows::text(int row, int column) const {
    if (row < 0 || row >= size() || column < 0 || column >= m_layout->columns())
        return QString();
    const Row& r = m_rows[size_t(row)];
    // `setTexts` is an index plus one into m_setTexts, with 0 meaning none. A set text wins even
    // when it is empty, which is why the column's bit is tested and not the text.
    if (r.setTexts != 0) {
        const SetTexts& set = m_setTexts[r.setTexts - 1];
        if (set.columns & (1u << column))
            return set.texts[size_t(column)];
    }
    return r.blank ? QString() : typedText(r, column);
}

QStringList LedgerRows::rowTexts(int row) const {
    QStringList out;
    out.reserve(m_layout->columns());
    for (int c = 0; c < m_layout->columns(); ++c)
        out << text(row, c);
    return out;
}

void LedgerRows::setMarker(int row, char marker) {
    Row& r = m_rows[size_t(row)];
    r.marker = marker;
    // A marker text set earlier would hide the new marker, and a blank row shows set texts only.
    // Going through setText() drops the outdated text in the first case and stores the new one in
    // the second.
    if (r.setTexts != 0 || r.blank)
        setText(row, Marker, typedText(r, Marker)); // keeps a blank row's other cells
}

void LedgerRows::setText(int row, int column, const QString& text) {
    if (row < 0 || row >= size() || column < 0 || column >= m_layout->columns())
        return;
    Row& r = m_rows[size_t(row)];
    // the typed value the text stands for; a whole number as the grid shows
    // one, its plain decimal text
    const auto wholeOf = [](const QString& t) { return parseId(t); };
    if (column == Marker) {
        r.marker = text == kCollapsed   ? '+'
                   : text == kExpanded  ? '-'
                   : text == kSubRecord ? '>'
                                        : 0;
    } else if (column == Id) {
        // A text that parseId() rejects leaves the id at 0; the cell would then show "0", so the
        // text itself is kept below. The other whole-number columns work the same way.
        r.id = wholeOf(text).value_or(0);
    } else if (column == ParentMarker) {
        r.parentMarker = wholeOf(text).value_or(0);
    } else if (column == SubCount) {
        r.subCount = wholeOf(text).value_or(0);
    } else if (const int k = m_layout->amountIndex(column); k >= 0) {
        const auto amount = Money::parse(text);
        const auto bit = std::uint8_t(1u << k);
        // A text that is no amount counts as zero in sums(), and its cleared bit in `numbers`
        // records that the zero is not a real value. For amount index 2 the bit is 4.
        r.amounts[size_t(k)] = amount.value_or(Money());
        r.numbers = amount ? r.numbers | bit : r.numbers & std::uint8_t(~bit);
    }
    // ...and the text itself where the row would show another one
    const bool kept = r.blank || typedText(r, column) != text;
    // One bit per column in a 32-bit mask, so column numbers must stay below 32.
    const std::uint32_t bit = 1u << column;
    if (r.setTexts == 0 && !kept)
        return;
    if (r.setTexts == 0) {
        m_setTexts.emplace_back();
        r.setTexts = std::uint32_t(m_setTexts.size());
    }
    // Taken only after the emplace_back above, which may move the elements of m_setTexts.
    SetTexts& set = m_setTexts[r.setTexts - 1];
    // m_setTextCount counts cells, not rows, so overwriting a text that was already set must not
    // count again.
    const bool had = set.columns & bit;
    if (kept) {
        set.texts[size_t(column)] = text;
        set.columns |= bit;
        m_setTextCount += had ? 0 : 1;
    } else if (had) {
        set.texts[size_t(column)].clear();
        set.columns &= ~bit;
        --m_setTextCount;
    }
}

void LedgerRows::dropSetTexts(Row& row) {
    if (row.setTexts == 0)
        return;
    SetTexts& set = m_setTexts[row.setTexts - 1];
    // The count has to be reduced before the slot is reset, because the reset clears the mask it
    // is taken from.
    m_setTextCount -= std::popcount(set.columns);
    set = SetTexts();
    row.setTexts = 0; // the slot stays unused; rows with set texts are rare
}

Amounts LedgerRows::sums(int first, int end) const {
    Amounts out{};
    // The range is half open and clipped to the rows present. Sub-record rows inside it are added
    // like the others, so a caller that wants top-level sums must pick its range accordingly.
    for (int row = std::max(first, 0); row < std::min(end, size()); ++row) {
        const Amounts& a = m_rows[size_t(row)].amounts;
        for (size_t k = 0; k < out.size(); ++k)
            out[k] += a[k];
    }
    return out;
}

int LedgerRows::find(qint64 id, bool topLevelOnly) const {
    for (int row = 0; row < size(); ++row) {
        const Row& r = m_rows[size_t(row)];
        // Blank rows are skipped even if setText() has given them an id.
        if (r.id == id && !r.blank && !(topLevelOnly && r.marker == '>'))
            return row;
    }
    return -1;
}

void LedgerRows::insertBlank(int position, int count) {
    // A position equal to size() is allowed and appends.
    if (position < 0 || position > size() || count <= 0)
        return;
    Row blank;
    blank.blank = true;
    m_rows.insert(m_rows.begin() + position, size_t(count), blank);
}

LedgerRows::Row LedgerRows::copied(const LedgerRows& from, int fromRow) {
    Row r = from.m_rows[size_t(fromRow)];
    const int texts = m_layout->textCount();
    // The size is the table of ends plus the last end, which is the total length of the texts. The
    // source's bytes are measured with this object's text count, so both must use layouts with the
    // same text fields.
    const std::size_t bytes =
        sizeof(std::uint32_t) * size_t(texts) + (texts > 0 ? from.endOf(r, texts - 1) : 0);
    char* at = nullptr;
    const auto [block, offset] = room(bytes, &at);
    if (bytes > 0)
        std::memcpy(at, from.m_blocks[r.block].get() + r.offset, bytes);
    r.block = block;
    r.offset = offset;
    r.setTexts = 0;
    if (const std::uint32_t set = from.m_rows[size_t(fromRow)].setTexts; set != 0) {
        // The set texts get a slot of their own, so later edits to the copy do not reach the
        // source row.
        m_setTexts.push_back(from.m_setTexts[set - 1]);
        r.setTexts = std::uint32_t(m_setTexts.size());
        m_setTextCount += std::popcount(m_setTexts.back().columns);
    }
    return r;
}

void LedgerRows::insertCopy(int position, const LedgerRows& from, int fromRow) {
    if (position < 0 || position > size() || fromRow < 0 || fromRow >= from.size())
        return;
    // The copy is complete before m_rows changes, so `from` may be this same object even though
    // the insertion shifts its rows.
    const Row r = copied(from, fromRow);
    m_rows.insert(m_rows.begin() + position, r);
}

void LedgerRows::replace(int row, const LedgerRows& from, int fromRow) {
    if (row < 0 || row >= size() || fromRow < 0 || fromRow >= from.size())
        return;
    // Set texts belong to the old row and would otherwise stay in m_setTextCount once its index is
    // overwritten. The old row's text bytes simply remain unused in their block.
    dropSetTexts(m_rows[size_t(row)]);
    m_rows[size_t(row)] = copied(from, fromRow);
}

void LedgerRows::remove(int position, int count) {
    // A negative position becomes 0 without shortening the count, while a count past the end is
    // cut: with 10 rows, remove(8, 5) takes the last two.
    position = std::max(position, 0);
    count = std::min(count, size() - position);
    if (count <= 0)
        return;
    for (int row = position; row < position + count; ++row)
        dropSetTexts(m_rows[size_t(row)]);
    m_rows.erase(m_rows.begin() + position, m_rows.begin() + position + count);
}

void LedgerRows::resize(int count) {
    count = std::max(count, 0);
    if (count < size())
        remove(count, size() - count);
    else
        insertBlank(size(), count - size());
}

// ------------------------------------------------------------------ reading

class LedgerRows::Builder {
public:
    // Looks up the statement's result columns once, so append() does no layout lookups per row.
    // For 1000 expected rows it reserves 1000 + 125 + 64 = 1189.
    Builder(LedgerRows& rows, Kind kind, int expectedRows) : m_rows(rows), m_kind(kind) {
        // a little more than expected: rows never touched cost address space only
        if (expectedRows > 0)
            m_rows.reserve(std::size_t(expectedRows) + std::size_t(expectedRows) / 8 + 64);
        const LedgerColumns::Layout& layout = *rows.m_layout;
        for (const LedgerColumns::Column& c : layout.table()) {
            const int result = layout.resultColumn(c.key);
            switch (c.value) {
            case Value::Id:
                m_id = result;
                break;
            case Value::Day:
                m_day = result;
                break;
            case Value::Whole:
                (c.key == SubCount ? m_subCount : m_parentMarker) = result;
                break;
            default:
                break;
            }
        }
        for (int k = 0; k < 7; ++k)
            m_amounts[size_t(k)] = layout.resultColumn(layout.amountColumn(k));
        // Texts are stored in the order of textColumns(), and storedText() finds them by
        // textIndex(); the two orders must agree or cells would show each other's texts.
        for (const int column : layout.textColumns())
            m_textResults.push_back(layout.resultColumn(column));
    }

    // `read`: a DirectRead, or KeptRows of the same statement
    template <class Source> void append(Source& read) {
        Row r;
        r.id = read.whole(m_id);
        for (int k = 0; k < 7; ++k) {
            bool number = false;
            r.amounts[size_t(k)] = read.money(m_amounts[size_t(k)], &number);
            // Remembers which amounts were stored as numbers, since the amount alone cannot tell a
            // real zero from a value that was none.
            if (number)
                r.numbers |= std::uint8_t(1u << k);
        }
        r.parentMarker = read.whole(m_parentMarker);
        r.subCount = read.whole(m_subCount);
        r.day = dayOf(read.textBytes(m_day), kNoDay);
        // the ends of the row's texts, then the texts side by side, copied once
        m_texts.clear();
        std::uint32_t end = 0;
        for (const int column : m_textResults) {
            // These views are copied into the block before append() returns, so the finished row
            // holds no pointer into the source.
            m_texts.push_back(read.textBytes(column));
            end += std::uint32_t(m_texts.back().size());
            m_ends.push_back(end);
        }
        const std::size_t head = sizeof(std::uint32_t) * m_ends.size();
        char* at = nullptr;
        std::tie(r.block, r.offset) = m_rows.room(head + end, &at);
        if (head > 0)
            std::memcpy(at, m_ends.data(), head);
        at += head;
        m_ends.clear();
        for (const QByteArrayView& text : m_texts) {
            // An empty view may have a null pointer, which memcpy must not be given even for zero
            // bytes.
            if (!text.isEmpty())
                std::memcpy(at, text.data(), size_t(text.size()));
            at += text.size();
        }
        // The kind is tested first, so a sub-record is marked '>' whatever its parent marker
        // holds.
        if (m_kind == Kind::SubRecords)
            r.marker = '>';
        else if (r.parentMarker == 0)
            r.marker = '+'; // a top-level indicator that has had sub-records
        // Growing through reserve() rather than leaving it to push_back gives the larger buffer
        // the huge-page advice too. Capacity starts at 64 or more and doubles.
        if (m_rows.m_rows.size() == m_rows.m_rows.capacity())
            m_rows.reserve(std::max<std::size_t>(64, m_rows.m_rows.capacity() * 2));
        m_rows.m_rows.push_back(r);
    }

private:
    LedgerRows& m_rows;
    Kind m_kind;
    // result columns of the statement
    int m_id = -1, m_day = -1, m_parentMarker = -1, m_subCount = -1;
    std::array<int, 7> m_amounts{};
    std::vector<int> m_textResults;
    // reused for each row
    std::vector<QByteArrayView> m_texts;
    std::vector<std::uint32_t> m_ends;
};

LedgerRows read(Connection& connection, const Statement& statement, LedgerRows::Kind kind,
                int expectedRows, const LedgerColumns::Layout& layout) {
    DirectRead read(connection, statement.sql, statement.params);
    LedgerRows rows(layout);
    LedgerRows::Builder builder(rows, kind, expectedRows);
    while (read.next())
        builder.append(read);
    return rows;
}

LedgerRows read(KeptRows& kept, LedgerRows::Kind kind) {
    LedgerRows rows(kept.layout());
    LedgerRows::Builder builder(rows, kind, kept.size());
    // Rewinding first lets the same kept rows be read again, for example after an earlier pass
    // reached their end.
    kept.rewind();
    while (kept.next())
        builder.append(kept);
    return rows;
}

LedgerRows readSubRecords(Connection& connection, qint64 parentId) {
    return read(connection, LedgerSelect::subRecords(parentId), LedgerRows::Kind::SubRecords);
}

std::vector<QString> readRows(Connection& connection, const Statement& statement) {
    const LedgerRows rows = read(connection, statement);
    std::vector<QString> out;
    const int columns = rows.layout().columns();
    // The cells lie row by row: with c columns per row, column k of row r is at r * c + k.
    out.reserve(size_t(rows.size()) * size_t(columns));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < columns; ++c)
            out.push_back(rows.text(r, c));
    return out;
}

} // namespace velmora::LedgerGrid
