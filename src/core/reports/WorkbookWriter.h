#pragma once

#include <QString>
#include <QStringView>
#include <functional>
#include <memory>

namespace velmora {

// A new .xlsx workbook with one worksheet in which every cell is text (number
// format "@"), written with libxlsxwriter. Rows must be written in order
// (the sheet is streamed, so a workbook of 100,000 rows needs little memory).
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
    void text(int row, int column, QStringView text, int style = Plain);
    // One text over the columns first..last of a row.
    void mergedText(int row, int firstColumn, int lastColumn, QStringView text, int style = Plain);
    // Printing: landscape or portrait, the paper (mm, portrait shape) and the
    // rows repeated at the top of every printed page (-1: none).
    void setPrinting(bool landscape, qreal paperWidth, qreal paperHeight, int repeatFirst = -1,
                     int repeatLast = -1);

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

} // namespace velmora
