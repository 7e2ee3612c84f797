#include "core/ledger/Formats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace velmora {

double ParseAmount(QStringView text) {
    // Small fixed buffer: amount texts are short; longer ones are not amounts.
    char buf[128];
    int n = 0;
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == u',')
            continue;
        if (u > 0x7f)
            return 0.0;
        if (n >= int(sizeof buf) - 1)
            return 0.0;
        buf[n++] = char(u);
    }
    // trim ASCII white space
    int begin = 0;
    while (begin < n &&
           (buf[begin] == ' ' || buf[begin] == '\t' || buf[begin] == '\r' || buf[begin] == '\n'))
        ++begin;
    while (n > begin &&
           (buf[n - 1] == ' ' || buf[n - 1] == '\t' || buf[n - 1] == '\r' || buf[n - 1] == '\n'))
        --n;
    if (begin == n)
        return 0.0;
    const char* first = buf + begin;
    if (*first == '+') {
        ++first;
        if (first < buf + n && (*first == '-' || *first == '+'))
            return 0.0; // "+-3" is not a number
    }
    // only digits, one point, an optional sign and exponent: from_chars checks the form
    double value = 0.0;
    auto res = std::from_chars(first, buf + n, value, std::chars_format::general);
    if (res.ec != std::errc() || res.ptr != buf + n || !std::isfinite(value))
        return 0.0;
    return value;
}

namespace {

// Digits of |value| rounded half away from zero to `decimals` places, taken
// from the shortest decimal form of the double. Writes the integer count of
// units (value * 10^decimals) as decimal digits into out, returns the length.
int roundedDigitsSlow(double absValue, int decimals, char* out, int outSize) {
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, absValue, std::chars_format::fixed);
    const int len = int(res.ptr - buf);
    const char* dot = static_cast<const char*>(std::memchr(buf, '.', size_t(len)));
    const int intLen = dot ? int(dot - buf) : len;
    const char* frac = dot ? dot + 1 : buf + len;
    const int fracLen = dot ? len - intLen - 1 : 0;

    // units = integer digits followed by `decimals` fraction digits (padded)
    int n = 0;
    for (int i = 0; i < intLen && n < outSize - 2; ++i)
        out[n++] = buf[i];
    for (int i = 0; i < decimals && n < outSize - 2; ++i)
        out[n++] = i < fracLen ? frac[i] : '0';
    const bool roundUp = fracLen > decimals && frac[decimals] >= '5';
    if (roundUp) {
        int i = n - 1;
        while (i >= 0 && out[i] == '9') {
            out[i] = '0';
            --i;
        }
        if (i >= 0) {
            ++out[i];
        } else {
            std::memmove(out + 1, out, size_t(n));
            out[0] = '1';
            ++n;
        }
    }
    // strip leading zeros, keep at least one digit
    int lead = 0;
    while (lead < n - 1 && out[lead] == '0')
        ++lead;
    if (lead) {
        std::memmove(out, out + lead, size_t(n - lead));
        n -= lead;
    }
    return n;
}

// Fast path for the common case; falls back to the decimal rule when the
// scaled value sits close to a half, where binary rounding could disagree.
int roundedDigits(double absValue, int decimals, char* out, int outSize) {
    const double scale = decimals == 2 ? 100.0 : 1.0;
    const double x = absValue * scale;
    if (x < 1e15) {
        const double fl = std::floor(x);
        const double frac = x - fl;
        // x carries the rounding error of the product, up to about x * 2^-52,
        // so the margin around the half grows with the amount.
        if (std::fabs(frac - 0.5) > std::max(1e-6, x * 1e-15)) {
            unsigned long long units = static_cast<unsigned long long>(fl) + (frac > 0.5 ? 1 : 0);
            auto res = std::to_chars(out, out + outSize, units);
            return int(res.ptr - out);
        }
    }
    return roundedDigitsSlow(absValue, decimals, out, outSize);
}

bool allZero(const char* digits, int n) {
    for (int i = 0; i < n; ++i)
        if (digits[i] != '0')
            return false;
    return true;
}

} // namespace

QString FormatAmount(double value) {
    return FormatAmount(value, nullptr);
}

QString FormatAmount(double value, long long* cents) {
    if (!std::isfinite(value))
        value = 0.0;
    char digits[400];
    int n = roundedDigits(std::fabs(value), 2, digits, int(sizeof digits));
    // pad to at least three digits: "5" -> "005" -> 0.05
    if (n < 3) {
        const int pad = 3 - n;
        std::memmove(digits + pad, digits, size_t(n));
        std::memset(digits, '0', size_t(pad));
        n = 3;
    }
    const bool negative = value < 0 && !allZero(digits, n);
    char out[560];
    int o = 0;
    if (negative)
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
    if (cents) {
        long long c = 0;
        if (std::from_chars(digits, digits + n, c).ec != std::errc())
            c = 0; // far beyond any amount the program can hold
        *cents = negative ? -c : c;
    }
    return QString::fromLatin1(out, o);
}

QString FormatAmount(QStringView text) {
    return FormatAmount(ParseAmount(text));
}

long long AmountCents(double value) {
    long long cents = 0;
    FormatAmount(value, &cents);
    return cents;
}

QString FormatWhole(double value) {
    if (!std::isfinite(value))
        value = 0.0;
    char digits[400];
    const int n = roundedDigits(std::fabs(value), 0, digits + 1, int(sizeof digits) - 1);
    const bool negative = value < 0 && !allZero(digits + 1, n);
    if (negative) {
        digits[0] = '-';
        return QString::fromLatin1(digits, n + 1);
    }
    return QString::fromLatin1(digits + 1, n);
}

QString FormatWhole(QStringView text) {
    return FormatWhole(ParseAmount(text));
}

long long WholeValue(QStringView text) {
    const double v = std::trunc(ParseAmount(text));
    if (v >= 9.2e18 || v <= -9.2e18)
        return 0;
    return static_cast<long long>(v);
}

QString FormatDate(const QDate& date) {
    if (!date.isValid())
        return QString();
    return QString::number(date.year()) + QLatin1Char('-') +
           QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0')) + QLatin1Char('-') +
           QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString FormatDate(const QDateTime& dateTime) {
    return FormatDate(dateTime.date());
}

QDate StoredDay(QStringView storedText) {
    // Fast path: the stored form already starts with YYYY-MM-DD.
    if (storedText.size() >= 10 && storedText[4] == u'-' && storedText[7] == u'-') {
        bool ok = true;
        for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
            ok = ok && storedText[i].isDigit();
        if (ok && (storedText.size() == 10 || storedText[10] == u' ' || storedText[10] == u'T')) {
            auto number = [&](int from, int count) {
                int v = 0;
                for (int i = from; i < from + count; ++i)
                    v = v * 10 + storedText[i].digitValue();
                return v;
            };
            return QDate(number(0, 4), number(5, 2), number(8, 2)); // "2010-02-30": none
        }
    }
    const QString t = storedText.trimmed().toString();
    QDate d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        d = QDateTime::fromString(t, Qt::ISODate).date();
    return d;
}

QString FormatDate(QStringView storedText) {
    return FormatDate(StoredDay(storedText));
}

double NormaliseSum(double sum) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, sum, std::chars_format::general, 15);
    double out = 0.0;
    std::from_chars(buf, res.ptr, out);
    return out;
}

} // namespace velmora
