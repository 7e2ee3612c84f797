#pragma once

#include "core/db/TransferStore.h"

#include <QDialog>
#include <memory>
#include <vector>

class QPushButton;

namespace velmora {

struct AppState;
class Clock;
class Connection;
class Dialogs;
class FileOpener;
class GridControl;

// 指标调剂记录: every transfer of the ledger, the newest first (number, date,
// both sides, amount, reason, operator, the transfer that reversed it),
// with the commands on the current row: 冲回调剂 (the opposite transfer),
// 打印调剂通知单 (the preview) and 导出调剂通知单 (the workbook).
//
// Opening connects to the ledger (DbError when it cannot).
class TransferListWindow : public QDialog {
    Q_OBJECT
public:
    // The grid's columns.
    enum Column {
        Number,
        Day,
        SourceUnit,
        SourceProject,
        TargetUnit,
        TargetProject,
        Amount,
        Reason,
        Operator,
        ReversedBy,
        Columns
    };

    TransferListWindow(AppState& state, Dialogs& dialogs, const Clock& clock,
                       QWidget* parent = nullptr);
    ~TransferListWindow() override;

    void setFileOpener(FileOpener& opener) { m_opener = &opener; }
    GridControl* grid() const { return m_grid; }

    // Reads the transfers again.
    void reload();
    // The transfer of the current row; nothing when no data row is current.
    const TransferRecord* current() const;

    void reverseCurrent();
    void printCurrent();
    void exportCurrent();

signals:
    // After a reversal: the indicators it moved.
    void ledgerChanged(const std::vector<qint64>& indicatorIds);

private:
    void notice(bool preview);

    AppState& m_state;
    Dialogs& m_dialogs;
    const Clock& m_clock;
    FileOpener* m_opener = nullptr;
    std::unique_ptr<Connection> m_connection;
    GridControl* m_grid = nullptr;
    std::vector<TransferRecord> m_rows;
};

} // namespace velmora
