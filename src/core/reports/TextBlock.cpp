/*
 * Breaks text into lines of a given width and paints them as glyph runs in one font. breakLines()
 * finds the line ends for both lines() and lineCount(), so a measured height matches what draw()
 * paints. All widths come from glyph(), which asks the font once per character and remembers the
 * answer. drawLine() only gathers positioned glyphs, so nothing gathered shows until flush() is
 * called.
 */
#include "core/reports/TextBlock.h"

#include <QGlyphRun>
#include <QPainter>

namespace velmora {

namespace {

// Punctuation that never starts a line: it hangs at the end of the line before.
bool closing(char16_t c) {
    switch (c) {
    case u'，':
    case u'。':
    case u'、':
    case u'；':
    case u'：':
    case u'？':
    case u'！':
    case u'）':
    case u'》':
    case u'」':
    case u'』':
    case u'”':
    case u'’':
    case u'】':
    case u',':
    case u'.':
    case u';':
    case u':':
    case u'?':
    case u'!':
    case u')':
    case u']':
    case u'%':
        return true;
    default:
        return false;
    }
}

// Characters between which a line may break without a space: the Chinese
// ones (and the full-width forms).
bool ideographic(char16_t c) {
    return c >= 0x2E80;
}

} // namespace

TextBlock::TextBlock(const QFont& font)
    : m_font(font), m_metrics(font), m_raw(QRawFont::fromFont(font)),
      m_em(font.pixelSize() > 0 ? font.pixelSize() : m_metrics.height()), m_line(m_em * 1.2) {}

bool TextBlock::hasLineBreak(QStringView text) {
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

const TextBlock::Glyph& TextBlock::glyph(char16_t c) {
    if (c < 128 && m_asciiKnown[c])
        return m_ascii[c];
    auto it = m_glyphs.find(c);
    if (it != m_glyphs.end())
        return it->second;
    Glyph g;
    if (!QChar::isSurrogate(c) && m_raw.isValid()) {
        const QList<quint32> index = m_raw.glyphIndexesForString(QString(QChar(c)));
        if (index.size() == 1 && index[0] != 0) {
            g.index = index[0];
            g.advance = m_raw.advancesForGlyphIndexes(index).value(0).x();
        }
    }
    // Index 0 sends drawLine() to the painter's own text drawing, but the width is still needed
    // for breaking. Each half of a surrogate pair counts half an em, so the pair counts one.
    if (g.index == 0)
        g.advance = QChar::isSurrogate(c) ? m_em / 2 : m_metrics.horizontalAdvance(QChar(c));
    if (c < 128) {
        m_ascii[c] = g;
        m_asciiKnown[c] = true;
        return m_ascii[c];
    }
    return m_glyphs.emplace(c, g).first->second;
}

template <typename F> void TextBlock::breakLines(QStringView text, qreal width, F line) {
    const qsizetype n = text.size();
    qsizetype start = 0;
    // The test includes n, so an empty text still gives one empty line and "a\n" gives two.
    while (start <= n) {
        // one paragraph: up to the next line break
        qsizetype end = start;
        while (end < n && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        qsizetype lineStart = start;
        qsizetype lastBreak = -1; // a break is allowed before this position
        qreal used = 0;
        for (qsizetype i = start; i < end; ++i) {
            const char16_t c = text[i].unicode();
            const qreal a = advance(c);
            if (i > lineStart &&
                (ideographic(c) || text[i - 1] == u' ' || ideographic(text[i - 1].unicode())))
                lastBreak = i;
            // The test on lineStart puts at least one character on each line, so a width smaller
            // than a character still makes progress. Closing punctuation is let past the width,
            // and the next other character then breaks.
            if (used + a > width && i > lineStart && !closing(c)) {
                // Goes back to the last allowed break, or cuts inside the word if there is none.
                // The characters carried over are measured again: with width 30 and 10 per
                // character, "a bcd" breaks at "c", giving "a " and "bcd", and the new line starts
                // with the 10 of "b".
                const qsizetype at = lastBreak > lineStart ? lastBreak : i;
                line(lineStart, at);
                lineStart = at;
                lastBreak = -1;
                used = 0;
                for (qsizetype k = lineStart; k < i; ++k)
                    used += advance(text[k].unicode());
            }
            used += a;
        }
        line(lineStart, end);
        if (end >= n)
            break;
        // "\r\n" is one break
        start = end + ((text[end] == u'\r' && end + 1 < n && text[end + 1] == u'\n') ? 2 : 1);
    }
}

QStringList TextBlock::lines(QStringView text, qreal width) {
    QStringList out;
    breakLines(text, width,
               [&](qsizetype b, qsizetype e) { out << text.mid(b, e - b).toString(); });
    return out;
}

int TextBlock::lineCount(QStringView text, qreal width) {
    int count = 0;
    breakLines(text, width, [&](qsizetype, qsizetype) { ++count; });
    return count;
}

void TextBlock::draw(QPainter& painter, const QRectF& rect, Qt::Alignment align, QStringView text) {
    painter.setFont(m_font);
    const QStringList all = lines(text, rect.width());
    const qreal h = all.size() * m_line;
    qreal y = rect.top();
    if (align & Qt::AlignVCenter)
        y += (rect.height() - h) / 2;
    else if (align & Qt::AlignBottom)
        y += rect.height() - h;
    // A text taller than the box starts at the top and runs out below, instead of losing its first
    // lines above.
    y = std::max(y, rect.top());
    for (const QString& l : all) {
        // The rectangle is exactly one line high, so top, centre and bottom alignment all give the
        // same middle in drawLine().
        drawLine(painter, QRectF(rect.left(), y, rect.width(), m_line), align, l);
        y += m_line;
    }
}

void TextBlock::drawLine(QPainter& painter, const QRectF& rect, Qt::Alignment align,
                         QStringView text) {
    // Glyphs of earlier lines may still be waiting for flush(); those from this index on belong to
    // this line.
    const qsizetype mark = m_indexes.size();
    qreal x = 0;
    for (QChar ch : text) {
        const Glyph& g = glyph(ch.unicode());
        if (g.index == 0) {
            // Takes back only this line's glyphs, as the painter draws the whole line itself.
            m_indexes.resize(mark);
            m_positions.resize(mark);
            painter.setFont(m_font);
            painter.drawText(rect,
                             int(align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter |
                                 Qt::TextSingleLine | Qt::TextDontClip,
                             text.toString());
            return;
        }
        m_indexes.append(g.index);
        m_positions.append(QPointF(x, 0));
        x += g.advance;
    }
    // Alignment needs the full width x, so the glyphs are first placed from 0 and shifted
    // afterwards. A text 40 wide, centred in a box 100 wide, starts 30 from the left.
    qreal left = rect.left();
    if (align & Qt::AlignRight)
        left = rect.right() - x;
    else if (align & Qt::AlignHCenter)
        left = rect.left() + (rect.width() - x) / 2;
    // centred in the box, or in the first or last line's height of it
    qreal middle = rect.center().y();
    if (align & Qt::AlignTop)
        middle = rect.top() + m_line / 2;
    else if (align & Qt::AlignBottom)
        middle = rect.bottom() - m_line / 2;
    // Glyph positions lie on the baseline. With ascent 16 and descent 4 it is 6 below the middle,
    // so the text reaches 10 to either side of it.
    const QPointF origin(left, middle + (m_raw.ascent() - m_raw.descent()) / 2);
    for (qsizetype i = mark; i < m_positions.size(); ++i)
        m_positions[i] += origin;
}

void TextBlock::flush(QPainter& painter) {
    if (m_indexes.isEmpty())
        return;
    QGlyphRun run;
    run.setRawFont(m_raw);
    run.setGlyphIndexes(m_indexes);
    run.setPositions(m_positions);
    // The positions are already in painter coordinates, hence the zero origin.
    painter.drawGlyphRun(QPointF(0, 0), run);
    m_indexes.clear();
    m_positions.clear();
}

} // namespace velmora
