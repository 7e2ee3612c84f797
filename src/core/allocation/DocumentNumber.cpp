#include "core/allocation/DocumentNumber.h"

#include "core/db/DocumentNumberStore.h"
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

QString compose(AppState& state, Connection& ledger, int year) {
    const QString path = state.configPath();
    state.documentPrefix = IniFile::read(path, kSection, kPrefixKey);
    state.documentSerial = IniFile::read(path, kSection, kSerialKey);
    state.documentOffered = nextSerial(state.documentSerial);
    // the serials from the counter's next on, a batch per pass over data1
    constexpr int kBatch = 32;
    for (qint64 first = wholeNumber(state.documentOffered);; first += kBatch) {
        QStringList numbers;
        for (qint64 serial = first; serial < first + kBatch; ++serial)
            numbers << format(state.documentPrefix, year, QString::number(serial));
        const QSet<QString> used = DocumentNumberStore::usedAmong(ledger, numbers);
        for (int k = 0; k < kBatch; ++k) {
            if (!used.contains(numbers[k])) {
                state.documentOffered = QString::number(first + k);
                return numbers[k];
            }
        }
    }
}

QString enterManually(const AppState& state, const QString& typed, int year, bool* stored) {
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

} // namespace velmora::DocumentNumber
