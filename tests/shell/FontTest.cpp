// The lettered controls ask for "Comic Sans MS", then "Comic Neue", then the desktop's sans serif,
// and what they get is one of those, never fontconfig's script stand-in. A second run of this test
// (see CMakeLists.txt) hides Comic Neue from fontconfig to show the last step.
#include "Harness.h"

#include <QFontDatabase>
#include <QFontInfo>

#include <gtest/gtest.h>

using namespace kv::testkit;

namespace {

// Installed, not merely a name fontconfig has a stand-in for.
bool installed(const char* family) {
    return QFontDatabase::families().contains(QString::fromLatin1(family), Qt::CaseInsensitive);
}

// The family a control should end up with on this machine.
QString expectedFamily() {
    for (const char* family : {"Comic Sans MS", "Comic Neue"})
        if (installed(family))
            return QString::fromLatin1(family);
    return QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
}

} // namespace

TEST(Lettering, PageLabelsMeterCaptionsAndSignsResolveToComicNeueOrTheDesktopSans) {
    if (qEnvironmentVariableIsSet("KV_FONTS_WITHOUT_COMIC_NEUE")) {
        ASSERT_FALSE(installed("Comic Neue"));
    } else {
        // The Makefile installs fonts-comic-neue; the package depends on it.
        ASSERT_TRUE(installed("Comic Neue"));
    }
    const QString expected = expectedFamily();
    Harness h;
    QStringList names;
    for (int i = 0; i < 6; ++i)
        names << QStringLiteral("txtPage(%1)").arg(i);
    for (int i = 0; i < 8; ++i)
        names << QStringLiteral("lblMeterLabel(%1)").arg(i) << QStringLiteral("lblMeter(%1)").arg(i);
    names << QStringLiteral("txtProgFlashSign") << QStringLiteral("txtProgRamSign");
    for (const QString& name : names) {
        const QFont font = h.find(name)->font();
        EXPECT_EQ(font.families().mid(0, 2).join(QStringLiteral(", ")).toStdString(), "Comic Sans MS, Comic Neue")
            << name.toStdString();
        EXPECT_EQ(QFontInfo(font).family().toStdString(), expected.toStdString()) << name.toStdString();
    }
}
