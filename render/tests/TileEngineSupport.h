// Shared pieces of the participant tests: a tile on the tile base, and a video-call engine whose
// video and phone groups are the real users groups holding such tiles.
#pragma once

#include "render/DDevice.h"
#include "render/UsersGroup.h"
#include "render/VideoObjBase.h"
#include "render/tests/RenderTestSupport.h"
#include "vcall/VCUser.h"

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

} // namespace render_test
