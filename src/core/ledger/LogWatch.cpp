/*
 * Compares a ledger's operation log with the mark remembered under that ledger's identity, and
 * moves the mark forward. Both entry points build a Seen, read the old mark before they query the
 * log and write last. One stores after an intact check, the other once the old mark still stands.
 */
#include "core/ledger/LogWatch.h"

#include "core/settings/AppState.h"
#include "core/settings/Settings.h"

namespace velmora::LogWatch {

namespace {

struct Seen {
    AppState state;
    QString ledger;

    Seen(const QString& dir, const Connection& connection) : ledger(connection.ledgerIdentity()) {
        state.programDirectory = dir;
    }
    OperationLog::ChainMark read() const {
        return OperationLog::ChainMark::fromText(Settings::seenLogRecord(state, ledger));
    }
    // a config.ini that cannot be written keeps the old record: the check
    // still runs against it
    void write(const OperationLog::ChainMark& mark) const {
        if (!mark.empty())
            Settings::setSeenLogRecord(state, ledger, mark.text());
    }
};

} // namespace

OperationLog::LogCheck check(const QString& dir, Connection& ledger) {
    const Seen seen(dir, ledger);
    const OperationLog::ChainMark before = seen.read();
    OperationLog::LogCheck out = OperationLog::check(ledger, before);
    // With 40 remembered, an intact log ending at 45 stores 45; one ending at 40 writes nothing.
    if (out.finding == OperationLog::LogCheck::Finding::Intact && out.newest.id > before.id)
        seen.write(out.newest);
    return out;
}

void noteOpened(const QString& dir, Connection& ledger) {
    const Seen seen(dir, ledger);
    const OperationLog::ChainMark before = seen.read();
    const OperationLog::ChainMark head = OperationLog::chainHead(ledger);
    if (head.empty() || head.id <= before.id)
        return;
    // With no earlier mark there is nothing to test, so the head is taken as it is.
    if (!before.empty() && !OperationLog::stands(ledger, before))
        return;
    seen.write(head);
}

} // namespace velmora::LogWatch
