/*
 * Turns dates and stored date texts into the one day format the ledger shows. The text overload
 * first parses the day and then formats it, so an unreadable text ends up as an empty string.
 */
#include "core/ledger/Formats.h"

#include <charconv>

namespace velmora {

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
        // Only the end of the text, a space or "T" may follow the day; anything else goes to the
        // slower parsing below.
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
    // Surrounding blanks are dropped here, then the first ten characters are tried as a day, and
    // after that the whole text as an ISO date-time.
    const QString t = storedText.trimmed().toString();
    QDate d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        d = QDateTime::fromString(t, Qt::ISODate).date();
    return d;
}

QString FormatDate(QStringView storedText) {
    return FormatDate(StoredDay(storedText));
}

} // namespace velmora
