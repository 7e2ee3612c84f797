/*
 * Builds paths under programDirectory and asks the engine that LedgerEngine gives for databasePath
 * which user store belongs to that ledger.
 */
#include "core/settings/AppState.h"
#include "core/db/LedgerEngine.h"

#include "core/db/server/ServerLedger.h"

#include <QDir>

namespace velmora {

QString AppState::filePath(const QString& name) const {
    return QDir(programDirectory).filePath(name);
}

QString AppState::userStoreSource() const {
    return LedgerEngine::of(databasePath).userStoreOf(databasePath, userStorePath());
}

} // namespace velmora
