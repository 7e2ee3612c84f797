#pragma once

#include "core/allocation/AllocationCommit.h"
#include "core/allocation/AllocationForm.h"

#include <QDialog>
#include <QStringList>
#include <memory>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace velmora {

struct AppState;
class Clock;
class Connection;
class Dialogs;
class MainButton;

// Allocates from one indicator ("下达指标"), modifies an allocation ("修 改")
// or confirms its deletion ("确认删除"); the caption of the button 销售确认
// shows the mode. The commit hands AllocationCommit one AllocationRequest made
// from the boxes and shows what it came to; a database failure is caught here.
//
// Opening connects to the ledger database; DbError when it cannot (the
// window then does not exist and AppState is untouched). The window is
// modeless and deletes itself when it closes: after a commit, on the modify
// refusal of an allocation tied to no indicator, or when the user closes it.
// Owners keep it in a QPointer. Its destruction clears
// AppState::allocationWindowOpen.
//
// A new allocation (the ledger's side):
//     auto* w = new AllocationWindow(state, dialogs, clock, unitFilterItems, mainWindow);
//     state.allocationWindowOpen = true; // once the window exists
//     w->show();
//     w->loadFromLedger(currentLedgerRow, row[1], row[15]);
// and, while it is open, loadFromLedger again for another selected row.
// A modification or deletion (the allocation list's side):
//     w->loadFromDetails(AllocationMode::Modify, currentDetailsRow);
class AllocationWindow : public QDialog {
    Q_OBJECT
public:
    // `unitItems`: the ledger's unit filter list (its 组合框3 items), copied
    // into the unit box's list.
    AllocationWindow(AppState& state, Dialogs& dialogs, const Clock& clock,
                     const QStringList& unitItems, QWidget* parent = nullptr);
    ~AllocationWindow() override;

    AllocationMode mode() const;

    // Targets the indicator of a ledger row (the ledger grid's 19 cells):
    // when `indicatorId` differs from the one held, the indicator's fields
    // are loaded and the document number is composed again; the amount,
    // content and remark stay as typed. Only while allocationWindowOpen is
    // set, and never in a window opened from the allocation list.
    void loadFromLedger(const QStringList& ledgerRow, const QString& indicatorId,
                        const QString& parentId);

    // Shows the allocation of a details row (the allocation list's 13 cells)
    // for modification or deletion: the mode's caption ("确认删除" in bold),
    // the ids, the allocation's fields, the indicator's stored fields and the
    // snapshot for the log. A modification of an allocation tied to no
    // indicator (id "0") says "信息错误，无法修改！" and closes the window.
    void loadFromDetails(AllocationMode mode, const QStringList& detailsRow);

    // 编文号: the next number from config.ini into 组合框1, passing over
    // numbers the ledger's allocations already carry.
    void composeNumber();
    // Double-click on 组合框1: a number typed by hand.
    void enterNumberManually();
    // A press of 销售确认 (click or Enter): the commit runs on the timer's
    // tick, 20 ms later; pressing again before the tick re-arms it.
    void armCommit();
    // The tick: stops the timer, then commits once.
    void commit();

    // The boxes as texts, and as the commit's request.
    AllocationForm form() const;
    AllocationRequest request() const;

signals:
    // After a stored commit: the ledger's rows changed (the main window
    // re-runs its query) / the allocations changed (the list re-queries).
    void ledgerChanged();
    void detailsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildUnits();
    void setForm(const AllocationForm& form);
    int year() const;

    AppState& m_state;
    Dialogs& m_dialogs;
    const Clock& m_clock;
    std::unique_ptr<Connection> m_connection;

    QComboBox* m_unit = nullptr;         // 组合框2
    QLineEdit* m_project = nullptr;      // 编辑框2
    QLineEdit* m_source = nullptr;       // 编辑框3
    QLineEdit* m_subjectCode = nullptr;  // 编辑框1
    QLineEdit* m_subjectName = nullptr;  // 编辑框4
    QLineEdit* m_economic = nullptr;     // 编辑框13
    QLineEdit* m_budget = nullptr;       // 编辑框5
    QLineEdit* m_allocated = nullptr;    // 编辑框6
    QLineEdit* m_balance = nullptr;      // 编辑框7
    QComboBox* m_number = nullptr;       // 组合框1
    QLineEdit* m_amount = nullptr;       // 编辑框8
    QPlainTextEdit* m_content = nullptr; // 编辑框9
    QPlainTextEdit* m_remark = nullptr;  // 编辑框10
    QPushButton* m_button = nullptr;     // 销售确认
    MainButton* m_keys = nullptr;        // its Enter and the focus after a refusal
    QDateEdit* m_date = nullptr;         // 日期框1
    QLineEdit* m_snapshot = nullptr;     // 编辑框12
    QLineEdit* m_oldAmount = nullptr;    // 编辑框11
    QLineEdit* m_allocationId = nullptr; // 编辑框17
    QLineEdit* m_indicatorId = nullptr;  // 编辑框0
    QLineEdit* m_parentId = nullptr;     // 编辑框16
    QTimer* m_timer = nullptr;           // 时钟1
    AllocationMode m_mode = AllocationMode::New;
};

} // namespace velmora
