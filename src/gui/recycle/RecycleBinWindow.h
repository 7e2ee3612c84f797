#pragma once

#include "core/db/ChangedRows.h"
#include "core/db/RecycleWrite.h"

#include <QDialog>
#include <memory>
#include <vector>

class QPushButton;

namespace velmora {

struct AppState;
class Clock;
class Connection;
class Dialogs;
class GridControl;

// 回收站: the indicators, sub-records and allocations deleted from the
// ledger, the newest first (kind, id, what the delete's log record says,
// who deleted it and when). "恢复" puts the current row back
// (RecycleBin::restore), "清空回收站" gives every entry up for good, after
// the clerk's confirmation (administrators only).
//
// Opening connects to the ledger (DbError when it cannot).
class RecycleBinWindow : public QDialog {
    Q_OBJECT
public:
    enum Column { Kind, OriginalId, What, User, At, Columns };

    RecycleBinWindow(AppState& state, Dialogs& dialogs, const Clock& clock,
                     QWidget* parent = nullptr);
    ~RecycleBinWindow() override;

    GridControl* grid() const { return m_grid; }
    // Reads the bin again.
    void reload();
    // The entry of the current row; nothing when no data row is current.
    const RecycleEntry* current() const;

    void restoreCurrent(); // "恢复"
    void emptyBin();       // "清空回收站"

signals:
    // After a restore: the rows it wrote.
    void ledgerChanged(const ChangedRows& rows);

private:
    AppState& m_state;
    Dialogs& m_dialogs;
    const Clock& m_clock;
    std::unique_ptr<Connection> m_connection;
    GridControl* m_grid = nullptr;
    std::vector<RecycleEntry> m_rows;
};

} // namespace velmora
