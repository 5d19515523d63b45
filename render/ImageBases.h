// The pictures the engines place beside the participant tiles: a picture object (the room's
// background), the logo and the panel behind the audio-only participants. Each keeps its picture
// twice, as a GDI+ bitmap (what textures are filled from) and as a BitmapCore copy, under a lock of its
// own, because a picture may be replaced from another thread while the engine draws it. These bases
// draw nothing; the Direct3D and flat engines add the drawing.
#pragma once

#include "model/BitmapCore.h"
#include "platform/ui/gdi/GdiPlus.h"
#include "render/RenderObj.h"
#include "render/VCRenderIfaces.h"
#include "runtime/CriticalSection.h"

#include <memory>
#include <string>

namespace RenderEngine {

struct IImage : IUnknown {
    static constexpr IID kIID = MakeGuid("46570714-992D-4B97-9CB2-AAC2A1851F06");

    // A copy of the picture (null: none); the object is marked dirty.
    virtual void SetImage(BitmapCore* picture) = 0;
    virtual BitmapCore* GetImage() = 0;
    // True: the picture fills the placement, its overflow cut; false: it is fitted whole.
    virtual void SetCropToFill(bool crop) = 0;
    virtual bool IsCropToFill() = 0;

protected:
    ~IImage() = default;
};

// The engine's logo.
struct ILogo : IUnknown {
    static constexpr IID kIID = MakeGuid("B5268DEF-8269-47EE-98F9-36D7D360C4F0");

    // A copy of the picture; null is ignored. The object is marked dirty; the drawn logo changes at
    // the next device set-up.
    virtual void SetImage(BitmapCore* picture) = 0;

protected:
    ~ILogo() = default;
};

// A picture in both forms.
struct HeldPicture {
    std::unique_ptr<Gdiplus::Bitmap> bitmap;
    BitmapCore core;

    // Copies `source` into both forms (empties them for null or an empty picture).
    void Set(const BitmapCore* source);
    void Clear();
    bool IsEmpty() const { return !bitmap; }
    SIZE Size() const;
};

// One more interface besides IRenderObj: its IUnknown goes to the render object's.
#define RENDER_OBJ_UNKNOWN                                                                                   \
    HRESULT QueryInterface(REFIID iid, void** out) override { return CImplRenderObjBase::QueryInterface(iid, out); } \
    ULONG AddRef() override { return CImplRenderObjBase::AddRef(); }                                         \
    ULONG Release() override { return CImplRenderObjBase::Release(); }

class CImplImageBase : public CImplRenderObjBase, public IImage {
public:
    explicit CImplImageBase(const std::u16string& name);
    RENDER_OBJ_UNKNOWN
    void* FindInterface(REFIID iid) override;

    void SetImage(BitmapCore* picture) override;
    BitmapCore* GetImage() override { return &m_picture.core; }
    void SetCropToFill(bool crop) override;
    bool IsCropToFill() override { return m_cropToFill; }

    CriticalSection& GetPictureLock() { return m_lock; }

protected:
    ~CImplImageBase() override = default;

    CriticalSection m_lock;
    HeldPicture m_picture;   // under m_lock
    bool m_changed = false;  // a new picture since the texture was last made; under m_lock
    bool m_cropToFill = true;
};

class CImplLogoBase : public CImplRenderObjBase, public ILogo {
public:
    // Loads the built-in logo (picture 10018) and takes its size as the placement.
    explicit CImplLogoBase(const std::u16string& name);
    RENDER_OBJ_UNKNOWN
    void* FindInterface(REFIID iid) override;

    void SetImage(BitmapCore* picture) override;

    CriticalSection& GetPictureLock() { return m_lock; }
    // Under GetPictureLock.
    HeldPicture& GetPicture() { return m_picture; }

protected:
    ~CImplLogoBase() override = default;

private:
    CriticalSection m_lock;
    HeldPicture m_picture;
};

class CImplPhonesBgBase : public CImplRenderObjBase {
public:
    // Makes the panel picture: the strip of picture 10103 repeated across 64 columns, which is also the
    // placement.
    explicit CImplPhonesBgBase(const std::u16string& name);

    CriticalSection& GetPictureLock() { return m_lock; }
    // Under GetPictureLock.
    HeldPicture& GetPicture() { return m_picture; }

    static constexpr int kWidth = 64;

protected:
    ~CImplPhonesBgBase() override = default;

private:
    CriticalSection m_lock;
    HeldPicture m_picture;
};

} // namespace RenderEngine
