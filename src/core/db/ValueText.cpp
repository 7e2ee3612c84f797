/*
 * Converts between stored values, their display text and numbers, dates and ids. Number output
 * ends in plainNumberText: the binary forms, numeric text and floating-point variants are first
 * brought to a double and then written there. Reading goes the other way through numberValue, on
 * which wholeNumber builds. The functions share no state, and input they can't convert gives an
 * empty result, a zero or the original text, depending on the function.
 */
#include "core/db/ValueText.h"

#include "core/money/Decimal.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace velmora {

QString plainNumberText(double value) {
    if (!std::isfinite(value))
        return QString();
    if (value == 0.0)
        return QStringLiteral("0"); // also folds -0
    // The largest double takes 309 digits in fixed notation, and the tiniest need roughly 330
    // characters with sign and leading zeros, so 400 are enough and the conversion cannot run out
    // of room.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return QString::fromLatin1(buf, int(res.ptr - buf));
}

QString plainNumberTextOfBits(quint64 bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return plainNumberText(d);
}

QString plainNumberTextOfRk(quint32 rk) {
    double d;
    // Bit 1 picks the whole-number form and bit 0 the division by 100. For example, 0xC0E7 has
    // both set: shifted right by two it is 12345, which gives "123.45".
    if (rk & 0x02) {
        // The cast to signed comes before the shift so that negative numbers keep their sign:
        // 0xFFFFFFFE becomes -2 and then -1.
        d = double(qint32(rk) >> 2);
    } else {
        // The two flag bits are cleared and the rest becomes the top of the double, with the lower
        // half zero: 0x3FF00000 gives 1.0.
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&d, &bits, sizeof d);
    }
    return plainNumberText((rk & 0x01) ? d / 100 : d);
}

QString plainNumberFromText(const QString& text) {
    const QByteArray latin = text.trimmed().toLatin1();
    double d = 0;
    const char* end = latin.constData() + latin.size();
    const auto res = std::from_chars(latin.constData(), end, d);
    // The whole text must be consumed, so "12abc" comes back unchanged, as does a number too large
    // for a double. The text returned is the untrimmed original.
    if (latin.isEmpty() || res.ec != std::errc() || res.ptr != end)
        return text;
    return plainNumberText(d);
}

QString valueText(const QVariant& value) {
    // Must come before the type switch: a null value can still carry a numeric type and would
    // otherwise read as "0".
    if (value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return plainNumberText(value.toDouble());
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Long:
        return QString::number(value.toLongLong());
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        return value.toString();
    }
}

double numberValue(QStringView text) {
    return decimal::parse(text).value_or(0.0);
}

qint64 wholeNumber(QStringView text) {
    const double v = std::trunc(numberValue(text));
    // Casting a double outside the 64-bit range is undefined, so the cut is made at 9.2e18,
    // slightly below 2^63 (about 9.223e18).
    if (v >= 9.2e18 || v <= -9.2e18)
        return 0;
    return static_cast<qint64>(v);
}

QString wholeNumberText(double value) {
    if (!std::isfinite(value))
        return QStringLiteral("0");
    const double a = std::fabs(value);
    // from 2^53 on every double is a whole number already
    if (a >= 9007199254740992.0)
        return plainNumberText(value);
    const std::uint64_t units = decimal::roundedUnits(a, 0);
    // The sign is added only after the magnitude has been rounded and found not to be zero, so
    // "-0" cannot appear.
    return units == 0 ? QStringLiteral("0")
                      : (value < 0 ? QStringLiteral("-") : QString()) + QString::number(units);
}

std::optional<qint64> parseId(QStringView text) {
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    // Writing the number back and comparing admits a single spelling per id, so two different
    // texts can't name the same row.
    if (!ok || QString::number(id) != text)
        return std::nullopt;
    return id;
}

QString storedDateTime(const QDateTime& when) {
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString storedDate(const QDate& day) {
    return day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
}

QDateTime parseStoredDateTime(const QString& text) {
    const QString t = text.trimmed();
    QDateTime dt = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Falls back to the first ten characters as a date at midnight, so "2024-03-05" alone is still
    // read.
    if (!dt.isValid())
        dt = QDateTime(QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
    if (!dt.date().isValid())
        return QDateTime();
    return dt;
}

StoredNumber StoredNumber::fromScaled(qint64 units, int decimals) {
    return StoredNumber(double(units) / std::pow(10.0, decimals));
}

std::optional<qint64> StoredNumber::whole() const {
    if (!std::isfinite(value) || value != std::trunc(value) || std::fabs(value) >= 9.2e18)
        return std::nullopt;
    return qint64(value);
}

QString jetDateText(StoredNumber days) {
    const double value = days.value;
    // Access keeps dates from the year 100 to 9999.
    if (!std::isfinite(value) || value < -657434.0 || value >= 2958466.0)
        return QString();
    double whole = std::trunc(value);
    // The time of day is the size of the fraction, even for negative days: -1.25 is day -1
    // (1899-12-29) at 06:00:00, not six hours before it.
    qint64 seconds = std::llround(std::fabs(value - whole) * 86400.0);
    // Rounding can reach a full day: 0.999999 gives 86400 seconds, which must carry over to
    // 1899-12-31 00:00:00 instead of printing hour 24.
    if (seconds >= 86400) {
        seconds -= 86400;
        whole += 1;
    }
    const QDate d = QDate(1899, 12, 30).addDays(qint64(whole));
    if (!d.isValid())
        return QString();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(),
                             int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60));
}

} // namespace velmora
