// Fonts the pages ask for by name.
#pragma once

#include <QFont>

namespace kv {

// The rounded hand-lettered face of the page labels, the meter captions and the programming
// signs: "Comic Sans MS". Few Linux desktops have it, and fontconfig's stand-in for it is often a
// calligraphic italic that is hard to read, so the font asks next for "Comic Neue" (a free face of
// the same kind, Debian's fonts-comic-neue) and then for the desktop's own sans serif, named by the
// family it resolves to: a generic name would leave the choice to fontconfig's guess again.
QFont LetteringFont(qreal pointSize);

} // namespace kv
