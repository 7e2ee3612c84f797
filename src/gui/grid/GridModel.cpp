/*
 * Keeps the texts, looks and merges of the grid and hands them to Qt views as a table model. Rows
 * before headRows_ have their texts in head_; later rows belong to a replaceable GridRows body,
 * which is asked with the row number less headRows_. The look of a cell is one packed number in
 * looks_, which stays empty while no cell has a look. Changes of the row count update the texts,
 * looks_ and rows_ between Qt's begin and end calls, and adjust the merges only after that.
 * Painting then reads everything back through data() and span().
 */
#include "gui/grid/GridModel.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <iterator>
#include <memory>

namespace velmora {

namespace {

// Freeing a hundred thousand rows of strings takes a good part of a second.
// Such a body, when replaced or destroyed, is let go on a pool thread, and
// when replaced only a moment later, so that it does not compete with
// painting the new rows.
void releaseLater(std::unique_ptr<GridRows>&& rows, QObject* context) {
    // The delayed path needs a running application for its timer, so without one, or while it
    // closes down, the rows are freed right here.
    if (!rows || !rows->slowToFree() || !QCoreApplication::instance() ||
        QCoreApplication::closingDown()) {
        rows.reset();
        return;
    }
    // The rows go on the pool thread; whichever copy of the pointer goes last
    // then frees an empty body.
    std::shared_ptr<GridRows> doomed(std::move(rows));
    // A shared_ptr makes the lambdas copyable, which a captured unique_ptr would not.
    auto release = [doomed] {
        QThreadPool::globalInstance()->start([doomed] { doomed->resize(0); });
    };
    // The timer is bound to the context and does not fire once that is gone; the rows are then
    // freed together with the lambda.
    if (context)
        QTimer::singleShot(300, context, release);
    else
        release();
}

} // namespace

// Fills an incomplete last row with empty texts: 7 texts in 3 columns leave 1 over, so 2 are added
// to make 9. At least one column is assumed, which keeps the division valid.
TextRows::TextRows(int columns, std::vector<QString>&& cells)
    : columns_(std::max(columns, 1)), cells_(std::move(cells)) {
    const std::size_t partial = cells_.size() % std::size_t(columns_);
    if (partial != 0)
        cells_.resize(cells_.size() + std::size_t(columns_) - partial);
}

// index(count, 0) serves as the number of cells in `count` rows. A row equal to the present row
// count appends.
void TextRows::insertBlank(int row, int count) {
    cells_.insert(cells_.begin() + std::ptrdiff_t(index(row, 0)), index(count, 0), QString());
}

// The end is exclusive, and row + count must not pass the stored rows; removeBodyRows() clips
// before it calls this.
void TextRows::remove(int row, int count) {
    cells_.erase(cells_.begin() + std::ptrdiff_t(index(row, 0)),
                 cells_.begin() + std::ptrdiff_t(index(row + count, 0)));
}

// Starts with the header rows alone, as empty texts in head_, and an empty body. headerRows_ stays
// as set here, while headRows_ moves with the start of the body but never drops below headerRows_.
GridModel::GridModel(int columns, int headerRows, int fixedColumns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::max(columns, 0)),
      headerRows_(std::max(headerRows, 0)), fixedColumns_(std::clamp(fixedColumns, 0, columns_)),
      rows_(headerRows_), headRows_(headerRows_), head_(cellIndex(headerRows_, 0)),
      body_(std::make_unique<TextRows>(columns_, std::vector<QString>())) {}

// Passes no context, because a timer bound to the dying model would never fire.
GridModel::~GridModel() {
    releaseLater(std::move(body_), nullptr);
}

int GridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    const int row = index.row();
    const int column = index.column();
    if (!index.isValid() || !inside(row, column))
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return text(row, column);
    case Qt::TextAlignmentRole:
        return int(alignment(row, column));
    // An invalid colour is turned into an empty QVariant; wrapped as it is, it would still count
    // as a value.
    case Qt::BackgroundRole: {
        const QColor c = background(row, column);
        return c.isValid() ? QVariant(c) : QVariant();
    }
    case Qt::ForegroundRole: {
        const QColor c = textColor(row, column);
        return c.isValid() ? QVariant(c) : QVariant();
    }
    case WordWrapRole:
        return wordWrap(row, column);
    default:
        return {};
    }
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

// Only the top-left cell of a merge reports a span, columns first: a merge of rows 0..1 and
// columns 2..4 gives QSize(3, 2) at (0, 2).
QSize GridModel::span(const QModelIndex& index) const {
    for (const CellRange& m : merges_) {
        if (m.top == index.row() && m.left == index.column())
            return QSize(m.right - m.left + 1, m.bottom - m.top + 1);
    }
    return QSize(1, 1);
}

QString GridModel::text(int row, int column) const {
    if (!inside(row, column))
        return QString();
    // With headRows_ at 2, row 5 of the grid is row 3 of the body.
    return row < headRows_ ? head_[cellIndex(row, column)] : body_->text(row - headRows_, column);
}

// Setting the text a cell already has does nothing, so it causes no repaint.
void GridModel::setText(int row, int column, const QString& text) {
    if (!inside(row, column) || this->text(row, column) == text)
        return;
    if (row < headRows_)
        head_[cellIndex(row, column)] = text;
    else
        body_->setText(row - headRows_, column, text);
    const QModelIndex i = index(row, column);
    emit dataChanged(i, i, {Qt::DisplayRole});
}

void GridModel::setRows(int count) {
    count = std::max(count, headerRows_);
    if (count == rows_)
        return;
    if (count > rows_)
        beginInsertRows(QModelIndex(), rows_, count - 1);
    else
        beginRemoveRows(QModelIndex(), count, rows_ - 1);
    // Noted before rows_ changes, since the end call must match the begin call made above.
    const bool growing = count > rows_;
    // Shrinking can reach past the body into head_. With headerRows_ 1 and headRows_ 5, a count of
    // 3 empties the body and leaves 3 rows in head_.
    if (count >= headRows_) {
        body_->resize(count - headRows_);
    } else {
        head_.resize(cellIndex(count, 0));
        headRows_ = count;
        body_->resize(0);
    }
    if (!looks_.empty())
        looks_.resize(cellIndex(count, 0), 0);
    rows_ = count;
    if (growing) {
        endInsertRows();
        return;
    }
    endRemoveRows();
    // Comes after endRemoveRows(), so that receivers of mergesChanged find the row count already
    // reduced.
    dropMergesFrom(count);
}

void GridModel::insertEmptyRow(int position) {
    if (position < headerRows_ || position > rows_)
        return;
    beginInsertRows(QModelIndex(), position, position);
    // A row exactly at the border goes into head_, not the body, and moves the start of the body
    // down by one. Such a row is still no header row, as headerRows_ is unchanged.
    if (position <= headRows_) {
        head_.insert(head_.begin() + std::ptrdiff_t(cellIndex(position, 0)), std::size_t(columns_),
                     QString());
        ++headRows_;
    } else {
        body_->insertBlank(position - headRows_, 1);
    }
    growLooks(position, 1);
    endInsertRows();
    shiftMerges(position, 1);
}

// `fill` runs while rows_ still has the old count, so it must write through the GridRows it is
// given and not through the model. It must not change the number of rows either.
bool GridModel::insertBodyRows(int position, int count,
                               const std::function<void(GridRows&, int)>& fill) {
    if (position < headRows_ || position < headerRows_ || position > rows_ || count <= 0)
        return false;
    beginInsertRows(QModelIndex(), position, position + count - 1);
    body_->insertBlank(position - headRows_, count);
    if (fill)
        fill(*body_, position - headRows_);
    growLooks(position, count);
    endInsertRows();
    shiftMerges(position, count);
    return true;
}

// Clips the range to the body and does not call `change` when nothing is left. `change` must keep
// the number of rows, as only a change of texts is announced.
void GridModel::changeBodyRows(int first, int last, const std::function<void(GridRows&)>& change) {
    first = std::max(first, headRows_);
    last = std::min(last, rows_ - 1);
    if (first > last || columns_ == 0)
        return;
    change(*body_);
    emit dataChanged(index(first, 0), index(last, columns_ - 1), {Qt::DisplayRole});
}

// Also raises rows_, so it has to run once per insertion, between the begin and end calls. The new
// cells get the plain look 0.
void GridModel::growLooks(int position, int count) {
    if (!looks_.empty())
        looks_.insert(looks_.begin() + std::ptrdiff_t(cellIndex(position, 0)), cellIndex(count, 0),
                      Look(0));
    rows_ += count;
}

// For 2 rows inserted at 4, a merge of rows 4..5 moves to 6..7, one of 3..5 grows to 3..7, and one
// of 1..3 stays.
void GridModel::shiftMerges(int position, int count) {
    bool moved = false;
    for (CellRange& m : merges_) {
        if (m.top >= position) {
            m.top += count;
            m.bottom += count;
            moved = true;
        } else if (m.bottom >= position) {
            m.bottom += count; // the new rows land inside the merge
            moved = true;
        }
    }
    if (moved)
        emit mergesChanged();
}

// Header rows inside the range are skipped, and the end is clipped to the last row.
void GridModel::removeBodyRows(int row, int count) {
    const int first = std::max(row, headerRows_);
    const int end = std::min(row + count, rows_);
    if (first >= end)
        return;
    beginRemoveRows(QModelIndex(), first, end - 1);
    // the part of the rows kept here, then the part in the body
    const int bodyFrom = std::max(first, headRows_);
    // The body goes first because its row numbers depend on headRows_, which the next step may
    // lower.
    if (end > bodyFrom)
        body_->remove(bodyFrom - headRows_, end - bodyFrom);
    if (first < headRows_) {
        const int headEnd = std::min(end, headRows_);
        head_.erase(head_.begin() + std::ptrdiff_t(cellIndex(first, 0)),
                    head_.begin() + std::ptrdiff_t(cellIndex(headEnd, 0)));
        headRows_ -= headEnd - first;
    }
    if (!looks_.empty())
        looks_.erase(looks_.begin() + std::ptrdiff_t(cellIndex(first, 0)),
                     looks_.begin() + std::ptrdiff_t(cellIndex(end, 0)));
    const int removed = end - first;
    rows_ -= removed;
    endRemoveRows();

    // Merges lose the removed rows; those below move up.
    bool changed = false;
    for (auto it = merges_.begin(); it != merges_.end();) {
        CellRange& m = *it;
        if (m.bottom < first) {
            ++it;
            continue;
        }
        // With rows 3..5 removed (first 3, end 6), a merge of 2..7 becomes 2..4, one of 4..8
        // becomes 3..5, and one of 4..5 becomes 3..2, which is empty.
        m.top = m.top < first ? m.top : m.top >= end ? m.top - removed : first;
        m.bottom = m.bottom >= end ? m.bottom - removed : first - 1;
        changed = true;
        // A merge shrunk to a single cell is dropped too, since it spans nothing.
        if (m.top > m.bottom || (m.top == m.bottom && m.left == m.right)) {
            it = merges_.erase(it);
            continue;
        }
        ++it;
    }
    if (changed)
        emit mergesChanged();
}

void GridModel::replaceRows(int firstRow, std::vector<QString>&& cells) {
    setBody(firstRow, std::make_unique<TextRows>(columns_, std::move(cells)));
}

// Moves the border between head_ and the body to firstRow. With headRows_ 2 and firstRow 4, the
// texts of the old body's rows 0 and 1 are copied to head_ before that body is let go.
void GridModel::setBody(int firstRow, std::unique_ptr<GridRows> body) {
    if (firstRow < headerRows_) {
        qWarning("GridModel::setBody: row %d is a header row", firstRow);
        return;
    }
    if (columns_ == 0 || !body)
        return;
    // Read now, because `body` is moved from further down.
    const int newRows = body->count();

    beginResetModel();
    // The rows before firstRow are kept here; the body then holds the rest.
    for (int row = headRows_; row < std::min(firstRow, rows_); ++row)
        for (int column = 0; column < columns_; ++column)
            head_.push_back(body_->text(row - headRows_, column));
    // When firstRow lies before headRows_, this cuts head_ instead.
    head_.resize(cellIndex(firstRow, 0)); // pads with empty rows when firstRow is past the end
    headRows_ = firstRow;
    releaseLater(std::move(body_), this);
    body_ = std::move(body);
    if (!looks_.empty()) {
        // Two steps are needed: a single resize to the final size would leave the old looks on the
        // new rows.
        looks_.resize(cellIndex(firstRow, 0)); // the kept rows keep their look
        looks_.resize(cellIndex(firstRow + newRows, 0), 0);
    }
    rows_ = firstRow + newRows;
    endResetModel();
    merges_.removeIf([firstRow](const CellRange& m) { return m.bottom >= firstRow; });
    emit mergesChanged(); // also after a reset, which clears the views' spans
}

// In a grid of 10 rows, rows 2..99 become 2..9; nullopt means that no cell is left.
std::optional<CellRange> GridModel::clip(const CellRange& range) const {
    CellRange r{std::max(range.top, 0), std::max(range.left, 0), std::min(range.bottom, rows_ - 1),
                std::min(range.right, columns_ - 1)};
    if (r.isEmpty())
        return std::nullopt;
    return r;
}

// Replaces the bits under `mask` with `bits` in each cell of the range and keeps the others, so
// one kind of look can change without touching the rest. `bits` must lie within `mask`.
void GridModel::changeLooks(const CellRange& range, Look mask, Look bits, const QList<int>& roles) {
    const auto r = clip(range);
    if (!r)
        return;
    // The first look that is not plain allocates a number for every cell; clearing an untouched
    // grid ends here without a signal.
    if (looks_.empty()) {
        if (bits == 0)
            return; // already plain
        looks_.assign(cellIndex(rows_, 0), 0);
    }
    const Look keep = ~mask;
    for (int row = r->top; row <= r->bottom; ++row) {
        Look* cell = looks_.data() + cellIndex(row, r->left);
        for (int column = r->left; column <= r->right; ++column, ++cell)
            *cell = (*cell & keep) | bits;
    }
    emit dataChanged(index(r->top, r->left), index(r->bottom, r->right), roles);
}

// Returns the palette position of a colour, adding it when new; equal RGBA values share one entry.
// 0 means no colour of its own.
GridModel::Look GridModel::colorIndex(const QColor& color) {
    if (!color.isValid())
        return 0;
    const QRgb key = color.rgba();
    const auto found = paletteIndex_.constFind(key);
    if (found != paletteIndex_.cend())
        return found.value();
    // The new index would be the current size, which has to fit into the bits a cell has for it.
    // Past that limit the cell gets 0 and so loses the colour it had.
    if (palette_.size() > kTextColorMask) {
        qWarning("GridModel: too many distinct colours, %s ignored",
                 qPrintable(color.name(QColor::HexArgb)));
        return 0;
    }
    const Look i = Look(palette_.size());
    palette_.push_back(color);
    paletteIndex_.insert(key, i);
    return i;
}

// Codes outside 1..3 are ignored, so an alignment is taken back through clearLooks(), not by
// passing 0.
void GridModel::setAlignment(const CellRange& range, int code) {
    if (code < 1 || code > 3)
        return;
    changeLooks(range, kAlignMask, Look(code), {Qt::TextAlignmentRole});
}

void GridModel::setWordWrap(const CellRange& range, bool on) {
    changeLooks(range, kWrapBit, on ? kWrapBit : 0, {WordWrapRole});
}

void GridModel::setTextColor(const CellRange& range, const QColor& color) {
    // Checked before colorIndex(), so that a range outside the grid does not use up a palette
    // entry; setBackground() does the same.
    if (!clip(range))
        return;
    changeLooks(range, kTextColorMask << kTextColorShift, colorIndex(color) << kTextColorShift,
                {Qt::ForegroundRole});
}

void GridModel::setBackground(const CellRange& range, const QColor& color) {
    if (!clip(range))
        return;
    changeLooks(range, kBackgroundMask << kBackgroundShift, colorIndex(color) << kBackgroundShift,
                {Qt::BackgroundRole});
}

void GridModel::clearLooks(const CellRange& range) {
    changeLooks(range, ~Look(0), 0,
                {Qt::TextAlignmentRole, WordWrapRole, Qt::ForegroundRole, Qt::BackgroundRole});
}

void GridModel::setAlternatingRowColors(bool on, const QColor& even, const QColor& odd) {
    alternating_ = on;
    alternateEven_ = even;
    alternateOdd_ = odd;
    if (rows_ > headerRows_ && columns_ > 0)
        emit dataChanged(index(headerRows_, 0), index(rows_ - 1, columns_ - 1),
                         {Qt::BackgroundRole});
}

Qt::Alignment GridModel::alignment(int row, int column) const {
    Qt::Alignment horizontal;
    Look code = look(row, column) & kAlignMask;
    // The body's column alignment counts only for cells without their own, and only for rows the
    // body holds. Rows kept in head_ fall through to the default below.
    if (code == 0 && row >= headRows_ && inside(row, column))
        code = Look(body_->alignment(column)) & kAlignMask;
    switch (code) {
    case 1:
        horizontal = Qt::AlignLeft;
        break;
    case 2:
        horizontal = Qt::AlignHCenter;
        break;
    case 3:
        horizontal = Qt::AlignRight;
        break;
    default:
        horizontal = row < headerRows_ ? Qt::AlignHCenter : Qt::AlignLeft;
        break;
    }
    return horizontal | Qt::AlignVCenter;
}

bool GridModel::wordWrap(int row, int column) const {
    return inside(row, column) && (look(row, column) & kWrapBit) != 0;
}

QColor GridModel::textColor(int row, int column) const {
    if (!inside(row, column))
        return {};
    // A cell without a text colour reads palette entry 0.
    return palette_[(look(row, column) >> kTextColorShift) & kTextColorMask];
}

// The first match wins: the cell's own colour, then the header grey of frozen cells, then the
// alternating colours.
QColor GridModel::background(int row, int column) const {
    if (!inside(row, column))
        return {};
    const Look own = (look(row, column) >> kBackgroundShift) & kBackgroundMask;
    if (own != 0)
        return palette_[own];
    if (isFrozen(row, column))
        return headerBackground();
    // Counted from the first row after the header rows: with 2 of them, row 2 takes the even
    // colour and row 3 the odd one.
    if (alternating_)
        return (row - headerRows_) % 2 == 0 ? alternateEven_ : alternateOdd_;
    return {};
}

// Merges that touch the range are removed first, so no two ever overlap. A range of one cell
// therefore just undoes the merge it lies in.
void GridModel::merge(const CellRange& range) {
    const auto r = clip(range);
    if (!r)
        return;
    const auto before = merges_.size();
    merges_.removeIf([&](const CellRange& m) { return m.intersects(*r); });
    const bool single = r->top == r->bottom && r->left == r->right;
    if (!single)
        merges_.append(*r);
    // A single cell that was in no merge changes nothing and sends no signal.
    if (!single || merges_.size() != before)
        emit mergesChanged();
}

// Merges do not overlap, so the first hit is the only one.
std::optional<CellRange> GridModel::mergeAt(int row, int column) const {
    for (const CellRange& m : merges_) {
        if (m.contains(row, column))
            return m;
    }
    return std::nullopt;
}

// A merge that merely reaches into the dropped rows goes as a whole, where removeBodyRows() would
// shorten it: with firstRow 5, a merge of rows 3..6 is removed.
void GridModel::dropMergesFrom(int firstRow) {
    const auto removed =
        merges_.removeIf([firstRow](const CellRange& m) { return m.bottom >= firstRow; });
    if (removed > 0)
        emit mergesChanged();
}

} // namespace velmora
