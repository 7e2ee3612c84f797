#include "core/db/ScratchTable.h"

#include "core/db/Connection.h"

namespace velmora::ScratchTable {

bool cleanup(std::atomic_bool& cleared, Connection* connection) {
    if (cleared.load() || !connection)
        return false;
    connection->exec(QStringLiteral("delete from data_temp "));
    cleared.store(true);
    return true;
}

} // namespace velmora::ScratchTable
