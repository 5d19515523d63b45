// The program's skin: every picture of the role table (guiutils/SkinTable.h) composed once at start from
// the icon theme (the user's own first, then the breeze-dark icons compiled in), the country flags and
// code drawing in the skin's palette, at the sizes and with the cells the windows expect.
#pragma once

#include "guiutils/SkinTable.h"
#include "model/SkinSource.h"

#include <QImage>

#include <map>
#include <utility>
#include <vector>

class CSkinArt final : public ISkinSource {
public:
    // Composes every row. GUI thread, with the application made and the theme prepared
    // (PrepareSkinTheme).
    CSkinArt();

    QImage Picture(UINT id, SkinKind kind) const override;
    std::vector<QImage> Frames(UINT id) const override;
    // The program's sounds are compiled-in resources (guiutils/res/MakeSounds.cmake): none here.
    QByteArray Sound(UINT number) const override;

    // One composed picture of a row: a strip of its cells (or an animation's first frame).
    static QImage Compose(const SkinRow& row);
    // The frames of an animation row.
    static std::vector<QImage> ComposeFrames(const SkinRow& row);

private:
    std::map<std::pair<UINT, SkinKind>, std::vector<QImage>> m_art;
};

// The name of the icon theme compiled in, the fallback of every icon the user's theme lacks.
inline constexpr const char* kBundledIconTheme = "breeze-dark";

// Registers the compiled-in icons, flags and fonts, makes breeze-dark the icon fallback and the Windows
// faces the windows name draw in the compiled-in faces. GUI thread, after the application is made; once
// is enough, again does nothing.
void PrepareSkinTheme();
// The Windows faces that draw in Liberation Sans; "Tahoma" draws in Wine's Tahoma.
inline constexpr const char16_t* kSkinSansFaces[] = {u"Arial",        u"Verdana",        u"Segoe UI",
                                                     u"MS Shell Dlg", u"MS Shell Dlg 2", u"MS Sans Serif"};
// Makes the faces the windows name draw in the compiled-in faces (PrepareSkinTheme does it).
void UseSkinFaces();
// The skin composed once for the process (after PrepareSkinTheme).
const CSkinArt& ComposedSkinArt();
// PrepareSkinTheme, then installs the composed skin as the program's picture source.
void InstallSkinArt();
