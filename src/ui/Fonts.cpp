/*
 * Builds a font that names its families in order of preference: the two lettering faces, then the
 * desktop's resolved sans serif when it is not already one of them.
 */
#include "Fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace kv {

QFont LetteringFont(qreal pointSize) {
    QStringList families = {QStringLiteral("Comic Sans MS"), QStringLiteral("Comic Neue")};
    const QString desktopSans = QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
    if (!desktopSans.isEmpty() && !families.contains(desktopSans))
        families.append(desktopSans);
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(pointSize);
    return font;
}

} // namespace kv
