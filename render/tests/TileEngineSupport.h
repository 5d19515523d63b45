// Shared pieces of the participant tests: a tile on the tile base, and a video-call engine whose
// video and phone groups are the real users groups holding such tiles.
#pragma once

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "avsctrl/CodecsLib/VideoFrame.h"
#include "render/DDevice.h"
#include "render/UsersGroup.h"
#include "render/VideoObjBase.h"
#include "render/tests/RenderTestSupport.h"
#include "runtime/SysUtilsException.h"
#include "vcall/VCUser.h"

#include <new>
#include <string>
#include <vector>

namespace render_test {

class TestVideoTile final : public CImplVideoObjBase {
public:
    explicit TestVideoTile(CVCUser* user, bool phone = false) : CImplVideoObjBase(u"", user), phone(phone) {}
    const bool phone;

private:
    ~TestVideoTile() override = default;
};

inline CObjPtr<CVCUser> Participant(const char16_t* id, DWORD rid, bool self = false, bool telephone = false)
{
    CObjPtr<CVCUser> user(new CVCUser(id));
    user->SetRemoteId(rid);
    user->m_bSelf = self ? 1 : 0;
    if (telephone)
        user->m_Status.SetByte(CVCUserStatus::kTelephone, 1);
    return user;
}

// Gives the participant a 64 x 48 RGB frame of one colour.
inline void GiveFrame(CVCUser* user, BYTE r, BYTE g, BYTE b)
{
    CObjPtr<CVideoFrame> frame(new CVideoFrame);
    frame->m_nType = enVC_RGB24;
    frame->m_nWidth = 64;
    frame->m_nHeight = 48;
    std::vector<BYTE> bytes(64 * 48 * 3);
    for (size_t i = 0; i < bytes.size(); i += 3)
        bytes[i] = b, bytes[i + 1] = g, bytes[i + 2] = r;
    frame->Append(bytes.data(), static_cast<DWORD>(bytes.size()));
    user->SetFrame(frame.Get());
}

// A video-call engine with real users groups; its tiles are TestVideoTile. It notes the requests it
// makes of its window's side.
class TileEngine : public CImplVCRenEngBase {
public:
    explicit TileEngine(bool record = false)
    {
        m_record = record;
        SetDevice(device.Get());
        SetContinuous(false); // no render timer: the tests step the tree themselves
        Pause(false);
    }
    ~TileEngine() override
    {
        RemoveAllChildren();
    }
    int32_t GetEngineType() override { return kEngine2DRoom; }
    void BeginFrame() override {}
    void Present() override {}
    void GetSnapShot(BitmapCore&) override {}
    bool CreateLayers() override
    {
        m_videoGroup = new CImplGeneralVideoGroup;
        m_phoneGroup = new CImplGeneralPhoneGroup;
        AddChild(m_videoGroup.Get());
        AddChild(m_phoneGroup.Get());
        return CImplVCRenEngBase::CreateLayers();
    }
    ComPtr<IVCRenderObj> CreateVideoObject(CVCUser* user) override
    {
        ++videoTilesMade;
        return ComPtr<IVCRenderObj>(new TestVideoTile(user));
    }
    ComPtr<IVCRenderObj> CreatePhoneObject(CVCUser* user) override
    {
        ++phoneTilesMade;
        return ComPtr<IVCRenderObj>(new TestVideoTile(user, true));
    }
    void StopConnect() override { ++stopConnects; }
    void ShowUserMenu(CVCUser* user, int16_t code) override
    {
        menus.push_back((user ? std::string(user->GetId().begin(), user->GetId().end()) : "-") + " " + std::to_string(code));
    }
    void SetRenderMode(int32_t mode) { m_renderMode = mode; }
    void SetZoomed(bool zoomed) { m_zoomed = zoomed; }

    // The participant ids of a group's tiles in order, "*" after a hidden one.
    static std::string Ids(IVCRenEng::IUsersGroup* group)
    {
        std::string out;
        const int n = group->GetChildCount();
        for (int i = 0; i < n; ++i) {
            ComPtr<IVCRenderObj> tile = QueryRenderInterface<IVCRenderObj>(group->GetChild(i).Get());
            CObjPtr<CVCUser> user = tile ? tile->GetUser() : CObjPtr<CVCUser>();
            if (!out.empty())
                out += ",";
            out += user ? std::string(user->GetId().begin(), user->GetId().end()) : "?";
            if (tile && !tile->IsVisible())
                out += "*";
        }
        return out;
    }
    std::string VideoIds() { return Ids(GetVideoGroup()); }
    std::string PhoneIds() { return Ids(GetPhoneGroup()); }
    // Steps the tree `steps` times by 0.025 s.
    void Tick(int steps)
    {
        for (int i = 0; i < steps; ++i)
            Animate(nullptr, 0.025f);
    }

    ComPtr<CountingDevice> device{new CountingDevice};
    int videoTilesMade = 0, phoneTilesMade = 0, stopConnects = 0;
    std::vector<std::string> menus;
};

// A 2D device over a window id of its own; the test makes its back buffer (Create).
struct WindowDevice2D {
    WindowDevice2D()
    {
        window = win::CreateWindowId([](HWND, UINT, WPARAM, LPARAM) { return LRESULT(0); });
        ComPtr<IUnknown> made = Create2DDevice();
        EXPECT_EQ(made->QueryInterface(IDDevice::kIID, reinterpret_cast<void**>(&device)), S_OK);
    }
    ~WindowDevice2D()
    {
        device = nullptr;
        win::ui::ForgetFrameSlot(window);
        win::DestroyWindowId(window);
    }
    WindowDevice2D(const WindowDevice2D&) = delete;
    WindowDevice2D& operator=(const WindowDevice2D&) = delete;

    HWND window = nullptr;
    ComPtr<IDDevice> device;
};

// A 2D device that draws through a real one but fails to upload video frames as it is told.
class VideoFailingDevice final : public IDDevice {
public:
    explicit VideoFailingDevice(IDDevice* inner) : m_inner(inner) {}
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IUnknown::kIID || iid == IDevice::kIID || iid == IDDevice::kIID) {
            *out = static_cast<IDDevice*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    bool Create(HWND window, int32_t w, int32_t h) override { return m_inner->Create(window, w, h); }
    void SetWindow(HWND window) override { m_inner->SetWindow(window); }
    HWND GetWindow() override { return m_inner->GetWindow(); }
    HRESULT GetLastResult() override { return m_inner->GetLastResult(); }
    void Clear(uint8_t a, uint8_t r, uint8_t g, uint8_t b) override { m_inner->Clear(a, r, g, b); }
    void Present(RECT r) override { m_inner->Present(r); }
    void DrawSurface(const Surface& s, int32_t x, int32_t y, int32_t w, int32_t h) override
    {
        m_inner->DrawSurface(s, x, y, w, h);
    }
    void DrawImage(Gdiplus::Image* image, int32_t x, int32_t y) override { m_inner->DrawImage(image, x, y); }
    bool IsEmpty() override { return m_inner->IsEmpty(); }
    void CreateSurface(int32_t w, int32_t h, Surface& s) override { m_inner->CreateSurface(w, h, s); }
    void CreateVideoSurface(int32_t type, int32_t w, int32_t h, Surface& s) override
    {
        m_inner->CreateVideoSurface(type, w, h, s);
    }
    void UpdateVideoSurface(CVCUser* user, CObjPtr<CVideoFrame> frame, Surface& s) override
    {
        if (failure == Failure::Code)
            SYSUtils::RaiseHResult(code);
        if (failure == Failure::Other)
            throw std::bad_alloc();
        m_inner->UpdateVideoSurface(user, frame, s);
    }
    bool UpdateCoverSurface(CVCUser* user, const CVideoFrame& frame, int32_t w, int32_t h, Surface& s) override
    {
        if (failure == Failure::Code)
            SYSUtils::RaiseHResult(code);
        if (failure == Failure::Other)
            throw std::bad_alloc();
        return m_inner->UpdateCoverSurface(user, frame, w, h, s);
    }
    void DrawSurfaceRect(const RECT& d, const RECT& src, const Surface& s) override { m_inner->DrawSurfaceRect(d, src, s); }
    void DrawSurfaceTo(const RECT& d, const Surface& s) override { m_inner->DrawSurfaceTo(d, s); }
    Surface* GetBackBuffer() override { return m_inner->GetBackBuffer(); }

    enum class Failure { None, Code, Other } failure = Failure::None;
    HRESULT code = S_OK;

private:
    IDDevice* m_inner;
};

} // namespace render_test
