#pragma once

#include <QFont>
#include <QSizeF>
#include <QString>

#include <functional>
#include <vector>

class QPainter;

namespace velmora {

class GridModel;

// The line printed above the grid on every page.
struct PrintTitle {
    QString text;
    QString fontName;
    int pointSize = 14;
    bool bold = true;
    int alignment = 2; // 1 left, 2 centre, 3 right
};

// Paints a grid onto pages: the title, the header rows, then as many body
// rows as fit; the header rows are repeated on every page. Columns of width 0
// are left out. Everything is laid out in screen pixels (96 per inch) and
// scaled to the device, shrunk further when the columns are wider than the
// page.
class GridPrinter {
public:
    GridPrinter(const GridModel& model, std::vector<int> columnWidths, int rowHeight,
                const QFont& font, PrintTitle title);

    // Number of pages for a page of `pageSize` device pixels at `dpi`.
    int pageCount(const QSizeF& pageSize, qreal dpi) const;

    // Paints all pages with `painter`, whose origin is the top left of the
    // printable area. `newPage` moves to the next page; painting stops when
    // it returns false.
    void paint(QPainter& painter, const QSizeF& pageSize, qreal dpi,
               const std::function<bool()>& newPage) const;

private:
    struct Layout {
        qreal scale = 1;
        qreal pageWidth = 0; // in screen pixels
        qreal titleHeight = 0;
        qreal tableLeft = 0;
        int rowsPerPage = 1;
        int pages = 1;
    };
    Layout layout(const QSizeF& pageSize, qreal dpi) const;
    QFont titleFont() const;
    // Paints rows first..last with the top edge of `first` at y.
    void paintBand(QPainter& painter, qreal left, qreal y, int first, int last) const;
    void paintCell(QPainter& painter, const QRectF& rect, int row, int column) const;

    const GridModel& model_;
    std::vector<int> widths_;
    int rowHeight_;
    QFont font_;
    PrintTitle title_;
    qreal tableWidth_ = 0;
};

} // namespace velmora
