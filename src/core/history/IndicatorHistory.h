#pragma once

// The life of one indicator, from the ledger's record of its changes: each
// step in the order of writing with what it changed and the indicator's
// [5], [6] and [7] after it. A ledger that began keeping the record later
// shows, before that, the log records that name the indicator.

#include "core/db/Connection.h"
#include "core/money/Money.h"

#include <QString>
#include <optional>
#include <vector>

namespace velmora {

struct HistoryLine {
    qint64 logId = 0;
    QString at;
    QString user;
    QString kind; // a HistoryKind, or "log" for a record before the history
    QString what; // the step as the clerk reads it: 录入, 下达, ...
    QString detail;
    std::optional<Money> amount; // an allocation's or a transfer's
    // [5], [6], [7] after the step; not set for a log record or when not known yet
    std::optional<Money> total, allocated, balance;
};

struct IndicatorHistory {
    qint64 id = 0;
    bool kept = false; // whether the ledger keeps the detailed history
    qint64 startLogId = 1;
    QString startDay;  // the day the detailed history begins
    QString startNote; // the line that says so
    std::vector<HistoryLine> lines;

    // Reads the history of indicator `id`; `unit` and `project` find it in
    // the log before the detailed history.
    static IndicatorHistory read(Connection& connection, qint64 id, const QString& unit = {},
                                 const QString& project = {});
};

// The clerk's name of a HistoryKind.
QString historyKindName(const QString& kind);

} // namespace velmora
