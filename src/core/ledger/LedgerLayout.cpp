/*
 * Divides the grid's width between constant, proportional and leftover columns, in
 * single-precision arithmetic.
 */
#include "core/ledger/LedgerLayout.h"

#include <cmath>

namespace velmora::LedgerLayout {

std::array<float, 17> initialFractions() {
    std::array<float, 17> f{};
    f[2] = 0.07f;
    f[3] = 0.11f;
    f[4] = 0.06f;
    f[5] = 0.07f;
    for (int k = 6; k <= 12; ++k)
        f[size_t(k)] = 0.08f;
    f[13] = 0.05f;
    f[14] = 0.05f;
    f[16] = 0.05f;
    return f;
}

std::array<int, 19> columnWidths(int gridWidth, const std::array<float, 17>& fractions,
                                 float* usableWidth) {
    std::array<int, 19> w{};
    w[0] = 16;
    w[1] = 35;
    const float W = float(gridWidth - 30);
    if (usableWidth)
        *usableWidth = W;
    float rest = W;
    for (int k = 2; k <= 13; ++k) {
        const float product = W * fractions[size_t(k)];
        w[size_t(k)] = int(std::trunc(product));
        // The uncut product is subtracted, so pixels lost to truncation do not go to column 17.
        // With the initial fractions and a 1040-pixel grid, W is 1010, columns 2 to 13 take 92%,
        // and 80.8 - 40 leaves 40.
        rest -= product;
    }
    const float last = std::trunc(rest - 40.0f);
    w[17] = last > 0.0f ? int(last) : 0;
    return w;
}

} // namespace velmora::LedgerLayout
