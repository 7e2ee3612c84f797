/*
 * Works out in millimetres where each text and line stands on each page. The constructor measures
 * everything: placeMemos() settles the memo boxes and finds the grid's top and the footer's
 * height, and plan() uses both to cut the rows into pages, one PagePlan per page. page() then
 * turns a single plan into texts and lines without cutting again, measuring cells with the same
 * TextMetrics so that fonts and wrapping fit the heights planned.
 */
#include "core/reports/ReportLayout.h"

#include "core/reports/TextBlock.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Slack for comparing sums of floating-point heights, so a row that ends exactly at the bottom
// edge still fits.
constexpr qreal kEpsilon = 0.01; // mm

// An amount or a count as the grid shows it: "-1,234,567.89", "300".
bool isNumberText(QStringView text) {
    // Commas may stand only before the point, and there may be one point: "-1,234.5" passes, while
    // "1.2.3", "1.2,3", a lone "-" and a date such as 2024-05-06 do not.
    qsizetype k = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    bool digits = false, point = false;
    for (; k < text.size(); ++k) {
        const QChar ch = text[k];
        if (ch.isDigit())
            digits = true;
        else if (ch == QLatin1Char('.') && !point)
            point = true;
        else if (ch != QLatin1Char(',') || point)
            return false;
    }
    return digits;
}

} // namespace

// ------------------------------------------------------------ TextMetrics

struct TextMetrics::Entry {
    explicit Entry(const QFont& f) : block(f) {}
    TextBlock block;
};

QFont TextMetrics::font(const ReportFont& f) {
    QFont out(f.family);
    // A point is 25.4/72 mm, so 12 pt is about 4.23 mm before it is turned into pixels. Qt needs a
    // pixel size above 0, hence the minimum of 1.
    out.setPixelSize(std::max(1, int(std::lround(f.size * 25.4 / 72.0 * kPixelsPerMm))));
    out.setBold(f.bold);
    return out;
}

TextMetrics::Entry& TextMetrics::entry(const ReportFont& f) {
    for (auto& [known, e] : m_entries)
        if (known == f)
            return *e;
    // The entry lives behind a shared_ptr, so references returned earlier stay valid when
    // m_entries grows.
    m_entries.emplace_back(f, std::make_shared<Entry>(font(f)));
    return *m_entries.back().second;
}

qreal TextMetrics::lineHeight(const ReportFont& f) {
    return entry(f).block.lineAdvance() / kPixelsPerMm;
}

qreal TextMetrics::height(const ReportFont& f, QStringView text, qreal width, bool* wrapped) {
    TextBlock& block = entry(f).block;
    // The text has the width less the padding on both sides, and at least one pixel, so a very
    // narrow column never gives a zero or negative width.
    const qreal avail = std::max(1.0, (width - 2 * kPadX) * kPixelsPerMm);
    const int lines = block.lineCount(text, avail);
    if (wrapped)
        *wrapped = lines > 1;
    return lines * block.lineAdvance() / kPixelsPerMm + 2 * kPadY;
}

TextMetrics::Cell TextMetrics::cell(const ReportFont& f, QStringView text, qreal width) {
    Cell out{f, 0, false};
    out.height = height(f, text, width, &out.wrapped);
    if (!out.wrapped || !isNumberText(text))
        return out;
    // A number is set smaller rather than broken over lines: 9 pt is tried at 8.5, then 8, until
    // it fits on one line or the next step would fall below kSmallestNumberSize. If it still wraps
    // then, it stays wrapped at the last size tried.
    while (out.wrapped && out.font.size - 0.5 >= kSmallestNumberSize) {
        out.font.size -= 0.5;
        out.height = height(out.font, text, width, &out.wrapped);
    }
    // a smaller font never makes the row taller than the column's font would
    out.height = std::max(out.height, height(f, QStringView(), width));
    return out;
}

// ----------------------------------------------------------- ReportLayout

ReportLayout::ReportLayout(const Report& report)
    : m_report(report), m_template(report.reportTemplate()) {
    m_pageSize = m_template.pageSize();
    const QRectF printable = m_template.printableArea();
    // The memos and the grid get what the two page bands leave of the printable area.
    m_area = printable.adjusted(0, m_template.pageHeader.height, 0, -m_template.pageFooter.height);
    // Has to run before plan(), which reads m_gridTop, m_footerHeight and m_footerMemos.
    placeMemos();
    plan();
}

void ReportLayout::placeMemos() {
    const std::optional<DetailGrid>& grid = m_template.grid;
    struct Raw {
        const MemoBox* memo;
        QRectF rect;
        qreal growth;
        bool wrap;
    };
    std::vector<Raw> header, footer;
    for (const MemoBox& m : m_template.memos) {
        const QString shown = Report::shownText(m);
        qreal growth = 0;
        bool wrap = false;
        if (m.wrap) {
            const qreal need = m_metrics.height(m.font, shown, m.box.width(), &wrap);
            // Only the height missing from the box counts; a box with room to spare keeps its
            // size.
            growth = std::max(0.0, need - m.box.height());
        }
        // A box that starts at the grid's top or lower belongs to the footer and follows the last
        // row. Without a grid every box is a header box.
        const bool below = grid && m.box.top() >= grid->y - kEpsilon;
        (below ? footer : header).push_back(Raw{&m, m.box, growth, wrap});
    }
    // A box that grows pushes down the boxes that start below its bottom.
    auto settle = [](std::vector<Raw>& raws) {
        std::vector<PlacedMemo> out;
        for (const Raw& r : raws) {
            // Compares the boxes' original places, so their order in the template does not matter.
            // If a box ending at 20 mm grows by 5, a box that started at 20 mm starts at 25.
            qreal dy = 0;
            for (const Raw& other : raws)
                if (&other != &r && other.rect.bottom() <= r.rect.top() + kEpsilon)
                    dy += other.growth;
            QRectF rect = r.rect.translated(0, dy);
            rect.setHeight(rect.height() + r.growth);
            out.push_back(PlacedMemo{r.memo, rect, r.wrap});
        }
        return out;
    };
    m_headerMemos = settle(header);
    for (PlacedMemo& p : m_headerMemos)
        p.rect.translate(m_area.left(), m_area.top());
    m_footerMemos = settle(footer);
    qreal headerGrowth = 0;
    for (const Raw& r : header)
        headerGrowth += r.growth;
    if (grid) {
        // The grid moves down by the growth of all the header boxes together.
        m_gridTop = m_area.top() + grid->y + headerGrowth;
        for (PlacedMemo& p : m_footerMemos) {
            // Footer boxes are kept relative to the grid's top until page() adds footerTop. With
            // the grid at 40, a box at 50 that is 8 high runs from 10 to 18, and m_footerHeight is
            // at least 18.
            p.rect.translate(m_area.left(), -grid->y);
            m_footerHeight = std::max(m_footerHeight, p.rect.bottom());
        }
    }
}

void ReportLayout::plan() {
    const std::optional<DetailGrid>& grid = m_template.grid;
    if (!grid) {
        PagePlan only;
        only.headerMemos = true;
        m_pages.push_back(only);
        return;
    }
    const TextTable& rows = m_report.detailRows();
    const auto& columns = grid->columns;
    // Holds one entry more than there are columns, the last being the right edge: widths 20 and 30
    // from 10 give 10, 30 and 60.
    m_columnLefts.push_back(m_area.left() + grid->x);
    for (const GridColumn& c : columns)
        m_columnLefts.push_back(m_columnLefts.back() + c.width);

    // heights: the header, each row, the total line
    m_headerHeight = grid->headerHeight;
    for (const GridColumn& c : columns)
        m_headerHeight =
            std::max(m_headerHeight, m_metrics.height(grid->headerFont, c.title, c.width));
    const int n = rows.rowCount();
    m_rowHeights.resize(size_t(n));
    for (int r = 0; r < n; ++r) {
        qreal h = grid->rowHeight;
        for (size_t c = 0; c < columns.size(); ++c) {
            const QStringView text = rows.cell(r, int(c));
            if (!text.isEmpty())
                h = std::max(h, m_metrics.cell(grid->font, text, columns[c].width).height);
        }
        m_rowHeights[size_t(r)] = float(h);
    }
    if (grid->total) {
        m_totalHeight = grid->rowHeight;
        const QStringList& totals = m_report.totals();
        for (size_t c = 0; c < columns.size() && int(c) < totals.size(); ++c)
            m_totalHeight = std::max(
                m_totalHeight,
                m_metrics.cell(grid->totalFont(), totals[int(c)], columns[c].width).height);
    }

    const qreal bottom = m_area.bottom() + kEpsilon;
    PagePlan page;
    page.headerMemos = true;
    qreal y = m_gridTop;
    int row = 0;
    // Stores the finished plan and starts an empty one at the top of the area, not at m_gridTop,
    // since the header memos stand on the first page only. startGrid() has to follow it, because
    // it takes its place from y.
    auto newPage = [&] {
        m_pages.push_back(page);
        page = PagePlan();
        y = m_area.top();
    };
    auto startGrid = [&](bool firstPage) {
        page.gridTop = y;
        page.firstRow = page.endRow = row;
        if (firstPage || grid->repeatHeader) {
            page.gridHeader = true;
            y += m_headerHeight;
        }
    };
    startGrid(true);
    while (row < n) {
        // a row that does not fit goes to the next page; one taller than a
        // whole page stands alone on a page of its own
        const bool alone = page.endRow == page.firstRow && page.gridTop <= m_area.top() + kEpsilon;
        // Without `alone` a row taller than a page would open new pages forever. On a first page
        // whose grid starts below memos it is false, so such a row still moves on to a page where
        // it has the full height.
        if (y + rowHeight(row) > bottom && !alone) {
            newPage();
            startGrid(false);
            continue;
        }
        y += rowHeight(row);
        ++row;
        page.endRow = row;
    }
    const qreal reserve = m_totalHeight + m_footerHeight;
    if (m_report.detailGridOption() == Report::kFillLastPage && y + reserve <= bottom) {
        // Only whole rows are added, and the total and the footer keep their place: 26 mm to spare
        // at 8 mm a row gives 3 blank rows.
        page.blankRows = int(std::floor((bottom - y - reserve) / grid->rowHeight));
        y += page.blankRows * grid->rowHeight;
    }
    if (grid->total) {
        // The total line moves to a new page whole, under a repeated header if the grid has one.
        if (y + m_totalHeight > bottom) {
            newPage();
            startGrid(false);
        }
        page.total = true;
        y += m_totalHeight;
    }
    if (!m_footerMemos.empty()) {
        // No startGrid() here: a page opened just for the footer has no grid band, and the footer
        // stands at its top.
        if (y + m_footerHeight > bottom)
            newPage();
        page.footerMemos = true;
        page.footerTop = y;
    }
    // newPage() stores only the pages before it, so the last one is added here.
    m_pages.push_back(page);
}

LaidPage ReportLayout::page(int index) const {
    LaidPage out;
    if (index < 0 || index >= pageCount())
        return out;
    const PagePlan& p = m_pages[size_t(index)];
    addBand(out, m_template.pageHeader, m_template.printableArea().top(), index);
    if (p.headerMemos)
        for (const PlacedMemo& m : m_headerMemos)
            addMemo(out, m, 0);
    if (m_template.grid)
        addGridBand(out, p);
    if (p.footerMemos)
        for (const PlacedMemo& m : m_footerMemos)
            addMemo(out, m, p.footerTop);
    addBand(out, m_template.pageFooter,
            m_template.printableArea().bottom() - m_template.pageFooter.height, index);
    return out;
}

void ReportLayout::addBand(LaidPage& page, const PageBand& band, qreal top, int index) const {
    if (band.height <= 0 || band.text.isEmpty())
        return;
    QString text = band.text;
    // The closing brace keeps {page} from matching inside {pages}: "{page}/{pages}" on the second
    // of three pages gives "2/3".
    text.replace(QStringLiteral("{page}"), QString::number(index + 1));
    text.replace(QStringLiteral("{pages}"), QString::number(pageCount()));
    const QRectF printable = m_template.printableArea();
    page.texts.push_back(LaidText{text,
                                  QRectF(printable.left(), top, printable.width(), band.height),
                                  band.font, band.align, false, QString()});
}

void ReportLayout::addMemo(LaidPage& page, const PlacedMemo& m, qreal dy) const {
    // dy is 0 for header memos, which are already in page coordinates, and the page's footerTop
    // for footer memos.
    const QRectF rect = m.rect.translated(0, dy);
    const QString shown = Report::shownText(*m.memo);
    if (!shown.isEmpty())
        page.texts.push_back(
            LaidText{shown, rect, m.memo->font, m.memo->align, m.wrap, m.memo->name});
    if (m.memo->frame) {
        page.lines.emplace_back(rect.topLeft(), rect.topRight());
        page.lines.emplace_back(rect.bottomLeft(), rect.bottomRight());
        page.lines.emplace_back(rect.topLeft(), rect.bottomLeft());
        page.lines.emplace_back(rect.topRight(), rect.bottomRight());
    }
}

void ReportLayout::addGridBand(LaidPage& page, const PagePlan& p) const {
    const DetailGrid& grid = *m_template.grid;
    const auto& columns = grid.columns;
    const TextTable& rows = m_report.detailRows();
    std::vector<qreal> rules; // the top of every row band, then the bottom
    qreal y = p.gridTop;
    // Draws one row band at y and moves y below it, so the calls must run from top to bottom. A
    // band without texts still leaves its rule, which is how the blank rows become visible.
    auto cells = [&](qreal height, const ReportFont& font, auto textOf, bool header) {
        rules.push_back(y);
        for (size_t c = 0; c < columns.size(); ++c) {
            const QString text = textOf(int(c));
            if (text.isEmpty())
                continue;
            const QRectF rect(m_columnLefts[c], y, columns[c].width, height);
            const TextMetrics::Cell fit = m_metrics.cell(font, text, columns[c].width);
            const Qt::Alignment align =
                header ? (Qt::AlignHCenter | Qt::AlignVCenter) : columns[c].align;
            page.texts.push_back(
                LaidText{text, rect, fit.font, align, fit.wrapped, columns[c].field});
        }
        y += height;
    };
    if (p.gridHeader)
        cells(
            m_headerHeight, grid.headerFont, [&](int c) { return columns[size_t(c)].title; }, true);
    for (int r = p.firstRow; r < p.endRow; ++r)
        cells(
            rowHeight(r), grid.font, [&](int c) { return rows.cell(r, c).toString(); }, false);
    for (int k = 0; k < p.blankRows; ++k)
        cells(
            grid.rowHeight, grid.font, [](int) { return QString(); }, false);
    if (p.total)
        cells(
            m_totalHeight, grid.totalFont(), [&](int c) { return m_report.totals().value(c); },
            false);
    // No bands means a page with only footer memos, and rules.front() needs at least one.
    if (rules.empty() || !grid.frame)
        return;
    // The bottom edge of the last band: n bands give n + 1 horizontal lines, and the vertical
    // lines run from the first to the last of them.
    rules.push_back(y);
    const qreal left = m_columnLefts.front();
    const qreal right = m_columnLefts.back();
    for (qreal rule : rules)
        page.lines.emplace_back(QPointF(left, rule), QPointF(right, rule));
    for (qreal x : m_columnLefts)
        page.lines.emplace_back(QPointF(x, rules.front()), QPointF(x, rules.back()));
}

} // namespace velmora
