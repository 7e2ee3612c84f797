/*
 * Turns stored doubles and typed text into whole cents and writes cents back as text. Both inputs
 * meet in fromStored, so typed and stored amounts round alike. The formatters work on integer
 * digits of the magnitude and put the sign on separately, so no floating-point error reaches the
 * text.
 */
#include "core/money/Money.h"

#include "core/money/Decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace velmora {

namespace {

// Digits of n into out (no sign), returns the count.
int digitsOf(std::uint64_t n, char* out) {
    auto res = std::to_chars(out, out + 24, n);
    return int(res.ptr - out);
}

// Negating in unsigned arithmetic also covers the lowest 64-bit value, whose positive counterpart
// does not fit the signed type.
std::uint64_t magnitude(std::int64_t v) {
    return v < 0 ? std::uint64_t(0) - std::uint64_t(v) : std::uint64_t(v);
}

} // namespace

Money Money::fromStored(double value) {
    if (!std::isfinite(value))
        return Money();
    // 9.2e16 units is the most 64-bit cents hold; nothing real comes near.
    constexpr double kMaxUnits = 9.2e16;
    // The clamp comes before the rounding because roundedUnits needs a bounded, non-negative
    // value. The sign returns afterwards, so -2.675 rounds as 2.675 to 268 and becomes -268.
    const double a = std::min(std::fabs(value), kMaxUnits);
    const auto c = std::int64_t(decimal::roundedUnits(a, 2));
    return Money(value < 0 ? -c : c);
}

std::optional<Money> Money::parse(QStringView text) {
    const std::optional<double> value = decimal::parse(text);
    if (!value)
        return std::nullopt;
    return fromStored(*value);
}

Money ParseAmount(QStringView text) {
    return Money::parse(text).value_or(Money());
}

QString FormatAmount(Money amount) {
    char digits[24];
    int n = digitsOf(magnitude(amount.cents()), digits);
    // at least three digits: 5 cents -> "005" -> 0.05
    if (n < 3) {
        const int pad = 3 - n;
        std::memmove(digits + pad, digits, size_t(n));
        std::memset(digits, '0', size_t(pad));
        n = 3;
    }
    char out[40];
    int o = 0;
    if (amount.isNegative())
        out[o++] = '-';
    const int intLen = n - 2;
    for (int i = 0; i < intLen; ++i) {
        // A comma goes in where a multiple of three digits remains: 1234567 has seven, so before
        // indexes 1 and 4.
        if (i > 0 && (intLen - i) % 3 == 0)
            out[o++] = ',';
        out[o++] = digits[i];
    }
    out[o++] = '.';
    out[o++] = digits[n - 2];
    out[o++] = digits[n - 1];
    return QString::fromLatin1(out, o);
}

QString FormatPlain(Money amount) {
    QString text = FormatAmount(amount);
    text.remove(QLatin1Char(','));
    return text;
}

QString FormatWhole(Money amount) {
    const std::uint64_t c = magnitude(amount.cents());
    const std::uint64_t units = c / 100 + (c % 100 >= 50 ? 1 : 0);
    char out[24];
    int o = 0;
    // -0.49 rounds to 0 units and prints "0", not "-0"; -0.50 prints "-1".
    if (amount.isNegative() && units != 0)
        out[o++] = '-';
    o += digitsOf(units, out + o);
    return QString::fromLatin1(out, o);
}

} // namespace velmora
