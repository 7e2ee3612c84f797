#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QList>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

// An inclusive block of cells.
struct CellRange {
    int top = 0;
    int left = 0;
    int bottom = -1;
    int right = -1;

    bool isEmpty() const { return top > bottom || left > right; }
    bool contains(int row, int column) const {
        return row >= top && row <= bottom && column >= left && column <= right;
    }
    bool intersects(const CellRange& o) const {
        return !(o.left > right || o.right < left || o.top > bottom || o.bottom < top);
    }
    friend bool operator==(const CellRange&, const CellRange&) = default;
};

// The body rows of a GridModel: every row from the model's first body row
// on, counted here from 0. The model keeps the header rows' texts itself and
// the look and the merges of every row; a body says what its cells show and
// takes the edits the grid allows. The plain body keeps a text for every
// cell; a body of typed rows (the ledger) makes its texts when asked.
class GridRows {
public:
    virtual ~GridRows() = default;
    virtual int count() const = 0;
    virtual QString text(int row, int column) const = 0;
    virtual void setText(int row, int column, const QString& text) = 0;
    // `count` rows that show "" in every cell, at `row` (0..count()).
    virtual void insertBlank(int row, int count) = 0;
    virtual void remove(int row, int count) = 0;
    // Keeps the first `count` rows, or adds blank rows up to it.
    virtual void resize(int count) = 0;
    // Alignment code (1 left, 2 centre, 3 right) of the column's cells that
    // have none of their own; 0: the grid's default.
    virtual int alignment(int column) const {
        Q_UNUSED(column);
        return 0;
    }
    // Whether freeing the rows takes long enough to be done off the GUI
    // thread.
    virtual bool slowToFree() const { return false; }
};

// The plain body: a text for every cell, row-major.
class TextRows final : public GridRows {
public:
    TextRows(int columns, std::vector<QString>&& cells);

    int count() const override { return int(cells_.size() / std::size_t(columns_)); }
    QString text(int row, int column) const override { return cells_[index(row, column)]; }
    void setText(int row, int column, const QString& text) override {
        cells_[index(row, column)] = text;
    }
    void insertBlank(int row, int count) override;
    void remove(int row, int count) override;
    void resize(int count) override { cells_.resize(index(count, 0)); }
    bool slowToFree() const override { return cells_.size() >= 20000; }

private:
    std::size_t index(int row, int column) const {
        return std::size_t(row) * std::size_t(columns_) + std::size_t(column);
    }
    int columns_;
    std::vector<QString> cells_;
};

// The table behind GridControl: text of every cell plus its look.
//
// Texts of the first rows (at least the header rows) are kept here, row-major;
// the others belong to the body (GridRows), which setBody() and replaceRows()
// replace at once. The look of a cell (alignment, word wrap, text and
// background colour) is packed into 32 bits per cell, colours being indices
// into a small palette; the look vector stays empty until some cell gets a
// look of its own, so a plain grid costs nothing extra. Merged blocks are kept
// here too, so that row insertions and removals move them along with their
// rows; the views mirror them as spans.
class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // True when the cell's text wraps inside the cell.
    static constexpr int WordWrapRole = Qt::UserRole + 1;

    // Grey of header rows and fixed columns.
    static QColor headerBackground() { return QColor(236, 233, 216); }

    GridModel(int columns, int headerRows, int fixedColumns, QObject* parent = nullptr);
    ~GridModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QSize span(const QModelIndex& index) const override;

    int headerRows() const { return headerRows_; }
    int fixedColumns() const { return fixedColumns_; }
    bool isFrozen(int row, int column) const { return row < headerRows_ || column < fixedColumns_; }

    // "" outside the table.
    QString text(int row, int column) const;
    void setText(int row, int column, const QString& text);

    // Never fewer rows than header rows.
    void setRows(int count);
    // position in [headerRows, rowCount]; anything else is ignored.
    void insertEmptyRow(int position);
    // Body rows only.
    void removeBodyRow(int row) { removeBodyRows(row, 1); }
    // `count` rows from `row` on, clipped to the rows below the header rows.
    void removeBodyRows(int row, int count);
    // Replaces rows firstRow.. with cells (row-major, columnCount() per row;
    // a short last row is padded). Rows between the current end and firstRow
    // are added empty. The replaced rows lose their look and their merges.
    void replaceRows(int firstRow, std::vector<QString>&& cells);
    // The same with the rows of `body`, which the model then owns.
    void setBody(int firstRow, std::unique_ptr<GridRows> body);

    // The rows from bodyRow() on; edits of the body itself go through
    // editBody(), which tells the views.
    GridRows& body() const { return *body_; }
    int bodyRow() const { return headRows_; }
    // Inserts `count` blank body rows at `position` (bodyRow()..rowCount())
    // and lets `fill` write them (body row numbers); false, and nothing done,
    // for a position outside the body.
    bool insertBodyRows(int position, int count,
                        const std::function<void(GridRows&, int firstBodyRow)>& fill);
    // Lets `change` change the contents of body rows first..last (grid rows)
    // and repaints them.
    void changeBodyRows(int first, int last, const std::function<void(GridRows&)>& change);

    // The part of `range` inside the table, nullopt when none.
    std::optional<CellRange> clip(const CellRange& range) const;

    // Alignment codes: 1 left, 2 centre, 3 right.
    void setAlignment(const CellRange& range, int code);
    void setWordWrap(const CellRange& range, bool on);
    void setTextColor(const CellRange& range, const QColor& color);
    void setBackground(const CellRange& range, const QColor& color);
    void setAlternatingRowColors(bool on, const QColor& even, const QColor& odd);
    // The cells lose every look of their own.
    void clearLooks(const CellRange& range);

    Qt::Alignment alignment(int row, int column) const;
    bool wordWrap(int row, int column) const;
    // Invalid when the cell has no colour of its own.
    QColor textColor(int row, int column) const;
    // What the cell is painted with: own colour, else header grey, else the
    // alternating row colour; invalid means the view's base colour.
    QColor background(int row, int column) const;

    // Merging replaces any merge it overlaps; a single cell just unmerges.
    void merge(const CellRange& range);
    const QList<CellRange>& merges() const { return merges_; }
    // The merge covering the cell, if any.
    std::optional<CellRange> mergeAt(int row, int column) const;

signals:
    void mergesChanged();

private:
    using Look = std::uint32_t;
    static constexpr Look kAlignMask = 0x3;
    static constexpr Look kWrapBit = 0x4;
    static constexpr int kTextColorShift = 3;
    static constexpr Look kTextColorMask = 0x3FFF; // 14 bits
    static constexpr int kBackgroundShift = 17;
    static constexpr Look kBackgroundMask = 0x7FFF; // 15 bits

    std::size_t cellIndex(int row, int column) const {
        return std::size_t(row) * std::size_t(columns_) + std::size_t(column);
    }
    bool inside(int row, int column) const {
        return row >= 0 && row < rows_ && column >= 0 && column < columns_;
    }
    Look look(int row, int column) const {
        return looks_.empty() ? 0 : looks_[cellIndex(row, column)];
    }
    // Sets `bits` (already shifted) under `mask` (shifted) for every cell of
    // the clipped range and tells the views once.
    void changeLooks(const CellRange& range, Look mask, Look bits, const QList<int>& roles);
    // Palette index for a colour, 0 for an invalid colour.
    Look colorIndex(const QColor& color);
    // `count` new rows at `position`: plain looks, and the merges below
    // (or around) them moved down.
    void growLooks(int position, int count);
    void shiftMerges(int position, int count);
    void dropMergesFrom(int firstRow);

    int columns_;
    int headerRows_;
    int fixedColumns_;
    int rows_ = 0;
    int headRows_ = 0;               // rows held in head_
    std::vector<QString> head_;      // rows 0..headRows_-1
    std::unique_ptr<GridRows> body_; // rows headRows_..rows_-1
    std::vector<Look> looks_;
    std::vector<QColor> palette_{QColor()};
    QHash<QRgb, Look> paletteIndex_;
    QList<CellRange> merges_;
    bool alternating_ = false;
    QColor alternateEven_;
    QColor alternateOdd_;
};

} // namespace velmora
