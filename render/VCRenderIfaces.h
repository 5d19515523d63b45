// The interfaces of the video-call scene's objects as the engines see them: call-state overlays
// (IUIObj), participant tiles (IVCRenderObj) and phone tiles (IPhoneObj), and link images
// (ILinkObject). The classes that implement them build on the render object base.
#pragma once

#include "render/RenderObj.h"
#include "render/VideoCallState.h"
#include "runtime/SysUtilsException.h"

#include <string>

class CSystemButton;
class CVCUser;
namespace Gdiplus {
class Graphics;
}

namespace RenderEngine {

// A call-state message shown over the scene (calling, busy, connecting ...).
struct IUIObj : virtual IRenderObj {
    static constexpr IID kIID = MakeGuid("4A8957B9-4AC7-4C99-80A0-E6A7C828D006");

    enum UIType : int32_t {
        uiCallCanceled = 0,
        uiEndOfCall = 1,
        uiMyCall = 2,
        uiSomeCall = 3,
        uiSwitchToConf = 4,
        uiNoRespond = 5,
        uiConfFailed = 6,
        uiConnectFailed = 7,
        uiConnecting = 8,
        uiBusy = 9,
        uiMyCallPhone = 10,
        uiSomeCallPhone = 11,
        uiRecordingNote = 12,
        uiRecordingNoteOther = 13,
        uiWaitForConnect = 14,
        uiSwitchingToStd = 15,
        uiSwitchingToHQ = 16,
        uiSwitchingToHQFail = 17,
        uiSwitchingToHD = 18,
        uiSwitchingToHDFail = 19,
        uiStartingSharing = 20,
        uiStoppingSharing = 21,
        uiEndSharing = 22,
        uiSharingExitMsg = 23,
        uiJoingSharing = 24,
        uiExitFullScreen = 25,
        uiSkypeCall = 26,
    };

    virtual void Init(const UIRecord& record) = 0;
    // Places the overlay in the engine's drawing area; `index` is its place among stacked overlays.
    virtual void Arrange(int areaWidth, int areaHeight, int index) = 0;
    virtual void SetType(int type) = 0;
    virtual int GetType() = 0;
    // No reference added.
    virtual CVCUser* GetFirstUser() = 0;
    virtual CVCUser* GetSecondUser() = 0;
    virtual UIRecord GetRecord() = 0;
    virtual SIZE GetObjectSize() = 0;

protected:
    ~IUIObj() = default;
};

// A participant's tile.
struct IVCRenderObj : virtual IRenderObj {
    static constexpr IID kIID = MakeGuid("9903D7DE-86C4-4E65-ACAC-DA3AF9F06AD2");

    virtual void SetUser(CVCUser* user) = 0;
    virtual CObjPtr<CVCUser> GetUser() = 0;
    virtual void SetVideoFlag(bool flag) = 0;
    virtual bool GetVideoFlag() = 0;
    virtual SIZE GetSize() = 0;
    virtual RECT GetVideoRect() = 0;
    // A new button of that name and image strip, with one reference; the caller adds it as a child.
    virtual ComPtr<IRenderObj> CreateButton(const std::u16string& name, CSystemButton* image) = 0;
    virtual void LayoutButtons() = 0;

protected:
    ~IVCRenderObj() = default;
};

// A small tile of the phones strip (a telephone participant or a minimized one).
struct IPhoneObj : virtual IVCRenderObj {
    static constexpr IID kIID = MakeGuid("DD11075F-711A-4E59-9E31-F856F4A78AF3");

    virtual void SetSizeMode(int mode) = 0;
    virtual int GetSizeMode() = 0;
    virtual void DrawInto(Gdiplus::Graphics& graphics) = 0;

protected:
    ~IPhoneObj() = default;
};

// An image that carries a link (the background of a scene).
struct ILinkObject : IUnknown {
    static constexpr IID kIID = MakeGuid("E5273A6C-AB24-4D98-B1E6-04D333628C25");

    virtual void SetLink(const std::u16string& link) = 0;
    virtual std::u16string GetLink() = 0;

protected:
    ~ILinkObject() = default;
};

// The interface `T` of `obj` with a reference added, or null when it does not answer it; a failure
// other than E_NOINTERFACE raises.
template <class T>
ComPtr<T> QueryRenderInterface(IUnknown* obj)
{
    ComPtr<T> out;
    if (!obj)
        return out;
    T* p = nullptr;
    const HRESULT hr = obj->QueryInterface(T::kIID, reinterpret_cast<void**>(&p));
    if (hr == E_NOINTERFACE)
        return out;
    if (FAILED(hr))
        SYSUtils::RaiseHResult(hr);
    out.Attach(p);
    return out;
}

} // namespace RenderEngine
