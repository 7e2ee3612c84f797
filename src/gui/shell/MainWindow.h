#pragma once

#include "core/ledger/LedgerFill.h"
#include "gui/allocation/AllocationWindow.h"
#include "gui/common/LedgerAccess.h"
#include "gui/entry/IndicatorEntryWindow.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QAction;

namespace velmora {

class AdminCommands;
class LedgerListener;
struct AppState;
struct LedgerFilters;
class Clock;
class Connection;
class Dialogs;
class ExecutionOverviewWindow;
class FileOpener;
class GridControl;
class LedgerLock;
class LedgerPane;
class WindowCommands;
class LedgerReportCommands;
class StatusParts;
class TransferCommands;
class TransferListWindow;
class RecycleBinWindow;
class TransferWindow;

// The start window and home of the indicator ledger: banner, toolbar, the
// ledger grid with its totals bar, the filter panel and the status bar.
class MainWindow : public QWidget, public LedgerAccess {
    Q_OBJECT
public:
    MainWindow(AppState& state, Dialogs& dialogs, const Clock& clock);
    ~MainWindow() override;

    // The creation handler: skin, column fractions, header, first
    // administrator (fresh data directory), login, then the ledger. Returns
    // false when the login was abandoned; the window is then not shown.
    bool start();

    // Procedures of the ledger (the hidden buttons of the same names).
    void setupHeader();      // 设置表头
    void setColumnWidths();  // 设置列宽
    void searchCategories(); // 搜索类别
    void runQuery();         // 查询
    // 填充数据: the rows of a ledger read, then 计算合计数
    void fillData(LedgerGrid::LedgerRows&& rows);
    void computeTotals(); // 计算合计数
    void showTotals(const LedgerGrid::Amounts& sums);
    void colourSubRecords(); // 设置背景色
    void stockAlarm();       // 库存报警
    void sortByHeader(int row, int column);
    void toggleSubRecords(int row);
    LedgerGrid::LedgerRows querySubRecords(qint64 parentId);
    void insertSubRecordRows(int position, const LedgerGrid::LedgerRows& rows);
    // After a commit that wrote only the allocated amount and the balance of
    // the rows `changedIds`: the ledger as 查询 would show it now.
    void refreshChangedRows(const std::vector<qint64>& changedIds);
    // The rows the grid shows, typed.
    const LedgerGrid::LedgerRows& ledgerRows() const;

    // Commands.
    IndicatorEntryWindow* openIndicatorEntry(); // new indicator
    void modifyIndicator();
    void deleteIndicator();
    IndicatorEntryWindow* entryWindow() const;
    void allocateFromCurrentRow(); // menu "下达指标"
    void openAllocationDetails();  // toolbar "下达明细"
    // toolbar "执行情况": the overview beside the ledger, read under the
    // filters as they stand; a click on a unit there filters the ledger to it
    void openExecutionOverview();
    void filterLedgerToUnit(const QString& unit);
    ExecutionOverviewWindow* overviewWindow() const;
    void detailsOfCurrentIndicator(); // menu "当前项目指标下达明细"
    void detailsOfAllIndicators();    // menu "全部指标下达明细"
    AllocationWindow* allocationWindow() const;
    // menu "指标调剂..." and toolbar "指标调剂": a transfer from the current
    // indicator; menu "指标调剂记录" and toolbar "调剂记录": the transfers
    void transferFromCurrentRow();
    void openTransferList();
    TransferWindow* transferWindow() const;
    TransferListWindow* transferListWindow() const;
    void openBackup();
    void openOperationLog();
    // menu "回收站": the deleted rows, restored one at a time
    void openRecycleBin();
    RecycleBinWindow* recycleBinWindow() const;
    // The ledger report (专项指标表) of the grid rows, previewed beside the
    // window or exported to ZhanXiangZhiBiaoBao.xlsx; the grid printed under
    // its title (按钮5); the grid as a workbook of the user's choice (按钮2).
    void printLedgerReport();
    void exportLedgerReport();
    void printLedgerGrid();
    void exportLedgerWorkbook();
    // Files written by the exports are opened through this (the desktop's
    // opener unless another is given); windows opened from here get it too.
    void setFileOpener(FileOpener& opener) { m_opener = &opener; }
    void openUserAdmin();   // toolbar "用户管理"
    void openExcelImport(); // menu "从Excel导入"
    void clearDatabase();
    // menu "上传到服务器": a ledger file put on the office's server
    void uploadToServer();
    void carryOverLedger(); // menu "年终结转..."
    void listAllRecords();
    void listWithBalance();

    // LedgerAccess
    int ledgerRowCount() const override;
    QStringList currentLedgerRow() const override;
    void refreshLedger() override;

    // The filter panel's texts as they stand.
    LedgerFilters filters() const;

    GridControl* grid() const;
    Connection* connection() const { return m_connection.get(); }
    // The ledger rows read since the window started (LedgerPane::rowsRead).
    qint64 ledgerRowsRead() const;
    StatusParts* statusBar1() const { return m_status1; }
    StatusParts* totalsBar() const;
    QMenu* ledgerMenu() const { return m_menu; }
    QMenu* supportMenu() const { return m_supportMenu; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildUnits();
    void buildMenus();
    void applyLayout();
    bool isDataRow(int row) const;
    void reportError(const QString& message);
    // Read-only: the caption says so and every command that writes is off.
    void applyReadOnly();
    // True (after saying why) when the ledger is read-only.
    bool refusedReadOnly();

    AppState& m_state;
    Dialogs& m_dialogs;
    const Clock& m_clock;
    // held while the ledger is open for writing; released after the connection
    std::unique_ptr<LedgerLock> m_lock;
    std::unique_ptr<Connection> m_connection;
    // on a server ledger: the commits of other clerks
    std::unique_ptr<LedgerListener> m_listener;
    FileOpener* m_opener;
    LedgerPane* m_pane = nullptr;
    WindowCommands* m_windows = nullptr;
    std::unique_ptr<LedgerReportCommands> m_reports;
    std::unique_ptr<AdminCommands> m_admin;
    TransferCommands* m_transfers = nullptr;
    QPushButton* m_batchButton = nullptr;
    QPushButton* m_transferButton = nullptr;
    QPushButton* m_transferListButton = nullptr;

    QLabel* m_banner = nullptr;
    QLabel* m_bannerFill = nullptr;
    QFrame* m_line2 = nullptr;
    QFrame* m_line3 = nullptr;
    QPushButton* m_entryButton = nullptr;
    QPushButton* m_detailsButton = nullptr;
    QPushButton* m_overviewButton = nullptr;
    QPushButton* m_summaryButton = nullptr;
    QPushButton* m_usersButton = nullptr;
    QPushButton* m_backupButton = nullptr;
    QPushButton* m_supportButton = nullptr;
    QPushButton* m_logButton = nullptr;
    StatusParts* m_status1 = nullptr;

    QMenu* m_menu = nullptr;
    QMenu* m_supportMenu = nullptr;
};

} // namespace velmora
