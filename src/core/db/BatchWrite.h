#pragma once

#include "core/db/AllocationStore.h"
#include "core/money/Money.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <vector>

namespace velmora {

// What a batch allocation asks the ledger to write: ordinary new allocations,
// in their order, all or none, and the batch's record.
struct BatchWrite {
    // each row's fields; on a file each carries its number already, a
    // server claims them from its counter (below)
    std::vector<AllocationFields> rows;
    bool perRow = false; // each row its own number, consecutive serials
    QString number;      // one number for the batch: as composed (or typed)
    QString prefix;      // the composition's prefix, year and serial offered
    int year = 0;
    QString offered;
    QDate day;
    QString user;
    QDateTime now;
};

// The rule's texts, the same on both engines.
namespace LedgerWrites {

// The texts a batch's rows and its own record are logged with.
QString batchRowLogText(const AllocationFields& row);
QString batchLogText(const QString& numbers, int count, Money total);
// "第 n 行（unit，金额 x）：" for row n (from 1).
QString batchRowPlace(int row, const QString& unit, Money amount);

} // namespace LedgerWrites

} // namespace velmora
