#include "core/db/LedgerEngine.h"

#include "core/db/server/ServerLedger.h"

namespace velmora {

const LedgerEngine& LedgerEngine::of(const QString& path) {
    // the one place that tells the engines apart by a ledger's path
    return ServerLedger::isAddress(path) ? server() : file();
}

} // namespace velmora
