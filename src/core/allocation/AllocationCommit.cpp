#include "core/allocation/AllocationCommit.h"

#include "core/allocation/AllocationLoad.h"
#include "core/allocation/DocumentNumber.h"
#include "core/db/AllocationStore.h"
#include "core/db/Connection.h"
#include "core/db/IndicatorStore.h"
#include "core/db/LedgerChanges.h"
#include "core/db/OperationLog.h"
#include "core/db/Schema.h"
#include "core/db/ValueText.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"

#include <QDir>

namespace velmora::AllocationCommit {

namespace {

const QString kAllocations = QStringLiteral("data1");
const QString kNoAmount = QStringLiteral("请填写指标金额！");
const QString kOverBalance = QStringLiteral("下达指标金额不能大于剩余指标金额！");
const QString kAllocationGone = QStringLiteral("该下达记录已不存在！");
const QString kDeleted = QStringLiteral("删除成功！");

// Messages for rows that are gone, by what the commit was doing.
QString goneMessage(const QString& what, AllocationMode mode) {
    const QString action =
        mode == AllocationMode::New ? QStringLiteral("下达") : QStringLiteral("修改");
    return what + QStringLiteral("已不存在，无法") + action + QStringLiteral("！");
}
QString indicatorGone(AllocationMode mode) {
    return goneMessage(QStringLiteral("该指标"), mode);
}
QString parentGone(AllocationMode mode) {
    return goneMessage(QStringLiteral("上级指标"), mode);
}

// The size test shared by every branch; an empty box counts as 0.
std::optional<SaveResult> tooLarge(const AllocationRequest& r) {
    if (r.amount && r.amount->exceedsLimit())
        return SaveResult::refused(QStringLiteral("金额太大！"), 0);
    return std::nullopt;
}

// The amount tests of a new allocation and a modification, in their order:
// the size, an empty box, more than `available` (the balance shown; for a
// modification with the allocation's amount as loaded added).
std::optional<SaveResult> amountRefusal(const AllocationRequest& r, Money available) {
    if (auto no = tooLarge(r))
        return no;
    if (!r.amount)
        return SaveResult::refused(kNoAmount);
    if (*r.amount > available)
        return SaveResult::refused(kOverBalance);
    return std::nullopt;
}

// The texts written to data1 must fit their columns: the message names the
// first one that does not.
QString widthProblem(const AllocationRequest& r, const QString& user) {
    const std::pair<const QString*, const char*> fields[] = {{&r.documentNumber, "a"},
                                                             {&r.unit, "b"},
                                                             {&r.subjectName, "c"},
                                                             {&r.subjectCode, "y"},
                                                             {&user, "z"}};
    const char16_t* names[] = {u"指示批文", u"单位名称", u"分类科目名称", u"分类科目ID",
                               u"操作人员"};
    for (size_t k = 0; k < std::size(fields); ++k) {
        const QString problem =
            schema::widthProblem(kAllocations, QLatin1String(fields[k].second),
                                 QString::fromUtf16(names[k]), *fields[k].first);
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

// Moves `amount` from the row's balance to its allocated total (a negative
// amount moves it back).
void charge(Connection& c, const IndicatorBalance& row, Money amount) {
    IndicatorStore::setBalance(c, row.id, row.allocated + amount, row.balance - amount);
}

// The columns a new or modified allocation writes from the window.
AllocationFields allocationFields(const AllocationRequest& r, const QString& user) {
    return {r.documentNumber,
            r.unit,
            r.subjectName,
            r.content,
            r.remark,
            r.amount.value_or(Money()),
            r.indicatorId.value_or(0),
            r.parentMarker,
            r.subjectCode,
            user};
}

// What a commit tells the other programs on a server ledger.
ChangedRows changedRows(const AllocationRequest& r, qint64 allocationId) {
    ChangedRows rows;
    for (const std::optional<qint64>& id : {r.indicatorId, r.parentId()})
        if (id && *id > 0)
            rows.indicators.push_back(*id);
    rows.allocations.push_back(allocationId);
    return rows;
}

} // namespace

AllocationRequest requestFrom(AllocationMode mode, const AllocationForm& f) {
    AllocationRequest r;
    r.mode = mode;
    r.documentNumber = f.documentNumber;
    r.unit = f.unit;
    r.subjectCode = f.subjectCode;
    r.subjectName = f.subjectName;
    r.content = f.content;
    r.remark = f.remark;
    if (!f.amount.isEmpty())
        r.amount = ParseAmount(f.amount);
    r.balance = ParseAmount(f.balance);
    r.loadedAmount = ParseAmount(f.oldAmount);
    r.indicatorId = parseId(f.indicatorId);
    r.parentMarker = parseId(f.parentId).value_or(0);
    r.allocationId = parseId(f.allocationId);
    r.allocationDate = f.allocationDate;
    r.shownFields = AllocationLoad::fieldsText(f);
    r.snapshot = f.snapshot;
    return r;
}

QString newLogText(const AllocationRequest& r) {
    return QStringLiteral("下达指标：") + r.shownFields;
}

QString modifyLogText(const AllocationRequest& r) {
    return QStringLiteral("修改下达指标：") + r.snapshot + QStringLiteral(" | 改为 | ") +
           r.shownFields;
}

QString deleteLogText(const AllocationRequest& r) {
    const QString id = r.allocationId ? QString::number(*r.allocationId) : QString();
    return QStringLiteral("删除下达指标：ID-") + id + QLatin1Char('|') + r.snapshot;
}

SaveResult commitNew(Connection& c, const AppState& state, const Clock& clock,
                     const AllocationRequest& r) {
    if (auto no = amountRefusal(r, r.balance))
        return *no;
    const Money amount = *r.amount;
    if (const QString w = widthProblem(r, state.currentUser); !w.isEmpty())
        return SaveResult::refused(w);
    QString number = r.documentNumber;
    {
        Transaction tx(c);
        IndicatorStore::lockForChange(c, r.parentId(), r.indicatorId);
        const auto indicator = IndicatorStore::balance(c, r.indicatorId);
        if (!indicator)
            return SaveResult::refused(indicatorGone(AllocationMode::New));
        if (amount > indicator->balance)
            return SaveResult::refused(kOverBalance);
        AllocationFields fields = allocationFields(r, state.currentUser);
        if (c.isServer())
            fields.documentNumber = number = DocumentNumber::claim(state, c, r.documentNumber);
        const qint64 allocationId = AllocationStore::insert(c, fields, r.allocationDate);
        charge(c, *indicator, amount);
        if (r.parentId()) {
            // read after the indicator's own write, so it sees it when both are one row
            const auto parent = IndicatorStore::balance(c, r.parentId());
            if (!parent)
                return SaveResult::refused(parentGone(AllocationMode::New));
            charge(c, *parent, amount);
        }
        OperationLog::write(c, state.currentUser, newLogText(r), clock.now());
        LedgerChanges::announce(c, changedRows(r, allocationId));
        tx.commit();
    }
    SaveResult done = SaveResult::succeeded(QStringLiteral("指标下达成功！"));
    if (c.isServer()) {
        // the server's counter moved in the commit
        if (number != r.documentNumber)
            done.warning = QStringLiteral("文号“%1”已被其他用户使用，本次下达的文号为“%2”。")
                               .arg(r.documentNumber, number);
        return done;
    }
    // only now that the allocation is stored does its number count as used
    if (!DocumentNumber::advance(state))
        // the next composition still passes over the number, as it is in data1
        done.warning =
            QStringLiteral("指标已下达，但文号计数无法写入配置文件“%1”，请检查该文件能否写入。")
                .arg(QDir::toNativeSeparators(state.configPath()));
    return done;
}

SaveResult commitModify(Connection& c, const AppState& state, const Clock& clock,
                        const AllocationRequest& r) {
    if (auto no = amountRefusal(r, r.balance + r.loadedAmount))
        return *no;
    const Money amount = *r.amount;
    if (r.indicatorId == 0)
        return SaveResult::refused(QStringLiteral("信息错误，无法修改！"));
    if (const QString w = widthProblem(r, state.currentUser); !w.isEmpty())
        return SaveResult::refused(w);
    Transaction tx(c);
    IndicatorStore::lockForChange(c, r.parentId(), r.indicatorId);
    // what the allocation holds now, whatever the window loaded
    const auto old = AllocationStore::amount(c, r.allocationId);
    if (!old)
        return SaveResult::refused(kAllocationGone);
    const auto indicator = IndicatorStore::balance(c, r.indicatorId);
    if (!indicator)
        return SaveResult::refused(indicatorGone(AllocationMode::Modify));
    if (amount > indicator->balance + *old)
        return SaveResult::refused(kOverBalance);
    AllocationStore::update(c, *r.allocationId, allocationFields(r, state.currentUser));
    charge(c, *indicator, amount - *old);
    if (r.parentId()) {
        const auto parent = IndicatorStore::balance(c, r.parentId());
        if (!parent)
            return SaveResult::refused(parentGone(AllocationMode::Modify));
        charge(c, *parent, amount - *old);
    }
    OperationLog::write(c, state.currentUser, modifyLogText(r), clock.now());
    LedgerChanges::announce(c, changedRows(r, *r.allocationId));
    tx.commit();
    return SaveResult::succeeded(QStringLiteral("修改成功！"));
}

SaveResult commitDelete(Connection& c, const AppState& state, const Clock& clock,
                        const AllocationRequest& r,
                        const std::function<bool(const QString&)>& confirm) {
    if (auto no = tooLarge(r))
        return *no;
    if (confirm && !confirm(QStringLiteral("确定要删除该记录？")))
        return SaveResult::refused(QString());
    Transaction tx(c);
    IndicatorStore::lockForChange(c, r.parentId(), r.indicatorId);
    // what the allocation holds now, whatever the window loaded or shows
    const auto amount = AllocationStore::amount(c, r.allocationId);
    if (!amount)
        return SaveResult::refused(kAllocationGone);
    AllocationStore::remove(c, *r.allocationId);
    if (r.indicatorId == 0) {
        // tied to no indicator: nothing to give back, nothing logged
        LedgerChanges::announce(c, changedRows(r, *r.allocationId));
        tx.commit();
        return SaveResult::succeeded(kDeleted, false);
    }
    QString message = kDeleted;
    bool ledgerChanged = false;
    if (const auto indicator = IndicatorStore::balance(c, r.indicatorId)) {
        charge(c, *indicator, -*amount);
        ledgerChanged = true;
        if (r.parentId()) {
            if (const auto parent = IndicatorStore::balance(c, r.parentId()))
                charge(c, *parent, -*amount);
            else
                message += QStringLiteral("上级指标已不存在，下达金额只退回了该指标。");
        }
    } else {
        message += QStringLiteral("该指标已不存在，下达金额未退回任何指标。");
    }
    OperationLog::write(c, state.currentUser, deleteLogText(r), clock.now());
    LedgerChanges::announce(c, changedRows(r, *r.allocationId));
    tx.commit();
    return SaveResult::succeeded(message, ledgerChanged);
}

SaveResult commit(Connection& c, const AppState& state, const Clock& clock,
                  const AllocationRequest& r, const std::function<bool(const QString&)>& confirm) {
    switch (r.mode) {
    case AllocationMode::New:
        return commitNew(c, state, clock, r);
    case AllocationMode::Modify:
        return commitModify(c, state, clock, r);
    case AllocationMode::Delete:
        return commitDelete(c, state, clock, r, confirm);
    }
    return SaveResult::refused(QString());
}

} // namespace velmora::AllocationCommit
