#pragma once

#include "core/money/Money.h"

#include <QDate>
#include <QString>
#include <QStringView>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

// A new .xlsx workbook with one worksheet, written with libxlsxwriter. Each
// cell is of one kind, which its style says to the spreadsheet: a text
// (number format "@"), an amount (a number, "#,##0.00"), a whole number
// ("0"), a date (a day number, "yyyy-mm-dd") or a number in hundredths
// ("0.00", a rate in basis points). An amount's number is read from its
// exact decimal text, never reckoned from its cents, so the sheet holds the
// amount the program has.
//
// The sheet is streamed as its rows come (a workbook of 100,000 rows needs
// little memory): rows must be written in order, a cell for a row already
// passed is dropped; within a row the cells may come in any order (the
// last one written to a column wins).
// The file is built under a temporary name beside `path` and only finish()
// puts it in place, replacing an existing file: a failed or abandoned
// workbook leaves nothing under `path`, and the old file stays whole.
class WorkbookWriter {
public:
    enum Style { Plain = 0, Bold = 1, Wrap = 2, Centre = 4 };

    explicit WorkbookWriter(const QString& path);
    ~WorkbookWriter();
    WorkbookWriter(const WorkbookWriter&) = delete;
    WorkbookWriter& operator=(const WorkbookWriter&) = delete;

    void setColumnWidth(int column, qreal characters);
    void setRowHeight(int row, qreal points);
    // Printing: landscape or portrait, the paper (mm, portrait shape), one
    // page wide.
    void setPrinting(bool landscape, qreal paperWidth, qreal paperHeight);
    // The rows repeated at the top of every printed page; any time before
    // finish().
    void setRepeatedRows(int first, int last);

    void text(int row, int column, QStringView text, int style = Plain);
    void amount(int row, int column, Money value, int style = Plain);
    // A whole number of up to 15 digits; a longer one is written as its text.
    void whole(int row, int column, qint64 value, int style = Plain);
    // A date from 1900-03-01 on (the first day every spreadsheet counts
    // alike); an earlier or invalid one is written as its text.
    void date(int row, int column, const QDate& day, int style = Plain);
    void hundredths(int row, int column, qint64 value, int style = Plain);
    // One text over the columns first..last of a row.
    void mergedText(int row, int firstColumn, int lastColumn, QStringView text, int style = Plain);

    // Closes the workbook and puts it in place. Returns "" on success,
    // otherwise a message that names the file. `beforePlace`, when given,
    // runs once the file is complete: a message from it drops the file and
    // is returned instead.
    QString finish(const std::function<QString()>& beforePlace = {});

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The column letters of a sheet, from 0: "a", "b", ..., "z", "aa", ...
QString ColumnLetters(int column);

// The cents of an amount text as the program shows amounts: an optional
// "-", digits with or without "," between groups of three, and at most two
// decimals ("7,654,321.50", "-0.01", "12"). Nothing for any other text or a
// magnitude beyond what an amount may hold. Read with integers alone.
std::optional<Money> ExactAmount(QStringView text);

} // namespace velmora
