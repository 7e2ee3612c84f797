#pragma once

#include "core/details/DetailsRows.h"

#include "core/ledger/LedgerQuery.h"
#include "core/money/Money.h"
#include "gui/details/NoticeCommands.h"

#include <QDialog>
#include <QPointer>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;

namespace velmora {

struct AppState;
struct DetailsFilters;
class AllocationWindow;
class Clock;
class Connection;
class Dialogs;
class FileOpener;
class GridControl;
class ListWindow;
class StatusParts;

// The list of allocations (table data1): all of them, or those of the one
// indicator named by AppState::detailsIndicatorFilter; with the quick-query
// panel, the total, sorting by a header click, and the commands that modify
// or delete an allocation through an AllocationWindow.
//
// Opening connects to the ledger database (DbError when it cannot). The
// main window runs it modally; it clears detailsIndicatorFilter when it is
// destroyed.
class AllocationDetailsWindow : public QDialog {
    Q_OBJECT
public:
    // The notices offered are NoticeCommands::builtIn().
    AllocationDetailsWindow(AppState& state, Dialogs& dialogs, const Clock& clock,
                            QWidget* parent = nullptr);
    // The notices offered are `notices`, in their order.
    AllocationDetailsWindow(AppState& state, Dialogs& dialogs, const Clock& clock,
                            std::vector<NoticeCommand> notices, QWidget* parent = nullptr);
    ~AllocationDetailsWindow() override;

    // Procedures of the list (the hidden buttons of the same names).
    void runQuery(); // 销售查询: query, fill, total
    // Reads the rows of the last query again (another clerk changed the
    // ledger), keeping the current row and the scroll position.
    void rereadRows();
    // 填充数据: the rows of a details read, with the total of their amounts
    void fillData(DetailsGrid::DetailsRows&& rows);
    void computeTotal();     // 计算合计数: shows the total of the rows filled
    void setupHeader();      // 设置表头
    void setColumnWidths();  // 设置列宽
    void searchCategories(); // 搜索类别: the two filter lists
    void adjustForRole();    // 权限设置
    void sortByHeader(int row, int column);

    // Commands on the current row: open an AllocationWindow on it, owned by
    // this window, in modify or delete mode. Nothing when no data row is
    // current.
    void modifyCurrent();
    void deleteCurrent();

    // The filter panel's texts as they stand.
    DetailsFilters filters() const;

    // The list as a workbook of the user's choice (the hidden 按钮2).
    void exportDetailsWorkbook();
    void setFileOpener(FileOpener& opener) { m_opener = &opener; }

    GridControl* grid() const { return m_grid; }
    StatusParts* totalsBar() const { return m_status2; }
    StatusParts* statusBar1() const { return m_status1; }
    QMenu* menu() const { return m_menu; }
    // The AllocationWindow opened by the last command, while it exists.
    AllocationWindow* allocationWindow() const { return m_allocation; }

signals:
    // An allocation window opened from here changed the ledger's rows.
    void ledgerChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildUnits();
    void buildFilterPanel();
    void buildMenu();
    void applyLayout();
    QString gridHint() const;
    void openAllocation(bool deletion);
    void reportError(const QString& message);
    // The notice of the listed rows (the last query with its filters and
    // order) or of the current row, as it is filled; previewed modally
    // (`print`) or exported to its workbook in the data directory. Nothing
    // when the list is empty. Run by its menu items and button.
    void notice(const NoticeCommand& command, bool print);

    AppState& m_state;
    Dialogs& m_dialogs;
    const Clock& m_clock;
    std::unique_ptr<Connection> m_connection;
    FileOpener* m_opener;
    const std::vector<NoticeCommand> m_notices;
    Statement m_lastQuery; // the statement that filled the list, with its values

    GridControl* m_grid = nullptr;
    StatusParts* m_status2 = nullptr;
    QFrame* m_line2 = nullptr;
    QLabel* m_panelCaption = nullptr;
    QFrame* m_panel = nullptr;
    StatusParts* m_status1 = nullptr;

    QLineEdit* m_numberBox = nullptr;   // 编辑框4
    QLineEdit* m_unitBox = nullptr;     // 编辑框3
    QComboBox* m_codeBox = nullptr;     // 组合框2
    QComboBox* m_subjectBox = nullptr;  // 组合框3
    QLineEdit* m_contentBox = nullptr;  // 编辑框1
    QComboBox* m_operatorBox = nullptr; // 组合框1
    QLineEdit* m_idFrom = nullptr;      // 编辑框2
    QLineEdit* m_idTo = nullptr;        // 编辑框6
    QCheckBox* m_dateCheck = nullptr;   // 选择框1
    QDateEdit* m_fromDate = nullptr;    // 日期框1
    QDateEdit* m_toDate = nullptr;      // 日期框2

    ListWindow* m_list = nullptr;
    QMenu* m_menu = nullptr;
    QPointer<AllocationWindow> m_allocation;
    Money m_total; // of the rows filled
};

} // namespace velmora
