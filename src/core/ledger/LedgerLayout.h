#pragma once

#include <array>

namespace velmora {

// Column widths of the ledger grid.
namespace LedgerLayout {

// The proportional widths set when the main window is created (index = grid
// column, 1-based like the columns they belong to; 1 and 15 stay 0).
std::array<float, 17> initialFractions();

// Widths of the 19 columns for a grid `gridWidth` pixels wide: W = width - 30
// in single precision; columns 2..13 get W times their fraction, cut toward
// zero; 14, 15, 16 and 18 are hidden; 17 takes the rest less 40 (never below
// 0). Returns W through `usableWidth`.
std::array<int, 19> columnWidths(int gridWidth, const std::array<float, 17>& fractions,
                                 float* usableWidth = nullptr);

} // namespace LedgerLayout

} // namespace velmora
