#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

struct AppState;
class Connection;

// Document numbers of allocations: the prefix, the year in brackets, a serial
// number and "号" ("Tolmar财建[2010]12号"). The prefix and the last serial used
// live in config.ini, section "文号", keys "编号头" and "号码".
namespace DocumentNumber {

// prefix + "[" + year + "]" + serial + "号"
QString format(const QString& prefix, int year, const QString& serial);

// The serial after `serial`: its whole-number value (empty or non-numeric
// text counting as 0) plus one, without decimals or separators. "11" gives
// "12", "007" gives "8", "" gives "1".
QString nextSerial(const QString& serial);

// Reads 编号头 and 号码 (a missing file, section or key reads as ""), keeps
// them in state.documentPrefix and state.documentSerial, and returns the next
// number: prefix, the year, nextSerial(号码), "号". A number that an
// allocation of `ledger` already carries (the counter can lag behind the
// ledger: a run ended between an allocation and its counter write, or a
// number typed by hand earlier) is passed over for the first unused one after
// it. The serial offered is kept in state.documentOffered. The counter is not
// advanced here. DbError when the ledger cannot be read; state then holds
// what config.ini gave, with nextSerial(号码) as the serial offered.
// On a server ledger 号码 is the ledger's counter on the server instead.
QString compose(AppState& state, Connection& ledger, int year);

// compose(), for a window: when the ledger cannot be read, the number of the
// counter as config.ini (or the server) gave it, unchecked, and `error` says
// why; otherwise `error` is left empty.
QString composeShown(AppState& state, Connection& ledger, int year, QString* error);

// A number typed by hand: stores `typed` as 号码 at once, exactly as typed,
// and returns the number shown for it, built with the prefix of the last
// composition. state.documentSerial stays as it was. `stored` (optional)
// tells whether config.ini could be written.
QString enterManually(const AppState& state, const QString& typed, int year,
                      bool* stored = nullptr);

// After a committed new allocation: 号码 becomes the serial the last
// composition offered (state.documentOffered; nextSerial(documentSerial)
// when nothing was composed), whatever number was finally used. Returns
// false when config.ini could not be written. (A server ledger's counter
// moved in the commit itself: see claim.)
bool advance(const AppState& state);

// A batch with a number per row: `count` serials from `first` on, each the
// first one after the one before it whose number no allocation carries.
// DbError when the ledger cannot be read.
QStringList unusedSerials(Connection& ledger, const QString& prefix, int year, qint64 first,
                          int count);
// After a committed batch of such numbers: 号码 becomes `serial`, the last.
bool advanceTo(const AppState& state, const QString& serial);

} // namespace DocumentNumber

} // namespace velmora
