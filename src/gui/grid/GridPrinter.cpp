/*
 * Turns a GridModel into printed pages by working in 96-per-inch layout pixels and letting the
 * painter's scale map them to the device. pageCount() and paint() both take their numbers from
 * layout(), so they agree for the same page size and dpi while the model is unchanged. paint()
 * hands the header rows and each page's share of the body to paintBand(), which resolves hidden
 * columns and merges and passes single rectangles to paintCell(). The model is held by reference
 * and read during each call, so it must outlive the printer, whereas the column widths are fixed
 * at construction.
 */
#include "gui/grid/GridPrinter.h"

#include "gui/grid/GridModel.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace velmora {

namespace {

constexpr qreal kScreenDpi = 96;
constexpr qreal kTextMargin = 3;

} // namespace

GridPrinter::GridPrinter(const GridModel& model, std::vector<int> columnWidths, int rowHeight,
                         const QFont& font, PrintTitle title)
    : model_(model), widths_(std::move(columnWidths)), rowHeight_(std::max(rowHeight, 1)),
      font_(font), title_(std::move(title)) {
    // Columns without a given width get 0 and are left out; surplus widths are dropped, so widths_
    // has one entry per model column.
    widths_.resize(std::size_t(model_.columnCount()), 0);
    for (int& w : widths_)
        w = std::max(w, 0);
    tableWidth_ = std::accumulate(widths_.begin(), widths_.end(), 0);
    // Pixel sizes scale with the painter; point sizes would be resolved a
    // second time against the printer's resolution.
    font_.setPixelSize(std::max(QFontInfo(font).pixelSize(), 1));
}

QFont GridPrinter::titleFont() const {
    QFont f(title_.fontName.isEmpty() ? font_.family() : title_.fontName);
    // Points become layout pixels: 14 pt gives 14 * 96 / 72 = 18.67, rounded to 19.
    f.setPixelSize(std::max(int(std::lround(title_.pointSize * kScreenDpi / 72.0)), 1));
    f.setBold(title_.bold);
    return f;
}

GridPrinter::Layout GridPrinter::layout(const QSizeF& pageSize, qreal dpi) const {
    Layout l;
    l.scale = dpi / kScreenDpi;
    // Only ever shrinks. At 300 dpi the scale is 3.125; a table 1200 wide would need 3750 device
    // pixels, so on a page 2400 wide the scale drops to 2.
    if (tableWidth_ > 0 && tableWidth_ * l.scale > pageSize.width())
        l.scale = pageSize.width() / tableWidth_;
    l.pageWidth = pageSize.width() / l.scale;
    const qreal pageHeight = pageSize.height() / l.scale;
    if (!title_.text.isEmpty())
        l.titleHeight = QFontMetricsF(titleFont()).height() * 1.8;
    l.tableLeft = std::max<qreal>(0, (l.pageWidth - tableWidth_) / 2);

    const int headerRows = std::min(model_.headerRows(), model_.rowCount());
    const qreal bodySpace = pageHeight - l.titleHeight - headerRows * rowHeight_;
    // At least one row, even when title and headers fill the page; the division below and the
    // progress from page to page depend on it.
    l.rowsPerPage = std::max(1, int(std::floor(bodySpace / rowHeight_)));
    const int bodyRows = model_.rowCount() - headerRows;
    // Rounds up: 45 body rows at 20 per page give (45 + 19) / 20 = 3. An empty body still gives
    // one page for the title and headers.
    l.pages = std::max(1, (bodyRows + l.rowsPerPage - 1) / l.rowsPerPage);
    return l;
}

int GridPrinter::pageCount(const QSizeF& pageSize, qreal dpi) const {
    return layout(pageSize, dpi).pages;
}

void GridPrinter::paint(QPainter& painter, const QSizeF& pageSize, qreal dpi,
                        const std::function<bool()>& newPage) const {
    const Layout l = layout(pageSize, dpi);
    const int headerRows = std::min(model_.headerRows(), model_.rowCount());
    const int rows = model_.rowCount();
    const QFont title = titleFont();

    for (int page = 0; page < l.pages; ++page) {
        // The painter already stands on the first page, so newPage() is asked for only before
        // later ones.
        if (page > 0 && !newPage())
            return;
        // scale() multiplies the current transform, so without the restore at the end of the page
        // the second page would be scaled twice.
        painter.save();
        painter.scale(l.scale, l.scale);
        if (!title_.text.isEmpty()) {
            painter.setFont(title);
            painter.setPen(Qt::black);
            const Qt::Alignment h = title_.alignment == 1   ? Qt::AlignLeft
                                    : title_.alignment == 3 ? Qt::AlignRight
                                                            : Qt::AlignHCenter;
            painter.drawText(QRectF(0, 0, l.pageWidth, l.titleHeight), h | Qt::AlignVCenter,
                             title_.text);
        }
        painter.setFont(font_);
        qreal y = l.titleHeight;
        if (headerRows > 0) {
            paintBand(painter, l.tableLeft, y, 0, headerRows - 1);
            y += headerRows * rowHeight_;
        }
        // With 1 header row and 20 rows per page, the page with index 2 starts at row 41 and ends
        // at row 60 or the last row.
        const int first = headerRows + page * l.rowsPerPage;
        const int last = std::min(rows - 1, first + l.rowsPerPage - 1);
        if (first <= last)
            paintBand(painter, l.tableLeft, y, first, last);
        painter.restore();
    }
}

void GridPrinter::paintBand(QPainter& painter, qreal left, qreal y, int first, int last) const {
    const int columns = int(widths_.size());
    // Entry c is the left edge of column c and entry c + 1 its right edge, which lets a merge take
    // its width from two entries; a hidden column has equal edges.
    std::vector<qreal> xs(std::size_t(columns) + 1, left);
    for (int c = 0; c < columns; ++c)
        xs[std::size_t(c) + 1] = xs[std::size_t(c)] + widths_[std::size_t(c)];
    const QRectF band(left, y, tableWidth_, (last - first + 1) * qreal(rowHeight_));

    for (int row = first; row <= last; ++row) {
        const qreal top = y + (row - first) * qreal(rowHeight_);
        for (int c = 0; c < columns; ++c) {
            if (widths_[std::size_t(c)] == 0)
                continue;
            if (const auto m = model_.mergeAt(row, c)) {
                // A merged block is painted once per band, from its first
                // printed row and column, cut at the band's edges.
                int firstShown = m->left;
                while (firstShown < m->right && widths_[std::size_t(firstShown)] == 0)
                    ++firstShown;
                // A merge of rows 18..23 in a band starting at row 21 is painted at row 21: its
                // full rectangle begins three rows above the band and is cut to rows 21..23, so
                // its text appears in the part on this page too.
                if (c != firstShown || row != std::max(m->top, first))
                    continue;
                const QRectF whole(xs[std::size_t(m->left)], y + (m->top - first) * rowHeight_,
                                   xs[std::size_t(m->right) + 1] - xs[std::size_t(m->left)],
                                   (m->bottom - m->top + 1) * qreal(rowHeight_));
                // Text and look come from the merge's top left cell, even when that column is
                // hidden.
                paintCell(painter, whole & band, m->top, m->left);
                continue;
            }
            paintCell(painter, QRectF(xs[std::size_t(c)], top, widths_[std::size_t(c)], rowHeight_),
                      row, c);
        }
    }
}

void GridPrinter::paintCell(QPainter& painter, const QRectF& rect, int row, int column) const {
    const QColor background = model_.background(row, column);
    if (background.isValid())
        painter.fillRect(rect, background);

    const QString text = model_.text(row, column);
    if (!text.isEmpty()) {
        const QColor color = model_.textColor(row, column);
        painter.setPen(color.isValid() ? color : QColor(Qt::black));
        const QRectF textRect = rect.adjusted(kTextMargin, 0, -kTextMargin, 0);
        const int align = int(model_.alignment(row, column));
        if (model_.wordWrap(row, column)) {
            painter.save();
            // Wrapped text can be taller than the cell; the clip keeps it out of the neighbours,
            // and the save and restore around it confine the clip to this cell.
            painter.setClipRect(rect);
            painter.drawText(textRect, align | Qt::TextWordWrap, text);
            painter.restore();
        } else {
            const QString shown =
                QFontMetricsF(painter.font()).elidedText(text, Qt::ElideRight, textRect.width());
            painter.drawText(textRect, align | Qt::TextSingleLine, shown);
        }
    }

    // The border comes last so that this cell's own background cannot cover it; its width scales
    // with the page.
    painter.setPen(QPen(QColor(64, 64, 64), 0.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect);
}

} // namespace velmora
