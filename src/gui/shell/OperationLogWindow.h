#pragma once

#include "core/db/OperationLog.h"

#include <QDialog>
#include <vector>

namespace velmora {

class GridControl;

// Shows the operation log of the ledger database, newest first: the records
// as AdminTasks::readOperationLog gives them to an administrator.
class OperationLogWindow : public QDialog {
    Q_OBJECT
public:
    explicit OperationLogWindow(const std::vector<LogRecord>& records, QWidget* parent = nullptr);
    ~OperationLogWindow() override;

    GridControl* grid() const { return m_grid; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    GridControl* m_grid;
};

} // namespace velmora
