#pragma once

#include "core/db/IndicatorStore.h"
#include "core/money/Money.h"

#include <QString>
#include <vector>

namespace velmora {

class Clock;
class Connection;

// An indicator the year-end carry-over takes into the new ledger.
struct CarryOverRow {
    qint64 oldId = 0;
    // The old id of its parent when it goes over as a sub-record, else 0.
    qint64 oldParent = 0;
    // Its texts, by grid column (LedgerGrid::Unit, ...); the remark is the
    // old one until the carry-over writes its own.
    IndicatorFields fields;
    Money balance; // [7], the new [1]

    bool isSubRecord() const { return oldParent != 0; }
};

// What a carry-over of one ledger takes: every indicator whose balance is
// not 0.00, and the parent of every such sub-record (with its own balance,
// 0.00 as well), each top-level indicator followed by its sub-records, by id.
struct CarryOverPlan {
    std::vector<CarryOverRow> rows;
    // The balances of the top-level indicators: what the ledger's totals show
    // as 指标结余 without filters, and the new ledger's total 上年结转.
    Money total;

    int count() const { return int(rows.size()); }
};

struct CarryOverRequest {
    QString dataDirectory; // where the ledgers and the user store are
    QString ledgerPath;    // the ledger carried over: a file or a server address
    QString newName;       // the new ledger's name, without ".db"
    QString actor;         // the user who carries it over
};

struct CarryOverResult {
    bool done = false;
    QString message; // why not, when not done
    QString path;    // the new ledger: its file or its server address
    int count = 0;
    Money total;
};

namespace CarryOver {

// The name of the ledger at `path`: its file name without ".db", or the
// ledger's name on its server for a server address.
QString ledgerName(const QString& path);

// The name offered for next year's ledger: the first four-digit number of
// `name` counted up by one ("2026年专项指标" -> "2027年专项指标"); a name
// without one gets "（结转）" added.
QString defaultNewName(const QString& name);

// The remark of every carried indicator: "由" + old ledger name + "结转".
QString remark(const QString& oldLedgerName);

// What a carry-over of the ledger on `connection` would take now.
CarryOverPlan preview(Connection& connection);

// Creates the ledger `newName` from the ledger at `ledgerPath`: for a file,
// `newName`.db in the data directory; for a server ledger (an address), a new
// ledger on the same server and database, made through the session's login.
// Each carried indicator keeps its texts; [1] = [5] = [7] = the old balance,
// [2]..[4] and [6] = 0, entered today by the actor with the remark above;
// sub-records stay under their (new) parent. The new ledger is built whole
// (a file under a temporary name put at its name by a rename that replaces
// nothing; on a server in one transaction) and never replaces one that
// exists; each ledger gets one log record naming the other, the count and the
// total, and the old ledger nothing else. Refused (not done, nothing changed)
// for a user who is not an administrator (in the user store; on a server, as
// the server grants the login), an invalid or existing name, a remark too
// long for its column, a ledger opened read-only or one with nothing to
// carry. Database failures throw DbError, and then neither ledger changes.
// The result's path is the new file, or the new server ledger's address.
CarryOverResult run(const CarryOverRequest& request, const Clock& clock);

} // namespace CarryOver

} // namespace velmora
