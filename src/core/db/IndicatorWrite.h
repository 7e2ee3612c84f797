#pragma once

#include "core/db/IndicatorStore.h"
#include "core/money/Money.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

namespace velmora {

// What an indicator save asks the ledger to write, once the save's own checks
// (amount limit, field widths, the clerk's confirmation) have passed.
struct IndicatorWrite {
    enum class Kind { New, Modify, Delete };
    Kind kind = Kind::New;
    // the row to change or delete; for a new sub-record, its parent
    std::optional<qint64> id;
    bool asSubRecord = false;
    IndicatorFields fields;
    QString user;    // the operator, for a file ledger (a server names its login)
    QDate day;       // day1 of a new indicator
    QString logText; // the log record's text
    QDateTime now;   // the log record's time, for a file ledger
};

// The rule's texts, the same on both engines.
namespace LedgerWrites {

// Why an indicator may not be deleted: "请先删除下级记录！" while it has
// sub-records, "请先删除已下达指标记录！" while at least 1.00 of it is
// allocated (the whole part counts); "" when it may.
QString deleteRefusal(qint64 subRecords, Money allocated);

} // namespace LedgerWrites

} // namespace velmora
