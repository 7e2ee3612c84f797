#pragma once

#include "core/import/ImportPreview.h"

#include <QDialog>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;

namespace velmora {

struct AppState;
class Clock;
class Dialogs;
class GridControl;
class Workbook;

// "导入Excel": reads a worksheet of an .xls or .xlsx workbook into a preview
// grid, lets the user delete rows, and appends the rest to the ledger as new
// top-level indicators, all or none.
class ExcelImportWindow : public QDialog {
    Q_OBJECT
public:
    ExcelImportWindow(AppState& state, Dialogs& dialogs, const Clock& clock,
                      QWidget* parent = nullptr);
    ~ExcelImportWindow() override;

    // 按钮3 "选择文件": asks for a workbook and loads its preview.
    void chooseImportFile();
    // Loads the worksheet named in 编辑框2 from the open workbook; a sheet
    // that gives no rows says why, names the sheets and offers one that has
    // rows.
    void loadSheetPreview();
    // Menu "删除行": the current preview row.
    void deletePreviewRow();
    // 按钮1 "导入": rows that repeat the ledger's are left out unless the
    // clerk says otherwise; the message says how many rows came in and
    // their 合计.
    void runImport();
    // "撤销上次导入": the ledger's last import taken back, after the clerk
    // has seen what it was; or why it cannot be.
    void undoLastImport();

    GridControl* grid() const { return m_grid; }
    const std::vector<PreviewRow>& previewRows() const { return m_rows; }

signals:
    // The ledger has new rows: the ledger query is run again.
    void ledgerChanged();

private:
    void showPreview(std::vector<PreviewRow>&& rows);
    // The preview's rows that repeat the ledger's, marked; a ledger that
    // cannot be read says so and marks none.
    void markRepeats();
    void showSummary();
    void clearPreview();

    AppState& m_state;
    Dialogs& m_dialogs;
    const Clock& m_clock;

    QLineEdit* m_file = nullptr;  // 编辑框1
    QLineEdit* m_sheet = nullptr; // 编辑框2
    GridControl* m_grid = nullptr;
    QLabel* m_summary = nullptr; // 标签3: the rows and the repeats among them
    QMenu* m_menu = nullptr;

    // The workbook, open only while a file is chosen and its sheet loaded.
    std::unique_ptr<Workbook> m_workbook;
    // The preview rows, one per grid body row, and where they came from.
    std::vector<PreviewRow> m_rows;
    QString m_rowsFile;
    QString m_rowsSheet;
};

} // namespace velmora
