/*
 * Shows a row of text parts and fits them to the width at hand. layoutParts() does all the placing
 * and runs again after a change of text, size, font or style and after scrolling. It first gives
 * up design width, then shrinks the font, and only then leaves parts out and shows arrows. The
 * first part shown and the flag that all fit carry over between layouts and steer the arrows and
 * the wheel.
 */
#include "gui/shell/StatusParts.h"

#include "gui/common/Fonts.h"

#include <QEvent>
#include <QLabel>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <numeric>

namespace velmora {

namespace {

constexpr int kArrowWidth = 16;

int sum(const QList<int>& widths) {
    return std::accumulate(widths.begin(), widths.end(), 0);
}

} // namespace

StatusParts::StatusParts(const QList<int>& widths, QWidget* parent)
    : QFrame(parent), m_designWidths(widths) {
    setFrameShape(QFrame::StyledPanel);
    for (int k = 0; k < widths.size(); ++k) {
        auto* part = new QLabel(this);
        part->setObjectName(QStringLiteral("part%1").arg(k));
        part->setFrameShape(QFrame::Panel);
        part->setFrameShadow(QFrame::Sunken);
        part->setContentsMargins(2, 0, 2, 0);
        m_parts << part;
    }
    auto arrow = [this](Qt::ArrowType type, int steps) {
        auto* b = new QToolButton(this);
        b->setArrowType(type);
        b->setAutoRaise(true);
        // A click on an arrow must not take the keyboard focus from the field being edited.
        b->setFocusPolicy(Qt::NoFocus);
        b->hide();
        connect(b, &QToolButton::clicked, this, [this, steps] { scrollParts(steps); });
        return b;
    };
    m_back = arrow(Qt::LeftArrow, -1);
    m_forward = arrow(Qt::RightArrow, 1);
    layoutParts();
}

QString StatusParts::partText(int part) const {
    return part >= 0 && part < m_parts.size() ? m_parts[part]->text() : QString();
}

void StatusParts::setPartText(int part, const QString& text) {
    if (part < 0 || part >= m_parts.size())
        return;
    m_parts[part]->setText(text);
    m_parts[part]->setToolTip(text);
    layoutParts();
}

void StatusParts::scrollParts(int steps) {
    // isHidden() tells whether the arrow itself was hidden. isVisible() would also be false while
    // the window is not yet shown.
    if (steps > 0 && m_forward->isHidden())
        return; // the last part is in sight already
    m_first = std::clamp(m_first + steps, 0, int(m_parts.size()) - 1);
    layoutParts();
}

void StatusParts::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    layoutParts();
}

void StatusParts::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    // Both can change the measured text widths or the frame, so the old layout no longer holds.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        layoutParts();
}

void StatusParts::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    // A wheel notch is 120 units, so a delta of 60 gives 0 and goes to the base class. Turning
    // down by one notch gives -1, which scrolls one part forward.
    const int notches = (delta.x() != 0 ? delta.x() : delta.y()) / 120;
    if (m_allShown || notches == 0) {
        QFrame::wheelEvent(event);
        return;
    }
    scrollParts(-notches);
    event->accept();
}

// Measures with the font passed in, not the labels' own, so layoutParts() can try sizes before
// applying one. The result may exceed `room`; the caller has to compare.
QList<int> StatusParts::partWidths(const QFont& font, int room) const {
    const QFontMetrics metrics(font);
    QList<int> natural, widths;
    for (const QLabel* part : m_parts) {
        const QMargins m = part->contentsMargins();
        // one pixel spare: a text exactly as wide as its box is never cut
        natural << metrics.horizontalAdvance(part->text()) + 2 * part->frameWidth() + m.left() +
                       m.right() + 1;
    }
    for (int k = 0; k < natural.size(); ++k)
        widths << std::max(natural[k], m_designWidths[k]);
    if (sum(widths) <= room)
        return widths;
    // The room beyond the texts goes to the parts short of their design width,
    // in proportion to what each lacks.
    const int spare = room - sum(natural);
    if (spare <= 0)
        return natural;
    int lacking = 0;
    for (int k = 0; k < natural.size(); ++k)
        lacking += widths[k] - natural[k];
    // Texts of 50 and 80 with design widths 100 and 110 in a room of 170 leave 40 spare and lack
    // 50 and 30. They become 50 + 50 * 40 / 80 = 75 and 80 + 30 * 40 / 80 = 95. `lacking` cannot
    // be 0 here, because the design widths overran a room that the texts alone fit. Rounding down
    // keeps the sum within the room.
    for (int k = 0; k < natural.size(); ++k)
        widths[k] = natural[k] + int(qint64(widths[k] - natural[k]) * spare / lacking);
    return widths;
}

void StatusParts::layoutParts() {
    const QRect area = contentsRect();
    const int room = area.width();
    QFont font = this->font();
    QList<int> widths = partWidths(font, room);
    // smaller texts, step by step, while they do not fit
    for (double scale = 0.95; sum(widths) > room && scale >= kSmallestScale - 0.001;
         scale -= 0.05) {
        font = scaledFont(this->font(), scale);
        widths = partWidths(font, room);
    }
    m_allShown = sum(widths) <= room;
    // Once everything fits, parts scrolled out of sight earlier must come back.
    if (m_allShown)
        m_first = 0;

    // Whole parts only, from the first one shown, with room kept for the
    // arrows of the parts out of sight.
    const int count = int(m_parts.size());
    int x = m_first > 0 ? kArrowWidth : 0;
    int last = m_first - 1; // the last part shown
    for (int k = m_first; k < count; ++k) {
        // The last part needs no room for a forward arrow. With three parts of 90 in a room of
        // 200, the second ends at 180, within 184, and the third is left out. Scrolled on by one,
        // the parts start at 16 and the last ends at 196, which fits.
        const int reserve = k < count - 1 && !m_allShown ? kArrowWidth : 0;
        if (x + widths[k] > room - reserve)
            break;
        m_parts[k]->setFont(font);
        m_parts[k]->setGeometry(area.x() + x, area.y(), widths[k], area.height());
        x += widths[k];
        last = k;
    }
    for (int k = 0; k < count; ++k)
        m_parts[k]->setVisible(k >= m_first && k <= last);

    // The texts out of sight stay readable as the arrows' tooltips, one to a line, with empty
    // parts left out.
    auto hiddenTexts = [this](int from, int to) {
        QStringList texts;
        for (int k = from; k < to; ++k)
            if (!m_parts[k]->text().isEmpty())
                texts << m_parts[k]->text();
        return texts.join(QLatin1Char('\n'));
    };
    m_back->setVisible(m_first > 0);
    m_back->setGeometry(area.x(), area.y(), kArrowWidth, area.height());
    m_back->setToolTip(hiddenTexts(0, m_first));
    m_forward->setVisible(last < count - 1);
    // QRect::right() is the last pixel inside, hence the + 1: an area 200 wide from 0 puts the
    // arrow at 184.
    m_forward->setGeometry(area.right() + 1 - kArrowWidth, area.y(), kArrowWidth, area.height());
    m_forward->setToolTip(hiddenTexts(last + 1, count));
}

} // namespace velmora
