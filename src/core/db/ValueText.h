#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace velmora {

// Plain decimal text of a number: shortest form that reads back to the same
// double, never in exponent notation ("7654321.5", "-1", "300").
QString plainNumberText(double value);

// Text of a stored value as the program reads it: NULL gives "", numbers give
// their plain decimal text, texts stay as they are.
QString valueText(const QVariant& value);

// Stored date-time form "YYYY-MM-DD HH:MM:SS" (text order is time order).
QString storedDateTime(const QDateTime& when);
QString storedDate(const QDate& day); // the day at 00:00:00
QDateTime parseStoredDateTime(const QString& text);

} // namespace velmora
