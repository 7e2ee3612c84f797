#pragma once

#include "core/money/Money.h"

#include <QString>

namespace velmora {

// An amount read out in Chinese money words with the ordinary numerals 一 to
// 九 and the units 十, 百, 千, 万, 亿, 元, 角, 分, as a clerk writes it on a
// notice:
//   1,234.56     -> 一千二百三十四元五角六分
//   1,005.00     -> 一千零五元整
//   100,000.50   -> 一十万元零五角   (a leading ten is written 一十, as on
//                                     cheques, so nothing can be put before it)
//   1,234.05     -> 一千二百三十四元零五分
//   0.50         -> 五角
//   0            -> 零元整
//   -12.00       -> 负一十二元整
// Zeros inside the number are read once as 零 (also across 万 and 亿); a 零
// stands before the 角 when the yuan end in a zero; a whole amount ends with
// 整 after 元, an amount of whole jiao ends with 角.
QString MoneyInWords(Money amount);

} // namespace velmora
