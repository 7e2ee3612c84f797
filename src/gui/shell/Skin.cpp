/*
 * Sets the application's style sheet, Qt translations and fonts. A missing style sheet or
 * translation is passed over silently, leaving Qt's defaults.
 */
#include "gui/shell/Skin.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace velmora::Skin {

QString load(const QString& resource) {
    QFile f(resource);
    // A resource that cannot be opened looks like an empty sheet, which attach() skips.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(f.readAll());
}

void attach(QApplication& app, const QString& styleSheet) {
    if (!styleSheet.isEmpty())
        app.setStyleSheet(styleSheet);
}

void installQtTranslations(QApplication& app) {
    // installTranslator takes no ownership, so the application is made the parent and keeps the
    // translator alive. One that loaded nothing is deleted at once.
    auto* qt = new QTranslator(&app);
    if (qt->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                 QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
}

void installFontSubstitutes() {
    // Substitutes are tried in list order and only when the requested family is not installed, so
    // the serif face comes before the sans one.
    QFont::insertSubstitutions(QStringLiteral("宋体"), {QStringLiteral("Noto Serif CJK SC"),
                                                        QStringLiteral("Noto Sans CJK SC")});
    QFont::insertSubstitutions(QStringLiteral("SimSun"), {QStringLiteral("Noto Serif CJK SC"),
                                                          QStringLiteral("Noto Sans CJK SC")});
    QFont::insertSubstitutions(QStringLiteral("黑体"), {QStringLiteral("Noto Sans CJK SC")});
    QFont::insertSubstitutions(QStringLiteral("SimHei"), {QStringLiteral("Noto Sans CJK SC")});
    QFont f(QStringLiteral("Noto Sans CJK SC"));
    f.setPointSize(9);
    QApplication::setFont(f);
}

} // namespace velmora::Skin
