/*
 * Carries out the report steps that several windows share, from loading a template to opening the
 * finished workbook. A report is loaded first, may have its detail rows read, and is then
 * previewed or exported. Both exportWorkbook overloads run through the one taking a write
 * function, and they and exportGrid end in openWritten once the file is written without error.
 * Failures are shown through Dialogs at the point where they occur.
 */
#include "gui/reports/ReportCommands.h"

#include "core/db/DbError.h"
#include "core/reports/Report.h"
#include "core/reports/ReportWorkbook.h"
#include "core/reports/WorkbookWriter.h"
#include "gui/common/Dialogs.h"
#include "gui/common/FileOpener.h"
#include "gui/common/ImportProgressWindow.h"
#include "gui/common/WaitCursor.h"
#include "gui/grid/GridControl.h"
#include "gui/reports/ReportPreview.h"

#include <QApplication>
#include <QDir>

namespace velmora::ReportCommands {

std::shared_ptr<Report> load(QWidget* parent, Dialogs& dialogs, const QString& dataDirectory,
                             const QString& fileName) {
    auto report = std::make_shared<Report>();
    QString error;
    const bool loaded = report->loadTemplate(QDir(dataDirectory).filePath(fileName), &error);
    // a file set aside for the built-in copy is told about, and the report
    // goes on
    if (!error.isEmpty())
        dialogs.message(parent, error);
    // Only `loaded` decides the result, not the error text: a message may have been shown and a
    // usable report still be returned.
    return loaded ? report : nullptr;
}

bool readDetail(QWidget* parent, Dialogs& dialogs, Report& report) {
    WaitCursor wait;
    try {
        report.readDetail();
    } catch (const DbError& e) {
        // The wait cursor ends before the message opens, otherwise it would stay on while the user
        // has to answer the box.
        wait.release();
        dialogs.message(parent, e.message());
        return false;
    }
    return true;
}

void preview(QWidget* parent, Dialogs& dialogs, FileOpener& opener, const QString& dataDirectory,
             std::shared_ptr<Report> report, bool modal) {
    // The modal dialog lives on the stack and is gone when runModal returns. The other one must
    // outlive this call, so it is on the heap and deletes itself on closing; shared ownership
    // keeps the report alive for it.
    if (modal) {
        ReportPreview dialog(std::move(report), dialogs, opener, dataDirectory, parent);
        dialogs.runModal(dialog);
        return;
    }
    auto* dialog = new ReportPreview(std::move(report), dialogs, opener, dataDirectory, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    dialog->show();
}

void openWritten(QWidget* parent, Dialogs& dialogs, FileOpener& opener, const QString& path) {
    if (!opener.open(path))
        dialogs.message(parent, QStringLiteral("文件已保存为“") + QDir::toNativeSeparators(path) +
                                    QStringLiteral("”，但本机没有能打开它的程序。"));
}

bool exportWorkbook(QWidget* parent, Dialogs& dialogs, FileOpener& opener, const Report& report,
                    const QString& dataDirectory, const QString& fileName) {
    // Capturing `report` by reference holds because the function is called before this call
    // returns.
    return exportWorkbook(parent, dialogs, opener, dataDirectory, fileName,
                          [&](const QString& path) { return ReportWorkbook::write(report, path); });
}

bool exportWorkbook(QWidget* parent, Dialogs& dialogs, FileOpener& opener,
                    const QString& dataDirectory, const QString& fileName,
                    const std::function<QString(const QString& path)>& write) {
    const QString path = QDir(dataDirectory).filePath(fileName);
    WaitCursor wait;
    const QString error = write(path);
    wait.release();
    if (!error.isEmpty()) {
        dialogs.message(parent, error);
        return false;
    }
    // The result tells whether the file was written; a desktop without a program for it still
    // gives true.
    openWritten(parent, dialogs, opener, path);
    return true;
}

void exportGrid(QWidget* owner, const GridControl& grid, const GridSheet& sheet, Dialogs& dialogs,
                FileOpener& opener) {
    QString path = dialogs.saveFile(owner, QStringLiteral("导出excel"), QString(),
                                    QStringLiteral("Excel 工作簿 (*.xlsx)"));
    // An empty path means that no file was chosen, so nothing is written and nothing is said.
    if (path.isEmpty())
        return;
    // "list" becomes "list.xlsx", while "LIST.XLSX" stays as it is.
    if (!path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        path += QStringLiteral(".xlsx");

    // The rows stay as they are while the program keeps painting: the
    // owner takes no input until the workbook is written.
    ImportProgressWindow progress(owner);
    progress.setMaximum(grid.rowCount());
    progress.setPosition(0);
    progress.show();
    // The former state is remembered so that an owner already disabled is not enabled by the
    // export.
    const bool wasEnabled = owner->isEnabled();
    owner->setEnabled(false);

    WorkbookWriter book(path);
    // `row` counts sheet rows across all three parts. With two titles and three grid rows, the
    // titles take rows 0 and 1, the grid rows 2 to 4 and the trailer row 5.
    int row = 0;
    for (const QString& title : sheet.titles)
        book.text(row++, 0, title);
    for (int r = 0; r < grid.rowCount(); ++r, ++row) {
        // Lets the progress window repaint between rows; the grid is read live, which is why the
        // owner was disabled above.
        QApplication::processEvents();
        for (size_t k = 0; k < sheet.columns.size(); ++k)
            book.text(row, int(k), grid.cellText(r, sheet.columns[k]));
        progress.advance();
    }
    for (const auto& [column, text] : sheet.trailer)
        book.text(row, column, text);
    // The owner is usable again before finish() is called, so an error message opens over an
    // enabled window.
    progress.close();
    owner->setEnabled(wasEnabled);

    const QString error = book.finish();
    if (!error.isEmpty()) {
        dialogs.message(owner, error);
        return;
    }
    openWritten(owner, dialogs, opener, path);
}

} // namespace velmora::ReportCommands
