#pragma once

#include "core/ledger/CarryOver.h"

#include <QDialog>

class QLabel;
class QLineEdit;

namespace velmora {

struct AppState;
class Clock;
class Dialogs;
class GridControl;

// "年终结转": asks for the name of next year's ledger and shows what goes
// over into it (the indicators with a balance, their parents, the total);
// 结转 creates it, 取消 closes the window. Database failures of the preview
// come out of the constructor as DbError.
class CarryOverWindow : public QDialog {
    Q_OBJECT
public:
    CarryOverWindow(const AppState& state, Dialogs& dialogs, const Clock& clock,
                    QWidget* parent = nullptr);
    ~CarryOverWindow() override;

    // 按钮1: carries the ledger over; the window closes when it is done.
    void carryOver();
    const CarryOverResult& result() const { return m_result; }

private:
    void showPlan(const CarryOverPlan& plan);

    const AppState& m_state;
    Dialogs& m_dialogs;
    const Clock& m_clock;
    QLineEdit* m_name;
    QLabel* m_caption;
    QLabel* m_total;
    GridControl* m_grid;
    CarryOverResult m_result;
};

} // namespace velmora
