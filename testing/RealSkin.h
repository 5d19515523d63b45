// A test that looks at the program's own skin (guiutils/SkinArt.h) in place of the probe pictures:
// UseRealSkin installs the composed skin, pins the icon theme to the one compiled in (so that the
// machine's own theme cannot change a picture) and makes the windows' faces the compiled-in fonts;
// the guard puts the probe skin, the theme and the faces back when the test ends. Needs the
// application (testing/OffscreenApp.h).
#pragma once

#include "guiutils/SkinArt.h"
#include "platform/ui/gdi/Gdi.h"
#include "testing/probe_skin/ProbeSkin.h"

#include <QIcon>
#include <QString>

namespace testsupport {

class RealSkin {
public:
    RealSkin() : m_theme(QIcon::themeName())
    {
        PrepareSkinTheme();
        QIcon::setThemeName(QString::fromLatin1(kBundledIconTheme));
        UseSkinFaces();
        InstallSkinSource(&ComposedSkinArt());
    }
    ~RealSkin()
    {
        InstallSkinSource(&ProbeSkinSource());
        QIcon::setThemeName(m_theme);
        win::gdi::SetFaceFamily(u"Tahoma", u"DejaVu Sans");
        for (const char16_t* face : kSkinSansFaces)
            win::gdi::SetFaceFamily(face, u"DejaVu Sans");
    }
    RealSkin(const RealSkin&) = delete;
    RealSkin& operator=(const RealSkin&) = delete;

private:
    QString m_theme;
};

// [[nodiscard]]: the real skin lasts as long as the guard.
[[nodiscard]] inline RealSkin UseRealSkin() { return {}; }

} // namespace testsupport
