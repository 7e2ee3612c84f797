#pragma once

#include "core/db/LedgerSelect.h"
#include "core/ledger/ExecutionOverview.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

class QPainter;
class QTableWidget;
class QTimer;
class QWidget;

namespace velmora {

class Connection;
class Dialogs;
class FileOpener;
class LineChart;
class StackedBarChart;

// 执行情况: how much of each budget unit's money has gone out, over the
// ledger as its filters stand. A table per unit (单位名称, 指标合计, 累计已下达,
// 结余, 执行率 %) with its total row, a bar per unit of the units with the
// largest budgets showing its allocated and its remaining money as shares of
// its own budget (so a small unit's rate reads as well as a large one's),
// the amounts written beside it, and a line of the allocations per month.
// It follows the ledger: follow() reads it again shortly after a change. A click on a unit's row or
// bar hands the unit to `filterLedger`, which filters the ledger to it. The table goes to a
// workbook, the charts to PNG or PDF and to the printer.
class ExecutionOverviewWindow : public QDialog {
    Q_OBJECT
public:
    using UnitFilter = std::function<void(const QString& unit)>;

    // Opens its own connection on `databasePath` (DbError when it cannot).
    // `fallbackYear`: the year of the month line when neither the ledger's
    // name nor its allocations give one.
    ExecutionOverviewWindow(const QString& databasePath, Dialogs& dialogs, FileOpener& opener,
                            int fallbackYear, UnitFilter filterLedger, QWidget* parent = nullptr);
    ~ExecutionOverviewWindow() override;

    // Reads the overview again under `filters` and shows it.
    void load(const LedgerFilters& filters);
    // Reads it again under `filters` a moment later: a burst of changes
    // (the ledger's query, commits here or by other clerks) reads once.
    void follow(const LedgerFilters& filters);
    bool followPending() const;
    static constexpr int kFollowDelayMs = 150;
    const ExecutionOverview::Overview& overview() const { return m_overview; }

    // Table and charts to files; a message tells what failed. False when
    // nothing was written.
    bool exportTable(const QString& path);
    bool exportChartPng(const QString& path);
    bool exportChartPdf(const QString& path);

    QTableWidget* table() const { return m_table; }
    StackedBarChart* barChart() const { return m_barView; }
    LineChart* lineChart() const { return m_lineView; }
    // The units of the bars, top to bottom; "其他" for the rest.
    const QStringList& barUnits() const { return m_barUnits; }
    // The bar of unit `index` of barUnits() clicked.
    void clickBar(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillTable();
    void fitNameColumn();
    void fillBarChart();
    void fillLineChart();
    void chooseTableFile();
    void chooseChartFile(bool pdf);
    void printCharts();
    // Both charts, every bar whole, as the files and the printer get them:
    // the size in the window's pixels, and the drawing at that size.
    QSize pictureSize() const;
    void paintPicture(QPainter& painter, const QRect& page) const;
    void unitChosen(const QString& unit);

    std::unique_ptr<Connection> m_connection;
    Dialogs& m_dialogs;
    FileOpener& m_opener;
    int m_fallbackYear;
    UnitFilter m_filterLedger;
    ExecutionOverview::Overview m_overview;
    QStringList m_barUnits;
    bool m_barsHaveRest = false; // the last of barUnits() is the rest, not a unit
    LedgerFilters m_following;   // what the next follow reads under
    QTimer* m_followTimer = nullptr;

    QTableWidget* m_table = nullptr;
    QWidget* m_charts = nullptr; // both charts: what the files and the printer get
    StackedBarChart* m_barView = nullptr;
    LineChart* m_lineView = nullptr;
};

} // namespace velmora
