#include "core/reports/TextBlock.h"

#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

namespace velmora::TextBlock {

namespace {

QString withLineSeparators(QStringView text) {
    QString out = text.toString();
    out.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    out.replace(QLatin1Char('\n'), QChar::LineSeparator);
    out.replace(QLatin1Char('\r'), QChar::LineSeparator);
    return out;
}

// Lays the lines out from y = 0; returns the height.
double layOut(QTextLayout& layout, double width, Qt::Alignment align) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(align & Qt::AlignHorizontal_Mask);
    layout.setTextOption(option);
    double y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

} // namespace

bool hasLineBreak(QStringView text) {
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

double height(const QFont& font, QStringView text, double width) {
    QTextLayout layout(withLineSeparators(text), font);
    return layOut(layout, width, Qt::AlignLeft);
}

void draw(QPainter& painter, const QRectF& rect, const QFont& font, Qt::Alignment align,
          QStringView text) {
    QTextLayout layout(withLineSeparators(text), font);
    const double h = layOut(layout, rect.width(), align);
    double top = rect.top();
    if (align & Qt::AlignVCenter)
        top += (rect.height() - h) / 2;
    else if (align & Qt::AlignBottom)
        top += rect.height() - h;
    layout.draw(&painter, QPointF(rect.left(), std::max(top, rect.top())));
}

} // namespace velmora::TextBlock
