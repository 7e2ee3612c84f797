#pragma once

#include <QString>

namespace velmora {

class Report;

namespace ReportWorkbook {

// Writes the report into a workbook at `path` as it is laid out on paper,
// without the page breaks: the memo boxes above the grid, row by row in the
// order of their places; the grid's header once; every detail row; the total
// line; the memo boxes below the grid. Each laid-out text is one text cell
// (format "@"); the sheet's columns are the grid's columns (or, without a
// grid, the edges of the memo boxes), a box over several columns is merged.
// The file is replaced only by a complete new one. Returns "" or the message.
QString write(const Report& report, const QString& path);

} // namespace ReportWorkbook

} // namespace velmora
