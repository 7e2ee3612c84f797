#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <optional>

namespace velmora {

// Plain decimal text of a number: shortest form that reads back to the same
// double, never in exponent notation ("7654321.5", "-1", "300").
QString plainNumberText(double value);
// The same for a number as a file stores it in binary: the bits of an IEEE 754
// double, and a spreadsheet's RK value (a 30-bit whole number or the top 30
// bits of a double, either of them possibly divided by 100).
QString plainNumberTextOfBits(quint64 bits);
QString plainNumberTextOfRk(quint32 rk);
// The same for a number written as text ("1.5E+3" -> "1500", " 2 " -> "2");
// the text itself when it is not a number.
QString plainNumberFromText(const QString& text);

// Text of a stored value as the program reads it: NULL gives "", numbers give
// their plain decimal text, texts stay as they are.
QString valueText(const QVariant& value);

// The number a stored value's text or a cell's text stands for (decimal::parse),
// 0 for a text that is not a number. For the columns that hold whole numbers
// and ids; amounts are read as Money (ParseAmount).
double numberValue(QStringView text);

// The whole-number value of a text (ids, parent markers, sub-record counts,
// serial numbers): numberValue cut toward zero ("1,000.99" -> 1000,
// "-2.9" -> -2, "007" -> 7); 0 when it is not a number or beyond 64 bits.
qint64 wholeNumber(QStringView text);

// A whole-number column as the program shows it: no decimals, no separators,
// rounded half away from zero straight from the stored value (2.5 -> "3",
// 2.499 -> "2", -1 -> "-1", -0.4 -> "0").
QString wholeNumberText(double value);

// A number exactly as a database file stores it (an SQLite REAL, a Jet
// Double), carried bit for bit from one file to another. Nothing is computed
// on it: an amount read from it becomes Money where it is used.
struct StoredNumber {
    double value = 0;

    StoredNumber() = default;
    StoredNumber(double v) : value(v) {} // NOLINT: as the file gives it
    // A scaled whole number (Jet's Currency: ten-thousandths).
    static StoredNumber fromScaled(qint64 units, int decimals);
    // The whole number it is, when it is one within 64 bits.
    std::optional<qint64> whole() const;
};

// The text form of a Jet date-time (days since 1899-12-30, the fraction the
// time of day): "YYYY-MM-DD HH:MM:SS", to the nearest second; "" when it lies
// outside the years 100 to 9999 or is not a number.
QString jetDateText(StoredNumber days);

// The id a text names, when it is exactly the decimal text of one ("7",
// "-1"); nothing for " 7", "07", "7.0", "" or text.
std::optional<qint64> parseId(QStringView text);

// Stored date-time form "YYYY-MM-DD HH:MM:SS" (text order is time order).
QString storedDateTime(const QDateTime& when);
QString storedDate(const QDate& day); // the day at 00:00:00
QDateTime parseStoredDateTime(const QString& text);

} // namespace velmora
