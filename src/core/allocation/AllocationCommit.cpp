/*
 * Turns the allocation window's texts into a typed request, checks it and hands one write to
 * LedgerWrites. requestFrom builds the request; commit picks the branch by mode. Each branch tests
 * the request before anything is written, fills an AllocationWrite through writeOf, adds its own
 * log text and translates the result into a message for the window. The checks use the balances as
 * loaded, so writeAllocation may still refuse. Only a new allocation goes on to the document
 * counter, and only after the write has succeeded.
 */
#include "core/allocation/AllocationCommit.h"

#include "core/allocation/AllocationLoad.h"
#include "core/allocation/DocumentNumber.h"
#include "core/db/LedgerWrites.h"
#include "core/db/Refusals.h"
#include "core/db/Schema.h"
#include "core/db/ValueText.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"

#include <QDir>

namespace velmora::AllocationCommit {

namespace {

const QString kAllocations = QStringLiteral("data1");
const QString kNoAmount = QStringLiteral("请填写指标金额！");
const QString kOverBalance = refusalText(RefusalCode::OverBalance);
const QString kDeleted = QStringLiteral("删除成功！");

// The size test shared by every branch; an empty box counts as 0.
std::optional<WriteOutcome> tooLarge(const AllocationRequest& r) {
    // Testing r.amount first lets an empty box through; whether empty is allowed is left to the
    // caller, as deletion accepts it.
    if (r.amount && r.amount->exceedsLimit())
        return WriteOutcome::refusedWith(refusalText(RefusalCode::AmountTooLarge),
                                         WriteOutcome::amountField(0));
    return std::nullopt;
}

// The amount tests of a new allocation and a modification, in their order:
// the size, an empty box, more than `available` (the balance shown; for a
// modification with the allocation's amount as loaded added).
std::optional<WriteOutcome> amountRefusal(const AllocationRequest& r, Money available) {
    if (auto no = tooLarge(r))
        return no;
    if (!r.amount)
        return WriteOutcome::refusedWith(kNoAmount, WriteOutcome::amountField(0));
    // An amount equal to the balance passes: 100.00 out of 100.00 leaves zero, 100.01 is refused.
    if (*r.amount > available)
        return WriteOutcome::refusedWith(kOverBalance, WriteOutcome::amountField(0));
    return std::nullopt;
}

// The qualified call is needed: this two-argument overload hides the five-argument one from an
// unqualified lookup here.
QString widthProblem(const AllocationRequest& r, const QString& user) {
    return AllocationCommit::widthProblem(r.documentNumber, r.unit, r.subjectName, r.subjectCode,
                                          user);
}

// The columns a new or modified allocation writes from the window.
AllocationFields allocationFields(const AllocationRequest& r, const QString& user) {
    // The initializers are positional, so their order must follow the members of AllocationFields.
    // An amount can only be missing on deletion, since amountRefusal stops the other modes; it
    // becomes zero here. A missing indicator id becomes 0, the value for an allocation tied to no
    // indicator.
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

} // namespace

QString widthProblem(const QString& number, const QString& unit, const QString& subjectName,
                     const QString& subjectCode, const QString& user) {
    // The order must match schema::allocationTextFields(), because the loop pairs both lists by
    // index. A column added there needs its value here too, or the loop reads past the array.
    const QString* values[] = {&number, &unit, &subjectName, &subjectCode, &user};
    const auto& fields = schema::allocationTextFields();
    for (size_t k = 0; k < fields.size(); ++k) {
        const QString problem =
            schema::widthProblem(kAllocations, fields[k].first, fields[k].second, *values[k]);
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

AllocationRequest requestFrom(AllocationMode mode, const AllocationForm& f) {
    AllocationRequest r;
    r.mode = mode;
    r.documentNumber = f.documentNumber;
    r.unit = f.unit;
    r.subjectCode = f.subjectCode;
    r.subjectName = f.subjectName;
    r.content = f.content;
    r.remark = f.remark;
    // The amount stays unset for an empty box, so that amountRefusal can tell an empty box from a
    // typed zero.
    if (!f.amount.isEmpty())
        r.amount = ParseAmount(f.amount);
    r.balance = ParseAmount(f.balance);
    r.loadedAmount = ParseAmount(f.oldAmount);
    r.indicatorId = parseId(f.indicatorId);
    // An unreadable parent text gives 0, which parentId() treats like -1: no parent.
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

// Joins the state as loaded and the state as shown, so the record holds both sides of the change.
QString modifyLogText(const AllocationRequest& r) {
    return QStringLiteral("修改下达指标：") + r.snapshot + QStringLiteral(" | 改为 | ") +
           r.shownFields;
}

// Uses the snapshot, not the shown fields, so edits made in the boxes before deleting do not reach
// the log. Row 12 gives "删除下达指标：ID-12|" and then the snapshot; without a row id nothing stands
// between "ID-" and the bar.
QString deleteLogText(const AllocationRequest& r) {
    const QString id = r.allocationId ? QString::number(*r.allocationId) : QString();
    return QStringLiteral("删除下达指标：ID-") + id + QLatin1Char('|') + r.snapshot;
}

namespace {

// The write a request makes once the commit's own checks have passed.
AllocationWrite writeOf(const AllocationRequest& r, const AppState& state, const Clock& clock,
                        AllocationWrite::Kind kind) {
    // The caller must still set logText, and for a new allocation also prefix and offered.
    AllocationWrite w;
    w.kind = kind;
    w.fields = allocationFields(r, state.currentUser);
    w.allocationId = r.allocationId;
    w.day = r.allocationDate;
    w.user = state.currentUser;
    w.now = clock.now();
    return w;
}

} // namespace

WriteOutcome commitNew(Connection& c, const AppState& state, const Clock& clock,
                       const AllocationRequest& r) {
    if (auto no = amountRefusal(r, r.balance))
        return *no;
    if (const QString w = widthProblem(r, state.currentUser); !w.isEmpty())
        return WriteOutcome::refusedWith(w);
    AllocationWrite write = writeOf(r, state, clock, AllocationWrite::Kind::New);
    // the log names the number stored, which a ledger keeping its own
    // counter may move on from the one shown
    const QString head = r.documentNumber + QLatin1Char('|');
    // Cuts the leading number and its bar: number "A-1" and text "A-1|X|Y" give "X|Y". The text
    // stays whole when it does not start with that number. Unlike the other two branches, no
    // heading is put in front.
    write.logText = r.shownFields.startsWith(head) ? r.shownFields.mid(head.size()) : r.shownFields;
    write.prefix = state.documentPrefix;
    write.offered = state.documentOffered;
    const WriteOutcome result = LedgerWrites::writeAllocation(c, write);
    // Carries over only the message and the field to mark; the other members of the result are
    // dropped.
    if (result.refused())
        return WriteOutcome::refusedWith(result.message, result.field);
    WriteOutcome done = WriteOutcome::succeeded(QStringLiteral("指标下达成功！"));
    if (result.counterKept) {
        // the ledger's counter moved in the commit
        if (result.number != r.documentNumber)
            done.note = QStringLiteral("文号“%1”已被其他用户使用，本次下达的文号为“%2”。")
                            .arg(r.documentNumber, result.number);
        // Returns before DocumentNumber::advance, so config.ini is left alone when the ledger
        // keeps the counter.
        return done;
    }
    // only now that the allocation is stored does its number count as used
    if (!DocumentNumber::advance(state))
        // the next composition still passes over the number, as it is in data1
        done.note =
            QStringLiteral("指标已下达，但文号计数无法写入配置文件“%1”，请检查该文件能否写入。")
                .arg(QDir::toNativeSeparators(state.configPath()));
    return done;
}

WriteOutcome commitModify(Connection& c, const AppState& state, const Clock& clock,
                          const AllocationRequest& r) {
    // The allocation's own amount counts as available again: with a balance of 300 and 200 loaded,
    // up to 500 passes.
    if (auto no = amountRefusal(r, r.balance + r.loadedAmount))
        return *no;
    // An allocation tied to no indicator has no balance to move, so it can be deleted but not
    // modified.
    if (r.indicatorId == 0)
        return WriteOutcome::refusedWith(refusalText(RefusalCode::AllocationMismatch));
    if (const QString w = widthProblem(r, state.currentUser); !w.isEmpty())
        return WriteOutcome::refusedWith(w);
    AllocationWrite write = writeOf(r, state, clock, AllocationWrite::Kind::Modify);
    write.logText = modifyLogText(r);
    const WriteOutcome result = LedgerWrites::writeAllocation(c, write);
    if (result.refused())
        return WriteOutcome::refusedWith(result.message, result.field);
    return WriteOutcome::succeeded(QStringLiteral("修改成功！"));
}

WriteOutcome commitDelete(Connection& c, const AppState& state, const Clock& clock,
                          const AllocationRequest& r,
                          const std::function<bool(const QString&)>& confirm) {
    if (auto no = tooLarge(r))
        return *no;
    // An empty `confirm` skips the question. The write is built after the answer, so its time is
    // that of the deletion and not of the moment the dialog opened.
    if (confirm && !confirm(QStringLiteral("确定要删除该记录？")))
        return WriteOutcome::refusedWith(QString());
    AllocationWrite write = writeOf(r, state, clock, AllocationWrite::Kind::Delete);
    write.logText = deleteLogText(r);
    const WriteOutcome result = LedgerWrites::writeAllocation(c, write);
    if (result.refused())
        return WriteOutcome::refusedWith(result.message, result.field);
    // The note is joined to the message itself, and ledgerChanged is passed on so the caller
    // learns whether the ledger moved.
    return WriteOutcome::succeeded(kDeleted + result.note, result.ledgerChanged);
}

WriteOutcome commit(Connection& c, const AppState& state, const Clock& clock,
                    const AllocationRequest& r,
                    const std::function<bool(const QString&)>& confirm) {
    switch (r.mode) {
    case AllocationMode::New:
        return commitNew(c, state, clock, r);
    case AllocationMode::Modify:
        return commitModify(c, state, clock, r);
    case AllocationMode::Delete:
        return commitDelete(c, state, clock, r, confirm);
    }
    // Reached only by a mode value outside the three enumerators; it refuses without a message.
    return WriteOutcome::refusedWith(QString());
}

} // namespace velmora::AllocationCommit
