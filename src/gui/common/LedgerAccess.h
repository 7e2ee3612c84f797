#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

// What the windows opened from the ledger may ask of it: the current row's
// texts (the ledger grid's 19 columns; empty when no data row is current),
// and a re-run of the ledger query after they changed the data.
class LedgerAccess {
public:
    virtual ~LedgerAccess() = default;
    virtual int ledgerRowCount() const = 0; // header rows included
    virtual QStringList currentLedgerRow() const = 0;
    virtual void refreshLedger() = 0;
};

} // namespace velmora
