#pragma once

#include "core/db/KeptRows.h"

namespace velmora {

// The rows of a ledger's start statement as its engine reads them
// (LedgerEngine::readStart): in the statement's order, exactly the rows the
// statement gives now, however the engine came by them.
class LedgerStart {
public:
    virtual ~LedgerStart() = default;

    virtual KeptRows& rows() = 0;
    // Whether the rows came partly from what an earlier start kept on this
    // computer, and how many the ledger itself gave.
    virtual bool fromKept() const = 0;
    virtual int rowsRead() const = 0;
    // Keeps the rows for the next start on this computer, off the caller's
    // thread; the object's destruction waits until that is done. The rows
    // are not to be read after it.
    virtual void keep() = 0;
};

} // namespace velmora
