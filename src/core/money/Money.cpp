#include "core/money/Money.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace velmora {

namespace {

// Whole cents of |value| rounded half away from zero, taken from the shortest
// decimal form of the double: the digits std::to_chars writes are the ones
// that read back to the same value, so what was typed is what is rounded.
std::uint64_t centsFromDecimalForm(double absValue) {
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, absValue, std::chars_format::fixed);
    const int len = int(res.ptr - buf);
    const char* dot = static_cast<const char*>(std::memchr(buf, '.', size_t(len)));
    const int intLen = dot ? int(dot - buf) : len;
    const char* frac = dot ? dot + 1 : buf + len;
    const int fracLen = dot ? len - intLen - 1 : 0;

    std::uint64_t units = 0;
    for (int i = 0; i < intLen; ++i)
        units = units * 10 + std::uint64_t(buf[i] - '0');
    for (int i = 0; i < 2; ++i)
        units = units * 10 + std::uint64_t(i < fracLen ? frac[i] - '0' : 0);
    if (fracLen > 2 && frac[2] >= '5')
        ++units;
    return units;
}

// The same, fast for the common case: the scaled value is used directly
// unless it sits close to a half, where binary rounding could disagree with
// the decimal form.
std::uint64_t roundedCents(double absValue) {
    const double x = absValue * 100.0;
    const double fl = std::floor(x);
    const double frac = x - fl;
    // x carries the rounding error of the product, up to about x * 2^-52,
    // so the margin around the half grows with the amount.
    if (std::fabs(frac - 0.5) > std::max(1e-6, x * 1e-15))
        return static_cast<std::uint64_t>(fl) + (frac > 0.5 ? 1 : 0);
    return centsFromDecimalForm(absValue);
}

// Digits of n into out (no sign), returns the count.
int digitsOf(std::uint64_t n, char* out) {
    auto res = std::to_chars(out, out + 24, n);
    return int(res.ptr - out);
}

std::uint64_t magnitude(std::int64_t v) {
    return v < 0 ? std::uint64_t(0) - std::uint64_t(v) : std::uint64_t(v);
}

} // namespace

Money Money::fromStored(double value) {
    if (!std::isfinite(value))
        return Money();
    // 9.2e16 units is the most 64-bit cents hold; nothing real comes near.
    constexpr double kMaxUnits = 9.2e16;
    const double a = std::min(std::fabs(value), kMaxUnits);
    const auto c = std::int64_t(roundedCents(a));
    return Money(value < 0 ? -c : c);
}

std::optional<Money> Money::parse(QStringView text) {
    // Small fixed buffer: amount texts are short; longer ones are not amounts.
    char buf[128];
    int n = 0;
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == u',')
            continue;
        if (u > 0x7f || n >= int(sizeof buf) - 1)
            return std::nullopt;
        buf[n++] = char(u);
    }
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    int begin = 0;
    while (begin < n && space(buf[begin]))
        ++begin;
    while (n > begin && space(buf[n - 1]))
        --n;
    if (begin == n)
        return std::nullopt;
    const char* first = buf + begin;
    if (*first == '+') {
        ++first;
        if (first < buf + n && (*first == '-' || *first == '+'))
            return std::nullopt; // "+-3" is not a number
    }
    // digits, one point, an optional sign and exponent: from_chars checks the form
    double value = 0.0;
    auto res = std::from_chars(first, buf + n, value, std::chars_format::general);
    if (res.ec != std::errc() || res.ptr != buf + n || !std::isfinite(value))
        return std::nullopt;
    return fromStored(value);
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
        if (i > 0 && (intLen - i) % 3 == 0)
            out[o++] = ',';
        out[o++] = digits[i];
    }
    out[o++] = '.';
    out[o++] = digits[n - 2];
    out[o++] = digits[n - 1];
    return QString::fromLatin1(out, o);
}

QString FormatWhole(Money amount) {
    const std::uint64_t c = magnitude(amount.cents());
    const std::uint64_t units = c / 100 + (c % 100 >= 50 ? 1 : 0);
    char out[24];
    int o = 0;
    if (amount.isNegative() && units != 0)
        out[o++] = '-';
    o += digitsOf(units, out + o);
    return QString::fromLatin1(out, o);
}

} // namespace velmora
