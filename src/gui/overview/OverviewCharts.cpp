/*
 * Paints two chart widgets by hand: horizontal stacked bars with a legend, which report clicks,
 * and a line with a marker per category. setData() stores labels and values, makes their lengths
 * agree and asks for a repaint; the layout is worked out anew whenever it is needed. Painting the
 * bars, finding the clicked one and barRect() all take their coordinates from the same geometry(),
 * so they agree after a resize. Both charts get their axis from AxisSteps::cover(), whose range
 * takes in 0.
 */
#include "gui/overview/OverviewCharts.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Both are in pixels: kMargin frames a chart, kGap parts its title, plot, labels and legend.
constexpr int kMargin = 10;
constexpr int kGap = 6;
const QColor kAxis(0x60, 0x60, 0x60);
const QColor kGrid(0xdd, 0xdd, 0xdd);
const QColor kText(0x20, 0x20, 0x20);
const QColor kLine(0x3b, 0x6e, 0xb5);

QString axisLabel(qreal value) {
    return QString::number(value, 'f', 0);
}

QFont titleFont(const QFont& base) {
    QFont f = base;
    f.setBold(true);
    // A font sized in pixels reports a point size of -1, hence the fixed 10. geometry() measures
    // with this same font, so the height it reserves matches the painted title.
    f.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() * 1.15 : 10);
    return f;
}

// Draws the title at the top of `area` and returns what is left below it.
QRect drawTitle(QPainter& p, const QRect& area, const QString& title) {
    if (title.isEmpty())
        return area;
    p.save();
    // Set between save() and restore(), so the labels drawn later keep the normal font.
    p.setFont(titleFont(p.font()));
    p.setPen(kText);
    const int height = p.fontMetrics().height();
    p.drawText(QRect(area.left(), area.top(), area.width(), height), Qt::AlignCenter, title);
    p.restore();
    return area.adjusted(0, height + kGap, 0, 0);
}

} // namespace

// Picks a step of 1, 2, 5 or 10 times a power of ten and widens the range to multiples of it. For
// 0 to 730 with count 4 the rough step is 182.5 and the power 100, so the step becomes 200 and the
// axis ends at 800.
AxisSteps AxisSteps::cover(qreal low, qreal high, int count) {
    AxisSteps out;
    // Values of 500 to 900 still get an axis from 0, which the bars need as their base.
    low = std::min<qreal>(low, 0);
    high = std::max<qreal>(high, 0);
    // Written as a negation so that NaN, for which every comparison is false, also lands here. The
    // range 0 to 1 lets callers divide by high - low.
    if (!(high - low > 0) || !std::isfinite(high - low)) {
        out.low = 0;
        out.high = 1;
        out.step = 1;
        return out;
    }
    const qreal rough = (high - low) / std::max(count, 1);
    const qreal power = std::pow(10.0, std::floor(std::log10(rough)));
    qreal step = power;
    // The rough step lies between power and ten times power, so the factor 10 ends the search at
    // the latest.
    for (const qreal m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= rough) {
            step = m * power;
            break;
        }
    out.step = step;
    out.low = std::floor(low / step) * step;
    out.high = std::ceil(high / step) * step;
    if (out.high <= out.low)
        out.high = out.low + step;
    return out;
}

// ------------------------------------------------------------ bar chart

struct StackedBarChart::Geometry {
    QRect title;
    QRect plot;   // the bars
    QRect legend; // under the axis labels
    // The room left of the plot, including the kGap between a label and its bar.
    int labelWidth = 0;
    AxisSteps axis;
    qreal band = 0; // height of one category

    // On an axis from -200 to 800 over 500 pixels, 0 falls 100 pixels right of the plot's left
    // edge. This relies on axis.high being above axis.low.
    int x(qreal value) const {
        return plot.left() +
               int(std::lround((value - axis.low) / (axis.high - axis.low) * plot.width()));
    }
    // top of category `index` (0 at the bottom)
    int top(int index, int count) const {
        // Each top is rounded from the exact band height, so rounding errors do not add up. With 3
        // bands of 33.3 pixels, index 2 starts at 0 and index 0 at 67.
        return plot.top() + int(std::lround((count - 1 - index) * band));
    }
    // a bar's height: most of its band, never a slab
    int thickness() const { return std::clamp(int(band * 0.62), 2, 28); }
};

StackedBarChart::StackedBarChart(QWidget* parent) : QWidget(parent) {
    // The background is filled in white whatever the palette of the desktop, which also gives
    // exported pictures a white ground.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setCursor(Qt::PointingHandCursor);
}

void StackedBarChart::setTitle(const QString& title) {
    m_title = title;
    update();
}

void StackedBarChart::setData(const QStringList& categories, std::vector<Series> series) {
    m_categories = categories;
    m_series = std::move(series);
    // Short series are filled up with 0 and long ones cut, so the loops elsewhere may index values
    // by category without a check.
    for (Series& s : m_series)
        s.values.resize(size_t(m_categories.size()), 0);
    update();
}

// Hides QWidget::geometry(), so the bare name inside this class means the chart's layout. The area
// is cut down step by step: title off the top, legend and axis labels off the bottom, category
// labels off the left.
StackedBarChart::Geometry StackedBarChart::geometry() const {
    Geometry g;
    const QFontMetrics fm(font());
    QRect area = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    if (!m_title.isEmpty()) {
        const int h = QFontMetrics(titleFont(font())).height();
        g.title = QRect(area.left(), area.top(), area.width(), h);
        area.setTop(area.top() + h + kGap);
    }
    const int legendHeight = m_series.empty() ? 0 : fm.height() + kGap;
    // QRect's bottom() is the last row inside the rectangle, hence the + 1.
    g.legend = QRect(area.left(), area.bottom() - legendHeight + 1, area.width(), legendHeight);
    area.setBottom(area.bottom() - legendHeight - fm.height() - kGap);
    // the labels whole, unless they would leave the bars less than half
    for (const QString& c : m_categories)
        g.labelWidth = std::max(g.labelWidth, fm.horizontalAdvance(c));
    g.labelWidth = std::min(g.labelWidth + kGap, area.width() / 2);
    // An axis label is centred on its grid line, so half of the last one reaches past the plot;
    // this keeps room for it on the right.
    g.plot = area.adjusted(g.labelWidth, 0, -fm.horizontalAdvance(QStringLiteral("0000")) / 2, 0);
    qreal low = 0, high = 0;
    for (int i = 0; i < m_categories.size(); ++i) {
        // Negative and positive parts stack away from 0 in opposite directions and are summed
        // apart: 80 and -30 need an axis from -30 to 80, not one up to 50.
        qreal negative = 0, positive = 0;
        for (const Series& s : m_series)
            (s.values[size_t(i)] < 0 ? negative : positive) += s.values[size_t(i)];
        low = std::min(low, negative);
        high = std::max(high, positive);
    }
    // Aims at one step per 90 pixels, so a plot of 450 pixels asks for 5, and a narrow one for at
    // least 2.
    g.axis = AxisSteps::cover(low, high, std::max(2, g.plot.width() / 90));
    g.band = m_categories.isEmpty() ? 0 : qreal(g.plot.height()) / m_categories.size();
    return g;
}

int StackedBarChart::categoryAt(const QPoint& point) const {
    const Geometry g = geometry();
    const int n = int(m_categories.size());
    if (n == 0 || !g.plot.contains(point))
        return -1;
    // Bands are counted from the top but categories from the bottom. With 3 bands of 40 pixels, a
    // point 50 pixels down is in band 1 and gives index 1; one 10 pixels down gives index 2.
    const int index = n - 1 - int((point.y() - g.plot.top()) / g.band);
    if (index < 0 || index >= n)
        return -1;
    qreal negative = 0, positive = 0;
    for (const Series& s : m_series)
        (s.values[size_t(index)] < 0 ? negative : positive) += s.values[size_t(index)];
    // Across, the point must lie on the bar itself; up and down, the whole band counts, so thin
    // bars are easier to hit.
    return point.x() >= g.x(negative) && point.x() <= g.x(positive) ? index : -1;
}

QRect StackedBarChart::barRect(int index) const {
    const int n = int(m_categories.size());
    if (index < 0 || index >= n)
        return QRect();
    const Geometry g = geometry();
    qreal negative = 0, positive = 0;
    for (const Series& s : m_series)
        (s.values[size_t(index)] < 0 ? negative : positive) += s.values[size_t(index)];
    const int thickness = g.thickness();
    const int top = g.top(index, n) + int((g.band - thickness) / 2);
    // Parts that are all 0, or too small for one pixel, give an empty rectangle, just as nothing
    // is painted for them.
    if (g.x(negative) == g.x(positive))
        return QRect();
    // A QRect built from two corners includes both, so the far edges are one pixel less.
    return QRect(QPoint(g.x(negative), top), QPoint(g.x(positive) - 1, top + thickness - 1));
}

void StackedBarChart::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const int index = categoryAt(event->position().toPoint());
        // The event still goes to the base class after this signal, so a directly connected slot
        // must not delete the chart.
        if (index >= 0)
            emit categoryClicked(index);
    }
    QWidget::mouseReleaseEvent(event);
}

void StackedBarChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Grid lines and bars run along pixel edges and would blur with antialiasing.
    p.setRenderHint(QPainter::Antialiasing, false);
    const Geometry g = geometry();
    const QFontMetrics fm(font());
    if (!m_title.isEmpty()) {
        p.save();
        p.setFont(titleFont(font()));
        p.setPen(kText);
        p.drawText(g.title, Qt::AlignCenter, m_title);
        p.restore();
    }

    // value axis: grid lines and their labels under the plot
    for (qreal v = g.axis.low; v <= g.axis.high + g.axis.step / 2; v += g.axis.step) {
        const int x = g.x(v);
        // v is reached by repeated addition and may miss 0 by a rounding error, so the darker zero
        // line is recognised within half a step.
        p.setPen(std::abs(v) < g.axis.step / 2 ? kAxis : kGrid);
        p.drawLine(x, g.plot.top(), x, g.plot.bottom());
        p.setPen(kText);
        const QString label = axisLabel(v);
        const int w = fm.horizontalAdvance(label);
        p.drawText(QRect(x - w, g.plot.bottom() + 2, 2 * w, fm.height()), Qt::AlignCenter, label);
    }

    // the bars, and each category's label to their left
    const int n = int(m_categories.size());
    const int thickness = g.thickness();
    for (int i = 0; i < n; ++i) {
        const int top = g.top(i, n);
        const int barTop = top + int((g.band - thickness) / 2);
        p.setPen(kText);
        p.drawText(QRect(g.plot.left() - g.labelWidth, top, g.labelWidth - kGap,
                         std::max(int(g.band), fm.height())),
                   Qt::AlignRight | Qt::AlignVCenter, m_categories[i]);
        qreal positive = 0, negative = 0;
        for (const Series& s : m_series) {
            const qreal v = s.values[size_t(i)];
            // The reference picks the side the value stacks on, and each value starts where the
            // last one on that side ended: 50, -20, 30 cover 0 to 50, 0 to -20 and 50 to 80.
            qreal& end = v < 0 ? negative : positive;
            const int from = g.x(end);
            end += v;
            // Both ends come from running sums, not from a rounded width, so neighbouring parts
            // meet without a gap or overlap.
            const int to = g.x(end);
            if (from != to)
                p.fillRect(QRect(QPoint(std::min(from, to), barTop),
                                 QPoint(std::max(from, to) - 1, barTop + thickness - 1)),
                           s.colour);
        }
    }
    // Drawn after the bars so that none of them covers it.
    p.setPen(kAxis);
    p.drawLine(g.plot.bottomLeft(), g.plot.bottomRight());

    // legend: a square of each series' colour and its name, centred
    int width = 0;
    // Must add up to what the drawing loop advances: there box is the line height less 4, and two
    // gaps of 4 follow, which makes the line height plus 4 as here.
    for (const Series& s : m_series)
        width += fm.height() + 4 + fm.horizontalAdvance(s.name) + 2 * kGap;
    // A legend wider than the chart starts at the left edge and not beyond it.
    int x = g.legend.left() + std::max(0, (g.legend.width() - width) / 2);
    for (const Series& s : m_series) {
        const int box = fm.height() - 4;
        p.fillRect(QRect(x, g.legend.bottom() - fm.height() + 3, box, box), s.colour);
        x += box + 4;
        p.setPen(kText);
        p.drawText(QRect(x, g.legend.bottom() - fm.height() + 1, fm.horizontalAdvance(s.name) + 2,
                         fm.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, s.name);
        x += fm.horizontalAdvance(s.name) + 2 * kGap + 4;
    }
}

// ----------------------------------------------------------- line chart

LineChart::LineChart(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

void LineChart::setTitle(const QString& title) {
    m_title = title;
    update();
}

void LineChart::setData(const QStringList& categories, std::vector<qreal> values) {
    m_categories = categories;
    m_values = std::move(values);
    // One value per category, missing ones as 0, because paintEvent() indexes both lists together.
    m_values.resize(size_t(m_categories.size()), 0);
    update();
}

void LineChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFontMetrics fm(font());
    QRect area = drawTitle(p, rect().adjusted(kMargin, kMargin, -kMargin, -kMargin), m_title);
    qreal low = 0, high = 0;
    for (const qreal v : m_values) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    // The tenth on top keeps the peak off the upper edge: a maximum of 100 becomes 110, the step
    // 50 and the axis end 150.
    const AxisSteps axis = AxisSteps::cover(low, high * 1.1, 4);
    int labelWidth = 0;
    // The labels are measured before the plot is placed, since the widest one sets its left edge.
    // The extra half step keeps the last label when repeated addition overshoots axis.high
    // slightly.
    for (qreal v = axis.low; v <= axis.high + axis.step / 2; v += axis.step)
        labelWidth = std::max(labelWidth, fm.horizontalAdvance(axisLabel(v)));
    // Half a text line stays free above for the top label, which is centred on its grid line, and
    // a full line below for the category names.
    const QRect plot =
        area.adjusted(labelWidth + kGap, fm.height() / 2, -kGap, -(fm.height() + kGap));
    if (plot.width() <= 0 || plot.height() <= 0)
        return;
    // Pixel rows grow downwards, so the height is taken off the bottom: on an axis of 0 to 150
    // over 300 pixels, 100 lies 200 above it.
    const auto y = [&](qreal v) {
        return plot.bottom() -
               int(std::lround((v - axis.low) / (axis.high - axis.low) * plot.height()));
    };
    for (qreal v = axis.low; v <= axis.high + axis.step / 2; v += axis.step) {
        p.setPen(kGrid);
        p.drawLine(plot.left(), y(v), plot.right(), y(v));
        p.setPen(kText);
        p.drawText(QRect(area.left(), y(v) - fm.height() / 2, labelWidth, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, axisLabel(v));
    }
    p.setPen(kAxis);
    // This line marks axis.low, which is 0 unless there are negative values.
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.bottomLeft(), plot.topLeft());

    const int n = int(m_categories.size());
    if (n == 0)
        return;
    // Each category gets an equal share and its point sits in the middle: 600 pixels for 12 months
    // give 50 each, with the first point at 25.
    const qreal band = qreal(plot.width()) / n;
    QPainterPath line;
    // Kept for a second pass, so that the markers are drawn over the finished line.
    std::vector<QPointF> points;
    for (int i = 0; i < n; ++i) {
        const QPointF point(plot.left() + band * (i + 0.5), y(m_values[size_t(i)]));
        points.push_back(point);
        if (i == 0)
            line.moveTo(point);
        else
            line.lineTo(point);
        p.setPen(kText);
        p.drawText(QRectF(plot.left() + band * i, plot.bottom() + 2, band, fm.height()),
                   Qt::AlignCenter, m_categories[i]);
    }
    // Switched on only now: the grid stays sharp while the slanted line and the circles are
    // smoothed.
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(kLine, 2));
    p.drawPath(line);
    // Set after drawPath(), which would otherwise fill the shape under the line. The white inside
    // of each circle hides the line behind it.
    p.setBrush(Qt::white);
    for (const QPointF& point : points)
        p.drawEllipse(point, 3, 3);
}

} // namespace velmora
