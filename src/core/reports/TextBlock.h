#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QRawFont>
#include <QRectF>
#include <QStringList>
#include <QStringView>
#include <array>
#include <unordered_map>

class QPainter;

namespace velmora {

// Texts in boxes of a fixed width, for one font: broken into lines that fit
// (at spaces and between Chinese characters, inside a word only when the word
// alone is too wide; closing punctuation stays on the line before), "\r\n" and
// "\n" starting a new line. Measuring and painting share the one breaking, and
// the advances of the characters are kept, so that a report of many thousands
// of cells is measured quickly.
class TextBlock {
public:
    explicit TextBlock(const QFont& font);

    const QFont& font() const { return m_font; }
    // The distance from one line to the next, in pixels of the font.
    qreal lineAdvance() const { return m_line; }
    // The lines of `text` in a box `width` pixels wide; one at least.
    QStringList lines(QStringView text, qreal width);
    int lineCount(QStringView text, qreal width);
    // Paints `text` inside `rect`, aligned as `align` says, broken into
    // lines as `lines` breaks it.
    void draw(QPainter& painter, const QRectF& rect, Qt::Alignment align, QStringView text);
    // Paints one line, vertically centred in `rect`. The glyphs are placed
    // from the kept advances and gathered until flush(), which paints all of
    // them in one go: no shaping and no painter call per cell, which makes a
    // PDF of thousands of pages several times faster. A text with a
    // character the font lacks is painted at once through the painter's own
    // text drawing, which falls back to other fonts.
    void drawLine(QPainter& painter, const QRectF& rect, Qt::Alignment align, QStringView text);
    // Paints the gathered glyphs; the painter must be the one they were
    // gathered for, in the same state.
    void flush(QPainter& painter);

    static bool hasLineBreak(QStringView text);

private:
    struct Glyph {
        quint32 index = 0; // 0: the font has none for the character
        qreal advance = 0;
    };
    const Glyph& glyph(char16_t c);
    qreal advance(char16_t c) { return glyph(c).advance; }
    // Calls `line(begin, end)` for every line.
    template <typename F> void breakLines(QStringView text, qreal width, F line);

    QFont m_font;
    QFontMetricsF m_metrics;
    QRawFont m_raw;
    qreal m_em;
    qreal m_line;
    std::unordered_map<char16_t, Glyph> m_glyphs;
    std::array<Glyph, 128> m_ascii{}; // the common characters without a lookup
    std::array<bool, 128> m_asciiKnown{};
    QList<quint32> m_indexes; // reused for every line drawn
    QList<QPointF> m_positions;
};

} // namespace velmora
