/*
 * Feeds the import's rows in order to one Appender on the caller's connection.
 */
#include "core/db/ImportStore.h"

namespace velmora::ImportStore {

void appendTopLevel(Connection& connection, const std::vector<NewIndicator>& rows, const QDate& day,
                    const std::function<void(int)>& progress) {
    IndicatorStore::Appender appender(connection);
    int done = 0;
    for (const NewIndicator& row : rows) {
        // The null QString leaves j NULL; -1 marks a top-level row.
        appender.append(row, -1, 0, QString(), day);
        if (progress)
            progress(++done);
    }
}

} // namespace velmora::ImportStore
