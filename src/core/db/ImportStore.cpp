#include "core/db/ImportStore.h"

#include "core/db/Connection.h"
#include "core/db/ValueText.h"

#include <QSqlError>
#include <QSqlQuery>

namespace velmora::ImportStore {

void appendTopLevel(Connection& connection, const std::vector<NewIndicator>& rows, const QDate& day,
                    const std::function<void(int)>& progress) {
    connection.ensureOpen();
    QSqlQuery q(connection.database());
    auto fail = [&] { throw DbError(connection.failure(q.lastError())); };
    if (!q.prepare(connection.dialect().translate(QStringLiteral(
            "INSERT INTO data (a, b, c, d, g, h, i, [1], [2], [3], [4], [5], [6], [7], [8], [9], "
            "day1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, -1, 0, ?)"))))
        fail();
    const QString dayText = storedDate(day);
    int done = 0;
    for (const NewIndicator& row : rows) {
        int k = 0;
        // an empty cell is stored as an empty text, as the entry window stores it
        for (const QString* text : {&row.a, &row.b, &row.c, &row.d, &row.g, &row.h, &row.i})
            q.bindValue(k++, text->isNull() ? QStringLiteral("") : *text);
        for (Money amount : row.amounts)
            q.bindValue(k++, amount.toStored());
        const Money total = row.total();
        q.bindValue(k++, total.toStored()); // [5]
        q.bindValue(k++, total.toStored()); // [7]
        q.bindValue(k++, dayText);
        if (!q.exec())
            fail();
        if (progress)
            progress(++done);
    }
}

} // namespace velmora::ImportStore
