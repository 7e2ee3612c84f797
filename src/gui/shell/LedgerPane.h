#pragma once

#include "core/ledger/LedgerFill.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QWidget;

namespace velmora {

struct AppState;
struct LedgerFilters;
struct Statement;
class Clock;
class CommitRefresh;
class Connection;
class Dialogs;
class GridControl;
class LedgerStart;
class ListWindow;
class StatusParts;
class SubRecordRows;

// The ledger as the main window shows it: the grid with its totals bar and
// the filter panel beneath, the query that fills them, the sub-records under
// their indicators, and the rows read again after a commit. Its units are
// children of the window, at the window's coordinates.
class LedgerPane : public QObject {
    Q_OBJECT
public:
    // `connection` gives the ledger's connection, or null while none is open.
    LedgerPane(QWidget& window, AppState& state, Dialogs& dialogs, const Clock& clock,
               std::function<Connection*()> connection);
    ~LedgerPane() override;

    GridControl* grid() const { return m_grid; }
    StatusParts* totalsBar() const { return m_totals; }
    ListWindow& list() const { return *m_list; }

    // The window's layout: the grid from `top` down to `height` less the
    // panel, the totals bar and the panel beneath it, `width` wide.
    void layOut(int top, int width, int height);

    // The filter panel's texts as they stand.
    LedgerFilters filters() const;
    // The unit names the filter's list offers.
    QStringList unitNames() const;
    // The ledger of exactly one unit: its name in the unit box, then 查询.
    // The box filters by the whole name until the clerk changes it (typed
    // text is a contains-match as ever).
    void filterToUnit(const QString& unit);

    void searchCategories(); // 搜索类别: the filter lists from the ledger
    void runQuery();         // 查询
    // The first read when the window opens the ledger: 查询's rows, read as
    // the ledger's engine reads a start (on a server, from what the last
    // start kept on this computer and the rows changed since).
    void showStart();
    void listAllRecords();  // 全部记录
    void listWithBalance(); // 全部库存
    void fillData(LedgerGrid::LedgerRows&& rows);
    void computeTotals();
    void showTotals(const LedgerGrid::Amounts& sums);
    void colourSubRecords();
    void stockAlarm();
    void sortByHeader(int column);
    void toggleSubRecords(int row);
    LedgerGrid::LedgerRows querySubRecords(qint64 parentId);
    void insertSubRecordRows(int position, const LedgerGrid::LedgerRows& rows);
    // After a commit that wrote only the allocated amount and the balance of
    // the rows `changedIds`: the ledger as 查询 would show it now.
    // `logRecords`: the log records that commit wrote.
    void refreshChangedRows(const std::vector<qint64>& changedIds, int logRecords = 1);
    // The ledger rows read from the database since the pane was made: a
    // whole read counts every row, a refresh the rows it read again.
    qint64 rowsRead() const { return m_rowsRead; }

    // The rows the grid shows, typed.
    const LedgerGrid::LedgerRows& ledgerRows() const;
    bool isDataRow(int row) const;
    // The cells of the current row; empty when it is no data row.
    QStringList currentRow() const;
    void reportError(const QString& message);

signals:
    // The rows shown were read again: a query, or a commit here or by
    // another clerk. What follows the ledger reads again on this.
    void ledgerShown();
    // Before ledgerShown, what was read again: the indicators a commit
    // changed (`ids`), read again in place, or (`whole`) the ledger as a
    // query reads it, after which any indicator may have changed.
    void indicatorsShown(const std::vector<qint64>& ids, bool whole);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildFilterPanel();
    // Runs a ledger statement and shows its rows and totals.
    // `start`: read as the engine reads a start.
    void showLedger(const Statement& statement, bool start = false);
    Statement composedQuery() const;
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

    AppState& m_state;
    Dialogs& m_dialogs;
    const Clock& m_clock;
    std::function<Connection*()> m_connection;
    GridControl* m_grid;
    ListWindow* m_list;
    std::unique_ptr<SubRecordRows> m_subRecords;
    std::unique_ptr<CommitRefresh> m_refresh;
    qint64 m_rowsRead = 0;
    // the start's rows while they are kept for the next start
    std::unique_ptr<LedgerStart> m_start;
    StatusParts* m_totals;
    QFrame* m_panel = nullptr;
    QLabel* m_panelCaption = nullptr;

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
    QString m_exactUnit;                // the unit box's text as a whole name
};

} // namespace velmora
