#include "core/money/MoneyInWords.h"

#include <cstdint>

namespace velmora {

namespace {

const char16_t kDigits[] = u"零一二三四五六七八九";
const char16_t* const kPlaces[] = {u"", u"十", u"百", u"千"};
// Every four digits the next section unit; 万亿 follows 亿 for the largest
// amounts 64-bit cents can hold.
const char16_t* const kSections[] = {u"", u"万", u"亿", u"万亿", u"亿亿"};

QChar digit(int d) {
    return QChar(kDigits[d]);
}

// The yuan of `units` (> 0): four-digit sections from the highest, zeros read
// once, an empty section left out (with its unit).
QString yuanWords(std::uint64_t units) {
    int sections[5] = {};
    int count = 0;
    while (units > 0 && count < 5) {
        sections[count++] = int(units % 10000);
        units /= 10000;
    }
    QString out;
    bool zeroPending = false;
    for (int s = count - 1; s >= 0; --s) {
        const int value = sections[s];
        if (value == 0) {
            zeroPending = !out.isEmpty();
            continue;
        }
        // a section below a thousand after a higher one starts with 零
        if (!out.isEmpty() && value < 1000)
            zeroPending = true;
        int d[4] = {value / 1000, value / 100 % 10, value / 10 % 10, value % 10};
        for (int p = 0; p < 4; ++p) {
            const int place = 3 - p;
            if (d[p] == 0) {
                if (!out.isEmpty())
                    zeroPending = true;
                continue;
            }
            if (zeroPending)
                out += digit(0);
            zeroPending = false;
            out += digit(d[p]);
            out += QString::fromUtf16(kPlaces[place]);
        }
        out += QString::fromUtf16(kSections[s]);
        // a section's trailing zeros are read by the next section, if any
        zeroPending = false;
    }
    return out;
}

} // namespace

QString MoneyInWords(Money amount) {
    if (amount.isZero())
        return QStringLiteral("零元整");
    const std::int64_t cents = amount.cents();
    const std::uint64_t magnitude =
        cents < 0 ? std::uint64_t(0) - std::uint64_t(cents) : std::uint64_t(cents);
    const std::uint64_t units = magnitude / 100;
    const int jiao = int(magnitude / 10 % 10);
    const int fen = int(magnitude % 10);

    QString out;
    if (cents < 0)
        out += QStringLiteral("负");
    if (units > 0) {
        out += yuanWords(units);
        out += QStringLiteral("元");
        if (jiao == 0 && fen == 0)
            return out + QStringLiteral("整");
        if (jiao > 0 && units % 10 == 0)
            out += digit(0);
    }
    if (jiao > 0) {
        out += digit(jiao);
        out += QStringLiteral("角");
    } else if (units > 0) {
        out += digit(0); // 元零五分
    }
    if (fen > 0) {
        out += digit(fen);
        out += QStringLiteral("分");
    }
    return out;
}

} // namespace velmora
