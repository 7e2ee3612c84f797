#pragma once

#include <QString>
#include <vector>

namespace velmora {

// Which rows of a ledger a commit changed: indicators (data) and allocations
// (data1), by id.
struct ChangedRows {
    std::vector<qint64> indicators;
    std::vector<qint64> allocations;

    QString payload() const;
    // ids of a payload another program sent; the parts it cannot read are
    // left out.
    static ChangedRows fromPayload(const QString& payload);
};

} // namespace velmora
