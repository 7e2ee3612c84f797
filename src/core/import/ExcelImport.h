#pragma once

#include "core/import/ImportPreview.h"
#include "core/money/Money.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <vector>

namespace velmora {

class Connection;
class Workbook;

namespace ExcelImport {

// The operation-log text of an import: "Excel导入：" + file name + "|" +
// sheet + "|" + row count + "条".
QString logText(const QString& fileName, const QString& sheet, int rows);

// What an import wrote, or why it wrote nothing.
struct ImportOutcome {
    QString refused; // "" when the rows were appended
    int appended = 0;
    Money total; // the appended rows' 合计 [5]
    qint64 importId = 0;

    bool done() const { return refused.isEmpty(); }
};

// Appends every preview row to `data` as a new top-level indicator and writes
// one log record and the import's record of its rows, all in one
// transaction: every row or none. Rows are checked first
// (ImportPreview::problems); when any fails nothing is written and the
// message lists them. DbError when the database refuses (nothing written
// then either). `progress(n)` after the n-th row is written.
ImportOutcome run(Connection& connection, const std::vector<PreviewRow>& rows,
                  const QString& fileName, const QString& sheet, const QString& user,
                  const QDateTime& now, const std::function<void(int)>& progress = {});

// What reading the worksheet the clerk named gave: its preview rows, or why
// there are none, with the workbook's sheets and another sheet that has rows.
struct SheetLoad {
    enum Outcome {
        Rows,          // the preview has rows
        NoSuchSheet,   // the workbook has no sheet of that name
        Empty,         // not one cell with a value
        BeyondColumns, // values only after column K
        DrawingsOnly,  // pictures, charts or shapes and no cell
        BlankOnly,     // cells holding nothing but spaces
        HeaderOnly,    // one row of column names and no data row under it
    };
    Outcome outcome = NoSuchSheet;
    // The sheet as the workbook spells it; the name asked for when there is none.
    QString sheet;
    QStringList sheets; // the workbook's sheets, in order
    std::vector<PreviewRow> rows;
    // HeaderOnly: the row's number and its texts, trimmed; whether rows of
    // spaces follow it.
    int headerRow = 0;
    QStringList header;
    bool blankRowsBelow = false;
    bool drawings = false;           // the sheet also holds pictures or charts
    bool cellsBeyondColumns = false; // and values after column K
    // When this sheet gives no rows, the first other sheet that does.
    QString otherSheet;
    std::vector<PreviewRow> otherRows;
};

// Reads the sheet `name` of `book` into preview rows; when it gives none,
// says why and looks through the other sheets (the first few dozen) for one
// that does. WorkbookError when the named sheet cannot be read; another
// sheet that cannot be read is passed over.
SheetLoad loadSheet(Workbook& book, const QString& name);

// The message for a sheet that gives no rows: why, the workbook's sheets and,
// when another sheet has rows, the question whether to read that one. Empty
// for Rows and NoSuchSheet.
QString noRowsMessage(const SheetLoad& load);

// "工作簿中的工作表：Sheet1、二季度"; for a workbook without worksheets a line
// that says so.
QString sheetList(const QStringList& sheets);

// The input box prompt for a sheet the workbook does not have, `file` as the
// clerk sees it, followed by a line with the workbook's sheets.
QString missingSheetPrompt(const QString& file, const QString& sheet, const QStringList& sheets);

// "导入完成！" and what came in: the rows appended and their 合计, and the
// rows that repeat the ledger's and were left out (`leftOut`).
QString doneMessage(const ImportOutcome& outcome, int leftOut = 0);

// The question before rows that repeat the ledger's are appended: OK
// appends them too, Cancel leaves them out (`total` the preview's rows).
QString repeatsQuestion(int repeats, int total);

// The message for rows that cannot be imported: a head line, then at most
// `shown` of the problems and a count of the rest.
QString problemsMessage(const QStringList& problems, int shown = 15);

} // namespace ExcelImport

} // namespace velmora
