/*
 * Composes document numbers, finds serials whose number is still unused, and stores the last
 * serial in config.ini. compose fills the prefix, serial and offered serial in AppState, and
 * composeShown, enterManually and advance build on those fields, so a composition should come
 * before them. Composing writes nothing to config.ini; only enterManually, advance and advanceTo
 * do.
 */
#include "core/allocation/DocumentNumber.h"

#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/DocumentNumberStore.h"
#include "core/db/LedgerWrites.h"
#include "core/db/ValueText.h"
#include "core/settings/AppState.h"
#include "core/settings/IniFile.h"

namespace velmora::DocumentNumber {

namespace {

const QString kSection = QStringLiteral("文号");
const QString kPrefixKey = QStringLiteral("编号头");
const QString kSerialKey = QStringLiteral("号码");

} // namespace

QString format(const QString& prefix, int year, const QString& serial) {
    return prefix + QLatin1Char('[') + QString::number(year) + QLatin1Char(']') + serial +
           QStringLiteral("号");
}

QString nextSerial(const QString& serial) {
    return QString::number(wholeNumber(serial) + 1);
}

namespace {

// The first serial from `first` on whose number no allocation carries, a
// batch per pass over data1.
qint64 firstUnused(Connection& ledger, const QString& prefix, int year, qint64 first) {
    constexpr int kBatch = 32;
    // There is no upper limit: the loop ends at the first gap. With first 12 and 12 to 14 used,
    // one pass returns 15; with 12 to 43 all used, a second pass tries 44 to 75.
    for (;; first += kBatch) {
        QStringList numbers;
        for (qint64 serial = first; serial < first + kBatch; ++serial)
            numbers << format(prefix, year, QString::number(serial));
        // Whole numbers are compared, so a serial used under another prefix or year does not count
        // as used.
        const QSet<QString> used = DocumentNumberStore::usedAmong(ledger, numbers);
        for (int k = 0; k < kBatch; ++k)
            if (!used.contains(numbers[k]))
                return first + k;
    }
}

} // namespace

QString compose(AppState& state, Connection& ledger, int year) {
    const QString path = state.configPath();
    // Set before the ledger is asked, because composeShown still formats with this prefix after a
    // DbError.
    state.documentPrefix = IniFile::read(path, kSection, kPrefixKey);
    // a ledger that keeps its own counter (a server's, shared by every
    // clerk) gives the last serial and the one to offer in one call
    if (const std::optional<DocumentOffer> offer =
            LedgerWrites::documentOffer(ledger, state.documentPrefix, year)) {
        // An offered serial above 0 is returned without the search below. With serial 0 the
        // counter still counts: counter 11 makes the search start at 12.
        state.documentSerial = QString::number(offer->counter);
        state.documentOffered = QString::number(offer->serial);
        if (offer->serial > 0)
            return format(state.documentPrefix, year, state.documentOffered);
    } else {
        // otherwise config.ini gives the last serial
        state.documentSerial = IniFile::read(path, kSection, kSerialKey);
    }
    // Stored before the search, which can throw, so that composeShown has a serial to show.
    state.documentOffered = nextSerial(state.documentSerial);
    const qint64 serial =
        firstUnused(ledger, state.documentPrefix, year, wholeNumber(state.documentOffered));
    state.documentOffered = QString::number(serial);
    return format(state.documentPrefix, year, state.documentOffered);
}

QString composeShown(AppState& state, Connection& ledger, int year, QString* error) {
    try {
        return compose(state, ledger, year);
    } catch (const DbError& e) {
        if (error)
            *error = e.message();
        return format(state.documentPrefix, year, state.documentOffered);
    }
}

QString enterManually(const AppState& state, const QString& typed, int year, bool* stored) {
    // documentOffered keeps its value, so a later advance replaces the typed text with the serial
    // last offered.
    const bool ok = IniFile::write(state.configPath(), kSection, kSerialKey, typed);
    if (stored)
        *stored = ok;
    return format(state.documentPrefix, year, typed);
}

bool advance(const AppState& state) {
    const QString offered =
        state.documentOffered.isEmpty() ? nextSerial(state.documentSerial) : state.documentOffered;
    return IniFile::write(state.configPath(), kSection, kSerialKey, offered);
}

QStringList unusedSerials(Connection& ledger, const QString& prefix, int year, qint64 first,
                          int count) {
    // a window of numbers per pass over data1, a little wider than what is
    // still wanted
    QStringList out;
    qint64 serial = first;
    while (out.size() < count) {
        // With first 12 and count 3 the window is 35 numbers, 12 to 46; if 13 is used, the result
        // is 12, 14, 15. A count of 0 or less runs no query.
        const qint64 width = qint64(count - out.size()) + 32;
        QStringList numbers;
        for (qint64 k = 0; k < width; ++k)
            numbers << format(prefix, year, QString::number(serial + k));
        const QSet<QString> used = DocumentNumberStore::usedAmong(ledger, numbers);
        for (qint64 k = 0; k < width && out.size() < count; ++k)
            if (!used.contains(numbers[qsizetype(k)]))
                out << QString::number(serial + k);
        // Skipping the whole window loses no serial, since the scan above stops early only once
        // count is reached.
        serial += width;
    }
    return out;
}

bool advanceTo(const AppState& state, const QString& serial) {
    return IniFile::write(state.configPath(), kSection, kSerialKey, serial);
}

} // namespace velmora::DocumentNumber
