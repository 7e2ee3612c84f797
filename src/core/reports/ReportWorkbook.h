#pragma once

#include <QString>
#include <functional>

namespace velmora {

class Report;
class ReportBook;

namespace ReportWorkbook {

// Writes the report into a workbook at `path` as it is laid out on paper,
// without the page breaks: the memo boxes above the grid, row by row in the
// order of their places; the grid's header once; every detail row; the total
// line; the memo boxes below the grid. Each laid-out text is one cell: a
// detail cell of an amount, whole-number or date column that holds such a
// value is a number of that kind (see WorkbookWriter), the total line's sums
// are amounts, every other text (memo boxes, titles, a text set in a number
// column) is a text cell (format "@"); the sheet's columns are the grid's columns (or, without a
// grid, the edges of the memo boxes), a box over several columns is merged.
// The file is replaced only by a complete new one. Returns "" or the message.
// `beforePlace`, when given, runs once the new file is complete and before
// it takes the name: a message from it drops the new file and is returned.
QString write(const Report& report, const QString& path,
              const std::function<QString()>& beforePlace = {});

// Every report of `book` into one workbook, one after another on one sheet
// (a blank row between two), each as write() lays one out; the columns are
// the first report's.
QString writeBook(const ReportBook& book, const QString& path,
                  const std::function<QString()>& beforePlace = {});

} // namespace ReportWorkbook

} // namespace velmora
