#pragma once

#include "core/allocation/AllocationForm.h"
#include "core/db/WriteOutcome.h"
#include "core/money/Money.h"

#include <QDate>
#include <QString>
#include <functional>
#include <optional>

namespace velmora {

struct AppState;
class Clock;
class Connection;

// The allocation window's boxes as one request: typed values for the rows,
// and the texts as shown for the log.
struct AllocationRequest {
    AllocationMode mode = AllocationMode::New;
    QString documentNumber;             // 组合框1 -> data1.a
    QString unit;                       // 组合框2 -> data1.b
    QString subjectCode;                // 编辑框1 -> data1.y
    QString subjectName;                // 编辑框4 -> data1.c
    QString content;                    // 编辑框9 -> data1.d
    QString remark;                     // 编辑框10 -> data1.i
    std::optional<Money> amount;        // 编辑框8 -> data1.[1]; nothing while the box is empty
    Money balance;                      // 编辑框7: the indicator's [7] as loaded
    Money loadedAmount;                 // 编辑框11: the allocation's amount as loaded
    std::optional<qint64> indicatorId;  // 编辑框0 -> data1.[2]; 0: tied to no indicator
    qint64 parentMarker = -1;           // 编辑框16 -> data1.[3]: the indicator's [8]
    std::optional<qint64> allocationId; // 编辑框17: the data1 row (modify, delete)
    QDate allocationDate;               // 日期框1 -> data1.day1 (new allocations only)
    QString shownFields;                // the six fields as shown (AllocationLoad::fieldsText)
    QString snapshot;                   // 编辑框12: the same six as loaded

    // The direct parent, when the indicator is a sub-record.
    std::optional<qint64> parentId() const {
        return parentMarker > 0 ? std::optional<qint64>(parentMarker) : std::nullopt;
    }
};

// The allocation commit. Every branch writes the allocation row, the
// indicator and its direct parent ([6] and [7], by opposite amounts, so each
// row's [6] + [7] stays as it was, to the cent) and the log record in one
// transaction: all or nothing. Inside it the rows are read again: the
// indicator's balance (when the ledger has changed since the window loaded
// and the amount no longer fits, the commit is refused like an amount over
// the shown balance) and the allocation's stored amount, which a
// modification or deletion takes back. A row that no longer exists stops a
// new allocation or a modification with a message naming it. Database
// failures come as DbError, with nothing written.
namespace AllocationCommit {

// The request the allocation window's boxes make: amounts and ids read from
// their texts (an empty amount box gives no amount), the six fields as shown
// for the log.
AllocationRequest requestFrom(AllocationMode mode, const AllocationForm& form);

// "" when the texts an allocation writes to data1 fit their columns;
// otherwise the message naming the first that does not.
QString widthProblem(const QString& number, const QString& unit, const QString& subjectName,
                     const QString& subjectCode, const QString& user);

QString newLogText(const AllocationRequest& request);
QString modifyLogText(const AllocationRequest& request);
QString deleteLogText(const AllocationRequest& request);

// New allocation: amount limit, empty amount, amount over the balance, field
// widths; then the data1 row, the indicator and parent charged, the log.
// Afterwards config.ini's 号码 advances to the serial the last composition
// offered (state.documentOffered).
WriteOutcome commitNew(Connection& connection, const AppState& state, const Clock& clock,
                       const AllocationRequest& request);

// Modification: amount limit, empty amount, new amount over balance + the
// amount as loaded, field widths; then the data1 row rewritten (day1 kept),
// the indicator and parent moved by new - stored, the log.
WriteOutcome commitModify(Connection& connection, const AppState& state, const Clock& clock,
                          const AllocationRequest& request);

// Deletion: amount limit, then `confirm` ("确定要删除该记录？"; declined:
// refused without a message); the data1 row removed and its stored amount
// given back to the indicator and parent, the log. An allocation tied to no
// indicator (id 0) only loses its row: no indicator change, no log. When the
// indicator (or its parent) has been deleted since, the row still goes and
// is logged; the message says what was not given back.
WriteOutcome commitDelete(Connection& connection, const AppState& state, const Clock& clock,
                          const AllocationRequest& request,
                          const std::function<bool(const QString&)>& confirm);

// The request's mode.
WriteOutcome commit(Connection& connection, const AppState& state, const Clock& clock,
                    const AllocationRequest& request,
                    const std::function<bool(const QString&)>& confirm);

} // namespace AllocationCommit

} // namespace velmora
