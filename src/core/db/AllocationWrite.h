#pragma once

#include "core/db/AllocationStore.h"
#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

namespace velmora {

// What an allocation commit asks the ledger to write, once the commit's own
// checks (amount limit, empty amount, the balance shown, field widths, the
// clerk's confirmation) have passed.
struct AllocationWrite {
    enum class Kind { New, Modify, Delete };
    Kind kind = Kind::New;
    AllocationFields fields;
    std::optional<qint64> allocationId; // modify, delete
    QDate day;                          // day1 of a new allocation
    // a new allocation on a ledger that keeps its own document counter: the
    // prefix and serial the window's composition offered
    QString prefix;
    QString offered;
    QString logText; // modify, delete: the log text; new: what follows the number
    QString user;
    QDateTime now;
};

} // namespace velmora
