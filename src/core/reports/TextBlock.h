#pragma once

#include <QFont>
#include <QRectF>
#include <QStringView>

class QPainter;

namespace velmora {

// Texts of more than one line: wrapped at word boundaries or, where a word is
// wider than the box, anywhere, so nothing runs out of its box; "\r\n" and
// "\n" start a new line. Measuring and painting share the one layout.
namespace TextBlock {

bool hasLineBreak(QStringView text);
// Height in pixels of `text` in a box `width` pixels wide.
double height(const QFont& font, QStringView text, double width);
// Paints `text` inside `rect` (pixels), aligned as `align` says.
void draw(QPainter& painter, const QRectF& rect, const QFont& font, Qt::Alignment align,
          QStringView text);

} // namespace TextBlock

} // namespace velmora
