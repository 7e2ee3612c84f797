/*
 * Turns a transfer request, or the id of a transfer to undo, into a TransferWrite and hands it to
 * LedgerWrites::writeTransfer. A new transfer first passes requestProblem(); a reversal composes
 * its own number instead. Both results go through outcomeOf(), which sets the success message and
 * advances the file counter when the ledger has not kept it.
 */
#include "core/transfer/TransferCommit.h"

#include "core/allocation/DocumentNumber.h"
#include "core/db/LedgerWrites.h"
#include "core/db/Refusals.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"

#include <QDir>

namespace velmora::TransferCommit {

namespace {

// The result of a write the ledger accepted or refused; the counter of
// config.ini advanced after a stored transfer on a file.
WriteOutcome outcomeOf(const WriteOutcome& written, const AppState& state, const QString& success) {
    // A refused write returns before the counter is touched, so it uses up no serial.
    if (!written.done())
        return written;
    WriteOutcome out = written;
    out.message = success;
    // The transfer is already stored here, so a failed advance adds a note and the outcome stays
    // done.
    if (!written.counterKept && !DocumentNumber::advance(state))
        out.note =
            QStringLiteral("调剂已完成，但文号计数无法写入配置文件“%1”，请检查该文件能否写入。")
                .arg(QDir::toNativeSeparators(state.configPath()));
    return out;
}

} // namespace

QString requestProblem(const TransferRequest& r) {
    if (!r.sourceId)
        return QStringLiteral("请先在指标列表中选择调出指标！");
    if (!r.targetId)
        return QStringLiteral("请选择调入指标！");
    // Both ids are known to be set by now, which the dereferences need. The first failing check
    // decides the one message shown.
    if (*r.sourceId == *r.targetId)
        return refusalText(RefusalCode::TransferSameIndicator);
    if (!r.amount)
        return QStringLiteral("请填写调剂金额！");
    if (r.amount->exceedsLimit())
        return refusalText(RefusalCode::AmountTooLarge);
    if (*r.amount <= Money())
        return refusalText(RefusalCode::TransferNotPositive);
    if (r.documentNumber.trimmed().isEmpty())
        return refusalText(RefusalCode::NumberFirst);
    if (!r.day.isValid())
        return QStringLiteral("请填写调剂日期！");
    return QString();
}

WriteOutcome commitNew(Connection& c, const AppState& state, const Clock& clock,
                       const TransferRequest& r) {
    // This must come first: the optionals are dereferenced below without another test.
    if (const QString problem = requestProblem(r); !problem.isEmpty())
        return WriteOutcome::refusedWith(problem);
    TransferWrite w;
    w.kind = TransferWrite::Kind::New;
    w.sourceId = *r.sourceId;
    w.targetId = *r.targetId;
    w.amount = *r.amount;
    w.number = r.documentNumber.trimmed();
    w.prefix = state.documentPrefix;
    w.offered = state.documentOffered;
    w.reason = r.reason.trimmed();
    w.day = r.day;
    w.user = state.currentUser;
    w.now = clock.now();
    return outcomeOf(LedgerWrites::writeTransfer(c, w), state, QStringLiteral("调剂成功！"));
}

WriteOutcome commitReverse(Connection& c, AppState& state, const Clock& clock, qint64 transferId) {
    TransferWrite w;
    w.kind = TransferWrite::Kind::Reverse;
    // Only the id names the transfer to undo; source, target, amount and reason are not filled in
    // here.
    w.reverses = transferId;
    w.day = clock.today();
    // The day is set first because its year goes into the number. Composing also renews
    // state.documentOffered, so that is read afterwards; read earlier, it would be the serial of a
    // previous composition.
    w.number = DocumentNumber::compose(state, c, w.day.year());
    w.prefix = state.documentPrefix;
    w.offered = state.documentOffered;
    w.user = state.currentUser;
    w.now = clock.now();
    return outcomeOf(LedgerWrites::writeTransfer(c, w), state, QStringLiteral("冲回成功！"));
}

} // namespace velmora::TransferCommit
