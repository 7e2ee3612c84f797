#pragma once

#include <QString>
#include <QStringView>

#include <compare>
#include <cstdint>
#include <limits>
#include <optional>

namespace velmora {

// An amount of money in whole cents (fen), signed, 64 bits. Every amount the
// program parses, compares, adds or shows is a Money; a double appears only
// where an amount is read from or written to a REAL column (fromStored,
// toStored), and the rounding to the cent happens there, once.
class Money {
public:
    // The largest amount a clerk may enter: 9,999,999,999.00.
    static constexpr std::int64_t kLimitCents = 999'999'999'900;

    constexpr Money() = default;
    static constexpr Money fromCents(std::int64_t cents) { return Money(cents); }
    static constexpr Money fromWhole(std::int64_t units) { return Money(units * 100); }

    // A stored REAL to the cent: the value is taken at its shortest decimal
    // form (the digits that read back to the same double, i.e. what was typed
    // or computed) and rounded half away from zero, so 1.005 -> 1.01,
    // -2.675 -> -2.68, 234567.90000000002 -> 234567.90. NaN and infinities
    // give 0; magnitudes beyond what 64-bit cents hold are clamped.
    static Money fromStored(double value);

    // Amount text: every "," is removed and the rest, trimmed, read as a
    // decimal number and rounded to the cent as fromStored does. Nothing for a
    // text that is not a number (empty, "abc", "12abc", "inf").
    static std::optional<Money> parse(QStringView text);

    constexpr std::int64_t cents() const { return m_cents; }
    // The nearest double to the amount (both operands are exact, so the
    // quotient is the double nearest to the decimal): the value written to a
    // REAL column or a spreadsheet's number cell.
    double toStored() const { return double(m_cents) / 100.0; }
    // The whole part, cut toward zero: 12.99 -> 12, -12.99 -> -12.
    constexpr std::int64_t wholeUnits() const { return m_cents / 100; }

    constexpr bool isZero() const { return m_cents == 0; }
    constexpr bool isNegative() const { return m_cents < 0; }
    // Beyond 9,999,999,999.00. A negative amount is not held to it: it is
    // accepted and raises a balance.
    constexpr bool exceedsLimit() const { return m_cents > kLimitCents; }

    // Sums and differences stop at the ends of the 64-bit range instead of
    // wrapping (only values read from damaged files come near them).
    constexpr Money operator-() const { return Money(difference(0, m_cents)); }
    constexpr Money& operator+=(Money o) {
        m_cents = sum(m_cents, o.m_cents);
        return *this;
    }
    constexpr Money& operator-=(Money o) {
        m_cents = difference(m_cents, o.m_cents);
        return *this;
    }
    friend constexpr Money operator+(Money a, Money b) { return a += b; }
    friend constexpr Money operator-(Money a, Money b) { return a -= b; }
    friend constexpr bool operator==(Money, Money) = default;
    friend constexpr std::strong_ordering operator<=>(Money, Money) = default;

private:
    constexpr explicit Money(std::int64_t cents) : m_cents(cents) {}
    static constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    static constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    static constexpr std::int64_t sum(std::int64_t a, std::int64_t b) {
        if (b > 0 && a > kMax - b)
            return kMax;
        if (b < 0 && a < kMin - b)
            return kMin;
        return a + b;
    }
    static constexpr std::int64_t difference(std::int64_t a, std::int64_t b) {
        if (b < 0 && a > kMax + b)
            return kMax;
        if (b > 0 && a < kMin + b)
            return kMin;
        return a - b;
    }
    std::int64_t m_cents = 0;
};

// The amount conversion of a text, the way every amount box and amount cell
// is read: Money::parse, and 0 for a text that is not a number.
Money ParseAmount(QStringView text);

// Two decimals, "," thousands separators, a leading "-" for negative amounts:
// 7654321.50 -> "7,654,321.50", 0 -> "0.00".
QString FormatAmount(Money amount);
// Two decimals, no separators: -1234.5 -> "-1234.50", as a server's numeric
// text and the log's plain amounts have it.
QString FormatPlain(Money amount);
// No decimals, no separators, rounded half away from zero: -1 -> "-1",
// 2.50 -> "3".
QString FormatWhole(Money amount);

// A whole number (an id, a count) as a REAL column or a spreadsheet's number
// cell holds it: exact while it has at most 15 digits.
inline double storedWhole(std::int64_t value) {
    return double(value);
}

} // namespace velmora
