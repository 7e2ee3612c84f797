#pragma once

#include "core/money/Money.h"
#include <QDate>
#include <QDateTime>
#include <QString>

namespace velmora {

// What a transfer between indicators asks the ledger to write, once the
// commit's own checks (amount, the two indicators, the number) have passed.
// A reversal names the transfer it reverses; the ledger takes its indicators
// and amount from that row.
struct TransferWrite {
    enum class Kind { New, Reverse };
    Kind kind = Kind::New;
    qint64 sourceId = 0; // new
    qint64 targetId = 0; // new
    Money amount;        // new
    qint64 reverses = 0; // reverse
    // the number shown; with the prefix and serial of the composition that
    // offered it, for a ledger that keeps its own document counter
    QString number;
    QString prefix;
    QString offered;
    QString reason; // new; a reversal's is "冲回：" + the reversed number
    QDate day;
    QString user;
    QDateTime now;
};

} // namespace velmora
