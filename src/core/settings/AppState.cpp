#include "core/settings/AppState.h"

#include "core/db/server/ServerLedger.h"

#include <QDir>

namespace velmora {

QString AppState::filePath(const QString& name) const {
    return QDir(programDirectory).filePath(name);
}

QString AppState::userStoreSource() const {
    if (!ServerLedger::isAddress(databasePath))
        return userStorePath();
    return ServerLedger::fromAddress(databasePath).userStore().address();
}

} // namespace velmora
