#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <span>
#include <vector>

namespace velmora {

// The ledger grid's columns, by position.
namespace LedgerGrid {

enum Column {
    Marker = 0,
    Id = 1,
    Unit = 2,
    Project = 3,
    Source = 4,
    Subject = 5, // code immediately followed by name
    LastYear = 6,
    Initial = 7,
    Adjustment = 8,
    Addition = 9,
    Total = 10,
    Allocated = 11,
    Balance = 12,
    Economic = 13,
    EntryDate = 14,
    ParentMarker = 15,
    SubCount = 16,
    Remark = 17,
    SubjectCode = 18,
};

} // namespace LedgerGrid

// The ledger's columns, defined once: what each grid column holds, where it
// is stored, what a click on its header sorts by, and where it goes in the
// grid workbook and the report's scratch rows. The select of the ledger, the
// reading of its rows, the exports and the sizes of the state's per-column
// arrays all follow this table; how the columns look (captions, widths,
// hints) belongs to the windows.
namespace LedgerColumns {

// How a column's value is kept and shown.
enum class Value : unsigned char {
    Marker, // the sub-record marker, made by the read ("+", "-", ">")
    Id,     // the record's id
    Text,   // a stored text, as it is
    // the text of the Text column stored in the field this column sorts by
    // (the classification code), then this stored text (its name)
    CodeAndName,
    Amount, // one of the seven amounts, through FormatAmount
    Day,    // a stored day, through FormatDate
    Whole,  // a stored whole number
};

struct Column {
    int key; // the grid column
    Value value;
    const char* field;   // the stored column of table data; nullptr for none
    const char* sortKey; // what a click on its header sorts by; nullptr: no sort
    bool exported;       // written by the grid workbook export
    char scratch;        // column of data_temp in the report's scratch row; 0: none
    bool stateSlot;      // has a width share and a hidden flag in AppState
    // The field's name in the clerk's messages (a text too long, an amount
    // too large); nullptr for a column that is not stored.
    const char16_t* label;
    // The import worksheet's column ('A' = the first) the field is read from;
    // 0 for a field the import does not fill.
    char sheet;
};

// In the order of the ledger's select list. A stored Text or CodeAndName
// column is one the clerk types: the entry, the save, the import and the
// year-end carry-over take it from here.
inline constexpr Column kLedgerTable[] = {
    // clang-format off
    {LedgerGrid::Marker,       Value::Marker,      nullptr, nullptr, false, 0,   true,  nullptr,         0},
    {LedgerGrid::Id,           Value::Id,          "id",    "id",    true,  0,   true,  u"序号",         0},
    {LedgerGrid::Unit,         Value::Text,        "a",     "a",     true,  'a', true,  u"单位名称",     'A'},
    {LedgerGrid::Project,      Value::Text,        "b",     "b",     true,  'b', true,  u"项目名称",     'B'},
    {LedgerGrid::Source,       Value::Text,        "c",     "c",     true,  'c', true,  u"指标来源",     'C'},
    {LedgerGrid::Subject,      Value::CodeAndName, "d",     "i",     true,  'd', true,  u"分类科目名称", 'E'},
    {LedgerGrid::LastYear,     Value::Amount,      "[1]",   "[1]",   true,  'e', true,  u"上年结转",     'F'},
    {LedgerGrid::Initial,      Value::Amount,      "[2]",   "[2]",   true,  'f', true,  u"年初预算安排", 'G'},
    {LedgerGrid::Adjustment,   Value::Amount,      "[3]",   "[3]",   true,  'g', true,  u"调整预算",     'H'},
    {LedgerGrid::Addition,     Value::Amount,      "[4]",   "[4]",   true,  'h', true,  u"本年追加",     'I'},
    {LedgerGrid::Total,        Value::Amount,      "[5]",   "[5]",   true,  'i', true,  u"合计",         0},
    {LedgerGrid::Allocated,    Value::Amount,      "[6]",   "[6]",   true,  'j', true,  u"已下达指标",   0},
    {LedgerGrid::Balance,      Value::Amount,      "[7]",   "[7]",   true,  'k', true,  u"指标结余",     0},
    {LedgerGrid::ParentMarker, Value::Whole,       "[8]",   nullptr, true,  'n', true,  u"上级标记",     0},
    {LedgerGrid::SubCount,     Value::Whole,       "[9]",   nullptr, false, 'o', true,  u"下级记录数",   0},
    {LedgerGrid::Remark,       Value::Text,        "g",     "g",     false, 'p', false, u"备注",         'K'},
    {LedgerGrid::EntryDate,    Value::Day,         "day1",  nullptr, true,  'm', true,  u"入库日期",     0},
    {LedgerGrid::Economic,     Value::Text,        "h",     "h",     true,  'l', true,  u"经济分类",     'J'},
    {LedgerGrid::SubjectCode,  Value::Text,        "i",     nullptr, false, 'q', false, u"分类科目ID",   'D'},
    // clang-format on
};
inline constexpr std::span<const Column> kLedger{kLedgerTable};

using Table = std::span<const Column>;

// The number of columns, and of the state's per-column slots (indexed by
// grid column, up to the last column that has one).
constexpr int columnCount(Table table) {
    return int(table.size());
}
constexpr int stateSlots(Table table) {
    int n = 0;
    for (const Column& c : table)
        if (c.stateSlot && c.key + 1 > n)
            n = c.key + 1;
    return n;
}
// The number of stored texts a row keeps (Text and CodeAndName columns).
constexpr int textCount(Table table) {
    int n = 0;
    for (const Column& c : table)
        n += c.value == Value::Text || c.value == Value::CodeAndName ? 1 : 0;
    return n;
}
constexpr int amountCount(Table table) {
    int n = 0;
    for (const Column& c : table)
        n += c.value == Value::Amount ? 1 : 0;
    return n;
}
// The number of scratch columns: they run from a without a gap.
constexpr int scratchCount(Table table) {
    int n = 0;
    for (const Column& c : table)
        if (c.scratch != 0 && c.scratch - 'a' + 1 > n)
            n = c.scratch - 'a' + 1;
    return n;
}

// The import worksheet's columns: from A to the last one a field is read from.
constexpr int sheetColumns(Table table) {
    int n = 0;
    for (const Column& c : table)
        if (c.sheet != 0 && c.sheet - 'A' + 1 > n)
            n = c.sheet - 'A' + 1;
    return n;
}

inline constexpr int kColumns = columnCount(kLedger);
inline constexpr int kTexts = textCount(kLedger);
inline constexpr int kStateSlots = stateSlots(kLedger);

// The table's derived lookups, made once per table.
class Layout {
public:
    explicit Layout(Table table);
    // The layout of kLedger.
    static const Layout& standard();

    Table table() const { return m_table; }
    int columns() const { return int(m_table.size()); }
    // The entry of grid column `key`; nullptr for none.
    const Column* column(int key) const;
    // The select list "id,a,b,...": every stored field in table order.
    const QString& selectList() const { return m_selectList; }
    // The select's result column of grid column `key`; -1 when it has none.
    int resultColumn(int key) const;
    // Index among the kept texts of a Text or CodeAndName column; -1 else.
    int textIndex(int key) const;
    int textCount() const { return m_textCount; }
    // The stored field of a column, as the database layer names it ("a",
    // "1" for [1]); "" for a column that is not stored.
    QString storedName(int key) const;
    // The stored names of the kept texts, in the order of textColumns().
    const QStringList& textNames() const { return m_textNames; }
    // Index 0..6 of an amount column; -1 else.
    int amountIndex(int key) const;
    // The grid column of amount k, of the classification code, and of each
    // kept text in order.
    int amountColumn(int k) const { return m_amountColumns[size_t(k)]; }
    int codeColumn() const { return m_codeColumn; }
    const std::vector<int>& textColumns() const { return m_textColumns; }
    // Grid columns of the workbook export in grid order, those whose flag in
    // `hidden` (indexed by grid column, when it reaches) is 1 left out.
    std::vector<int> exportColumns(std::span<const int> hidden) const;
    // For each scratch column a, b, ... the grid column it takes its text
    // from.
    const std::vector<int>& scratchColumns() const { return m_scratchColumns; }
    // What a click on column `key`'s header sorts by; `current` when it sorts
    // by nothing.
    QString sortKeyOf(int key, const QString& current) const;
    // Whether `sortKey` is one of the columns' sort keys.
    bool isSortKey(const QString& sortKey) const;

private:
    Table m_table;
    std::vector<int> m_byKey; // grid column -> table row
    std::vector<int> m_resultOfKey;
    std::vector<int> m_textOfKey;
    std::vector<int> m_amountOfKey;
    std::vector<int> m_textColumns;
    std::vector<int> m_amountColumns;
    std::vector<int> m_scratchColumns;
    int m_codeColumn = -1;
    int m_textCount = 0;
    QString m_selectList;
    QStringList m_textNames;
};

} // namespace LedgerColumns

} // namespace velmora
