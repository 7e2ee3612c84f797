/*
 * Takes a worksheet from a chosen file through a preview into the ledger, and can take the last
 * import back. chooseImportFile() opens the workbook and loadSheetPreview() turns one sheet into
 * rows, which showPreview() stores in m_rows, checks against the ledger and draws. The grid is a
 * picture of m_rows: body row r stands for m_rows[r - kHeaderRows], and code that changes one has
 * to change the other. runImport() works from m_rows and not from the grid, and emits
 * ledgerChanged() once rows are stored.
 */
#include "gui/import/ExcelImportWindow.h"

#include "core/db/Connection.h"
#include "core/import/ExcelImport.h"
#include "core/import/ImportUndo.h"
#include "core/import/Workbook.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "gui/common/Dialogs.h"
#include "gui/common/ImportProgressWindow.h"
#include "gui/common/Units.h"
#include "gui/common/WaitCursor.h"
#include "gui/grid/GridControl.h"

#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

namespace velmora {

using namespace units;

namespace {

// Grid row 0 holds the headers, so this is also the offset between an index in m_rows and its grid
// row: m_rows[0] is grid row 1.
constexpr int kHeaderRows = 1;
// The column after the sheet's: the mark of a row that repeats the ledger's.
constexpr int kRepeatColumn = kSheetColumns + 1;
constexpr int kRepeatWidth = 100;
// The colour of an amount cell that is not a number (imported as 0).
const QColor kNotNumber(255, 199, 206);
// The colour of a row that repeats an indicator of the ledger.
const QColor kRepeat(255, 242, 204);

} // namespace

// The grid has kRepeatColumn + 1 columns: column 0 for the running number, 1 to kSheetColumns for
// the sheet's cells, and the repeat mark last.
ExcelImportWindow::ExcelImportWindow(AppState& state, Dialogs& dialogs, const Clock& clock,
                                     QWidget* parent)
    : QDialog(parent), m_state(state), m_dialogs(dialogs), m_clock(clock) {
    setObjectName(QStringLiteral("ExcelImportWindow"));
    setWindowTitle(QStringLiteral("导入Excel"));
    setFixedSize(1003, 447);
    setModal(true);

    label(this, "标签1", QStringLiteral("Excel文件："), 8, 8, 64, 24);
    m_file = unit(new QLineEdit(this), "编辑框1", 72, 8, 392, 20);
    m_file->setReadOnly(true);
    auto* choose = button(this, "按钮3", QStringLiteral("选择文件"), 472, 8, 64, 20);
    label(this, "标签2", QStringLiteral("工作表名："), 560, 8, 64, 24);
    m_sheet = unit(new QLineEdit(QStringLiteral("Sheet1"), this), "编辑框2", 624, 8, 48, 20);
    m_grid = unit(new GridControl(kRepeatColumn + 1, kHeaderRows, 1, 20, this), "表格1", 8, 40, 984,
                  296);
    m_summary = label(this, "标签3", QString(), 8, 344, 384, 48);
    m_summary->setWordWrap(true);
    auto* import = button(this, "按钮1", QStringLiteral("导入"), 400, 352, 80, 32);
    auto* cancel = button(this, "按钮2", QStringLiteral("取消"), 512, 352, 80, 32);
    auto* undo = button(this, "撤销上次导入", QStringLiteral("撤销上次导入"), 872, 352, 120, 32);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("菜单"));
    QAction* remove = m_menu->addAction(QStringLiteral("删除行"));
    remove->setObjectName(QStringLiteral("删除行"));

    // creation: the header row only, with its texts and widths
    const QStringList headers = ImportPreview::headers();
    const auto widths = ImportPreview::columnWidths();
    m_grid->setRowCount(kHeaderRows);
    for (int c = 0; c < headers.size(); ++c) {
        m_grid->setCellText(0, c, headers[c]);
        m_grid->setColumnWidth(c, widths[size_t(c)]);
    }
    m_grid->setCellText(0, kRepeatColumn, QStringLiteral("重复"));
    m_grid->setColumnWidth(kRepeatColumn, kRepeatWidth);

    connect(choose, &QPushButton::clicked, this, &ExcelImportWindow::chooseImportFile);
    connect(import, &QPushButton::clicked, this, &ExcelImportWindow::runImport);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(undo, &QPushButton::clicked, this, &ExcelImportWindow::undoLastImport);
    connect(remove, &QAction::triggered, this, &ExcelImportWindow::deletePreviewRow);
    // The menu's command acts on the current row, so a right click first moves the current cell to
    // the row under the pointer. Over the header or outside the rows the current row stays as it
    // was.
    connect(m_grid, &GridControl::rightButtonReleased, this, [this] {
        const int under = m_grid->rowUnderPointer();
        if (under >= kHeaderRows && under != m_grid->currentRow())
            m_grid->setCurrentCell(under, 0);
        m_menu->popup(QCursor::pos());
    });
}

// Defined here because m_workbook is a unique_ptr to a class the header only declares; deleting it
// needs the full type from Workbook.h.
ExcelImportWindow::~ExcelImportWindow() = default;

// A cancelled choice leaves importFilePath empty while the preview keeps its rows. That is why the
// import takes its file name from m_rowsFile and not from the state.
void ExcelImportWindow::chooseImportFile() {
    m_state.importFilePath = m_dialogs.openFile(
        this, QStringLiteral("选择Excel文件"),
        QStringLiteral("Excel工作簿 (*.xls *.xlsx);;Excel 97-2003 工作簿 (*.xls);;Excel 工作簿 "
                       "(*.xlsx)"),
        QString());
    m_state.importSheetName = m_sheet->text();
    if (m_state.importFilePath.isEmpty())
        return;
    // The wait cursor object lives inside the try block, so it is gone before the catch shows its
    // message. A file that cannot be opened leaves the shown file name and the preview as they
    // were.
    try {
        WaitCursor wait;
        m_workbook = openWorkbook(m_state.importFilePath);
    } catch (const WorkbookError& e) {
        m_dialogs.message(this, e.message());
        return;
    }
    m_file->setText(QDir::toNativeSeparators(m_state.importFilePath));
    loadSheetPreview();
}

// Needs the workbook that chooseImportFile() has just opened and releases it on every way out, so
// a second call without a new choice returns at once. The loop runs again only when the sheet name
// is unknown and the user enters another one.
void ExcelImportWindow::loadSheetPreview() {
    if (!m_workbook)
        return;
    const QString file = QDir::toNativeSeparators(m_state.importFilePath);
    for (;;) {
        const QString sheet = m_sheet->text();
        ExcelImport::SheetLoad load;
        try {
            WaitCursor wait;
            load = ExcelImport::loadSheet(*m_workbook, sheet);
        } catch (const WorkbookError& e) {
            m_workbook.reset();
            m_dialogs.message(this, e.message());
            return;
        }
        // The sheet exists, so its rows replace the preview even when there are none. An empty
        // sheet therefore empties the grid, and rows of an earlier file cannot be imported under
        // the new name.
        if (load.outcome != ExcelImport::SheetLoad::NoSuchSheet) {
            m_rowsFile = QFileInfo(m_state.importFilePath).fileName();
            m_rowsSheet = sheet;
            showPreview(std::move(load.rows));
            if (load.outcome == ExcelImport::SheetLoad::Rows)
                break;
            // no rows: say why, and offer a sheet that has some
            const QString why = ExcelImport::noRowsMessage(load);
            if (load.otherSheet.isEmpty()) {
                m_dialogs.message(this, why);
            } else if (m_dialogs.confirm(this, why)) {
                // The user accepted the other sheet. The edit box, the state and m_rowsSheet all
                // take its name, so that the import is recorded under the sheet the rows really
                // came from.
                m_sheet->setText(load.otherSheet);
                m_state.importSheetName = load.otherSheet;
                m_rowsSheet = load.otherSheet;
                showPreview(std::move(load.otherRows));
            }
            break;
        }
        // The input box starts with this name, and whatever comes back is tried in the next round
        // of the loop.
        QString answer = QStringLiteral("Sheet1");
        if (!m_dialogs.inputText(this, QStringLiteral("正在连接Excel工作表"),
                                 ExcelImport::missingSheetPrompt(file, sheet, load.sheets),
                                 &answer))
            break; // the preview keeps its rows
        m_sheet->setText(answer);
        m_state.importSheetName = answer;
    }
    m_workbook.reset();
}

void ExcelImportWindow::markRepeats() {
    if (m_rows.empty())
        return;
    try {
        WaitCursor wait;
        auto connection =
            Connection::open(m_state.databasePath, QStringLiteral("ExcelImportWindow"));
        ImportPreview::markRepeats(*connection, m_rows);
    } catch (const DbError& e) {
        // The check may have failed after marking some rows. Setting all marks to 0 avoids a
        // half-checked preview, and runImport() then sees no repeats and asks no question about
        // them.
        for (PreviewRow& row : m_rows)
            row.repeats = 0;
        m_dialogs.message(this, QStringLiteral("无法检查预览中的行是否与账中已有指标重复：") +
                                    e.message());
    }
}

void ExcelImportWindow::showSummary() {
    if (m_rows.empty()) {
        m_summary->clear();
        return;
    }
    QString text = QStringLiteral("预览共%1行。").arg(m_rows.size());
    if (const int repeats = ImportPreview::repeatCount(m_rows); repeats > 0)
        text += QStringLiteral("其中%1行与账中已有指标相同（浅黄色，见最右侧“重复”列），"
                               "导入时默认不导入这些行。")
                    .arg(repeats);
    m_summary->setText(text);
}

void ExcelImportWindow::showPreview(std::vector<PreviewRow>&& rows) {
    m_rows = std::move(rows);
    markRepeats();
    // One flat list, row after row: number, the sheet's cells, repeat mark. Each row must give
    // exactly as many texts as the grid has columns, or all later cells would shift.
    std::vector<QString> cells;
    cells.reserve(m_rows.size() * (kRepeatColumn + 1));
    int n = 0;
    for (const PreviewRow& row : m_rows) {
        cells.push_back(QString::number(++n));
        cells.insert(cells.end(), row.cells.begin(), row.cells.end());
        cells.push_back(ImportPreview::repeatMark(row));
    }
    m_grid->setBodyRows(kHeaderRows, std::move(cells));
    // The sheet's columns start at grid column 1, hence the + 1; the four amount columns follow
    // one another from here. With no rows the last row would lie above the first, so the alignment
    // is skipped.
    const int firstAmount = ImportPreview::kFirstAmountColumn + 1;
    if (!m_rows.empty()) // amounts to the right, as in the ledger
        m_grid->setAlignment(kHeaderRows, firstAmount, m_grid->rowCount() - 1, firstAmount + 3, 3);
    for (size_t r = 0; r < m_rows.size(); ++r) {
        // The row colour goes first and the cell colour second, so an amount that is not a number
        // stays visible inside a repeated row. The number column keeps its own background.
        if (m_rows[r].repeats != 0) {
            const int row = int(r) + kHeaderRows;
            m_grid->setBackgroundColor(row, 1, row, kRepeatColumn, kRepeat);
        }
        for (size_t k = 0; k < 4; ++k) {
            if (!m_rows[r].notNumber[k])
                continue;
            const int row = int(r) + kHeaderRows;
            const int column = firstAmount + int(k);
            m_grid->setBackgroundColor(row, column, row, column, kNotNumber);
        }
    }
    showSummary();
}

void ExcelImportWindow::clearPreview() {
    m_rows.clear();
    m_grid->setRowCount(kHeaderRows);
    showSummary();
}

// Removes the row from the grid and from m_rows together: with one header row, grid row 3 is
// m_rows[2]. The numbers in column 0 are then written anew from 1, and the summary is counted
// again.
void ExcelImportWindow::deletePreviewRow() {
    const int row = m_grid->currentRow();
    if (row < kHeaderRows || row >= m_grid->rowCount())
        return;
    m_grid->deleteRow(row);
    m_rows.erase(m_rows.begin() + (row - kHeaderRows));
    for (int r = kHeaderRows; r < m_grid->rowCount(); ++r)
        m_grid->setCellText(r, 0, QString::number(r - kHeaderRows + 1));
    showSummary();
}

// Passes three gates before it writes: problems stop the import outright, amounts that are not
// numbers need a confirmation, and repeated rows need a decision. Each early return leaves the
// preview in place for correction or another try.
void ExcelImportWindow::runImport() {
    if (m_rows.empty())
        return;
    const QStringList problems = ImportPreview::problems(m_rows);
    if (!problems.isEmpty()) {
        m_dialogs.message(this, ExcelImport::problemsMessage(problems));
        return;
    }
    const int notNumbers = ImportPreview::notNumberCount(m_rows);
    if (notNumbers > 0 &&
        !m_dialogs.confirm(this,
                           QStringLiteral("预览中有%1个金额单元格不是数字（已标出），导入时将按0"
                                          "存入。确定继续导入？")
                               .arg(notNumbers)))
        return;
    // rows the ledger has already: left out unless the clerk says otherwise
    std::vector<PreviewRow> leftIn;
    // Points at m_rows unless repeats are left out, which saves copying the whole preview. leftIn
    // is declared outside the if so that it outlives the pointer.
    const std::vector<PreviewRow>* rows = &m_rows;
    int leftOut = 0;
    if (const int repeats = ImportPreview::repeatCount(m_rows);
        repeats > 0 &&
        !m_dialogs.confirm(this, ExcelImport::repeatsQuestion(repeats, int(m_rows.size())))) {
        // With 10 rows and 3 repeats, a refusal imports 7 rows and leftOut becomes 3 for the
        // closing message; consent imports all 10 and leftOut stays 0.
        leftIn = ImportPreview::withoutRepeats(m_rows);
        rows = &leftIn;
        leftOut = repeats;
        if (leftIn.empty()) {
            m_dialogs.message(this, QStringLiteral("预览中的%1行都与账中已有指标相同，"
                                                   "未导入任何数据。")
                                        .arg(repeats));
            return;
        }
    }

    ImportProgressWindow progress(this);
    progress.setMaximum(int(rows->size()));
    progress.show();
    QElapsedTimer sinceRepaint;
    sinceRepaint.start();
    ExcelImport::ImportOutcome outcome;
    try {
        auto connection =
            Connection::open(m_state.databasePath, QStringLiteral("ExcelImportWindow"));
        outcome = ExcelImport::run(*connection, *rows, m_rowsFile, m_rowsSheet, m_state.currentUser,
                                   m_clock.now(), [&](int done) {
                                       progress.setPosition(done);
                                       // the progress shows; no input reaches any window
                                       if (sinceRepaint.elapsed() > 100) {
                                           // Events are handled about every 100 ms so that the
                                           // progress window can repaint during the run. User
                                           // input is kept out because rows may point straight at
                                           // m_rows, which deleting a preview row would change in
                                           // the middle of the import.
                                           QCoreApplication::processEvents(
                                               QEventLoop::ExcludeUserInputEvents);
                                           sinceRepaint.restart();
                                       }
                                   });
    } catch (const DbError& e) {
        // the import is one transaction: nothing of it was stored
        outcome.refused = QStringLiteral("导入失败，未导入任何数据：") + e.message();
    }
    progress.close();
    // Covers both a refusal returned by run() and the DbError caught above, which fills the same
    // field. The preview is kept in both cases.
    if (!outcome.done()) {
        m_dialogs.message(this, outcome.refused);
        return;
    }
    m_dialogs.message(this, ExcelImport::doneMessage(outcome, leftOut));
    // Emptying the preview makes a second click on the import button do nothing, so the same rows
    // are not stored twice by accident.
    clearPreview();
    emit ledgerChanged();
}

// The offer is read first and says either which import can be undone or why none can. The undo
// gets that very offer, so it acts on the import the user was asked about.
void ExcelImportWindow::undoLastImport() {
    try {
        auto connection =
            Connection::open(m_state.databasePath, QStringLiteral("ExcelImportWindow"));
        const ImportUndo::Offer offer = ImportUndo::offer(*connection);
        if (!offer.last) {
            m_dialogs.message(this, offer.refused);
            return;
        }
        if (!m_dialogs.confirm(this, offer.question))
            return;
        WaitCursor wait;
        const WriteOutcome out = ImportUndo::undo(*connection, m_state.programDirectory,
                                                  *offer.last, m_state.currentUser, m_clock.now());
        // Ends the wait cursor before the message box opens, which would otherwise appear while it
        // is still in force.
        wait.release();
        m_dialogs.message(this, out.message);
        if (!out.done())
            return;
    } catch (const DbError& e) {
        m_dialogs.message(this, QStringLiteral("撤销失败，账中没有任何改动：") + e.message());
        return;
    }
    // the preview's marks may name rows that are gone now
    if (!m_rows.empty())
        showPreview(std::move(m_rows));
    emit ledgerChanged();
}

} // namespace velmora
