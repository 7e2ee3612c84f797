#pragma once

#include <QRect>
#include <QSize>

class QComboBox;
class QWidget;

namespace velmora::TextFit {

// What the screen of `window` (the primary screen before it has one) leaves
// for windows.
QRect availableArea(const QWidget& window);

// `window` at `wanted`, or smaller where the available area is smaller, its
// frame included, and moved into that area.
void fitToScreen(QWidget& window, QSize wanted);

// The width `combo` needs to show its current text and each of its items
// whole in its box.
int wholeTextWidth(const QComboBox& combo);

// A combo box narrower than some of its texts: its list opens as wide as its
// widest item, and the box shows its whole text as a tooltip while the text
// is wider than the box.
void showWholeTexts(QComboBox& combo);

} // namespace velmora::TextFit
