/*
 * Turns the ids of changed rows into one line of text and back: ids 3 and 5 of data with none of
 * data1 give "data=3,5;data1=".
 */
#include "core/db/ChangedRows.h"

#include <QStringList>
#include <QStringView>

namespace velmora {

namespace {

QString idList(const std::vector<qint64>& ids) {
    QStringList out;
    for (const qint64 id : ids)
        out << QString::number(id);
    return out.join(QLatin1Char(','));
}

std::vector<qint64> idsOf(QStringView text) {
    std::vector<qint64> out;
    for (const QStringView part : text.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 id = part.toLongLong(&ok);
        // A part that is no number, overflows 64 bits or is not above zero is dropped; the other
        // ids stay.
        if (ok && id > 0)
            out.push_back(id);
    }
    return out;
}

} // namespace

QString ChangedRows::payload() const {
    return QStringLiteral("data=") + idList(indicators) + QStringLiteral(";data1=") +
           idList(allocations);
}

ChangedRows ChangedRows::fromPayload(const QString& payload) {
    ChangedRows rows;
    for (const QStringView part : QStringView(payload).split(u';', Qt::SkipEmptyParts)) {
        // The equals sign belongs to the prefix, so "data1=" is not taken for "data=".
        if (part.startsWith(u"data="))
            rows.indicators = idsOf(part.mid(5));
        else if (part.startsWith(u"data1="))
            rows.allocations = idsOf(part.mid(6));
    }
    return rows;
}

} // namespace velmora
