#pragma once

#include <QDialog>
#include <memory>

namespace velmora {

struct AppState;
class Connection;
class GridControl;

// The operation log of the ledger database, newest first. Opening it connects
// to the ledger; a database that cannot be opened throws DbError.
class OperationLogWindow : public QDialog {
    Q_OBJECT
public:
    explicit OperationLogWindow(const AppState& state, QWidget* parent = nullptr);
    ~OperationLogWindow() override;

    GridControl* grid() const { return m_grid; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<Connection> m_connection;
    GridControl* m_grid;
};

} // namespace velmora
