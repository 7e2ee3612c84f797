#pragma once

#include "core/reports/Report.h"

#include <QFont>
#include <QLineF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <map>
#include <memory>
#include <vector>

namespace velmora {

// One text placed on a page. Rectangles are in millimetres from the top left
// corner of the page; `wrap` says the text takes more than one line there.
struct LaidText {
    QString text;
    QRectF rect;
    ReportFont font;
    Qt::Alignment align;
    bool wrap = false;
    QString name; // the memo box's name or the grid column's field
};

struct LaidPage {
    std::vector<LaidText> texts;
    std::vector<QLineF> lines; // rules of the grid and frames of boxes
};

// Text sizes for the layout: a font in points becomes a pixel font at 100
// pixels per millimetre, so that measuring and painting agree on every
// device.
class TextMetrics {
public:
    static constexpr qreal kPixelsPerMm = 100;
    // Inner space between a cell's rule and its text.
    static constexpr qreal kPadX = 1.2, kPadY = 0.6;

    static QFont font(const ReportFont& f);
    // The height in mm the text needs in a box `width` mm wide (one line when
    // it fits), and whether it needed more than one line.
    qreal height(const ReportFont& f, QStringView text, qreal width, bool* wrapped = nullptr);
    qreal lineHeight(const ReportFont& f);

    // A grid cell's text set in a box `width` mm wide: in the column's font
    // `f`, except a number (an amount) that would need two lines, which is
    // set smaller until it fits on one (not below kSmallestNumberSize): a
    // number broken over two lines reads as two numbers.
    static constexpr qreal kSmallestNumberSize = 5; // points
    struct Cell {
        ReportFont font;
        qreal height = 0; // mm
        bool wrapped = false;
    };
    Cell cell(const ReportFont& f, QStringView text, qreal width);

private:
    struct Entry;
    Entry& entry(const ReportFont& f);
    // a report has a handful of fonts: found by comparing them, which is
    // much cheaper per cell than any key made of them
    std::vector<std::pair<ReportFont, std::shared_ptr<Entry>>> m_entries;
};

// Laid-out pages, one after another: a report's, or a book's of several
// reports. Preview, print and PDF take their pages from here.
class PageSource {
public:
    virtual ~PageSource() = default;
    // The template whose paper every page has.
    virtual const ReportTemplate& reportTemplate() const = 0;
    virtual QSizeF pageSize() const = 0; // mm
    virtual int pageCount() const = 0;
    virtual LaidPage page(int index) const = 0;
};

// Lays a report out on pages: the memo boxes above the grid on the first
// page, the grid's rows flowing over as many pages as they need (the header
// repeated on each, a row never split across a page edge, long texts
// wrapped inside their cell), the total line, the memo boxes below the grid
// after its last row, and the page header and footer on every page. The
// pages are planned once; each page's texts are produced when asked for, so
// a report of many pages is never held whole.
class ReportLayout : public PageSource {
public:
    explicit ReportLayout(const Report& report);

    const ReportTemplate& reportTemplate() const override { return m_template; }
    QSizeF pageSize() const override { return m_pageSize; } // mm
    int pageCount() const override { return int(m_pages.size()); }
    LaidPage page(int index) const override;

private:
    struct PlacedMemo {
        const MemoBox* memo;
        QRectF rect; // on the page, grown to hold its text
        bool wrap;
    };
    struct PagePlan {
        bool headerMemos = false;
        qreal gridTop = 0;
        bool gridHeader = false;
        int firstRow = 0, endRow = 0;
        bool total = false;
        int blankRows = 0;
        bool footerMemos = false;
        qreal footerTop = 0;
    };

    void placeMemos();
    void plan();
    void addGridBand(LaidPage& page, const PagePlan& plan) const;
    void addMemo(LaidPage& page, const PlacedMemo& m, qreal dy) const;
    void addBand(LaidPage& page, const PageBand& band, qreal top, int index) const;
    qreal rowHeight(int row) const { return m_rowHeights[size_t(row)]; }

    const Report& m_report;
    const ReportTemplate& m_template;
    mutable TextMetrics m_metrics;
    QSizeF m_pageSize;
    QRectF m_area;                         // printable area less the page header and footer
    std::vector<PlacedMemo> m_headerMemos; // on the first page, page coordinates
    std::vector<PlacedMemo> m_footerMemos; // relative to the end of the grid
    qreal m_footerHeight = 0;
    qreal m_gridTop = 0; // on the first page
    qreal m_headerHeight = 0, m_totalHeight = 0;
    std::vector<float> m_rowHeights;
    std::vector<qreal> m_columnLefts; // page coordinates, one more than the columns
    std::vector<PagePlan> m_pages;
};

} // namespace velmora
