#pragma once

#include "core/ledger/LedgerFill.h"

#include <QString>
#include <QVariantList>
#include <vector>

namespace velmora {

struct Statement;
class Connection;
class GridControl;

// The short way to show the ledger after a commit: when the grid shows what
// a statement gave and nothing but that commit has been written since, only
// the changed rows are read again, through the statement itself, and go
// where the statement puts them; the other rows stay as read. On a ledger
// other programs share, every commit is announced with its rows (this
// program's own too), so the rows a commit or an announcement names are read
// again in place whatever else was written meanwhile: what others wrote
// comes with their own announcements.
class CommitRefresh {
public:
    explicit CommitRefresh(GridControl& grid) : m_grid(grid) {}

    // The grid now shows the rows `statement` read, after log record
    // `logMark` (taken before the read).
    void noteRead(const Statement& statement, qint64 logMark);
    // The rows shown are not a read's any more.
    void forget() { m_current = false; }

    // Brings the rows `changedIds` up to date in place; false (nothing
    // changed) when the ledger must be read again whole. DbError when a read
    // fails. `logRecords`: the records the commit logged (a transfer logs
    // one per side).
    bool apply(Connection& connection, const Statement& statement,
               const std::vector<qint64>& changedIds, const LedgerQuery::Sort& sort,
               int logRecords = 1);
    // The rows the last apply() that succeeded read.
    int lastRead() const { return m_lastRead; }

private:
    // Whether the rows shown are what `statement` gave and changed since only
    // by the commit just made, in amounts the sort does not look at.
    bool onlyOneCommitAgo(Connection& connection, const Statement& statement, int logRecords) const;
    const LedgerGrid::LedgerRows& shown() const;

    GridControl& m_grid;
    QString m_sql;
    QVariantList m_params;
    bool m_current = false;
    qint64 m_logMark = -1;
    int m_lastRead = 0;
};

} // namespace velmora
