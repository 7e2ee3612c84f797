#pragma once

#include "gui/grid/GridPrinter.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAbstractItemModel;
class QModelIndex;
class QMouseEvent;
class QPrinter;
class QTableView;

namespace velmora {

class GridModel;
class GridRows;
class GridTableView;

// The program's data grid: a table of texts whose top rows are header rows
// and whose left columns are fixed columns. Both stay in sight while the rest
// scrolls, and both are painted grey like headers; they are still ordinary
// cells of the same table (rows and columns count from 0, header rows
// included).
//
// It is made of four table views over one model and one selection model: the
// body view fills the widget and scrolls; the header-rows, fixed-columns and
// corner views lie over its top and left edges and follow its scrolling.
//
// Ranges are inclusive; indices past the last row or column are clipped and
// an operation wholly outside the grid does nothing.
//
// A text wider than its cell: a number (amount, id, date) is drawn smaller,
// or as "###" when even that is too wide, never in part; other texts end in
// "…". A wrapped text that does not fit its cell (a word wider than the cell,
// too many lines) is drawn smaller when that lets it fit, else cut. Either way
// the cell shows its whole text as a tooltip.
class GridControl : public QWidget {
    Q_OBJECT
public:
    enum class Area { Body, HeaderRows, FixedColumns, Corner };

    GridControl(int columns, int headerRows, int fixedColumns, int rowHeight,
                QWidget* parent = nullptr);
    ~GridControl() override;

    // Header rows included; setting it adds empty rows or drops rows at the
    // end, never going below the header rows.
    Q_INVOKABLE int rowCount() const;
    void setRowCount(int rows);
    Q_INVOKABLE int columnCount() const;
    int headerRows() const;
    int fixedColumns() const;

    // "" outside the grid.
    Q_INVOKABLE QString cellText(int row, int column) const;
    void setCellText(int row, int column, const QString& text);
    // Replaces every row from firstRow on (firstRow >= headerRows) with the
    // rows of `cells`, row-major, columnCount() texts per row. The new rows
    // start plain: no look of their own, no merges. One model reset.
    void setBodyRows(int firstRow, std::vector<QString>&& cells);
    // The same with rows that make their texts when asked (a typed body, see
    // GridRows); the grid owns them until they are replaced.
    void setBodyRows(int firstRow, std::unique_ptr<GridRows> rows);
    // The rows from bodyRow() on, for the owner of a typed body. Changes of
    // the body go through insertBodyRows() and changeBodyRows(), which keep
    // the views, the looks and the merges in step.
    GridRows& bodyRows() const;
    int bodyRow() const;
    // `count` blank rows at `position` (bodyRow()..rowCount()), written by
    // `fill` (body row numbers); false when the position is outside the body.
    bool insertBodyRows(int position, int count,
                        const std::function<void(GridRows&, int firstBodyRow)>& fill);
    // Lets `change` change the contents of rows first..last and repaints them.
    void changeBodyRows(int first, int last, const std::function<void(GridRows&)>& change);

    // -1 when there is no current cell.
    Q_INVOKABLE int currentRow() const;
    int currentColumn() const;
    // Makes the cell current, selects its row and scrolls it into sight. A
    // cell outside the grid clears the current cell.
    Q_INVOKABLE void setCurrentCell(int row, int column);
    // The row under the mouse at the last press, release or move; -1 if none.
    int rowUnderPointer() const;

    // Lets the clerk select several body rows at once (Ctrl-click, Shift-click,
    // a drag); the current row is still the one last clicked, and means for
    // every command what it meant before. Off by default.
    void setMultiRowSelection(bool on);
    // The body rows selected, top to bottom; the current body row alone when
    // no row is selected.
    std::vector<int> selectedRows() const;
    // Selects the body rows `rows` (the first one current), as Ctrl-clicks would.
    void selectRows(const std::vector<int>& rows);

    // The column whose text names the record of a body row (its id). With
    // one set, a double-click belongs to the record that was under the
    // pointer when its first click came: that record's row is made current
    // and then doubleClicked is reported, wherever the first click (a sort, a
    // re-fill) has moved it. When the first click was on no record, or the
    // record is no longer listed, the double-click is not reported; the
    // release that ends it is not reported either. -1 (the default): every
    // double-click is reported as it comes, on the current row.
    void setRecordKeyColumn(int column);

    // An empty body row at position (headerRows..rowCount, rowCount appends).
    void insertRow(int position);
    // Removes a body row; the rows below move up.
    void deleteRow(int row);
    // Removes `count` body rows from `row` on at once.
    void deleteRows(int row, int count);

    // One cell showing the top-left text over the range.
    void merge(int top, int left, int bottom, int right);
    // 1 left, 2 centre, 3 right; always vertically centred.
    void setAlignment(int top, int left, int bottom, int right, int alignment);
    void setTextColor(int top, int left, int bottom, int right, const QColor& color);
    void setBackgroundColor(int top, int left, int bottom, int right, const QColor& color);
    void setWordWrap(int top, int left, int bottom, int right, bool on);
    // For body rows; a cell's own background wins.
    void setAlternatingRowColors(bool on, const QColor& a, const QColor& b);
    // The cells lose every look set for them (alignment, colours, wrap).
    void clearLooks(int top, int left, int bottom, int right);

    // 0 hides the column. The user can also drag the right edge of a column's
    // header cell to set its width.
    void setColumnWidth(int column, int pixels);
    int columnWidth(int column) const;
    // The width `column` needs to show every text of its body rows whole on
    // one line, margins included (0 for an empty body). Measured once for
    // each state of the rows: a change of the body measures again.
    int textWidth(int column) const;
    void setRowHeight(int pixels);
    int rowHeight() const;

    void setPrintTitle(const QString& text, const QString& fontName, int pointSize, bool bold,
                       int alignment);
    // The title, then all rows over the shown columns, header rows repeated
    // on every page.
    void print(QPrinter* printer);
    // A modal preview dialog driven by print().
    void printPreview(QWidget* parent);

    QAbstractItemModel* model() const;
    QTableView* view(Area area) const;

signals:
    void leftButtonReleased();
    void rightButtonReleased();
    void doubleClicked();
    void mouseMoved();
    // A click on a header cell or on a fixed-column cell of a body row; a
    // merged cell reports its top-left cell.
    void FixedCellClicked(int row, int column);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    GridTableView* makeView(Area area);
    GridTableView* viewOfViewport(const QObject* viewport) const;
    // Places the frozen views over the body view's viewport.
    void layoutFrozenViews();
    int frozenWidth() const;
    int frozenHeight() const;
    // Scrolls the body so that the cell is clear of the frozen views.
    void scrollBodyTo(const QModelIndex& index);
    void applyMerges();
    // The measured text widths of rows first..last taken in.
    void widenTextWidths(int first, int last);
    void notePointer(const QTableView* view, const QMouseEvent* event);
    // The row now holding the record pressed at the first click; -1 if none.
    int rowOfPressedRecord() const;
    // A left double-click on a grid with a record key column.
    void recordDoubleClicked();
    // The column whose right edge in a header row lies at `pos` of a header
    // view (not inside a merged cell), -1 if none.
    int resizeEdgeAt(const QTableView* view, const QPoint& pos) const;
    // Dragging a header edge; true when the event was that.
    bool resizeByHeaderEdge(const QTableView* view, QEvent* event);

    GridModel* model_;
    GridTableView* body_ = nullptr;
    GridTableView* headerRowsView_ = nullptr;
    GridTableView* fixedColumnsView_ = nullptr;
    GridTableView* corner_ = nullptr;
    std::vector<int> widths_;
    mutable std::vector<int> textWidths_; // by column, -1: not measured
    int rowHeight_;
    int pointerRow_ = -1;
    int pressedRow_ = -1;
    int pressedColumn_ = -1;
    int keyColumn_ = -1;
    int keyRow_ = -1;    // body row of the record under the last left press, or -1
    QString keyPressed_; // and its key text
    bool endingDoubleClick_ = false;
    int resizing_ = -1; // the column whose header edge is being dragged
    int resizeFromX_ = 0;
    int resizeFromWidth_ = 0;
    bool scrollWhenShown_ = false;
    PrintTitle printTitle_;
};

} // namespace velmora
