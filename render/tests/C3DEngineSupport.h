// Shared pieces of the Direct3D engine tests: test frame renders that fill their placement with one
// colour per participant, a test status render that puts a framed, see-through picture on the device,
// and an engine on the Direct3D engine base whose video group holds flat 3D tiles laid out as a 2 x 2
// grid. The engine runs on the test thread with a virtual clock, drawing into a window id whose
// last-frame slot the tests probe.
#pragma once

#include "platform/threads/Tick.h"
#include "platform/ui/FrameSlot.h"
#include "render/C3DRenderEngBase.h"
#include "render/tests/RenderTestSupport.h"
#include "runtime/SysUtils.h"
#include "runtime/SysUtilsException.h"
#include "runtime/ThreadCtx.h"
#include "runtime/tests/LogTestSupport.h"
#include "vcall/VCUser.h"

#include <QImage>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace render_test {

// The colour a test frame render fills with: from the participant's remote id.
inline D3DCOLOR ParticipantColor(CVCUser* user)
{
    static const D3DCOLOR colors[] = {0xFFC80000, 0xFF00B400, 0xFF0000DC, 0xFFC8C800, 0xFF00C8C8};
    const DWORD rid = user ? user->GetRemoteId() : 0;
    return colors[rid % 5];
}

// A frame render of one kind: it accepts the frame types of its kind and fills the placement it is
// given with its participant's colour.
class SolidFrameRender final : public CImpl3DVideoObjectBase, public virtual I3DVideoRender {
public:
    SolidFrameRender(FrameRenderKind kind, const std::u16string& name, CVCUser* user, int32_t index)
        : kind(kind), index(index)
    {
        SetName(name);
        SetUser(user);
    }
    void* FindInterface(REFIID iid) override
    {
        if (iid == I3DVideoRender::kIID)
            return static_cast<I3DVideoRender*>(this);
        return CImpl3DVideoObjectBase::FindInterface(iid);
    }
    bool CanRender(CVCUser* user) override
    {
        CObjPtr<CVideoFrame> frame = user ? user->GetVideoFrame() : CObjPtr<CVideoFrame>();
        if (!frame)
            return false;
        bool drawable = false;
        const FrameRenderKind of = FrameRenderKindOf(frame->m_nType, &drawable);
        return of == kind && (drawable || kind == FrameRenderKind::Rgb);
    }
    bool UpdateTexture(IDevice*) override { return false; }
    void SetViewMode(bool, int, int) override {}
    bool RenderFlat(IDevice* device, ObjPlacement placement, bool flag) override
    {
        ++flatDraws;
        lastPlacement = placement;
        lastFlag = flag;
        ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
        if (IDirect3DDevice9* dev = d3 ? d3->GetD3DDevice() : nullptr) {
            const RECT r = placement.Bounds();
            const D3DRECT rect{r.left, r.top, r.right, r.bottom};
            dev->Clear(1, &rect, D3DCLEAR_TARGET, ParticipantColor(GetUser().Get()), 1.0f, 0);
        }
        return true;
    }

    const FrameRenderKind kind;
    const int32_t index;
    int flatDraws = 0;
    ObjPlacement lastPlacement;
    bool lastFlag = true;

private:
    ~SolidFrameRender() override = default;
};

// A status render: a white one-pixel frame with a green band under its top edge, see-through inside,
// put on the device with the tile base's textured quad (upright when the flag says so).
class FramedStatusRender final : public CImpl3DVideoObjectBase {
public:
    FramedStatusRender(const std::u16string& name, CVCUser* user, int32_t index, int32_t value)
        : index(index), value(value)
    {
        SetName(name);
        SetUser(user);
    }
    bool RenderFlat(IDevice* device, ObjPlacement placement, bool flag) override
    {
        ++flatDraws;
        lastPlacement = placement;
        lastFlag = flag;
        ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
        if (!d3)
            return true;
        if (!m_texture.m_texture) {
            const SIZE s = GetSize();
            if (d3->CreateTexture(s.cx, s.cy, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, m_texture, nullptr) < 0)
                return true;
            std::vector<uint32_t> pixels(static_cast<size_t>(s.cx) * s.cy, 0x00000000u);
            for (LONG y = 0; y < s.cy; ++y)
                for (LONG x = 0; x < s.cx; ++x) {
                    uint32_t& p = pixels[static_cast<size_t>(y) * s.cx + x];
                    if (x == 0 || y == 0 || x == s.cx - 1 || y == s.cy - 1)
                        p = 0xFFFFFFFFu;
                    else if (y >= 2 && y < 10)
                        p = 0xFF00FF00u;
                }
            m_texture.CopyFrom(reinterpret_cast<const uint8_t*>(pixels.data()), s.cx * 4, nullptr);
        }
        return DrawTexturedQuad(device, &m_texture, flag, placement);
    }
    bool DeleteDeviceObjects(IDevice* device) override
    {
        m_texture = Texture{};
        return CImpl3DVideoObjectBase::DeleteDeviceObjects(device);
    }

    const int32_t index, value;
    int flatDraws = 0;
    ObjPlacement lastPlacement;
    bool lastFlag = false;

private:
    ~FramedStatusRender() override = default;
    Texture m_texture;
};

// Installs the test renders as the factory's makers for the life of the object; counts what is made.
struct TestRenderMakers {
    TestRenderMakers()
    {
        SetFrameRenderMaker([this](FrameRenderKind kind, const std::u16string& name, CVCUser* user, int32_t index) {
            ++framesMade;
            if (throwOnFrame)
                SYSUtils::RaiseHResult(E_FAIL);
            return ComPtr<I3DVideoObject>(new SolidFrameRender(kind, name, user, index));
        });
        SetStatusRenderMaker([this](const std::u16string& name, CVCUser* user, int32_t index, int32_t value) {
            ++statusMade;
            return ComPtr<I3DVideoObject>(new FramedStatusRender(name, user, index, value));
        });
    }
    ~TestRenderMakers()
    {
        SetFrameRenderMaker(nullptr);
        SetStatusRenderMaker(nullptr);
    }
    int framesMade = 0, statusMade = 0;
    bool throwOnFrame = false;
};

// A Direct3D engine whose video group lays its flat tiles out as a 2 x 2 grid of the engine's size.
class Test3DEngine : public CImplC3DRenderEngBase {
public:
    Test3DEngine() { m_record = false; }
    int32_t GetEngineType() override { return kEngine3DRoom; }
    void WriteRecordingHeader(CRecWriteLock&) override {}
    bool CreateLayers() override
    {
        RemoveChild(u"Video");
        RemoveChild(u"Phone");
        m_videoGroup = new CImpl3DVideoGroup;
        m_phoneGroup = new CImplGeneralPhoneGroup;
        AddChild(m_videoGroup.Get());
        AddChild(m_phoneGroup.Get());
        return CImplVCRenEngBase::CreateLayers();
    }
    ComPtr<IVCRenderObj> CreateVideoObject(CVCUser* user) override
    {
        ComPtr<IVCRenderObj> tile(new CImpl3DVideoObject(u"", user, false));
        tile->SetVideoFlag(true);
        return tile;
    }
    void ArrangeVideos(bool) override
    {
        IUsersGroup* group = GetVideoGroup();
        if (!group)
            return;
        const int w = m_width / 2, h = m_height / 2;
        for (int i = 0; i < group->GetChildCount(); ++i)
            if (ComPtr<IRenderObj> tile = group->GetChild(i))
                tile->Place(ObjPlacement::FromRect((i % 2) * w, (i / 2) * h, w, h));
    }
    bool CreateVertexBuffer() override
    {
        ++vertexBuffers;
        return !failVertexBuffer;
    }
    void Present() override
    {
        ++presents;
        if (throwInPresent)
            SYSUtils::RaiseHResult(D3DERR_INVALIDCALL);
        CImplC3DRenderEngBase::Present();
    }
    bool Render(IDevice* device) override
    {
        ++renders;
        return CImplC3DRenderEngBase::Render(device);
    }
    using CImplC3DRenderEngBase::m_vertexBuffer;
    using CImplRenderEngineBase::m_height;
    using CImplRenderEngineBase::m_width;

    int vertexBuffers = 0, presents = 0, renders = 0;
    bool failVertexBuffer = false;
    bool throwInPresent = false; // Present raises as a failing device call does
};

// A participant whose latest frame is of type `type`.
inline CObjPtr<CVCUser> FrameParticipant(const char16_t* id, DWORD rid, int type)
{
    CObjPtr<CVCUser> user(new CVCUser(id));
    user->SetRemoteId(rid);
    CObjPtr<CVideoFrame> frame(new CVideoFrame);
    frame->m_nType = type;
    frame->m_nWidth = 16;
    frame->m_nHeight = 16;
    std::vector<BYTE> bytes(16 * 16 * 3, 0x40);
    frame->Append(bytes.data(), static_cast<DWORD>(bytes.size()));
    user->SetFrame(frame.Get());
    return user;
}

// Log texts with the source line of "RE: %s:%d" lines turned into "N", so tests read them by text.
inline std::vector<std::u16string> WithoutLines(const std::vector<std::u16string>& texts)
{
    static const std::regex line(":[0-9]+");
    std::vector<std::u16string> out;
    for (const std::u16string& t : texts) {
        const std::string narrow(t.begin(), t.end());
        const std::string replaced = std::regex_replace(narrow, line, ":N", std::regex_constants::format_first_only);
        out.emplace_back(replaced.begin(), replaced.end());
    }
    return out;
}

// The window's last presented frame; a frame that does not show `want` at (x, y) is kept as a PNG
// in <build>/render/tests-out/ and reported.
inline void ExpectProbe(const QImage& frame, int x, int y, QRgb want, const std::string& name)
{
    ASSERT_FALSE(frame.isNull()) << name << ": nothing presented";
    const QRgb got = frame.pixel(x, y) | 0xFF000000u;
    if (got == (want | 0xFF000000u))
        return;
    const std::string out = std::string(VELMO_BINARY_DIR) + "/render/tests-out/";
    std::filesystem::create_directories(out);
    frame.save(QString::fromStdString(out + name + ".png"), "PNG");
    ADD_FAILURE() << name << " at (" << x << ", " << y << "): got " << std::hex << got << " want " << (want | 0xFF000000u)
                  << "; the frame is kept in " << out << name << ".png";
}

// Render target 0 of a device, read through a system-memory copy.
inline QImage ReadTarget(IDirect3DDevice9* dev, int width, int height)
{
    ComPtr<IDirect3DSurface9> target, copy;
    QImage out(width, height, QImage::Format_RGB32);
    D3DLOCKED_RECT locked;
    if (dev->GetRenderTarget(0, &target) < 0 ||
        dev->CreateOffscreenPlainSurface(width, height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr) < 0 ||
        dev->GetRenderTargetData(target, copy) < 0 || copy->LockRect(&locked, nullptr, 0) < 0)
        return QImage();
    for (int y = 0; y < height; ++y)
        std::memcpy(out.scanLine(y), static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, size_t(width) * 4);
    copy->UnlockRect();
    return out;
}

// Checks an A8R8G8B8 texture asked for `width` x `height` with a level 0 of `levelWidth` x
// `levelHeight`, and answers that level's description (empty without a texture).
inline D3DSURFACE_DESC ExpectTextureLevel(const Texture& texture, int width, int height, UINT levelWidth,
                                          UINT levelHeight)
{
    D3DSURFACE_DESC level{};
    EXPECT_TRUE(texture.m_texture);
    if (!texture.m_texture)
        return level;
    EXPECT_EQ(texture.m_width, width);
    EXPECT_EQ(texture.m_height, height);
    EXPECT_EQ(texture.m_texture->GetLevelDesc(0, &level), S_OK);
    EXPECT_EQ(level.Width, levelWidth);
    EXPECT_EQ(level.Height, levelHeight);
    EXPECT_EQ(level.Format, D3DFMT_A8R8G8B8);
    return level;
}

inline QRgb RgbOf(D3DCOLOR c) { return qRgb((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

inline constexpr int kWidth = 320, kHeight = 240;

// An engine (Direct3D or 2D) on the test thread for a 320 x 240 window id, its clock moved by hand; the
// engine's log lines are read back from the log.
template <class Engine>
class C3DEngineFixture : public log_tests::LogTest {
protected:
    void SetUp() override
    {
        LogTest::SetUp();
        LogInit();
        ASSERT_TRUE(IsLogActive());
        SYSUtils::GetThreadCtx(&ctx);
        m_savedOffset = win::GetTickOffset();
        win::FreezeTickClock(true);
        win::SetTickOffset(win::TickOffsetFor(0x20000));
        window = win::CreateWindowId([](HWND, UINT, WPARAM, LPARAM) { return LRESULT(0); });
        win::ui::SetRenderClientSize(window, SIZE{kWidth, kHeight});
    }
    void TearDown() override
    {
        if (engine)
            engine->Shutdown();
        engine = nullptr;
        gfx::testing::GetSeam() = {};
        win::ui::ForgetFrameSlot(window);
        win::DestroyWindowId(window);
        win::SetTickOffset(m_savedOffset);
        win::FreezeTickClock(false);
        ctx = nullptr;
        LogTest::TearDown();
    }
    // Init with the window, the size of the window, and resumed: the device exists. The window flag
    // false lays the tiles out flat.
    void Start(COLORREF background = RGB(0, 0, 0), bool windowFlag = false)
    {
        ASSERT_TRUE(engine->Init(window, nullptr, windowFlag));
        engine->SetBackgroundColor(background);
        engine->SetSize(kWidth, kHeight, false);
        engine->Pause(false);
        ASSERT_NE(engine->GetDevice(), nullptr);
        ASSERT_FALSE(engine->IsDeviceLost());
    }
    // One render tick.
    void Tick()
    {
        win::SetTickOffset(win::GetTickOffset() + kRenderTickMs + 1);
        ctx->RunSchedules();
    }
    QImage Frame() { return win::ui::LastPresentedFrame(window); }
    IDirect3DDevice9* D3D()
    {
        ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(engine->GetDevice());
        return d3 ? d3->GetD3DDevice() : nullptr;
    }
    std::vector<std::u16string> Logged() { return WithoutLines(LoggedBy(u"C3DRenderEngBase")); }
    // The lines of failures the engine's catch-all handlers kept it going through.
    std::vector<std::u16string> LoggedFailures()
    {
        std::vector<std::u16string> out;
        for (const std::u16string& line : LoggedBy(u"RenderEngine"))
            if (line.find(u" failed: ") != std::u16string::npos)
                out.push_back(line);
        return out;
    }
    // The log lines without those of ConfigRender.
    std::vector<std::u16string> LoggedBesidesConfig()
    {
        std::vector<std::u16string> out;
        for (const std::u16string& line : Logged())
            if (line.rfind(u"3D: Config", 0) != 0 && line != u"Using hardware antialiasing.")
                out.push_back(line);
        return out;
    }
    // Whether this machine's device antialiases with two samples.
    bool TwoSamples()
    {
        return engine->GetD3D()->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE,
                                                            D3DMULTISAMPLE_2_SAMPLES, nullptr) >= 0;
    }

    ComPtr<SYSUtils::IThreadCtx> ctx;
    HWND window = nullptr;
    ComPtr<Engine> engine{new Engine};

private:
    int64_t m_savedOffset = 0;
};
using C3DEngineTest = C3DEngineFixture<Test3DEngine>;

} // namespace render_test
