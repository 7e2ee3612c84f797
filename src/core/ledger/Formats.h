#pragma once

#include "core/money/Money.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>

namespace velmora {

// Year, "-", two-digit month, "-", two-digit day: 5 March 2010 -> "2010-03-05".
// An invalid date gives "".
QString FormatDate(const QDate& date);
QString FormatDate(const QDateTime& dateTime);
// A stored date-time text ("YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DD").
QString FormatDate(QStringView storedText);
// The day of a stored date-time text, as FormatDate shows it; invalid when
// the text names no day.
QDate StoredDay(QStringView storedText);

} // namespace velmora
