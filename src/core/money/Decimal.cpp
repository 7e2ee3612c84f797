#include "core/money/Decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace velmora::decimal {

namespace {

// The rule itself, on the digits std::to_chars writes: those are the
// shortest that read back to the same value, so what was typed is what is
// rounded.
std::uint64_t unitsFromDecimalForm(double absValue, int places) {
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, absValue, std::chars_format::fixed);
    const int len = int(res.ptr - buf);
    const char* dot = static_cast<const char*>(std::memchr(buf, '.', size_t(len)));
    const int intLen = dot ? int(dot - buf) : len;
    const char* frac = dot ? dot + 1 : buf + len;
    const int fracLen = dot ? len - intLen - 1 : 0;

    std::uint64_t units = 0;
    for (int i = 0; i < intLen; ++i)
        units = units * 10 + std::uint64_t(buf[i] - '0');
    for (int i = 0; i < places; ++i)
        units = units * 10 + std::uint64_t(i < fracLen ? frac[i] - '0' : 0);
    if (fracLen > places && frac[places] >= '5')
        ++units;
    return units;
}

} // namespace

std::optional<double> parse(QStringView text) {
    // Small fixed buffer: number texts are short; longer ones are not numbers.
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
    const auto res = std::from_chars(first, buf + n, value, std::chars_format::general);
    if (res.ec != std::errc() || res.ptr != buf + n || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::uint64_t roundedUnits(double absValue, int places) {
    // Fast for the common case: the scaled value is used directly unless it
    // sits close to a half, where binary rounding could disagree with the
    // decimal form.
    const double x = absValue * (places == 2 ? 100.0 : places == 1 ? 10.0 : 1.0);
    const double fl = std::floor(x);
    const double frac = x - fl;
    // x carries the rounding error of the product, up to about x * 2^-52,
    // so the margin around the half grows with the value.
    if (std::fabs(frac - 0.5) > std::max(1e-6, x * 1e-15))
        return static_cast<std::uint64_t>(fl) + (frac > 0.5 ? 1 : 0);
    return unitsFromDecimalForm(absValue, places);
}

} // namespace velmora::decimal
