/*
 * Turns a constant table of column looks into share values, pixel widths, header cells and cell
 * alignment. The state's share array is filled from the table once, and later width calculations
 * read that array, falling back to the table's own share for a slot beyond its end. Share lookups
 * in both directions go through the same slot rule, so a column finds its value where it was
 * stored.
 */
#include "gui/views/ColumnView.h"

#include "gui/grid/GridControl.h"

#include <cmath>

namespace velmora::ColumnViews {

namespace {

int slotOf(const ColumnView& c) {
    return c.shareSlot >= 0 ? c.shareSlot : c.key;
}

} // namespace

void initialShares(const ListView& view, std::span<float> shares) {
    for (float& s : shares)
        s = 0.0f;
    // Zero shares are skipped so that a column without one can't wipe a slot that another column
    // borrows through shareSlot.
    for (const ColumnView& c : view.columns)
        if (c.share != 0.0f && slotOf(c) < int(shares.size()))
            shares[size_t(slotOf(c))] = c.share;
}

std::vector<int> widths(const ListView& view, int gridWidth, std::span<const float> shares,
                        float* usable) {
    std::vector<int> out(view.columns.size(), 0);
    const float w = float(gridWidth - view.margin);
    if (usable)
        *usable = w;
    float rest = w;
    for (size_t k = 0; k < view.columns.size(); ++k) {
        const ColumnView& c = view.columns[k];
        switch (c.width) {
        case ColumnView::Width::Fixed:
            out[k] = c.pixels;
            break;
        case ColumnView::Width::Share: {
            const int slot = slotOf(c);
            const float product = w * (slot < int(shares.size()) ? shares[size_t(slot)] : c.share);
            out[k] = int(std::trunc(product));
            // The uncut product is subtracted, so fractions lost by truncation go to the Rest
            // column. Fixed widths are not subtracted here.
            rest -= product;
            break;
        }
        case ColumnView::Width::Kept:
            out[k] = -1;
            break;
        default:
            break;
        }
    }
    // A second pass is needed because shares to the right of the Rest column must be counted too.
    for (size_t k = 0; k < view.columns.size(); ++k) {
        if (view.columns[k].width != ColumnView::Width::Rest)
            continue;
        const float last = std::trunc(rest - float(view.restLess));
        out[k] = last > 0.0f ? int(last) : 0;
    }
    return out;
}

void setupHeader(const ListView& view, GridControl& grid) {
    const int bottom = view.headerRows - 1;
    int first = -1, last = -1;
    for (const ColumnView& c : view.columns) {
        if (!c.caption)
            continue;
        if (*c.caption) {
            last = c.key;
            first = first < 0 ? c.key : first;
        }
        if (!c.group || bottom == 0) {
            if (bottom > 0)
                grid.merge(0, c.key, bottom, c.key);
            grid.setCellText(0, c.key, QString::fromUtf16(c.caption));
            continue;
        }
        grid.setCellText(bottom, c.key, QString::fromUtf16(c.caption));
    }
    // a group's text over the run of columns that name it
    for (size_t k = 0; k < view.columns.size(); ++k) {
        const ColumnView& c = view.columns[k];
        // Groups are compared by pointer, not by text, so adjacent columns form one run only when
        // they share the same array.
        if (!c.group || bottom == 0 || (k > 0 && view.columns[k - 1].group == c.group))
            continue;
        size_t end = k;
        while (end + 1 < view.columns.size() && view.columns[end + 1].group == c.group)
            ++end;
        grid.merge(0, c.key, bottom - 1, view.columns[end].key);
        grid.setCellText(0, c.key, QString::fromUtf16(c.group));
    }
    if (first >= 0)
        grid.setAlignment(0, first, bottom, last, 2);
}

int alignment(const ListView& view, int column) {
    for (const ColumnView& c : view.columns)
        if (c.key == column)
            return c.alignment;
    return 0;
}

} // namespace velmora::ColumnViews
