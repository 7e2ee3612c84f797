#include "gui/shell/CommitRefresh.h"

#include "core/db/OperationLog.h"
#include "core/db/Statement.h"
#include "core/db/server/LedgerChanges.h"
#include "core/ledger/LedgerQuery.h"
#include "gui/grid/GridControl.h"
#include "gui/shell/LedgerGridRows.h"

#include <algorithm>

namespace velmora {

using namespace LedgerGrid;

void CommitRefresh::noteRead(const Statement& statement, qint64 logMark) {
    m_sql = statement.sql;
    m_params = statement.params;
    m_current = true;
    m_logMark = logMark;
}

const LedgerRows& CommitRefresh::shown() const {
    static const LedgerRows none;
    const LedgerGridRows* body = ledgerRowsOf(m_grid.bodyRows());
    return body ? body->rows() : none;
}

bool CommitRefresh::onlyOneCommitAgo(Connection& c, const Statement& statement,
                                     int logRecords) const {
    if (!m_current || m_sql != statement.sql || m_params != statement.params ||
        shown().hasSetTexts())
        return false;
    // others' commits on a shared ledger come with announcements of their own
    if (LedgerChanges::shared(c))
        return true;
    // Every write of the ledger logs one record with it: one more record than
    // at the read is this commit's, and nothing else has been written since.
    return OperationLog::lastId(c) == m_logMark + logRecords;
}

bool CommitRefresh::apply(Connection& c, const Statement& statement,
                          const std::vector<qint64>& changedIds, const LedgerQuery::Sort& sort,
                          int logRecords) {
    if (!onlyOneCommitAgo(c, statement, logRecords))
        return false;
    // a shared ledger's announcements say what changed, not the log's count
    const bool shared = LedgerChanges::shared(c);
    const qint64 mark = shared ? m_logMark : m_logMark + logRecords;
    const LedgerRows fresh = LedgerGrid::read(c, LedgerQuery::among(statement, changedIds));
    const RowRefresh plan = planRefresh(shown(), fresh, changedIds, sort);
    if (plan.rerun)
        return false;
    const int first = m_grid.bodyRow();
    auto edit = [](GridRows& body) -> LedgerRows& { return ledgerRowsOf(body)->edit(); };
    for (const auto& [row, freshRow] : plan.overwrite)
        m_grid.changeBodyRows(first + row, first + row,
                              [&](GridRows& body) { edit(body).replace(row, fresh, freshRow); });
    for (const int row : plan.collapse)
        m_grid.changeBodyRows(first + row, first + row,
                              [&](GridRows& body) { edit(body).setMarker(row, '+'); });
    // removed from the bottom up, each run of adjacent rows at once
    for (auto it = plan.remove.rbegin(); it != plan.remove.rend();) {
        int top = *it;
        const int bottom = top;
        while (++it != plan.remove.rend() && *it == top - 1)
            top = *it;
        m_grid.deleteRows(first + top, bottom - top + 1);
    }
    for (const auto& [row, freshRow] : plan.insert)
        m_grid.insertBodyRows(first + row, 1, [&](GridRows& body, int at) {
            edit(body).replace(at, fresh, freshRow);
        });
    m_grid.clearLooks(first, 0, m_grid.rowCount() - 1, kColumns - 1);
    m_logMark = std::max(m_logMark, mark);
    m_lastRead = fresh.size();
    return true;
}

} // namespace velmora
