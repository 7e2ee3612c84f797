#pragma once

#include <QString>

class QApplication;

namespace velmora {

// The program's look: a style sheet compiled in as a resource.
namespace Skin {

inline constexpr const char* kResource = ":/style/velmora.qss";

// Reads the style sheet; "" when it cannot be loaded.
QString load(const QString& resource = QString::fromLatin1(kResource));

// Applies a loaded style sheet to the application; an empty one leaves the
// default look. Never shows anything.
void attach(QApplication& app, const QString& styleSheet);

// Font families: requests for 宋体 and 黑体 fall back to the Noto CJK fonts.
void installFontSubstitutes();

// Qt's own dialogs (file chooser, print dialog) in Chinese when the machine
// has Qt's translations; otherwise they stay as Qt ships them.
void installQtTranslations(QApplication& app);

} // namespace Skin

} // namespace velmora
