/*
 * Draws the two charts of the overview, horizontal stacked bars in per cent and a line over
 * categories, on screen or on any painter handed in. In both widgets a layout() method turns area,
 * font and data into rectangles and a scale, and paint() only draws what it returns. The bar chart
 * finds the clicked row from the same layout, so picture and clicks agree. AxisSteps::cover()
 * picks round scales for both. Setters store data and request a repaint; the bar chart's also
 * renew its minimum size where the content changes it, which lets a scroll area show all rows.
 */
#include "gui/overview/OverviewCharts.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

constexpr int kMargin = 10;
constexpr int kGap = 6;
const QColor kAxis(0x60, 0x60, 0x60);
const QColor kGrid(0xdd, 0xdd, 0xdd);
const QColor kText(0x20, 0x20, 0x20);
const QColor kQuiet(0x70, 0x70, 0x70);
const QColor kStripe(0xf3, 0xf5, 0xf8);
const QColor kLine(0x3b, 0x6e, 0xb5);

// Goes through QFontInfo because a font set in points has no pixel size of its own. A base of 13
// px gives 14.95, rounded to 15. The lower limit of 1 is there because Qt rejects a pixel size of
// 0.
QFont titleFont(const QFont& base) {
    QFont f = base;
    f.setBold(true);
    f.setPixelSize(std::max(1, int(std::lround(QFontInfo(base).pixelSize() * 1.15))));
    return f;
}

// The gap below is included, and without a title no space is taken at all. The needed sizes and
// the layouts both use this, so they stay in step.
int titleHeight(const QString& title, const QFont& font) {
    return title.isEmpty() ? 0 : QFontMetrics(titleFont(font)).height() + kGap;
}

void drawTitle(QPainter& p, const QRect& rect, const QString& title, const QFont& font) {
    if (title.isEmpty())
        return;
    p.save();
    p.setFont(titleFont(font));
    p.setPen(kText);
    p.drawText(rect, Qt::AlignCenter, title);
    p.restore();
}

// Leaves its pen set on the painter; the callers restore the painter right after it.
void drawEmptyText(QPainter& p, const QRect& rect, const QString& text) {
    p.setPen(kQuiet);
    p.drawText(rect, Qt::AlignCenter | Qt::TextWordWrap, text);
}

// The values of the ticks of `axis`, low to high, counted rather than added
// up so that no step drifts.
std::vector<qreal> ticks(qreal low, qreal high, qreal step) {
    std::vector<qreal> out;
    // Rounded, since the division may land just beside a whole number. Low 0, high 100 and step 20
    // give a count of 5 and so 6 ticks, both ends included. The step must not be 0, which
    // AxisSteps::cover() ensures.
    const auto count = qint64(std::llround((high - low) / step));
    for (qint64 k = 0; k <= count; ++k)
        out.push_back(low + qreal(k) * step);
    return out;
}

} // namespace

QString groupedWhole(qreal value) {
    const qint64 whole = std::llround(value);
    QString digits = QString::number(whole < 0 ? -whole : whole);
    // Going from right to left keeps the positions still to come valid after an insertion.
    // Stopping at 0 avoids a leading comma for “123”.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return whole < 0 ? QLatin1Char('-') + digits : digits;
}

// A size in points grows with the resolution of the device, while the layouts here are measured in
// plain pixels. A fixed pixel size keeps text and rectangles in proportion on a printer or in a
// PDF, where the painter is scaled as a whole.
QFont pixelFont(const QFont& font) {
    QFont f = font;
    f.setPixelSize(std::max(1, QFontInfo(font).pixelSize()));
    return f;
}

// Finds a step of 1, 2 or 5 times a power of ten and widens the range to multiples of it. For 0 to
// 87 in 5 steps the rough step is 17.4, the power 10 and the step 20, so the axis runs from 0 to
// 100.
AxisSteps AxisSteps::cover(qreal low, qreal high, int count, qreal least) {
    AxisSteps out;
    // Zero is pulled into the range, so both charts have a base line to draw from.
    low = std::min<qreal>(low, 0);
    high = std::max<qreal>(high, 0);
    least = least > 0 ? least : 1;
    // Written as a negation so that NaN is caught as well. An empty or infinite range gets a
    // single step, which keeps the logarithm below away from 0.
    if (!(high - low > 0) || !std::isfinite(high - low)) {
        out.low = 0;
        out.high = least;
        out.step = least;
        return out;
    }
    const qreal rough = (high - low) / std::max(count, 1);
    const qreal power = std::pow(10.0, std::floor(std::log10(rough)));
    // Applies when even 5 times the power is too small: a rough step of 70 has the power 10, 50
    // does not reach it, and the step becomes 100.
    qreal step = 10 * power;
    for (const qreal m : {1.0, 2.0, 5.0})
        if (m * power >= rough) {
            step = m * power;
            break;
        }
    // Tick labels are whole numbers, so with a smaller step than `least` = 1 neighbouring ticks
    // would show the same figure.
    out.step = std::max(step, least);
    // Both ends move outwards to a multiple of the step, which makes zero one of the ticks: -5 to
    // 130 with step 50 becomes -50 to 150.
    out.low = std::floor(low / out.step) * out.step;
    out.high = std::ceil(high / out.step) * out.step;
    // The callers divide by high - low, so the range must not be empty.
    if (out.high <= out.low)
        out.high = out.low + out.step;
    return out;
}

// ------------------------------------------------------------ bar chart

namespace {

int rowHeightFor(const QFontMetrics& fm) {
    return fm.height() + 4;
}

// Two gaps are added to the widest label; layout() leaves one of them free between the label and
// the plot.
int labelColumn(const std::vector<StackedBarChart::Bar>& bars, const QFontMetrics& fm) {
    int width = 0;
    for (const auto& bar : bars)
        width = std::max(width, fm.horizontalAdvance(bar.label));
    return width + 2 * kGap;
}

int noteColumn(const std::vector<StackedBarChart::Bar>& bars, const QString& heading,
               const QFontMetrics& fm) {
    // Starts from the heading, which stands over the notes and has to fit into the same column.
    int width = fm.horizontalAdvance(heading);
    for (const auto& bar : bars)
        width = std::max(width, fm.horizontalAdvance(bar.note));
    return width + kGap;
}

// The plot width that neededWidth() asks for. layout() still copes with less when it is given a
// narrower area.
constexpr int kLeastPlot = 160;
// The limit of the scale on either side of zero, in per cent.
constexpr qreal kFarestPercent = 300;

} // namespace

// Maps `low` to the first and `high` to the last pixel column of the plot, hence the width less 1.
// With left 100, width 201 and a scale of 0 to 100, 50 per cent lands on 200.
int StackedBarChart::Layout::x(qreal percent) const {
    return plot.left() +
           int(std::lround((percent - low) / (high - low) * std::max(plot.width() - 1, 1)));
}

StackedBarChart::StackedBarChart(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void StackedBarChart::setTitle(const QString& title) {
    m_title = title;
    updateMinimum();
}
void StackedBarChart::setSeries(std::vector<Series> series) {
    m_series = std::move(series);
    // Each bar keeps exactly as many parts as there are series, whichever of the two changes;
    // missing parts count as 0.
    for (Bar& bar : m_bars)
        bar.parts.resize(m_series.size(), 0);
    updateMinimum();
}
void StackedBarChart::setNoteHeading(const QString& heading) {
    m_noteHeading = heading;
    updateMinimum();
}
void StackedBarChart::setEmptyText(const QString& text) {
    m_emptyText = text;
    update();
}
// Parts beyond the number of series are cut off here and do not come back with a later
// setSeries(), so the series have to be set first.
void StackedBarChart::setBars(std::vector<Bar> bars) {
    m_bars = std::move(bars);
    for (Bar& bar : m_bars)
        bar.parts.resize(m_series.size(), 0);
    updateMinimum();
}

// Any change to texts, bars or font can change the space needed. The new minimum makes a
// surrounding scroll area show its bars, updateGeometry() tells the layout, and update() repaints
// even when the size stays the same.
void StackedBarChart::updateMinimum() {
    const QFont f = pixelFont(font());
    setMinimumSize(neededWidth(f), neededHeight(f));
    updateGeometry();
    update();
}

void StackedBarChart::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateMinimum();
    QWidget::changeEvent(event);
}

// Adds up the same pieces as layout(): margins, title, legend line, axis line and the rows at
// their least height. A change in one needs the same change in the other. With a text height of
// 16, no title and 10 bars it is 42 + 18 + 200 = 260.
int StackedBarChart::neededHeight(const QFont& font) const {
    const QFontMetrics fm(font);
    const int head = 2 * kMargin + titleHeight(m_title, font) + fm.height() + kGap;
    if (m_bars.empty())
        return head + 4 * fm.height();
    return head + fm.height() + 2 + int(m_bars.size()) * rowHeightFor(fm);
}

// The counterpart of the column widths in layout(): an area of this width leaves exactly
// kLeastPlot for the plot.
int StackedBarChart::neededWidth(const QFont& font) const {
    const QFontMetrics fm(font);
    return 2 * kMargin + labelColumn(m_bars, fm) + kLeastPlot + kGap +
           noteColumn(m_bars, m_noteHeading, fm);
}

QSize StackedBarChart::sizeHint() const {
    const QFont f = pixelFont(font());
    return {std::max(neededWidth(f), 480), neededHeight(f)};
}
QSize StackedBarChart::minimumSizeHint() const {
    const QFont f = pixelFont(font());
    return {neededWidth(f), neededHeight(f)};
}

// Depends only on its arguments and the stored data, so painting, hit testing and exporting get
// the same geometry for the same area. Columns are fixed first, then rows, then the scale, and the
// parts last, because they need all three.
StackedBarChart::Layout StackedBarChart::layout(const QRect& area, const QFont& font) const {
    Layout g;
    const QFontMetrics fm(font);
    const int line = fm.height();
    const QRect inner = area.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    int y = inner.top();
    if (!m_title.isEmpty()) {
        g.title = QRect(inner.left(), y, inner.width(), QFontMetrics(titleFont(font)).height());
        y += titleHeight(m_title, font);
    }
    // Without bars only the title and the text area are set. Returning here also keeps the
    // division by the number of bars below from meeting 0.
    if (m_bars.empty()) {
        g.emptyText = QRect(inner.left(), y, inner.width(), std::max(inner.bottom() - y + 1, line));
        return g;
    }
    g.legend = QRect(inner.left(), y, inner.width(), line);
    y += line + kGap;

    const int labels = labelColumn(m_bars, fm);
    const int notes = noteColumn(m_bars, m_noteHeading, fm);
    const int plotLeft = inner.left() + labels;
    // The lower limit keeps the plot usable in an area narrower than neededWidth(); the notes then
    // run past the right edge.
    const int plotWidth = std::max(inner.width() - labels - notes - kGap, 40);
    const int noteLeft = plotLeft + plotWidth + kGap;
    // the notes' heading at the end of the legend's line, over the notes
    g.noteHeading = QRect(noteLeft, g.legend.top(), notes, line);
    g.axis = QRect(plotLeft, y, plotWidth, line);
    y += line + 2;

    const int n = int(m_bars.size());
    const int least = rowHeightFor(fm);
    // Rows share the free height within limits. With a text height of 16 they are 20 to 36 high:
    // 10 bars in 300 pixels get 30 each, in 150 pixels they stay at 20 and reach below the area.
    const int row = std::clamp((inner.bottom() - y + 1) / n, least, 2 * line + 4);
    g.plot = QRect(plotLeft, y, plotWidth, n * row);

    // The scale covers at least 0 to 100, so a full budget has the same meaning in each drawing.
    qreal low = 0, high = 100;
    for (const Bar& bar : m_bars) {
        // Summed separately by sign, as the parts stack to both sides of zero: 120 and -20 need a
        // scale from -20 to 120, not just up to their sum of 100.
        qreal negative = 0, positive = 0;
        for (const qreal v : bar.parts)
            (v < 0 ? negative : positive) += v;
        low = std::min(low, negative);
        high = std::max(high, positive);
    }
    // a unit far over its budget runs off the scale (its label says how
    // far) rather than shrink every other bar
    low = std::max(low, -kFarestPercent);
    high = std::min(high, kFarestPercent);
    // About one tick per 55 pixels, but no fewer than two steps asked for, so that the labels do
    // not run into each other.
    const AxisSteps axis = AxisSteps::cover(low, high, std::max(2, plotWidth / 55), 1);
    g.low = axis.low;
    g.high = axis.high;
    g.step = axis.step;

    const int thickness = std::clamp(int(row * 0.6), 4, 24);
    // Pixels per one per cent, with the same width less 1 as in Layout::x(), so that the bars end
    // on the grid lines they belong to.
    const qreal span = std::max(g.plot.width() - 1, 1) / (g.high - g.low);
    for (int i = 0; i < n; ++i) {
        const int top = y + i * row;
        g.labels.emplace_back(inner.left(), top, labels - kGap, row);
        g.notes.emplace_back(noteLeft, top, notes, row);
        const int barTop = top + (row - thickness) / 2;
        // Two running positions, both starting at zero: one moves right with each positive part,
        // the other left with each negative one.
        int positive = g.x(0), negative = g.x(0);
        QRect whole;
        std::vector<QRect> parts;
        for (const qreal v : m_bars[size_t(i)].parts) {
            // An empty rectangle is stored instead of skipping the part, because the index of a
            // part selects the colour of its series.
            if (v == 0 || !std::isfinite(v)) {
                parts.emplace_back();
                continue;
            }
            // a part however small stays visible
            const int width = std::max(2, int(std::lround(std::abs(v) * span)));
            QRect r;
            if (v > 0) {
                r = QRect(positive, barTop, width, thickness);
                positive += width;
            } else {
                // On this side the position moves first, since a rectangle is given by its left
                // edge.
                negative -= width;
                r = QRect(negative, barTop, width, thickness);
            }
            // Trims what runs off the scale. With the plot ending at 500, a part starting at 520
            // gets the width -19 and is stored as empty below.
            r.setLeft(std::max(r.left(), g.plot.left()));
            r.setRight(std::min(r.right(), g.plot.right()));
            if (r.width() < 2) {
                parts.emplace_back();
                continue;
            }
            parts.push_back(r);
            whole = whole.united(r);
        }
        // All lists of the layout receive one entry per bar, which lets the other methods use one
        // index for labels, notes and parts.
        g.parts.push_back(std::move(parts));
        g.bars.push_back(whole);
    }
    return g;
}

StackedBarChart::Layout StackedBarChart::currentLayout() const {
    return layout(rect(), pixelFont(font()));
}

// Returns -1 for a point outside the rows, and so also when there are no bars.
int StackedBarChart::categoryAt(const QPoint& point) const {
    const Layout g = currentLayout();
    for (size_t i = 0; i < g.bars.size(); ++i) {
        // the whole row of a bar, its label and note too
        const QRect row(g.labels[i].left(), g.labels[i].top(),
                        g.notes[i].right() - g.labels[i].left() + 1, g.labels[i].height());
        if (row.contains(point))
            return int(i);
    }
    return -1;
}

// Gives an empty rectangle for an index out of range as well as for a bar without a visible part.
QRect StackedBarChart::barRect(int index) const {
    const Layout g = currentLayout();
    return index >= 0 && size_t(index) < g.bars.size() ? g.bars[size_t(index)] : QRect();
}

void StackedBarChart::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const int index = categoryAt(event->position().toPoint());
        if (index >= 0)
            emit categoryClicked(index);
    }
    QWidget::mouseReleaseEvent(event);
}

void StackedBarChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, rect(), pixelFont(font()));
}

// Works on any painter, so the widget and the exports share it. The painter's state is saved and
// has to be restored on each way out.
void StackedBarChart::paint(QPainter& p, const QRect& area, const QFont& font) const {
    p.save();
    // Lines and rectangles here are straight; smoothing would blur their edges over two pixels.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setFont(font);
    p.fillRect(area, Qt::white);
    const Layout g = layout(area, font);
    const QFontMetrics fm(font);
    drawTitle(p, g.title, m_title, font);
    // Has to come before the legend, whose position is taken from the first label.
    if (m_bars.empty()) {
        drawEmptyText(p, g.emptyText, m_emptyText);
        p.restore();
        return;
    }

    // legend: a square of each series' colour and its name, from the left
    int x = g.legend.left() + g.labels.front().width() + kGap;
    for (const Series& s : m_series) {
        const int box = std::max(fm.height() - 6, 6);
        p.fillRect(QRect(x, g.legend.top() + (g.legend.height() - box) / 2, box, box), s.colour);
        x += box + 4;
        const int w = fm.horizontalAdvance(s.name);
        p.setPen(kText);
        p.drawText(QRect(x, g.legend.top(), w + 2, g.legend.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, s.name);
        x += w + 3 * kGap;
    }
    p.setPen(kQuiet);
    p.drawText(g.noteHeading, Qt::AlignRight | Qt::AlignVCenter, m_noteHeading);

    // every other row shaded, so that a label, its bar and its note read
    // as one line
    for (size_t i = 0; i < g.labels.size(); i += 2)
        p.fillRect(QRect(g.labels[i].left(), g.labels[i].top(),
                         g.notes[i].right() - g.labels[i].left() + 1, g.labels[i].height()),
                   kStripe);

    // the per cent scale: grid lines and their labels over the plot
    for (const qreal v : ticks(g.low, g.high, g.step)) {
        const int gx = g.x(v);
        // The tick at zero may be off by a rounding error, so it is recognised by lying within
        // half a step, which no other tick does. It gets the darker colour as the base line.
        p.setPen(std::abs(v) < g.step / 2 ? kAxis : kGrid);
        p.drawLine(gx, g.plot.top(), gx, g.plot.bottom());
        const QString label = groupedWhole(v) + QLatin1Char('%');
        const int w = fm.horizontalAdvance(label) + 2;
        // Keeps the centre of the label within the axis; half of its width may stand out at either
        // end.
        const int left = std::clamp(gx - w / 2, g.axis.left() - w / 2, g.axis.right() - w / 2);
        p.setPen(kText);
        p.drawText(QRect(left, g.axis.top(), w, g.axis.height()), Qt::AlignCenter, label);
    }

    for (size_t i = 0; i < m_bars.size(); ++i) {
        const Bar& bar = m_bars[i];
        p.setPen(kText);
        p.drawText(g.labels[i], Qt::AlignRight | Qt::AlignVCenter, bar.label);
        // Drawn after the grid, so that the bars cover the lines.
        for (size_t s = 0; s < g.parts[i].size() && s < m_series.size(); ++s)
            if (!g.parts[i][s].isEmpty())
                p.fillRect(g.parts[i][s], m_series[s].colour);
        p.setPen(kText);
        p.drawText(g.notes[i], Qt::AlignRight | Qt::AlignVCenter, bar.note);
    }
    p.restore();
}

// ----------------------------------------------------------- line chart

int LineChart::Layout::y(qreal value) const {
    // Pixels count downwards, so the value is subtracted from the bottom. With bottom 200, height
    // 150 and a scale of 0 to 10, the value 4 lies at 200 - 60 = 140.
    return plot.bottom() - int(std::lround((value - low) / (high - low) * plot.height()));
}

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

void LineChart::setEmptyText(const QString& text) {
    m_emptyText = text;
    update();
}

void LineChart::setData(const QStringList& categories, std::vector<qreal> values) {
    m_categories = categories;
    m_values = std::move(values);
    // One value per category: surplus values are dropped and missing ones become 0. layout() and
    // paint() index both lists alike without checking.
    m_values.resize(size_t(m_categories.size()), 0);
    update();
}

// True when there are no values or all are exactly 0; the chart then shows its text instead of a
// flat line.
bool LineChart::isEmpty() const {
    return std::all_of(m_values.begin(), m_values.end(), [](qreal v) { return v == 0; });
}

QSize LineChart::sizeHint() const {
    return {480, 220};
}
QSize LineChart::minimumSizeHint() const {
    const QFontMetrics fm(pixelFont(font()));
    return {240, 2 * kMargin + titleHeight(m_title, font()) + 5 * fm.height()};
}

// The order is forced by what depends on what: the values give the scale, the scale the width of
// the tick labels, that width the plot, and the plot the position of labels and categories.
LineChart::Layout LineChart::layout(const QRect& area, const QFont& font) const {
    Layout g;
    const QFontMetrics fm(font);
    const QRect inner = area.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    int top = inner.top();
    if (!m_title.isEmpty()) {
        g.title = QRect(inner.left(), top, inner.width(), QFontMetrics(titleFont(font)).height());
        top += titleHeight(m_title, font);
    }
    qreal low = 0, high = 0;
    for (const qreal v : m_values) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    const int plotHeight = inner.bottom() - top - fm.height() - kGap - fm.height() / 2;
    // Asks for one step per 30 pixels, 5 for a height of 150, and for at least 3, which also
    // covers a height that has come out at 0 or below.
    const AxisSteps axis = AxisSteps::cover(low, high, std::max(3, plotHeight / 30), 1);
    g.low = axis.low;
    g.high = axis.high;
    g.step = axis.step;
    int labelWidth = 0;
    const bool empty = isEmpty();
    if (!empty)
        for (const qreal v : ticks(g.low, g.high, g.step))
            labelWidth = std::max(labelWidth, fm.horizontalAdvance(groupedWhole(v)));
    // Half a text line stays free above the plot, since the label of the highest tick is centred
    // on it. In a very small area the corners can cross, which paint() checks for.
    g.plot = QRect(QPoint(inner.left() + labelWidth + kGap, top + fm.height() / 2),
                   QPoint(inner.right() - kGap, inner.bottom() - fm.height() - kGap));
    if (empty) {
        g.emptyText = g.plot;
    } else {
        for (const qreal v : ticks(g.low, g.high, g.step))
            g.tickLabels.emplace_back(
                QRect(inner.left(), g.y(v) - fm.height() / 2, labelWidth, fm.height()),
                groupedWhole(v));
    }
    const int n = int(m_categories.size());
    for (int i = 0; i < n; ++i) {
        // Both edges are computed from the full width, so neighbours share an edge and rounding
        // does not add up: 250 pixels over 12 categories give edges at 0, 21, 42 and 63.
        const int left = g.plot.left() + int(std::lround(qreal(g.plot.width()) * i / n));
        const int right = g.plot.left() + int(std::lround(qreal(g.plot.width()) * (i + 1) / n));
        g.categoryLabels.emplace_back(left, g.plot.bottom() + 3, right - left, fm.height());
    }
    return g;
}

LineChart::Layout LineChart::currentLayout() const {
    return layout(rect(), pixelFont(font()));
}

void LineChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, rect(), pixelFont(font()));
}

void LineChart::paint(QPainter& p, const QRect& area, const QFont& font) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setFont(font);
    p.fillRect(area, Qt::white);
    const Layout g = layout(area, font);
    drawTitle(p, g.title, m_title, font);
    // Too little room for a plot: only the background and the title are drawn.
    if (g.plot.width() <= 0 || g.plot.height() <= 0) {
        p.restore();
        return;
    }
    for (const auto& [rect, text] : g.tickLabels) {
        const int y = rect.center().y();
        p.setPen(kGrid);
        p.drawLine(g.plot.left(), y, g.plot.right(), y);
        p.setPen(kText);
        p.drawText(rect, Qt::AlignRight | Qt::AlignVCenter, text);
    }
    p.setPen(kAxis);
    p.drawLine(g.plot.bottomLeft(), g.plot.bottomRight());
    p.setPen(kText);
    for (size_t i = 0; i < g.categoryLabels.size(); ++i)
        p.drawText(g.categoryLabels[i], Qt::AlignCenter, m_categories[qsizetype(i)]);
    // Set by layout() only when there is nothing to plot. The base line and the category names are
    // already drawn, so the axis remains visible around the text.
    if (!g.emptyText.isNull()) {
        drawEmptyText(p, g.emptyText, m_emptyText);
        p.restore();
        return;
    }

    QPainterPath line;
    std::vector<QPointF> points;
    for (size_t i = 0; i < g.categoryLabels.size(); ++i) {
        const QPointF point(g.categoryLabels[i].center().x() + 0.5, g.y(m_values[i]));
        // Kept for the markers, which are drawn after the whole line so that their white filling
        // covers it.
        points.push_back(point);
        if (i == 0)
            line.moveTo(point);
        else
            line.lineTo(point);
    }
    // Switched on only now, for the slanting line and the circles; the grid above stays sharp.
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(kLine, 2));
    // Without this the path would be filled with whatever brush the painter came with. The pen
    // stays in force and also outlines the markers.
    p.setBrush(Qt::NoBrush);
    p.drawPath(line);
    p.setBrush(Qt::white);
    for (const QPointF& point : points)
        p.drawEllipse(point, 3, 3);
    p.restore();
}

} // namespace velmora
