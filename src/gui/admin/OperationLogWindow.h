#pragma once

#include "core/db/OperationLog.h"

#include <QDialog>
#include <functional>
#include <vector>

class QPushButton;

namespace velmora {

class Dialogs;
class GridControl;

// Shows the operation log of the ledger database, newest first: the records
// as AdminTasks::readOperationLog gives them to an administrator. Button
// "校验日志" runs `check` (AdminTasks::checkOperationLog) and shows what it says.
class OperationLogWindow : public QDialog {
    Q_OBJECT
public:
    OperationLogWindow(const std::vector<LogRecord>& records, Dialogs& dialogs,
                       std::function<QString()> check, QWidget* parent = nullptr);
    ~OperationLogWindow() override;

    GridControl* grid() const { return m_grid; }
    // The button's handler, public so tests press it directly.
    void checkLog();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    GridControl* m_grid;
    QPushButton* m_checkButton;
    Dialogs& m_dialogs;
    std::function<QString()> m_check;
};

} // namespace velmora
