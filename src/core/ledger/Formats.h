#pragma once

#include "core/money/Money.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>

namespace velmora {

// Two decimals, "," thousands separators, a leading "-" for negative values:
// the value to the cent as Money::fromStored takes it, shown by
// FormatAmount(Money). 7654321.5 -> "7,654,321.50", 1.005 -> "1.01",
// -0.004 -> "0.00".
// kept for the ledger read until it reads Money
QString FormatAmount(double value);
// Also gives the shown value in whole cents (see AmountCents).
// kept for the ledger read until it reads Money
QString FormatAmount(double value, long long* cents);

// The whole cents FormatAmount shows for a value, with its sign: 1.005 -> 101.
// kept for the ledger read until it reads Money
long long AmountCents(double value);

// A whole-number column as shown: wholeNumberText (no decimals, no
// separators, rounded once, straight from the value): -1 -> "-1", 2.5 -> "3".
// kept for the ledger read until it reads Money
QString FormatWhole(double value);

// Whole-number value of a cell: wholeNumber (the number, cut toward zero).
// kept for the ledger read until it reads Money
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
// kept for the ledger read until it reads Money
double NormaliseSum(double sum);

} // namespace velmora
