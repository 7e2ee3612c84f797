#include "core/allocation/DocumentNumber.h"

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

QString compose(AppState& state, int year) {
    const QString path = state.configPath();
    state.documentPrefix = IniFile::read(path, kSection, kPrefixKey);
    state.documentSerial = IniFile::read(path, kSection, kSerialKey);
    return format(state.documentPrefix, year, nextSerial(state.documentSerial));
}

QString enterManually(const AppState& state, const QString& typed, int year, bool* stored) {
    const bool ok = IniFile::write(state.configPath(), kSection, kSerialKey, typed);
    if (stored)
        *stored = ok;
    return format(state.documentPrefix, year, typed);
}

bool advance(const AppState& state) {
    return IniFile::write(state.configPath(), kSection, kSerialKey,
                          nextSerial(state.documentSerial));
}

} // namespace velmora::DocumentNumber
