#pragma once

#include "core/import/ImportPreview.h"

#include <QDialog>
#include <memory>
#include <vector>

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
    // 按钮1 "导入".
    void runImport();

    GridControl* grid() const { return m_grid; }
    const std::vector<PreviewRow>& previewRows() const { return m_rows; }

signals:
    // The ledger has new rows: the ledger query is run again.
    void ledgerChanged();

private:
    void showPreview(std::vector<PreviewRow>&& rows);
    void clearPreview();

    AppState& m_state;
    Dialogs& m_dialogs;
    const Clock& m_clock;

    QLineEdit* m_file = nullptr;  // 编辑框1
    QLineEdit* m_sheet = nullptr; // 编辑框2
    GridControl* m_grid = nullptr;
    QMenu* m_menu = nullptr;

    // The workbook, open only while a file is chosen and its sheet loaded.
    std::unique_ptr<Workbook> m_workbook;
    // The preview rows, one per grid body row, and where they came from.
    std::vector<PreviewRow> m_rows;
    QString m_rowsFile;
    QString m_rowsSheet;
};

} // namespace velmora
