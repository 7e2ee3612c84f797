#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QWidget;

namespace velmora {

class Dialogs;
class FileOpener;
class GridControl;
class Report;

// The steps the report commands of the windows share: loading a template
// from the data directory, showing the preview, exporting the workbook, and
// the plain grid workbook exports.
namespace ReportCommands {

// The template `fileName` of the data directory (or its built-in copy). On
// failure the message naming the file is shown and nothing is returned.
std::shared_ptr<Report> load(QWidget* parent, Dialogs& dialogs, const QString& dataDirectory,
                             const QString& fileName);

// Reads the report's detail rows (with the wait cursor); a database that
// cannot be read gives its message and false.
bool readDetail(QWidget* parent, Dialogs& dialogs, Report& report);

// The preview; modal returns when it is closed, otherwise at once with the
// preview open beside `parent`.
void preview(QWidget* parent, Dialogs& dialogs, FileOpener& opener, const QString& dataDirectory,
             std::shared_ptr<Report> report, bool modal);

// Opens a file the program has just written; when the desktop has no program
// for it, says where the file is instead of failing silently.
void openWritten(QWidget* parent, Dialogs& dialogs, FileOpener& opener, const QString& path);

// The workbook of the report at `dataDirectory/fileName`, replaced, then
// opened. A file that cannot be written gives a message naming it.
bool exportWorkbook(QWidget* parent, Dialogs& dialogs, FileOpener& opener, const Report& report,
                    const QString& dataDirectory, const QString& fileName);
// The same with the file written by `write(path)`, which returns "" or the
// message.
bool exportWorkbook(QWidget* parent, Dialogs& dialogs, FileOpener& opener,
                    const QString& dataDirectory, const QString& fileName,
                    const std::function<QString(const QString& path)>& write);

// What a plain grid export writes: the title texts in column a of the first
// rows, then every grid row over `columns`, then `trailer` (sheet column,
// text) in the row after the last.
struct GridSheet {
    QStringList titles;
    std::vector<int> columns;
    std::vector<std::pair<int, QString>> trailer;
};

// Asks for the file, writes the grid with the progress window advancing row
// by row (the program stays responsive), replaces the chosen file only by a
// complete workbook, and opens it.
void exportGrid(QWidget* owner, const GridControl& grid, const GridSheet& sheet, Dialogs& dialogs,
                FileOpener& opener);

} // namespace ReportCommands

} // namespace velmora
