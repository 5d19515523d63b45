// Where the program's pictures and sounds come from. Every window loads its pictures by number (a PNG,
// an animation or an icon) and the sound code its sounds; the loaders of the lower folders (BitmapCore,
// the animations, the icons, the sound resources) ask the installed source first and fall back to a
// compiled-in file of that number. The program installs the skin it composes from the icon theme at
// start; tests install the probe pictures and tones.
#pragma once

#include "platform/win/WinTypes.h"

#include <QByteArray>
#include <QImage>

#include <vector>

enum class SkinKind { Png, Gif, Icon };

class ISkinSource {
public:
    virtual ~ISkinSource() = default;
    // The picture numbered `id` of `kind` (for an animation its first frame); null when the source has
    // none. Called from any thread: the answer must not change once the source is installed.
    virtual QImage Picture(UINT id, SkinKind kind) const = 0;
    // Every frame of the animation numbered `id`, in play order; empty when the source has none.
    virtual std::vector<QImage> Frames(UINT id) const = 0;
    // The bytes of the sound resource numbered `number` (a "WAVE" resource: MP3 or RIFF data); empty
    // when the source has none of its own.
    virtual QByteArray Sound(UINT number) const = 0;
};

// The source every later load asks (null: only the compiled-in files). The source must outlive its
// installation; installing another replaces it.
void InstallSkinSource(const ISkinSource* source);
const ISkinSource* InstalledSkinSource();

// The picture from the installed source, else the compiled-in file ":/png/<id>.png" (":/ico/<id>.png"
// for an icon, ":/gif/<id>.gif" for an animation's first frame); null when neither has it.
QImage LoadSkinPicture(UINT id, SkinKind kind);
// The animation's frames from the installed source, else decoded from ":/gif/<id>.gif".
std::vector<QImage> LoadSkinFrames(UINT id);
// The compiled-in file that a source of probe pictures or a test registers, decoded.
QImage SkinFilePicture(UINT id, SkinKind kind);
std::vector<QImage> SkinFileFrames(UINT id);
