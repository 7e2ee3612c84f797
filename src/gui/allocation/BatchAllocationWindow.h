#pragma once

#include "core/allocation/BatchAllocation.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace velmora {

struct AppState;
class Clock;
class Connection;
class Dialogs;
class MainButton;
class FileOpener;
class ReportBook;

// 批量下达: one document allocating from several indicators to many units.
// The rows come from the ledger's selected rows (their amounts typed here) or
// from a sheet ("从Excel读取..."), each matched to one indicator; the table
// shows per row the unit, the indicator, the amount, the content, the remark,
// the indicator's balance after the batch and the row's mark, with the total
// and the row count below. "确定下达" hands BatchAllocation::commit one
// BatchRequest and is refused while a row is marked. Commits elsewhere reach
// the rows they change (followChanges). After a stored batch the
// notices of all its rows can be previewed and printed ("打印通知单") or
// written to one workbook ("导出通知单").
//
// Opening connects to the ledger; DbError when it cannot. The window is
// modeless and deletes itself when closed; owners keep it in a QPointer.
class BatchAllocationWindow : public QDialog {
    Q_OBJECT
public:
    // The table's columns.
    enum Column {
        RowNo,
        Unit,
        Indicator,
        IndicatorUnit,
        Project,
        Amount,
        Content,
        Remark,
        BalanceAfter,
        Mark,
        ColumnCount
    };

    BatchAllocationWindow(AppState& state, Dialogs& dialogs, const Clock& clock, FileOpener& opener,
                          QWidget* parent = nullptr);
    ~BatchAllocationWindow() override;

    // Rows for the ledger's indicators `ids`, in that order (amounts to type).
    void loadIndicators(const std::vector<qint64>& ids);
    // "从Excel读取...": asks for the workbook, then loadSheet.
    void chooseSheet();
    // The rows of the workbook's first sheet, matched; false (the message
    // shown) when it cannot be read.
    bool loadSheet(const QString& path);
    // "删除行": the selected rows go.
    void deleteSelectedRows();
    // An ambiguous row resolved to one of its candidates.
    bool chooseIndicator(int row, qint64 indicatorId);
    // "确定下达".
    void save();
    // It follows the ledger: a commit elsewhere that changed the indicators
    // `indicatorIds` reads those of its rows again at once, with their marks;
    // followLedger() reads every row's indicator (the ledger was read whole).
    // A stored batch's rows then show the balances as stored.
    void followChanges(const std::vector<qint64>& indicatorIds);
    void followLedger();
    // After a stored batch: its notices in one preview / one workbook.
    void printNotices();
    void exportNotices();

    const std::vector<BatchLine>& lines() const { return m_lines; }
    BatchRequest request() const;
    const WriteOutcome& outcome() const { return m_outcome; }
    // Whether its batch is stored (the window then only offers the notices).
    bool saved() const { return m_saved; }

signals:
    // A batch was stored: the ledger's rows `m_outcome.changed` changed.
    void ledgerChanged();

private:
    std::shared_ptr<ReportBook> savedNotices();
    void build();
    void fill();
    void showReview();
    void reread(const std::function<BatchReread()>& read);
    void cellEdited(int row, int column);
    void composeNumber();
    int year() const;

    AppState& m_state;
    Dialogs& m_dialogs;
    const Clock& m_clock;
    FileOpener& m_opener;
    std::unique_ptr<Connection> m_connection;
    std::vector<BatchLine> m_lines;
    WriteOutcome m_outcome;
    bool m_filling = false;
    bool m_saved = false;

    QTableWidget* m_table = nullptr;
    QRadioButton* m_oneNumber = nullptr;
    QRadioButton* m_perRow = nullptr;
    QLineEdit* m_number = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_fromSheet = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_save = nullptr;
    MainButton* m_saveKeys = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_export = nullptr;
};

} // namespace velmora
