#pragma once

#include "core/ledger/LedgerFill.h"
#include "gui/allocation/AllocationWindow.h"
#include "gui/common/LedgerAccess.h"
#include "gui/entry/IndicatorEntryWindow.h"

#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QAction;

namespace velmora {

class AdminCommands;
class AllocationDetailsWindow;
class LedgerListener;
struct AppState;
struct LedgerFilters;
struct Statement;
class Clock;
class Connection;
class Dialogs;
class ExecutionOverviewWindow;
class FileOpener;
class GridControl;
class LedgerLock;
class LedgerReportCommands;
class ListWindow;
class SubRecordRows;
class StatusParts;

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
    IndicatorEntryWindow* entryWindow() const { return m_entryWindow; }
    void allocateFromCurrentRow(); // menu "下达指标"
    void openAllocationDetails();  // toolbar "下达明细"
    // toolbar "执行情况": the overview beside the ledger, read under the
    // filters as they stand; a click on a unit there filters the ledger to it
    void openExecutionOverview();
    void filterLedgerToUnit(const QString& unit);
    ExecutionOverviewWindow* overviewWindow() const;
    void detailsOfCurrentIndicator(); // menu "当前项目指标下达明细"
    void detailsOfAllIndicators();    // menu "全部指标下达明细"
    AllocationWindow* allocationWindow() const { return m_allocationWindow; }
    void openBackup();
    void openOperationLog();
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

    GridControl* grid() const { return m_grid; }
    Connection* connection() const { return m_connection.get(); }
    StatusParts* statusBar1() const { return m_status1; }
    StatusParts* totalsBar() const { return m_status2; }
    QMenu* ledgerMenu() const { return m_menu; }
    QMenu* supportMenu() const { return m_supportMenu; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildUnits();
    void buildFilterPanel();
    void buildMenus();
    void applyLayout();
    // Runs a ledger statement and shows its rows and totals.
    void showLedger(const Statement& statement);
    Statement composedQuery() const;
    // Whether the rows shown are what `statement` gave and changed since only
    // by the commit just made, in amounts the sort does not look at.
    bool showsOnlyOneCommitAgo(const Statement& statement);
    // The current cell, to be found again after the rows are read again: by
    // indicator id, else by the parent of a sub-record, else by position.
    struct CurrentCell {
        int row = -1;
        int column = 0;
        qint64 id = 0;
        qint64 parentId = 0;
    };
    CurrentCell currentCell() const;
    void restoreCurrentCell(const CurrentCell& cell);
    void gridDoubleClicked();
    void openAllocation(int row);
    bool isDataRow(int row) const;
    void reportError(const QString& message);
    // Read-only: the caption says so and every command that writes is off.
    void applyReadOnly();
    void listenForOtherClerks();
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
    // the allocation list while it is open, for those commits
    QPointer<AllocationDetailsWindow> m_openDetails;
    FileOpener* m_opener;
    ListWindow* m_list = nullptr;
    std::unique_ptr<SubRecordRows> m_subRecords;
    std::unique_ptr<LedgerReportCommands> m_reports;
    std::unique_ptr<AdminCommands> m_admin;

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
    GridControl* m_grid = nullptr;
    StatusParts* m_status2 = nullptr;
    QLabel* m_panelCaption = nullptr;
    QFrame* m_panel = nullptr;
    StatusParts* m_status1 = nullptr;

    QComboBox* m_unitBox = nullptr;     // 组合框3
    QLineEdit* m_projectBox = nullptr;  // 编辑框3
    QComboBox* m_sourceBox = nullptr;   // 组合框2
    QComboBox* m_codeBox = nullptr;     // 组合框4
    QComboBox* m_subjectBox = nullptr;  // 组合框1
    QComboBox* m_economicBox = nullptr; // 组合框5
    QCheckBox* m_dateCheck = nullptr;   // 选择框1
    QDateEdit* m_fromDate = nullptr;    // 日期框1
    QDateEdit* m_toDate = nullptr;      // 日期框2
    QCheckBox* m_zeroCheck = nullptr;   // 选择框2
    QLineEdit* m_alarmBox = nullptr;    // 编辑框1

    QMenu* m_menu = nullptr;
    QMenu* m_supportMenu = nullptr;
    QPointer<IndicatorEntryWindow> m_entryWindow;
    QPointer<AllocationWindow> m_allocationWindow;
    QPointer<ExecutionOverviewWindow> m_overviewWindow;

    // What the grid shows: the statement of the last read, whether the rows
    // are still its rows, and the last operation-log id before that read.
    QString m_shownSql;
    QVariantList m_shownParams;
    bool m_shownCurrent = false;
    qint64 m_logMark = -1;
};

} // namespace velmora
