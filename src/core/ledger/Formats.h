#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>

namespace velmora {

// Amount text to number: every "," is removed and the rest, trimmed, is read
// as a decimal number. A text that is not a number (empty, "abc", "12abc",
// "inf") gives 0.
double ParseAmount(QStringView text);

// Two decimals, "," thousands separators, a leading "-" for negative values:
// 7654321.5 -> "7,654,321.50", 0 -> "0.00".
//
// Rounding to the cent: the amount is taken at its shortest decimal form (the
// digits that read back to the same double, i.e. what was typed or computed)
// and rounded half away from zero. So 1.005 -> "1.01", -2.675 -> "-2.68",
// 234567.90000000002 -> "234,567.90". A value that rounds to zero prints
// "0.00", never "-0.00".
QString FormatAmount(double value);
QString FormatAmount(QStringView text);
// Also gives the shown value in whole cents (see AmountCents).
QString FormatAmount(double value, long long* cents);

// The whole cents FormatAmount shows for a value, with its sign: 1.005 -> 101.
// Sums of shown amounts add these, so a total is exact to the cent.
long long AmountCents(double value);

// No decimals, no separators, same rounding rule: -1 -> "-1", 2.5 -> "3".
QString FormatWhole(double value);
QString FormatWhole(QStringView text);

// Whole-number value of a cell: the amount conversion, cut toward zero.
long long WholeValue(QStringView text);

// Year, "-", two-digit month, "-", two-digit day: 5 March 2010 -> "2010-03-05".
// An invalid date gives "".
QString FormatDate(const QDate& date);
QString FormatDate(const QDateTime& dateTime);
// A stored date-time text ("YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DD").
QString FormatDate(QStringView storedText);
// The day of a stored date-time text, as FormatDate shows it; invalid when
// the text names no day.
QDate StoredDay(QStringView storedText);

// The totals rule: a sum goes through its 15-significant-digit decimal text and
// back, which drops floating-point noise before it is shown.
double NormaliseSum(double sum);

} // namespace velmora
