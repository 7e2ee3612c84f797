#pragma once

#include <QString>
#include <span>
#include <vector>

namespace velmora {

class GridControl;

// How a list's columns look: one entry per grid column, in grid order,
// beside the core's table of what the columns hold.
struct ColumnView {
    enum class Width : unsigned char {
        Fixed,  // `pixels` wide
        Share,  // the usable width times its share
        Rest,   // what the shares leave, less the list's margin for the rest
        Hidden, // 0 wide
        Kept,   // whatever width it has
    };

    int key; // the grid column
    // Header text; nullptr for none ("" spans the header rows, blank).
    const char16_t* caption;
    // Text of the upper header row over a run of adjacent columns whose own
    // captions stand in the lower row; nullptr when the caption spans every
    // header row.
    const char16_t* group;
    Width width;
    int pixels;               // Fixed
    float share;              // Share: its first share of the usable width
    int shareSlot;            // the state's share entry it reads; -1: its own column
    int alignment;            // of its body cells (GridRows::alignment codes)
    const char16_t* hideItem; // item of the hide-column menu; nullptr for none
    bool hideBreak;           // a separator goes before that item
};

// A list's look: its columns and the widths around them.
struct ListView {
    std::span<const ColumnView> columns;
    int headerRows;
    int margin;   // the usable width is the grid's width less this
    int restLess; // the Rest column's width is what is left less this
    // The hide-column items that name no column of the list (kept for the
    // state slot they set), after the column items: text, slot, break.
    struct LooseItem {
        const char16_t* text;
        int slot;
        bool hideBreak;
    };
    std::span<const LooseItem> looseHideItems;
};

namespace ColumnViews {

// Whether a view table has one entry per grid column in grid order, and
// every column of the core's table `columns` a look in it.
template <typename Looks, typename Columns>
constexpr bool coversInOrder(const Looks& looks, const Columns& columns) {
    for (size_t k = 0; k < looks.size(); ++k)
        if (looks[k].key != int(k))
            return false;
    for (const auto& c : columns)
        if (c.key < 0 || c.key >= int(looks.size()))
            return false;
    return true;
}

// The shares the state starts with, by slot.
void initialShares(const ListView& view, std::span<float> shares);

// The width of each column for a grid `gridWidth` wide (-1: kept as it is);
// the usable width through `usable`. Shares are cut toward zero, in single
// precision.
std::vector<int> widths(const ListView& view, int gridWidth, std::span<const float> shares,
                        float* usable = nullptr);

// Header texts, spans and their centring.
void setupHeader(const ListView& view, GridControl& grid);

// The body alignment of a column (0 when the view does not say).
int alignment(const ListView& view, int column);

} // namespace ColumnViews

} // namespace velmora
