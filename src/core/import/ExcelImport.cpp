/*
 * Turns a worksheet into preview rows, words the result for the clerk and hands the accepted rows
 * to the ledger. loadSheet fills a SheetLoad by way of ImportPreview::fromSheet; when that gives
 * no rows, noRowsMessage builds its text from the same SheetLoad. run checks the rows, drops those
 * outside the clerk's sections and passes the rest to LedgerWrites in one call, and its
 * ImportOutcome carries either the refusal or the figures doneMessage shows. Nothing is kept here
 * between calls, so the caller carries these structures from step to step.
 */
#include "core/import/ExcelImport.h"

#include "core/db/LedgerScope.h"
#include "core/db/LedgerWrites.h"
#include "core/import/Workbook.h"

namespace velmora::ExcelImport {

namespace {

// Other sheets looked through for rows when the named one gives none.
constexpr int kSheetsLookedThrough = 40;
// Sheet names listed in a message; a workbook with more says how many.
constexpr int kSheetsListed = 30;
// Column names quoted for a sheet with only its header row.
constexpr int kHeaderNamesShown = 5;

// A name or cell text as a message quotes it: on one line and, when longer
// than Excel lets a sheet name be, cut short.
QString quoted(const QString& text, int longest = 31) {
    QString out = text;
    for (QChar& ch : out)
        if (ch.category() == QChar::Other_Control || ch == QChar::LineSeparator ||
            ch == QChar::ParagraphSeparator)
            ch = QLatin1Char(' ');
    // The ellipsis takes one of the places: a text of 40 characters with `longest` 31 becomes 30
    // characters and "…".
    if (out.size() > longest)
        out = out.left(longest - 1) + QStringLiteral("…");
    return out;
}

// Compares with the empty string and does not trim, so the row has to come from
// ImportPreview::fromCells, which does.
bool blank(const PreviewRow& row) {
    for (const QString& cell : row.cells)
        if (!cell.isEmpty())
            return false;
    return true;
}

} // namespace

// The outcome starts as NoSuchSheet and is replaced once the sheet is found and read, so the early
// return needs no assignment. An error in reading the named sheet goes up to the caller, unlike
// one in the search further down.
SheetLoad loadSheet(Workbook& book, const QString& name) {
    SheetLoad load;
    load.sheets = book.sheetNames();
    load.sheet = name;
    const int index = book.sheetIndex(name);
    if (index < 0)
        return load;
    // From here on messages and the log can use the workbook's own spelling instead of what the
    // clerk typed.
    load.sheet = load.sheets[index];
    SheetContent content = book.readSheetContent(index);
    load.drawings = content.drawings;
    load.cellsBeyondColumns = content.cellsBeyondColumns;
    load.rows = ImportPreview::fromSheet(content.rows);
    if (!load.rows.empty()) {
        load.outcome = SheetLoad::Rows;
        return load;
    }

    // No row at all, as opposed to rows that gave no preview. Values beyond column K are tested
    // before drawings, so a sheet with both is BeyondColumns, and noRowsMessage adds the pictures
    // as a further remark.
    if (content.rows.empty()) {
        load.outcome = content.cellsBeyondColumns ? SheetLoad::BeyondColumns
                       : content.drawings         ? SheetLoad::DrawingsOnly
                                                  : SheetLoad::Empty;
    } else {
        // what the first row holds: the column names, or only spaces
        const PreviewRow first = ImportPreview::fromCells(content.rows.front().cells);
        // fromSheet has already found nothing below the first row, so a blank first row means the
        // whole of A..K is blank.
        if (blank(first)) {
            load.outcome = SheetLoad::BlankOnly;
        } else {
            load.outcome = SheetLoad::HeaderOnly;
            load.headerRow = content.rows.front().number;
            for (const QString& cell : first.cells)
                if (!cell.isEmpty())
                    load.header << cell;
            // Rows after the first can hold nothing but spaces here, otherwise fromSheet would
            // have returned them; their number alone decides.
            load.blankRowsBelow = content.rows.size() > 1;
        }
    }
    // Frees the named sheet's cells before other sheets are read, so that two sheets' contents are
    // not held at once. What the messages need has been copied into `load` by now.
    content = SheetContent();

    int looked = 0;
    for (int k = 0; k < load.sheets.size() && looked < kSheetsLookedThrough; ++k) {
        if (k == index)
            continue;
        // Counted before the read, so a sheet that fails or is empty uses up one of the tries too;
        // the named sheet does not.
        ++looked;
        try {
            std::vector<PreviewRow> rows = ImportPreview::fromSheet(book.readSheetContent(k).rows);
            if (!rows.empty()) {
                load.otherSheet = load.sheets[k];
                load.otherRows = std::move(rows);
                break;
            }
        } catch (const WorkbookError&) {
            // a sheet that cannot be read is no sheet to offer
        }
    }
    return load;
}

QString sheetList(const QStringList& sheets) {
    if (sheets.isEmpty()) // a workbook of chart sheets or defined names only
        return QStringLiteral("该工作簿中没有可读取的工作表。");
    QStringList shown;
    for (int k = 0; k < sheets.size() && k < kSheetsListed; ++k)
        shown << quoted(sheets[k]);
    QString text = QStringLiteral("工作簿中的工作表：") + shown.join(QStringLiteral("、"));
    // Gives the number of all sheets, not of those left out: with 32 sheets, 30 names are followed
    // by "等，共32个".
    if (sheets.size() > kSheetsListed)
        text += QStringLiteral("等，共%1个").arg(sheets.size());
    return text;
}

QString missingSheetPrompt(const QString& file, const QString& sheet, const QStringList& sheets) {
    // Joined with + instead of arg(), so a "%1" inside a file or sheet name stays as it is.
    return QStringLiteral("     本系统已成功连接") + file + QStringLiteral("，但找不到工作表'") +
           sheet + QStringLiteral("'，请在下面输入正确的工作表名：") + QLatin1Char('\n') +
           sheetList(sheets);
}

// Builds the text in three parts: the reason from the outcome, what else the sheet holds, then the
// sheet list with the offer of another sheet. Outcomes that need no such message return before the
// parts are joined.
QString noRowsMessage(const SheetLoad& load) {
    const QString sheet = QStringLiteral("工作表“%1”").arg(quoted(load.sheet));
    QString why;
    switch (load.outcome) {
    case SheetLoad::Rows:
    case SheetLoad::NoSuchSheet:
        return QString();
    case SheetLoad::Empty:
        why = sheet + QStringLiteral("是空表，没有任何内容。");
        break;
    case SheetLoad::BeyondColumns:
        why = sheet + QStringLiteral("的A至K列没有内容，数据都在K列之后；导入只读取A至K列"
                                     "（单位名称至备注）。");
        break;
    case SheetLoad::DrawingsOnly:
        why = sheet + QStringLiteral("中只有图片、图表或图形，没有单元格数据；图片中的内容"
                                     "无法导入，请将数据录入单元格后再导入。");
        break;
    case SheetLoad::BlankOnly:
        why = sheet + QStringLiteral("的单元格中只有空格，没有可导入的数据。");
        break;
    case SheetLoad::HeaderOnly: {
        QStringList names;
        for (int k = 0; k < load.header.size() && k < kHeaderNamesShown; ++k)
            names << quoted(load.header[k], 20);
        QString row = names.join(QStringLiteral("、"));
        if (load.header.size() > kHeaderNamesShown)
            row += QStringLiteral("……");
        // arg() applies to the literal alone, before the sheet name is joined on, and takes both
        // texts in one call; a "%1" in the sheet name or a column name is therefore not replaced.
        why = sheet +
              QStringLiteral("只有一行列名（第%1行：%2），")
                  .arg(QString::number(load.headerRow), row) +
              (load.blankRowsBelow ? QStringLiteral("下面的行中只有空格，没有数据行。")
                                   : QStringLiteral("下面没有数据行。")) +
              QStringLiteral("导入时第一行作为列名，从下一行起读取数据。");
        break;
    }
    }
    // what else the sheet holds, after why it gives no rows
    QString besides;
    // The reason above already speaks of the drawings for DrawingsOnly, and of the columns after K
    // for BeyondColumns, so each remark leaves out its own case.
    if (load.drawings && load.outcome != SheetLoad::DrawingsOnly)
        besides += QStringLiteral("表中另有图片或图表，其中的内容无法导入。");
    if (load.cellsBeyondColumns && load.outcome != SheetLoad::BeyondColumns)
        besides += QStringLiteral("K列之后另有内容，导入只读取A至K列。");
    QString text = why + besides + QLatin1Char('\n') + sheetList(load.sheets);
    // The closing question appears when loadSheet found another sheet with rows; a caller that
    // gets a yes has them in otherRows and need not read the sheet again.
    if (!load.otherSheet.isEmpty())
        text += QLatin1Char('\n') +
                QStringLiteral("工作表“%1”有%2行数据，是否读取该工作表？")
                    .arg(quoted(load.otherSheet), QString::number(load.otherRows.size()));
    return text;
}

QString logText(const QString& fileName, const QString& sheet, int rows) {
    return QStringLiteral("Excel导入：") + fileName + QLatin1Char('|') + sheet + QLatin1Char('|') +
           QString::number(rows) + QStringLiteral("条");
}

QString problemsMessage(const QStringList& problems, int shown) {
    QString text = QStringLiteral("以下内容无法存入指标表，本次未导入任何数据：");
    for (int k = 0; k < problems.size() && k < shown; ++k)
        text += QLatin1Char('\n') + problems[k];
    // With 17 problems and `shown` 15, fifteen lines are followed by "另有2处".
    if (problems.size() > shown)
        text += QStringLiteral("\n……另有%1处。").arg(problems.size() - shown);
    return text;
}

QString doneMessage(const ImportOutcome& outcome, int leftOut) {
    QString text = QStringLiteral("导入完成！\n共导入%1行，合计%2。")
                       .arg(QString::number(outcome.appended), FormatAmount(outcome.total));
    if (leftOut > 0)
        text += QStringLiteral("\n另有%1行与账中已有指标重复，未导入。").arg(leftOut);
    return text;
}

QString repeatsQuestion(int repeats, int total) {
    // The placeholders stand in the order total, repeats, rest: 10 rows with 3 repeats read 10, 3
    // and 7.
    return QStringLiteral(
               "预览的%1行中有%2行与账中已有指标相同（单位、项目、来源、功能分类和四项金额"
               "都相同，已在“重复”列标出）。\n"
               "按“确定”连同这些行一起导入；按“取消”不导入这些行，只导入其余%3行。")
        .arg(QString::number(total), QString::number(repeats), QString::number(total - repeats));
}

// Rows that repeat the ledger's are not looked for here; a caller that wants them left out passes
// the result of ImportPreview::withoutRepeats. Amount cells that are not numbers do not stop the
// import and go in as 0.
ImportOutcome run(Connection& connection, const std::vector<PreviewRow>& rows,
                  const QString& fileName, const QString& sheet, const QString& user,
                  const QDateTime& now, const std::function<void(int)>& progress) {
    ImportOutcome out;
    // Checks the rows of other units as well, before the scope is applied, so a text too long in
    // one of those also refuses the import.
    const QStringList problems = ImportPreview::problems(rows);
    if (!problems.isEmpty()) {
        out.refused = problemsMessage(problems);
        return out;
    }

    // rows of units outside the clerk's sections are not imported
    const LedgerScope scope = LedgerScope::current();
    std::vector<IndicatorFields> indicators;
    indicators.reserve(rows.size());
    for (const PreviewRow& row : rows) {
        using namespace ImportPreview;
        const auto& cell = row.cells;
        // Asks the scope itself instead of reading row.outside, which stays false until
        // markRepeats has run.
        if (!scope.covers(cell[UnitA]))
            continue;
        IndicatorFields n;
        for (const TextColumn& column : textColumns())
            n[column.key] = cell[size_t(column.sheet)];
        n.amounts = row.amounts;
        // Summed after the amounts are set and before `n` is moved from. Skipped rows do not reach
        // this line, so the total covers just the rows handed over.
        out.total += n.total();
        indicators.push_back(std::move(n));
    }

    if (indicators.empty()) {
        out.refused = QStringLiteral("预览中的行都不是本科室的单位，未导入任何数据。");
        return out;
    }
    // Counted after the scope filter, so the log text and the outcome give the rows handed over:
    // 10 preview rows with 2 outside are logged as "8条".
    const int appended = int(indicators.size());
    out.importId =
        LedgerWrites::importIndicators(connection, indicators, now.date(), user,
                                       logText(fileName, sheet, appended), now, progress);
    // Set after the write has returned; when importIndicators throws, the caller gets no outcome
    // at all.
    out.appended = appended;
    return out;
}

} // namespace velmora::ExcelImport
