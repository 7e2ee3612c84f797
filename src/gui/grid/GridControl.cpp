#include "gui/grid/GridControl.h"

#include "gui/common/Fonts.h"
#include "gui/grid/GridModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace velmora {

// One of the four views. The frozen ones never scroll on their own (they follow
// the body view's scroll bars); the body scrolls so that the cell it brings
// into sight is clear of them.
class GridTableView : public QTableView {
public:
    using QTableView::QTableView;

    // Set for the body alone. On a frozen view it stays empty, which makes scrollTo() do nothing
    // there.
    std::function<void(const QModelIndex&)> onScrollTo;
    std::function<void()> onGeometryChanged;
    // First body row; the cursor keys do not walk up into the header rows.
    int firstBodyRow = 0;

    void scrollTo(const QModelIndex& index, ScrollHint) override {
        if (onScrollTo)
            onScrollTo(index);
    }

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
        const QModelIndex current = currentIndex();
        QModelIndex next = QTableView::moveCursor(action, modifiers);
        // With two header rows, Up from row 2 would give row 1 and is brought back to row 2. A
        // cursor that is already in the header, or not set at all, is left alone. The row count
        // check ensures that the substituted index exists.
        if (next.isValid() && next.row() < firstBodyRow && current.row() >= firstBodyRow &&
            model()->rowCount() > firstBodyRow)
            next = model()->index(firstBodyRow, next.column());
        return next;
    }

    void updateGeometries() override {
        // The base class settles the viewport's size and the scroll bars first; the callback then
        // reads the final geometry.
        QTableView::updateGeometries();
        if (onGeometryChanged)
            onGeometryChanged();
    }
};

namespace {

// A cell's text as it fits the width it has. A number (an amount, an id, a
// date) is never shown in part, which would read as another number: when it
// is too wide it is drawn smaller, down to kSmallestScale of the font, and
// beyond that as "###". Other texts are cut at the end with "…".
struct FittedText {
    QString text;
    QFont font;
    // False also for a number drawn smaller, so such a cell still gets a tooltip.
    bool whole = true; // the whole text at the view's font
};

constexpr qreal kSmallestScale = 0.75;
// Room left of and right of a cell's text.
constexpr int kCellTextMargin = 3;

// Accepts digits with commas, points and signs: "1,234.50" and "2024-01-05" are numbers, "12:30"
// is not. At least one digit is required, so an empty text or a lone "-" is not a number.
bool isNumberText(const QString& text) {
    bool digit = false;
    for (QChar c : text) {
        if (c.isDigit())
            digit = true;
        else if (c != QLatin1Char(',') && c != QLatin1Char('.') && c != QLatin1Char('-') &&
                 c != QLatin1Char('+'))
            return false;
    }
    return digit;
}

FittedText fitText(const QString& text, const QFont& font, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width)
        return {text, font, true};
    if (!isNumberText(text))
        return {metrics.elidedText(text, Qt::ElideRight, width), font, false};
    // Tries 0.95, 0.90, 0.85, 0.80 and 0.75. The 0.001 of slack keeps the last step from being
    // lost to rounding in the repeated subtraction.
    for (qreal scale = 0.95; scale >= kSmallestScale - 0.001; scale -= 0.05) {
        const QFont smaller = scaledFont(font, scale);
        if (QFontMetrics(smaller).horizontalAdvance(text) <= width)
            return {text, smaller, false};
    }
    // A width of 50 with a "#" 8 wide gives 6 signs. The inner minimum prevents a division by
    // zero, and the outer one leaves a sign even in a cell too narrow for it.
    const int hashes =
        std::max(1, width / std::max(1, metrics.horizontalAdvance(QLatin1Char('#'))));
    return {QString(hashes, QLatin1Char('#')), font, false};
}

// Paints a cell straight from the model: background, then the text fitted or
// wrapped as the cell says. Header and fixed cells never show the selection.
// (The style's item painting costs several times as much per cell, which
// shows when a full window of rows is repainted on every scroll step.) A cell
// whose text is not shown whole shows it as a tooltip.
class GridDelegate : public QStyledItemDelegate {
public:
    GridDelegate(const GridModel* model, QObject* parent)
        : QStyledItemDelegate(parent), model_(model) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const int row = index.row();
        const int column = index.column();
        // A row selection also covers its cells in the fixed columns, so they are excluded here to
        // keep their own colours.
        const bool selected =
            (option.state & QStyle::State_Selected) && !model_->isFrozen(row, column);
        const QPalette::ColorGroup group =
            !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
            : (option.state & QStyle::State_Active) ? QPalette::Active
                                                    : QPalette::Inactive;
        if (selected) {
            painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
        } else {
            // An invalid colour means the cell has none of its own, and what the view has already
            // painted stays visible.
            const QColor background = model_->background(row, column);
            if (background.isValid())
                painter->fillRect(option.rect, background);
        }

        const QString text = model_->text(row, column);
        if (text.isEmpty())
            return;
        QColor color;
        // The second condition first stores the cell's own colour and then tests it, so the
        // palette is used only when the model has none.
        if (selected)
            color = option.palette.color(group, QPalette::HighlightedText);
        else if (color = model_->textColor(row, column); !color.isValid())
            color = option.palette.color(group, QPalette::Text);
        painter->setPen(color);

        bool wrap = model_->wordWrap(row, column);
        // fittingBox() may switch wrap on for a header title, so wrap has to be tested after this
        // line.
        const QRect box = wrap ? textBox(option) : fittingBox(text, option, row, &wrap);
        const int alignment = int(model_->alignment(row, column));
        if (wrap) {
            // The view paints its cells with one painter. Without the restore, this clip and font
            // would carry over to the cells painted next.
            painter->save();
            painter->setClipRect(option.rect);
            painter->setFont(wrappedFont(text, option, box, alignment));
            painter->drawText(box, alignment | Qt::TextWordWrap, text);
            painter->restore();
            return;
        }
        const FittedText fitted = fitText(text, option.font, option.fontMetrics, box.width());
        // The common case draws without saving the painter's state. It relies on the painter still
        // holding the view's font, which is why the other branches restore it.
        if (fitted.font == option.font) {
            painter->drawText(box, alignment | Qt::TextSingleLine, fitted.text);
            return;
        }
        painter->save();
        painter->setFont(fitted.font);
        painter->drawText(box, alignment | Qt::TextSingleLine, fitted.text);
        painter->restore();
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QString text =
            index.isValid() ? model_->text(index.row(), index.column()) : QString();
        if (!text.isEmpty() && !shownWhole(text, option, index))
            QToolTip::showText(event->globalPos(), text, view->viewport(), option.rect);
        // otherwise a hint shown over the grid stays as it is
        return true;
    }

private:
    static QRect textBox(const QStyleOptionViewItem& option) {
        return option.rect.adjusted(kTextMargin, 0, -kTextMargin, 0);
    }

    // Word wrap cannot break a single long word, so the measured rectangle can be wider than the
    // box. Checking the height alone would miss that.
    static bool wrapsWithin(const QString& text, const QFontMetrics& metrics, const QRect& box,
                            int alignment) {
        const QRect used = metrics.boundingRect(box, alignment | Qt::TextWordWrap, text);
        return used.width() <= box.width() && used.height() <= box.height();
    }

    // The font of a wrapped text: the view's, or, when the text does not fit
    // the cell with it (a word wider than the cell, such as the date of a
    // date-time, or too many lines), a smaller one down to kSmallestScale
    // that lets it fit whole. A text that fits at none is drawn at the
    // view's font and cut.
    static QFont wrappedFont(const QString& text, const QStyleOptionViewItem& option,
                             const QRect& box, int alignment) {
        if (wrapsWithin(text, option.fontMetrics, box, alignment))
            return option.font;
        for (qreal scale = 0.95; scale >= kSmallestScale - 0.001; scale -= 0.05) {
            const QFont smaller = scaledFont(option.font, scale);
            if (wrapsWithin(text, QFontMetrics(smaller), box, alignment))
                return smaller;
        }
        return option.font;
    }

    // Where a text that is not set to wrap is drawn. A header title too wide
    // for its cell first gives up the margins, then wraps when the cell is
    // tall enough (titles that span both header rows), so that it reads
    // whole; only then is it cut.
    QRect fittingBox(const QString& text, const QStyleOptionViewItem& option, int row,
                     bool* wrap) const {
        const QRect box = textBox(option);
        if (row >= model_->headerRows() ||
            option.fontMetrics.horizontalAdvance(text) <= box.width())
            return box;
        // In a cell 60 wide the normal box is 54 and this one 58, so a title 56 wide fits here on
        // one line. A title 70 wide goes on to the wrap test. The caller must set wrap beforehand,
        // because the earlier returns leave it as it is.
        const QRect narrow = option.rect.adjusted(1, 0, -1, 0);
        if (option.fontMetrics.horizontalAdvance(text) <= narrow.width())
            return narrow;
        *wrap = option.fontMetrics.boundingRect(box, Qt::AlignCenter | Qt::TextWordWrap, text)
                    .height() <= box.height();
        return box;
    }

    // Repeats the choice of box and wrapping made in paint(), so the two must change together.
    // Wrapped text is measured at the view's own font: text that fits only when drawn smaller
    // counts as not whole and gets the tooltip.
    bool shownWhole(const QString& text, const QStyleOptionViewItem& option,
                    const QModelIndex& index) const {
        bool wrap = model_->wordWrap(index.row(), index.column());
        const QRect box = wrap ? textBox(option) : fittingBox(text, option, index.row(), &wrap);
        if (wrap)
            return wrapsWithin(text, option.fontMetrics, box,
                               int(model_->alignment(index.row(), index.column())));
        return fitText(text, option.font, option.fontMetrics, box.width()).whole;
    }

    static constexpr int kTextMargin = kCellTextMargin;
    const GridModel* model_;
};

constexpr int kDefaultColumnWidth = 60;
// How near a header edge the mouse takes hold of it, and how narrow a drag
// can make a column.
constexpr int kEdgeGrip = 3;
// Stays above zero because setColumnWidth() hides a column of width 0, and a hidden column has no
// edge left to drag.
constexpr int kNarrowestDraggedWidth = 8;

} // namespace

GridControl::GridControl(int columns, int headerRows, int fixedColumns, int rowHeight,
                         QWidget* parent)
    : QWidget(parent), model_(new GridModel(columns, headerRows, fixedColumns, this)),
      widths_(std::size_t(std::max(columns, 0)), kDefaultColumnWidth),
      rowHeight_(std::max(rowHeight, 1)) {
    body_ = makeView(Area::Body);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(body_);
    setFocusProxy(body_);

    headerRowsView_ = makeView(Area::HeaderRows);
    fixedColumnsView_ = makeView(Area::FixedColumns);
    corner_ = makeView(Area::Corner);

    // The frozen views follow the body's scrolling along their free axis and
    // stay at the origin along the other.
    auto follow = [](QScrollBar* leader, QScrollBar* follower) {
        connect(leader, &QScrollBar::valueChanged, follower, &QScrollBar::setValue);
        connect(follower, &QScrollBar::rangeChanged, leader,
                [leader, follower] { follower->setValue(leader->value()); });
    };
    follow(body_->horizontalScrollBar(), headerRowsView_->horizontalScrollBar());
    follow(body_->verticalScrollBar(), fixedColumnsView_->verticalScrollBar());

    connect(model_, &GridModel::mergesChanged, this, &GridControl::applyMerges);
    // What a column needs: measured again after a new body or rows gone;
    // rows changed or added are measured alone, and can only widen it.
    const auto forget = [this] { textWidths_.assign(widths_.size(), -1); };
    forget();
    connect(model_, &QAbstractItemModel::modelReset, this, forget);
    connect(model_, &QAbstractItemModel::layoutChanged, this, forget);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, forget);
    connect(model_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                if (roles.isEmpty() || roles.contains(Qt::DisplayRole))
                    widenTextWidths(from.row(), to.row());
            });
    connect(model_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { widenTextWidths(first, last); });
    layoutFrozenViews();
}

GridControl::~GridControl() = default;

GridTableView* GridControl::makeView(Area area) {
    const bool isBody = area == Area::Body;
    // As children of the body, the frozen views are placed in its coordinates, the same ones in
    // which its viewport's geometry is given.
    auto* view = new GridTableView(isBody ? static_cast<QWidget*>(this) : body_);
    view->setModel(model_);
    if (!isBody) {
        // setModel() gave this view a selection model of its own. Qt does not delete it when
        // another is set, so it is fetched first and deleted after the exchange. From then on the
        // selection and current cell are common to all views.
        QItemSelectionModel* own = view->selectionModel();
        view->setSelectionModel(body_->selectionModel());
        delete own;
    }
    view->setItemDelegate(new GridDelegate(model_, view));
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->setCornerButtonEnabled(false);
    view->setTabKeyNavigation(false);
    // scrollBodyTo() depends on these modes: the horizontal bar counts pixels and the vertical bar
    // counts rows. The frozen views need the same modes, since they receive the body's values
    // unchanged.
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // Without tracking, moves arrive only while a button is held, and neither the resize cursor
    // nor mouseMoved would follow a free pointer.
    view->setMouseTracking(true);
    view->firstBodyRow = model_->headerRows();

    QHeaderView* rows = view->verticalHeader();
    rows->hide();
    // Allows sizes below the style's usual minimum, down to one pixel.
    rows->setMinimumSectionSize(1);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(rowHeight_);
    QHeaderView* columns = view->horizontalHeader();
    columns->hide();
    columns->setMinimumSectionSize(1);
    columns->setDefaultSectionSize(kDefaultColumnWidth);

    if (isBody) {
        view->onScrollTo = [this](const QModelIndex& index) { scrollBodyTo(index); };
        view->onGeometryChanged = [this] { layoutFrozenViews(); };
    } else {
        // A frame would shift the cells against those of the body underneath.
        view->setFrameShape(QFrame::NoFrame);
        view->setFocusPolicy(Qt::NoFocus);
        view->setAutoScroll(false);
        // The bars are hidden but still work: the body's bars drive them.
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Each view is raised as it is made, so the corner, made last, covers the place where the
        // other two overlap.
        view->raise();
    }
    // An item view receives its mouse events on the viewport, so the filter goes there and not on
    // the view.
    view->viewport()->installEventFilter(this);
    return view;
}

GridTableView* GridControl::viewOfViewport(const QObject* viewport) const {
    for (GridTableView* v : {body_, headerRowsView_, fixedColumnsView_, corner_}) {
        // The filter already runs while the views are being built, so some of these pointers may
        // still be null.
        if (v && v->viewport() == viewport)
            return v;
    }
    return nullptr;
}

QTableView* GridControl::view(Area area) const {
    switch (area) {
    case Area::Body:
        return body_;
    case Area::HeaderRows:
        return headerRowsView_;
    case Area::FixedColumns:
        return fixedColumnsView_;
    case Area::Corner:
        return corner_;
    }
    return nullptr;
}

QAbstractItemModel* GridControl::model() const {
    return model_;
}

// Hidden columns add nothing, because their stored width is 0.
int GridControl::frozenWidth() const {
    int width = 0;
    for (int c = 0; c < model_->fixedColumns(); ++c)
        width += widths_[std::size_t(c)];
    return width;
}

int GridControl::frozenHeight() const {
    // A grid with fewer rows than header rows freezes only those it has. Two header rows of 24
    // give 48.
    return std::min(model_->headerRows(), model_->rowCount()) * rowHeight_;
}

void GridControl::layoutFrozenViews() {
    if (!corner_)
        return; // still being built
    const QRect port = body_->viewport()->geometry();
    // Limited to the viewport, so that wide fixed columns or tall headers do not cover the body's
    // scroll bars.
    const int width = std::min(frozenWidth(), port.width());
    const int height = std::min(frozenHeight(), port.height());
    // The header view runs the full width and the fixed columns the full height. The corner view
    // hides their overlap, where each would be scrolled along its free axis.
    headerRowsView_->setGeometry(port.x(), port.y(), port.width(), height);
    fixedColumnsView_->setGeometry(port.x(), port.y(), width, port.height());
    corner_->setGeometry(port.x(), port.y(), width, height);
    headerRowsView_->setVisible(height > 0);
    fixedColumnsView_->setVisible(width > 0);
    corner_->setVisible(width > 0 && height > 0);
}

void GridControl::scrollBodyTo(const QModelIndex& index) {
    if (!index.isValid())
        return;
    if (!isVisible()) {
        // The viewport has no real size yet; scroll once shown.
        scrollWhenShown_ = true;
        return;
    }
    const int row = index.row();
    const int column = index.column();
    const int headerRows = model_->headerRows();
    const QRect port = body_->viewport()->rect();

    if (row >= headerRows) {
        // Scrolling is by whole rows: the bar's value is the top row, and the
        // header rows' height of rows beneath the frozen view is hidden.
        QScrollBar* bar = body_->verticalScrollBar();
        // With two header rows and the bar at 10, the first row clear of the header is 12.
        const int firstShown = bar->value() + headerRows;
        // A partly visible row at the bottom is not counted. At least one row is assumed, so a
        // very low window still scrolls to something.
        const int fitting = std::max(1, (port.height() - frozenHeight()) / rowHeight_);
        // For a merged cell this is its last row, so the whole cell is brought into sight where it
        // fits.
        const int last = row + body_->rowSpan(row, column) - 1;
        // A row above the view goes directly under the header. For one below, take two header
        // rows, 8 fitting rows and row 25: the bar becomes 18 - 2 = 16 and rows 18 to 25 show. The
        // minimum with row keeps the top of a merged cell in sight when it is taller than the
        // view.
        if (row < firstShown)
            bar->setValue(row - headerRows);
        else if (last >= firstShown + fitting)
            bar->setValue(std::min(row, last - fitting + 1) - headerRows);
    }
    if (column >= model_->fixedColumns()) {
        QScrollBar* bar = body_->horizontalScrollBar();
        const QHeaderView* header = body_->horizontalHeader();
        const int left = header->sectionPosition(column);
        const int lastColumn =
            std::min(column + body_->columnSpan(row, column) - 1, model_->columnCount() - 1);
        const int right = header->sectionPosition(lastColumn) + header->sectionSize(lastColumn);
        // The fixed columns cover the left part of the viewport, so the visible range begins after
        // them.
        const int shownLeft = bar->value() + frozenWidth();
        const int shownRight = bar->value() + port.width();
        // Take 100 of fixed columns, a viewport of 500 and the bar at 0. A column from 480 to 560
        // moves the bar to 60, just enough to show its right edge. One from 480 to 1080 does not
        // fit, and the bar stops at 380 with its left edge beside the fixed columns.
        if (left < shownLeft)
            bar->setValue(left - frozenWidth());
        else if (right > shownRight)
            bar->setValue(std::min(left - frozenWidth(), right - port.width()));
    }
}

// Starts from no spans, so merges that have been removed disappear. Each view gets the full set
// because they all show the same cells. Both ends of a range are included: rows 0 to 1 and columns
// 1 to 3 span 2 by 3.
void GridControl::applyMerges() {
    for (GridTableView* v : {body_, headerRowsView_, fixedColumnsView_, corner_}) {
        v->clearSpans();
        for (const CellRange& m : model_->merges())
            v->setSpan(m.top, m.left, m.bottom - m.top + 1, m.right - m.left + 1);
    }
}

void GridControl::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    layoutFrozenViews();
    if (!scrollWhenShown_)
        return;
    // Cleared before scrolling. The target is the cell current now, which may differ from the one
    // asked for while the grid was hidden.
    scrollWhenShown_ = false;
    scrollBodyTo(body_->currentIndex());
    // Once more after the views' delayed layout, which may add scroll bars.
    QTimer::singleShot(0, this, [this] { scrollBodyTo(body_->currentIndex()); });
}

// --- contents -------------------------------------------------------------

int GridControl::rowCount() const {
    return model_->rowCount();
}

void GridControl::setRowCount(int rows) {
    model_->setRows(rows);
}

int GridControl::columnCount() const {
    return model_->columnCount();
}

int GridControl::headerRows() const {
    return model_->headerRows();
}

int GridControl::fixedColumns() const {
    return model_->fixedColumns();
}

QString GridControl::cellText(int row, int column) const {
    return model_->text(row, column);
}

void GridControl::setCellText(int row, int column, const QString& text) {
    model_->setText(row, column, text);
}

void GridControl::setBodyRows(int firstRow, std::vector<QString>&& cells) {
    model_->replaceRows(firstRow, std::move(cells));
}

// Ownership of the rows passes to the model; bodyRows() gives access to them afterwards.
void GridControl::setBodyRows(int firstRow, std::unique_ptr<GridRows> rows) {
    model_->setBody(firstRow, std::move(rows));
}

GridRows& GridControl::bodyRows() const {
    return model_->body();
}

int GridControl::bodyRow() const {
    return model_->bodyRow();
}

bool GridControl::insertBodyRows(int position, int count,
                                 const std::function<void(GridRows&, int)>& fill) {
    return model_->insertBodyRows(position, count, fill);
}

void GridControl::changeBodyRows(int first, int last,
                                 const std::function<void(GridRows&)>& change) {
    model_->changeBodyRows(first, last, change);
}

void GridControl::insertRow(int position) {
    model_->insertEmptyRow(position);
}

void GridControl::deleteRow(int row) {
    model_->removeBodyRow(row);
}

void GridControl::deleteRows(int row, int count) {
    model_->removeBodyRows(row, count);
}

// --- current cell and pointer ---------------------------------------------

int GridControl::currentRow() const {
    return body_->selectionModel()->currentIndex().row();
}

int GridControl::currentColumn() const {
    return body_->selectionModel()->currentIndex().column();
}

void GridControl::setCurrentCell(int row, int column) {
    QItemSelectionModel* selection = body_->selectionModel();
    // A position outside the grid is the way to have no current cell: clear() drops both the
    // selection and the current index.
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) {
        selection->clear();
        return;
    }
    const QModelIndex index = model_->index(row, column);
    selection->setCurrentIndex(index,
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Setting the index that is already current reports no change, so the scroll is requested here
    // directly.
    scrollBodyTo(index);
}

int GridControl::rowUnderPointer() const {
    return pointerRow_;
}

void GridControl::setMultiRowSelection(bool on) {
    const auto mode =
        on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection;
    for (QTableView* view :
         {static_cast<QTableView*>(body_), static_cast<QTableView*>(headerRowsView_),
          static_cast<QTableView*>(fixedColumnsView_), static_cast<QTableView*>(corner_)})
        if (view)
            view->setSelectionMode(mode);
}

std::vector<int> GridControl::selectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : body_->selectionModel()->selectedIndexes())
        if (index.row() >= headerRows())
            rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.empty() && currentRow() >= headerRows())
        rows.push_back(currentRow());
    return rows;
}

void GridControl::selectRows(const std::vector<int>& rows) {
    if (rows.empty())
        return;
    setCurrentCell(rows.front(), std::max(0, currentColumn()));
    QItemSelectionModel* selection = body_->selectionModel();
    for (int row : rows)
        if (row >= headerRows() && row < rowCount())
            selection->select(model_->index(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void GridControl::notePointer(const QTableView* view, const QMouseEvent* event) {
    // The position is relative to the view that got the event, and that view's own scrolling turns
    // it into a row of the grid. Below the last row this gives -1.
    pointerRow_ = view->rowAt(event->position().toPoint().y());
}

void GridControl::setRecordKeyColumn(int column) {
    // A column outside the grid turns record tracking off, and double-clicks are then reported
    // without looking for a record.
    keyColumn_ = column >= 0 && column < columnCount() ? column : -1;
}

// The rows may be replaced between the first press and the double-click. If the key "17" was
// pressed in row 5 and now stands in row 8, the result is 8. The old row is tried first, so it
// wins among equal keys; otherwise the first match counts. A record that is gone gives -1.
int GridControl::rowOfPressedRecord() const {
    if (keyRow_ < 0)
        return -1;
    if (cellText(keyRow_, keyColumn_) == keyPressed_)
        return keyRow_; // still where it was
    for (int r = model_->headerRows(); r < rowCount(); ++r)
        if (cellText(r, keyColumn_) == keyPressed_)
            return r;
    return -1;
}

void GridControl::recordDoubleClicked() {
    const int row = rowOfPressedRecord();
    // The noted press is used up here, and the release that ends the double-click is marked for
    // swallowing even when the record is gone.
    keyRow_ = -1;
    endingDoubleClick_ = true;
    if (row < 0)
        return;
    // Done before the signal, so that its receivers find the record's row current. Without a
    // current column, column 0 is used, because -1 would make setCurrentCell() clear the
    // selection.
    if (row != currentRow())
        setCurrentCell(row, std::max(currentColumn(), 0));
    emit doubleClicked();
}

int GridControl::resizeEdgeAt(const QTableView* view, const QPoint& pos) const {
    const int row = view->rowAt(pos.y());
    if (row < 0 || row >= model_->headerRows())
        return -1;
    int found = -1;
    // Starting at 4 with a strict comparison accepts distances 0 to 3. Of edges at 100 and 103, a
    // pointer at 102 takes the second; at equal distance the left column wins.
    int nearest = kEdgeGrip + 1;
    for (int c = 0; c < columnCount(); ++c) {
        // A hidden column has no width, so its edge would coincide with its neighbour's.
        if (view->isColumnHidden(c))
            continue;
        const int right = view->columnViewportPosition(c) + view->columnWidth(c);
        if (view == headerRowsView_ && right < frozenWidth())
            continue; // under the corner view
        const int distance = std::abs(pos.x() - right);
        if (distance >= nearest)
            continue;
        // Only the right end of a merged title is an edge one can see. A title over columns 2 to 4
        // is taken hold of at column 4 and resizes that column.
        if (const auto merged = model_->mergeAt(row, c); merged && merged->right != c)
            continue; // inside a merged cell
        found = c;
        nearest = distance;
    }
    return found;
}

bool GridControl::resizeByHeaderEdge(const QTableView* view, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (resizing_ >= 0) {
            // The width is worked out from where the drag began and not from the last move, so it
            // does not drift. Starting at 60 and dragging 60 to the left would give 0 and is held
            // at 8.
            const int dragged = int(mouse->globalPosition().x()) - resizeFromX_;
            setColumnWidth(resizing_, std::max(kNarrowestDraggedWidth, resizeFromWidth_ + dragged));
            return true;
        }
        // The cursor changes only while no button is down. The event is not consumed, so the move
        // is still reported by eventFilter().
        if (mouse->buttons() == Qt::NoButton) {
            if (resizeEdgeAt(view, mouse->position().toPoint()) >= 0)
                view->viewport()->setCursor(Qt::SplitHCursor);
            else
                view->viewport()->unsetCursor();
        }
        return false;
    }
    case QEvent::MouseButtonPress:
    // The second of two quick presses arrives as a double-click, so it has to be able to start a
    // drag as well.
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const int column = resizeEdgeAt(view, mouse->position().toPoint());
        if (column < 0)
            return false;
        resizing_ = column;
        resizeFromX_ = int(mouse->globalPosition().x());
        resizeFromWidth_ = widths_[std::size_t(column)];
        // Forgets any earlier press, so that the drag cannot end as a click on a header cell.
        pressedRow_ = pressedColumn_ = -1;
        return true;
    }
    case QEvent::MouseButtonRelease:
        // Consuming the release keeps leftButtonReleased from being emitted for a drag. Another
        // button's release leaves the drag running.
        if (resizing_ < 0 || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            return false;
        resizing_ = -1;
        return true;
    default:
        return false;
    }
}

bool GridControl::eventFilter(QObject* watched, QEvent* event) {
    GridTableView* view = viewOfViewport(watched);
    if (!view)
        return QWidget::eventFilter(watched, event);
    // The header rows are not selectable by mouse; their views swallow the
    // mouse after it has been reported.
    const bool inHeader = view == headerRowsView_ || view == corner_;
    // Comes before the signals, so a press on an edge or a drag is not reported as a click.
    if (inHeader && resizeByHeaderEdge(view, event))
        return true;

    switch (event->type()) {
    case QEvent::Wheel:
        if (view != body_) {
            // The event passes this filter a second time with the body as its view, and there it
            // is let through.
            QCoreApplication::sendEvent(body_->viewport(), event);
            return true;
        }
        return false;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        notePointer(view, mouse);
        const QModelIndex index = view->indexAt(mouse->position().toPoint());
        pressedRow_ = index.row();
        pressedColumn_ = index.column();
        // Notes the key while the pointer is still over the intended row. Fixed columns count as
        // part of the record, header rows do not.
        if (keyColumn_ >= 0 && mouse->button() == Qt::LeftButton) {
            // the record a double-click starting here will be for
            const bool record = index.isValid() && index.row() >= model_->headerRows();
            keyRow_ = record ? index.row() : -1;
            keyPressed_ = record ? cellText(keyRow_, keyColumn_) : QString();
        }
        // The frozen views take no focus, so a click on them passes it to the body to keep the
        // cursor keys working.
        if (view != body_)
            body_->setFocus(Qt::MouseFocusReason);
        // False for the fixed columns lets their view handle the press, and through the shared
        // selection it selects the row in all views.
        return inHeader;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        notePointer(view, mouse);
        // This release belongs to a double-click already handled, so neither a cell click nor a
        // button release is reported for it.
        if (endingDoubleClick_ && mouse->button() == Qt::LeftButton) {
            endingDoubleClick_ = false;
            pressedRow_ = pressedColumn_ = -1;
            return true;
        }
        const QModelIndex index = view->indexAt(mouse->position().toPoint());
        const bool samePlace =
            index.isValid() && index.row() == pressedRow_ && index.column() == pressedColumn_;
        // Reset before the signals, once samePlace has been worked out from the old values.
        pressedRow_ = pressedColumn_ = -1;
        if (mouse->button() == Qt::LeftButton) {
            // A click counts only when press and release hit the same cell. It is reported ahead
            // of leftButtonReleased, which follows for any place.
            if (samePlace && model_->isFrozen(index.row(), index.column()))
                emit FixedCellClicked(index.row(), index.column());
            emit leftButtonReleased();
        } else if (mouse->button() == Qt::RightButton) {
            emit rightButtonReleased();
        }
        return inHeader;
    }
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        notePointer(view, mouse);
        if (keyColumn_ >= 0 && mouse->button() == Qt::LeftButton) {
            // The view would take it for a press on whatever row is under the
            // pointer now; the record's row is made current instead.
            recordDoubleClicked();
            return true;
        }
        emit doubleClicked();
        return inHeader;
    }
    case QEvent::MouseMove:
        notePointer(view, static_cast<QMouseEvent*>(event));
        emit mouseMoved();
        return inHeader;
    default:
        return false;
    }
}

// --- look -----------------------------------------------------------------

void GridControl::merge(int top, int left, int bottom, int right) {
    model_->merge({top, left, bottom, right});
}

void GridControl::setAlignment(int top, int left, int bottom, int right, int alignment) {
    model_->setAlignment({top, left, bottom, right}, alignment);
}

void GridControl::setTextColor(int top, int left, int bottom, int right, const QColor& color) {
    model_->setTextColor({top, left, bottom, right}, color);
}

void GridControl::setBackgroundColor(int top, int left, int bottom, int right,
                                     const QColor& color) {
    model_->setBackground({top, left, bottom, right}, color);
}

void GridControl::setWordWrap(int top, int left, int bottom, int right, bool on) {
    model_->setWordWrap({top, left, bottom, right}, on);
}

void GridControl::setAlternatingRowColors(bool on, const QColor& a, const QColor& b) {
    model_->setAlternatingRowColors(on, a, b);
}

void GridControl::clearLooks(int top, int left, int bottom, int right) {
    model_->clearLooks({top, left, bottom, right});
}

void GridControl::setColumnWidth(int column, int pixels) {
    if (column < 0 || column >= columnCount())
        return;
    pixels = std::max(pixels, 0);
    widths_[std::size_t(column)] = pixels;
    for (GridTableView* v : {body_, headerRowsView_, fixedColumnsView_, corner_}) {
        // The views do not go below one pixel, so width 0 is shown by hiding the column. A later
        // positive width brings it back.
        v->setColumnHidden(column, pixels == 0);
        if (pixels > 0)
            v->setColumnWidth(column, pixels);
    }
    // The column may be a fixed one, in which case the frozen views need a new width.
    layoutFrozenViews();
}

void GridControl::widenTextWidths(int first, int last) {
    first = std::max(first, model_->headerRows());
    const QFontMetrics metrics(body_->font());
    const int line = body_->showGrid() ? 1 : 0;
    for (size_t column = 0; column < textWidths_.size(); ++column) {
        int& known = textWidths_[column];
        if (known < 0)
            continue;
        for (int r = first; r <= last; ++r) {
            const QString text = model_->text(r, int(column));
            if (!text.isEmpty())
                known =
                    std::max(known, metrics.horizontalAdvance(text) + 2 * kCellTextMargin + line);
        }
    }
}

int GridControl::textWidth(int column) const {
    if (column < 0 || column >= int(textWidths_.size()))
        return 0;
    int& known = textWidths_[size_t(column)];
    if (known >= 0)
        return known;
    // Each text once; of the numbers only the longest, whose digits are as
    // wide as any other's.
    const int first = model_->headerRows();
    const int last = model_->rowCount() - 1;
    qsizetype longestNumber = 0;
    for (int r = first; r <= last; ++r) {
        const QString text = model_->text(r, column);
        if (isNumberText(text))
            longestNumber = std::max(longestNumber, text.size());
    }
    const QFontMetrics metrics(body_->font());
    QSet<QString> measured;
    int widest = 0;
    for (int r = first; r <= last; ++r) {
        const QString text = model_->text(r, column);
        if (text.isEmpty() || (text.size() < longestNumber && isNumberText(text)) ||
            measured.contains(text))
            continue;
        measured.insert(text);
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    // a cell gives its right edge to the grid line
    const int line = body_->showGrid() ? 1 : 0;
    known = widest > 0 ? widest + 2 * kCellTextMargin + line : 0;
    return known;
}

int GridControl::columnWidth(int column) const {
    if (column < 0 || column >= columnCount())
        return 0;
    return widths_[std::size_t(column)];
}

void GridControl::setRowHeight(int pixels) {
    pixels = std::max(pixels, 1);
    if (pixels == rowHeight_)
        return;
    rowHeight_ = pixels;
    for (GridTableView* v : {body_, headerRowsView_, fixedColumnsView_, corner_})
        v->verticalHeader()->setDefaultSectionSize(pixels);
    layoutFrozenViews();
    // The vertical bar counts rows, so its value stays while the number of visible rows changes.
    // The current cell may have left the view and is brought back.
    scrollBodyTo(body_->currentIndex());
}

int GridControl::rowHeight() const {
    return rowHeight_;
}

// --- printing -------------------------------------------------------------

void GridControl::setPrintTitle(const QString& text, const QString& fontName, int pointSize,
                                bool bold, int alignment) {
    printTitle_ = PrintTitle{text, fontName, pointSize, bold, alignment};
}

void GridControl::print(QPrinter* printer) {
    if (!printer)
        return;
    QPainter painter;
    if (!painter.begin(printer))
        return;
    // Uses the widths in force now, including those changed by dragging.
    const GridPrinter pages(*model_, widths_, rowHeight_, body_->font(), printTitle_);
    // The printable area in device pixels at the printer's resolution, the unit in which the
    // painter works here.
    const QRectF area = printer->pageLayout().paintRectPixels(printer->resolution());
    pages.paint(painter, area.size(), printer->resolution(),
                [printer] { return printer->newPage(); });
    painter.end();
}

void GridControl::printPreview(QWidget* parent) {
    QPrintPreviewDialog dialog(parent ? parent : this);
    // The preview asks for a painting each time it needs one, for instance after the page setup
    // changes, so print() may run several times and must not alter the grid.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter* printer) { print(printer); });
    dialog.exec();
}

} // namespace velmora
