#include "core/allocation/AllocationCommit.h"

#include "core/allocation/AllocationLoad.h"
#include "core/allocation/DocumentNumber.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/db/Connection.h"
#include "core/db/OperationLog.h"
#include "core/db/Schema.h"
#include "core/db/ValueText.h"
#include "core/ledger/Formats.h"

#include <QDir>
#include <optional>

namespace velmora::AllocationCommit {

namespace {

const QString kAllocations = QStringLiteral("data1");
const QString kLedger = QStringLiteral("data");
const QString kTooLarge = QStringLiteral("金额太大！");
const QString kNoAmount = QStringLiteral("请填写指标金额！");
const QString kOverBalance = QStringLiteral("下达指标金额不能大于剩余指标金额！");
const QString kAllocationGone = QStringLiteral("该下达记录已不存在！");

CommitOutcome refused(const QString& message, bool focusAmount = false) {
    CommitOutcome o;
    o.status = CommitOutcome::Status::Refused;
    o.message = message;
    o.focusAmount = focusAmount;
    return o;
}

CommitOutcome committed(const QString& message, bool ledgerChanged) {
    CommitOutcome o;
    o.status = CommitOutcome::Status::Committed;
    o.message = message;
    o.ledgerChanged = ledgerChanged;
    return o;
}

// Messages for rows that are gone, by what the commit was doing.
QString goneMessage(const QString& what, AllocationMode mode) {
    const QString action = mode == AllocationMode::New      ? QStringLiteral("下达")
                           : mode == AllocationMode::Modify ? QStringLiteral("修改")
                                                            : QStringLiteral("删除");
    return what + QStringLiteral("已不存在，无法") + action + QStringLiteral("！");
}
QString indicatorGone(AllocationMode mode) {
    return goneMessage(QStringLiteral("该指标"), mode);
}
QString parentGone(AllocationMode mode) {
    return goneMessage(QStringLiteral("上级指标"), mode);
}

// The size test shared by every branch.
std::optional<CommitOutcome> tooLarge(const AllocationForm& f) {
    if (exceeds(ParseAmount(f.amount), kAmountLimit))
        return refused(kTooLarge, true);
    return std::nullopt;
}

// The texts written to data1 must fit their columns: the message names the
// first one that does not.
QString widthProblem(const AllocationForm& f, const QString& user) {
    const std::pair<const QString*, const char*> fields[] = {{&f.documentNumber, "a"},
                                                             {&f.unit, "b"},
                                                             {&f.subjectName, "c"},
                                                             {&f.subjectCode, "y"},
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

// An indicator row's [6] and [7], read as text and converted.
struct Amounts {
    qint64 id = 0;
    double allocated = 0; // [6]
    double balance = 0;   // [7]
};

std::optional<Amounts> readAmounts(Connection& c, std::optional<qint64> id) {
    if (!id)
        return std::nullopt;
    RecordSet rs = c.query(QStringLiteral("select [6], [7] from data where ID = ?"), {*id});
    if (!rs.next())
        return std::nullopt;
    return Amounts{*id, ParseAmount(rs.text(0)), ParseAmount(rs.text(1))};
}

bool allocationExists(Connection& c, const QString& idText) {
    const auto id = AllocationLoad::idOf(idText);
    if (!id)
        return false;
    RecordSet rs = c.query(QStringLiteral("select ID from data1 where ID = ?"), {*id});
    return rs.next();
}

void writeAmounts(Connection& c, qint64 id, double allocated, double balance) {
    c.updateById(kLedger, id, {{QStringLiteral("6"), allocated}, {QStringLiteral("7"), balance}});
}

bool hasParent(const AllocationForm& f) {
    return exceeds(ParseAmount(f.parentId), 0.0);
}

// The parent, found by the whole-number value of the parent id. Read after
// the indicator's own write, so it sees that write when both are one row.
std::optional<Amounts> readParent(Connection& c, const AllocationForm& f) {
    return readAmounts(c, WholeValue(f.parentId));
}

// The columns a new or modified allocation writes from the window.
Fields allocationFields(const AllocationForm& f, const QString& user) {
    return {{QStringLiteral("a"), f.documentNumber},
            {QStringLiteral("b"), f.unit},
            {QStringLiteral("c"), f.subjectName},
            {QStringLiteral("d"), f.content},
            {QStringLiteral("i"), f.remark},
            {QStringLiteral("1"), ParseAmount(f.amount)},
            {QStringLiteral("2"), ParseAmount(f.indicatorId)},
            {QStringLiteral("3"), ParseAmount(f.parentId)},
            {QStringLiteral("y"), f.subjectCode},
            {QStringLiteral("z"), user}};
}

} // namespace

bool exceeds(double x, double y) {
    return x - y > 0.0000001;
}

QString newLogText(const AllocationForm& f) {
    return QStringLiteral("下达指标：") + AllocationLoad::fieldsText(f);
}

QString modifyLogText(const AllocationForm& f) {
    return QStringLiteral("修改下达指标：") + f.snapshot + QStringLiteral(" | 改为 | ") +
           AllocationLoad::fieldsText(f);
}

QString deleteLogText(const AllocationForm& f) {
    return QStringLiteral("删除下达指标：ID-") + f.allocationId + QLatin1Char('|') + f.snapshot;
}

CommitOutcome commitNew(Connection& c, const AppState& state, const Clock& clock,
                        const AllocationForm& f) {
    if (auto r = tooLarge(f))
        return *r;
    if (f.amount.isEmpty())
        return refused(kNoAmount);
    const double amount = ParseAmount(f.amount);
    if (exceeds(amount, ParseAmount(f.balance)))
        return refused(kOverBalance);
    if (const QString w = widthProblem(f, state.currentUser); !w.isEmpty())
        return refused(w);
    try {
        Transaction tx(c);
        const auto indicator = readAmounts(c, AllocationLoad::idOf(f.indicatorId));
        if (!indicator)
            return refused(indicatorGone(AllocationMode::New));
        if (exceeds(amount, indicator->balance))
            return refused(kOverBalance);
        Fields row = allocationFields(f, state.currentUser);
        row.emplace_back(QStringLiteral("day1"), storedDate(f.allocationDate));
        c.insert(kAllocations, row);
        writeAmounts(c, indicator->id, indicator->allocated + amount, indicator->balance - amount);
        if (hasParent(f)) {
            const auto parent = readParent(c, f);
            if (!parent)
                return refused(parentGone(AllocationMode::New));
            writeAmounts(c, parent->id, parent->allocated + amount, parent->balance - amount);
        }
        OperationLog::write(c, state.currentUser, newLogText(f), clock.now());
        tx.commit();
    } catch (const DbError& e) {
        return refused(e.message());
    }
    CommitOutcome done = committed(QStringLiteral("指标下达成功！"), true);
    // only now that the allocation is stored does its number count as used
    if (!DocumentNumber::advance(state))
        done.warning = QStringLiteral("文号已用，但无法写入配置文件“%1”，下一个文号可能重复。")
                           .arg(QDir::toNativeSeparators(state.configPath()));
    return done;
}

CommitOutcome commitModify(Connection& c, const AppState& state, const Clock& clock,
                           const AllocationForm& f) {
    if (auto r = tooLarge(f))
        return *r;
    if (f.amount.isEmpty())
        return refused(kNoAmount);
    const double amount = ParseAmount(f.amount);
    const double old = ParseAmount(f.oldAmount);
    if (exceeds(amount, ParseAmount(f.balance) + old))
        return refused(kOverBalance);
    if (f.indicatorId == QLatin1String("0"))
        return refused(QStringLiteral("信息错误，无法修改！"));
    if (const QString w = widthProblem(f, state.currentUser); !w.isEmpty())
        return refused(w);
    try {
        Transaction tx(c);
        if (!allocationExists(c, f.allocationId))
            return refused(kAllocationGone);
        const auto indicator = readAmounts(c, AllocationLoad::idOf(f.indicatorId));
        if (!indicator)
            return refused(indicatorGone(AllocationMode::Modify));
        if (exceeds(amount, indicator->balance + old))
            return refused(kOverBalance);
        c.updateById(kAllocations, *AllocationLoad::idOf(f.allocationId),
                     allocationFields(f, state.currentUser));
        writeAmounts(c, indicator->id, (indicator->allocated + amount) - old,
                     (indicator->balance - amount) + old);
        if (hasParent(f)) {
            const auto parent = readParent(c, f);
            if (!parent)
                return refused(parentGone(AllocationMode::Modify));
            writeAmounts(c, parent->id, (parent->allocated + amount) - old,
                         (parent->balance - amount) + old);
        }
        OperationLog::write(c, state.currentUser, modifyLogText(f), clock.now());
        tx.commit();
    } catch (const DbError& e) {
        return refused(e.message());
    }
    return committed(QStringLiteral("修改成功！"), true);
}

CommitOutcome commitDelete(Connection& c, const AppState& state, const Clock& clock,
                           const AllocationForm& f,
                           const std::function<bool(const QString&)>& confirm) {
    if (auto r = tooLarge(f))
        return *r;
    if (confirm && !confirm(QStringLiteral("确定要删除该记录？"))) {
        CommitOutcome o;
        o.status = CommitOutcome::Status::Cancelled;
        return o;
    }
    const bool untied = f.indicatorId == QLatin1String("0");
    // what the allocation had when it was loaded, whatever the amount box says now
    const double amount = ParseAmount(f.oldAmount);
    try {
        Transaction tx(c);
        if (!allocationExists(c, f.allocationId))
            return refused(kAllocationGone);
        c.deleteById(kAllocations, *AllocationLoad::idOf(f.allocationId));
        if (!untied) {
            const auto indicator = readAmounts(c, AllocationLoad::idOf(f.indicatorId));
            if (!indicator)
                return refused(indicatorGone(AllocationMode::Delete));
            writeAmounts(c, indicator->id, indicator->allocated - amount,
                         indicator->balance + amount);
            if (hasParent(f)) {
                const auto parent = readParent(c, f);
                if (!parent)
                    return refused(parentGone(AllocationMode::Delete));
                writeAmounts(c, parent->id, parent->allocated - amount, parent->balance + amount);
            }
            OperationLog::write(c, state.currentUser, deleteLogText(f), clock.now());
        }
        tx.commit();
    } catch (const DbError& e) {
        return refused(e.message());
    }
    return committed(QStringLiteral("删除成功！"), !untied);
}

CommitOutcome commit(AllocationMode mode, Connection& c, const AppState& state, const Clock& clock,
                     const AllocationForm& f, const std::function<bool(const QString&)>& confirm) {
    switch (mode) {
    case AllocationMode::New:
        return commitNew(c, state, clock, f);
    case AllocationMode::Modify:
        return commitModify(c, state, clock, f);
    case AllocationMode::Delete:
        return commitDelete(c, state, clock, f, confirm);
    }
    return refused(QString());
}

} // namespace velmora::AllocationCommit
