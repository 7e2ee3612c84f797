#pragma once

#include "core/db/IndicatorStore.h"
#include "core/db/WriteOutcome.h"
#include "core/money/Money.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <array>
#include <functional>
#include <optional>

namespace velmora {

class Connection;

// What the entry window's save button does.
enum class EntryMode { New, Modify, Delete };

// The entry window's boxes as one request: typed values for the rows, and the
// amount boxes as shown for the log texts.
struct IndicatorRequest {
    EntryMode mode = EntryMode::New;
    // Every text column of the ledger's column table by grid column (组合框1
    // unit, 组合框2 project, 组合框3 source, 组合框4 subject name, 组合框5
    // economic class, 编辑框6 remark, 组合框6 subject code), and [1]..[4]
    // from 编辑框1..4.
    IndicatorFields fields;
    std::array<QString, 4> shownAmounts; // the amount boxes as shown, for the log
    std::optional<qint64> recordId;      // 编辑框0: the loaded row (the parent for "下级")
    QString snapshot;                    // 编辑框7: the fields as loaded
    QDate entryDate;                     // 日期框1
    bool asSubRecord = false;            // 选择框1 "下级"
};

namespace IndicatorSave {

// The first amount (0..3) beyond the limit, or -1.
int amountOverLimit(const IndicatorRequest& request);

// A text longer than its column is refused before anything is written: the
// message names the field, its limit and by how much it is over; "" when
// every field fits.
QString widthProblem(const IndicatorRequest& request);

// Why an indicator may not be deleted: "请先删除下级记录！" while it has
// sub-records, "请先删除已下达指标记录！" while at least 1.00 of it is
// allocated (the whole part counts); "" when it may.
QString deleteRefusal(qint64 subRecords, Money allocated);

// "ID-" + id, then "|" and unit, project, source, subject name, the four
// amounts and the remark, as shown.
QString snapshot(const IndicatorRequest& request);

QString newLogText(const IndicatorRequest& request);
QString modifyLogText(const IndicatorRequest& request);
QString deleteLogText(const IndicatorRequest& request);

// Carries out the request's mode: the amount limit (the refusal names the
// box), the field widths, for a deletion `confirm` ("确定要删除该记录？";
// declined: refused without a message); then the indicator row, its parent's
// counters and the log record in one transaction, all or nothing. The rows are
// read again inside it: a row that is gone, and a deletion that the ledger
// would refuse now (sub-records, allocations), are refused with a message and
// nothing written. A deleted sub-record's own parent ([8]) loses one from its
// count. Database failures come as DbError (nothing written then either).
WriteOutcome save(Connection& connection, const IndicatorRequest& request, const QString& user,
                  const QDateTime& now, const std::function<bool(const QString&)>& confirm = {});

} // namespace IndicatorSave

} // namespace velmora
