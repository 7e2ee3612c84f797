#pragma once

#include "core/db/LedgerColumns.h"
#include "core/ledger/LedgerQuery.h"
#include "core/money/Money.h"

#include <QString>
#include <QStringList>
#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

namespace velmora {

class Connection;
class KeptRows;

// The ledger grid's columns and its rows.
namespace LedgerGrid {

inline constexpr int kColumns = LedgerColumns::kColumns;
inline constexpr int kHeaderRows = 2;
inline constexpr int kFixedColumns = 2;
inline constexpr int kRowHeight = 22;
// Columns a row set can hold: a set text is marked by a bit of a 32-bit word.
inline constexpr int kMaxColumns = 32;

inline const QString kCollapsed = QStringLiteral("+");
inline const QString kExpanded = QStringLiteral("-");
inline const QString kSubRecord = QStringLiteral(">");

// The seven amounts of a row or their sums, columns 6 to 12 in order.
using Amounts = std::array<Money, 7>;

// Rows of the ledger grid as they were read: ids, texts and amounts, typed.
// What each column holds follows a column layout (the ledger's own unless
// another is given). The texts a cell shows are made when asked for
// (text()): amounts through FormatAmount, days through FormatDate, whole
// numbers as such, the subject as code followed by name.
//
// Texts are kept as the UTF-8 bytes the database gave, each row's side by
// side in large blocks, so a read of many rows costs a copy of bytes per text
// and no string of its own.
//
// The rows also take what the grid lets anyone do to its cells: setText()
// keeps the typed value of the id, marker, amount and whole-number cells
// (an amount text counts as its amount, one that is no number as 0) and
// keeps the text itself where the typed value would not show it; blank
// rows show "" in every cell until a cell is set.
class LedgerRows {
public:
    // How a read marks the rows it gives: top-level rows "+" when they have
    // had sub-records (a parent marker of 0), sub-record rows ">".
    enum class Kind { TopLevel, SubRecords };

    LedgerRows();
    explicit LedgerRows(const LedgerColumns::Layout& layout);
    ~LedgerRows();
    LedgerRows(LedgerRows&&) noexcept;
    LedgerRows& operator=(LedgerRows&&) noexcept;

    int size() const { return int(m_rows.size()); }
    bool empty() const { return m_rows.empty(); }

    qint64 id(int row) const { return m_rows[size_t(row)].id; }
    // 0, '+', '-' or '>'.
    char marker(int row) const { return m_rows[size_t(row)].marker; }
    void setMarker(int row, char marker);
    qint64 parentMarker(int row) const { return m_rows[size_t(row)].parentMarker; }
    qint64 subCount(int row) const { return m_rows[size_t(row)].subCount; }
    // k = 0 for [1] (column 6) to 6 for [7] (column 12).
    Money amount(int row, int k) const { return m_rows[size_t(row)].amounts[size_t(k)]; }
    // Whether amount k was stored as a number (not NULL, not a text).
    bool isNumber(int row, int k) const { return m_rows[size_t(row)].numbers & (1u << k); }

    // The cell's text; "" outside the rows.
    QString text(int row, int column) const;
    void setText(int row, int column, const QString& text);
    // The row's texts, one per column of the layout.
    QStringList rowTexts(int row) const;
    const LedgerColumns::Layout& layout() const { return *m_layout; }
    // Whether any cell holds a text set by setText() that its typed value
    // does not give.
    bool hasSetTexts() const { return m_setTextCount > 0; }

    // The sums of the amounts of rows [first, end).
    Amounts sums(int first, int end) const;
    Amounts sums() const { return sums(0, size()); }

    // The first row whose id is `id` and which is not a sub-record row when
    // `topLevelOnly`; -1 when none.
    int find(qint64 id, bool topLevelOnly = false) const;

    // `count` blank rows at `position` (0..size()).
    void insertBlank(int position, int count);
    // Row `fromRow` of `from`, inserted at `position` / written over `row`.
    void insertCopy(int position, const LedgerRows& from, int fromRow);
    void replace(int row, const LedgerRows& from, int fromRow);
    void remove(int position, int count);
    // Keeps the first `count` rows, or adds blank rows up to it.
    void resize(int count);

    // Appends a row read from the database; used by the reads.
    class Builder;

private:
    static constexpr std::int32_t kNoDay = INT32_MIN;

    struct Row {
        qint64 id = 0;
        qint64 parentMarker = 0;
        qint64 subCount = 0;
        Amounts amounts{};
        // The kept texts in an arena block: at `offset`, the end of each text
        // (counted from the first text's start) as uint32, then the texts.
        std::uint32_t block = 0;
        std::uint32_t offset = 0;
        std::int32_t day = kNoDay;  // julian day of day1
        std::uint32_t setTexts = 0; // 1 + index into m_setTexts; 0 none
        char marker = 0;
        bool blank = false;
        std::uint8_t numbers = 0; // bit k: amount k stored as a number
    };
    // Texts set by setText(), for one row.
    struct SetTexts {
        std::array<QString, kMaxColumns> texts;
        std::uint32_t columns = 0; // bit c: column c holds its text here
    };

    QString storedText(const Row& row, int field) const;
    // Where the texts of `row` start, and the end of text `field`.
    const char* textsOf(const Row& row) const;
    std::uint32_t endOf(const Row& row, int field) const;
    QString typedText(const Row& row, int column) const;
    // Room for `size` bytes of texts; returns (block, offset) and where to
    // write them.
    std::pair<std::uint32_t, std::uint32_t> room(std::size_t size, char** at);
    Row copied(const LedgerRows& from, int fromRow);
    void dropSetTexts(Row& row);

    // Room for `count` rows without moving them again.
    void reserve(std::size_t count);

    struct FreeBlock {
        void operator()(char* block) const;
    };
    const LedgerColumns::Layout* m_layout;
    std::vector<Row> m_rows;
    std::vector<std::unique_ptr<char[], FreeBlock>> m_blocks;
    std::size_t m_blockUsed = 0; // bytes used in the last block
    std::size_t m_blockSize = 0; // size of the last block
    std::vector<SetTexts> m_setTexts;
    int m_setTextCount = 0; // cells holding a set text
};

// Runs a ledger statement (the select list of `layout`) and returns its
// rows, read once and typed. `expectedRows`, when known (the rows of the
// last read of the same ledger), saves moving the rows while they gather.
LedgerRows read(Connection& connection, const Statement& statement,
                LedgerRows::Kind kind = LedgerRows::Kind::TopLevel, int expectedRows = 0,
                const LedgerColumns::Layout& layout = LedgerColumns::Layout::standard());
// The rows kept of a ledger statement, typed as read() types the
// statement's own.
LedgerRows read(KeptRows& kept, LedgerRows::Kind kind = LedgerRows::Kind::TopLevel);
// The sub-records of one indicator.
LedgerRows readSubRecords(Connection& connection, qint64 parentId);
// The texts of every row of a ledger statement, row-major, kColumns a row.
std::vector<QString> readRows(Connection& connection, const Statement& statement);

} // namespace LedgerGrid

} // namespace velmora
