#pragma once

#include <QStringView>

#include <cstdint>
#include <optional>

// The two decimal rules behind every amount and number the program reads:
// how a text becomes a number, and how a double is rounded to a number of
// decimal places. Money rounds to the cent with them; the whole-number
// columns (ids, parent markers, sub-record counts) round to the unit with
// them, straight from the stored value, never through cents.
namespace velmora::decimal {

// The number a text stands for: every "," is removed and the rest, trimmed,
// is read as a decimal number ("1,234.5", " -3 ", "+3", "1e3"). Nothing for a
// text that is not one ("", "abc", "12abc", "1 234", "+-3", "inf", "nan",
// "1e999", full-width digits, more than 127 characters).
std::optional<double> parse(QStringView text);

// |value| in units of 10^-places (places 0 to 2), rounded half away from
// zero. The value is taken at its shortest decimal form, the digits that read
// back to the same double, i.e. what was typed or computed: 1.005 at two
// places gives 101, 2.675 gives 268, 234567.90000000002 gives 23456790, and
// 2.4999 at no places gives 2. `absValue` is finite, not negative, and below
// 9.2e18 / 10^places.
std::uint64_t roundedUnits(double absValue, int places);

} // namespace velmora::decimal
