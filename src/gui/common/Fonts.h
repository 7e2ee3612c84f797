#pragma once

#include <QFont>

#include <algorithm>

namespace velmora {

// `font` at `scale` of its size, whether that is given in points or pixels.
inline QFont scaledFont(const QFont& font, double scale) {
    QFont f = font;
    if (font.pointSizeF() > 0)
        f.setPointSizeF(font.pointSizeF() * scale);
    else if (font.pixelSize() > 0)
        f.setPixelSize(std::max(1, int(font.pixelSize() * scale)));
    return f;
}

} // namespace velmora
