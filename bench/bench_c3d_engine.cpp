// One full frame of a Direct3D engine at 640 x 480 (clear with the darkened background, four flat
// participant tiles whose frame renders put a 128 x 128 picture on the device as a textured quad,
// present into the window's last-frame slot) against a bare GL 4.5 program doing the same clear,
// four textured quads and read-back on the same Mesa driver.
#include "BenchMain.h"
#include "Figures.h"

#include "platform/threads/MsgQueue.h"
#include "platform/ui/FrameSlot.h"
#include "render/C3DRenderEngBase.h"
#include "runtime/SysUtils.h"
#include "vcall/VCUser.h"

#include "GlBaseline.h"

#include <QGuiApplication>

#include <cstdint>
#include <vector>

using namespace velmo_bench;
using namespace RenderEngine;

namespace {

constexpr int kW = 640, kH = 480, kPicture = 128;

std::vector<uint32_t> Picture(uint32_t seed)
{
    std::vector<uint32_t> p(kPicture * kPicture);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u + seed);
    return p;
}

// A frame render that puts its participant's picture into the placement it is given.
class PictureRender final : public CImpl3DVideoObjectBase, public virtual I3DVideoRender {
public:
    PictureRender(const std::u16string& name, CVCUser* user)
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
    bool CanRender(CVCUser*) override { return true; }
    // The picture never changes: its texture is made once, on the first draw.
    bool UpdateTexture(IDevice*) override { return false; }
    void SetViewMode(bool, int, int) override {}
    bool RenderFlat(IDevice* device, ObjPlacement placement, bool) override
    {
        if (!m_texture.m_texture) {
            ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
            if (!d3 || d3->CreateTexture(kPicture, kPicture, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, m_texture, nullptr) < 0)
                return true;
            const std::vector<uint32_t> picture = Picture(GetUser()->GetRemoteId());
            m_texture.CopyFrom(reinterpret_cast<const uint8_t*>(picture.data()), kPicture * 4, nullptr);
        }
        return DrawTexturedQuad(device, &m_texture, true, placement);
    }

private:
    ~PictureRender() override = default;
    Texture m_texture;
};

class BenchEngine final : public CImplC3DRenderEngBase {
public:
    BenchEngine() { m_record = false; }
    int32_t GetEngineType() override { return kEngine3DRoom; }
    void WriteRecordingHeader(CRecWriteLock&) override {}
    bool CreateLayers() override
    {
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
        for (int i = 0; group && i < group->GetChildCount(); ++i)
            if (ComPtr<IRenderObj> tile = group->GetChild(i))
                tile->Place(ObjPlacement::FromRect((i % 2) * kW / 2, (i / 2) * kH / 2, kW / 2, kH / 2));
    }

private:
    ~BenchEngine() override = default;
};

void BM_Ours_EngineFrameFourTiles(benchmark::State& state)
{
    SysUtilsInitialize();
    SetFrameRenderMaker([](FrameRenderKind, const std::u16string& name, CVCUser* user, int32_t) {
        return ComPtr<I3DVideoObject>(new PictureRender(name, user));
    });
    const HWND window = win::CreateWindowId([](HWND, UINT, WPARAM, LPARAM) { return LRESULT(0); });
    win::ui::SetRenderClientSize(window, SIZE{kW, kH});
    {
        ComPtr<BenchEngine> engine(new BenchEngine);
        std::vector<CObjPtr<CVCUser>> users;
        if (!engine->Init(window, nullptr, false)) {
            state.SkipWithError("no Direct3D engine");
        } else {
            engine->SetBackgroundColor(RGB(200, 128, 0));
            engine->SetSize(kW, kH, false);
            engine->Pause(false);
            for (DWORD rid = 1; rid <= 4; ++rid) {
                users.emplace_back(new CVCUser(std::u16string(1, char16_t(u'a' + rid))));
                users.back()->SetRemoteId(rid);
                engine->ClientUp(users.back().Get());
            }
            // Each frame is one of a steady call: the engine is marked for a new frame, not every
            // tile for a full repaint, so a tile's status layer (its name and state, painted with
            // GDI+ and uploaded) is made at its first draw and again only when it changes, as the
            // participant's picture is.
            for (auto _ : state) {
                engine->SetDirtyEx(true, false);
                engine->Render(engine->GetDevice());
                engine->Present();
            }
            if (win::ui::LastPresentedFrame(window).size() != QSize(kW, kH))
                state.SkipWithError("nothing presented");
            engine->Shutdown();
        }
    }
    SetFrameRenderMaker(nullptr);
    win::ui::ForgetFrameSlot(window);
    win::DestroyWindowId(window);
}

// The same frame with plain GL: four textures, one program, one framebuffer, read back.
class BareGl {
public:
    bool Open()
    {
        if (!m_gl.Open())
            return false;
        glCreateTextures(GL_TEXTURE_2D, 4, m_textures);
        for (int i = 0; i < 4; ++i) {
            const std::vector<uint32_t> picture = Picture(static_cast<uint32_t>(i + 1));
            glTextureStorage2D(m_textures[i], 1, GL_RGBA8, kPicture, kPicture);
            glTextureSubImage2D(m_textures[i], 0, 0, 0, kPicture, kPicture, GL_BGRA, GL_UNSIGNED_BYTE, picture.data());
            glTextureParameteri(m_textures[i], GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTextureParameteri(m_textures[i], GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
        glCreateRenderbuffers(1, &m_color);
        glNamedRenderbufferStorage(m_color, GL_RGB8, kW, kH);
        glCreateFramebuffers(1, &m_framebuffer);
        glNamedFramebufferRenderbuffer(m_framebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_color);
        glCreateVertexArrays(1, &m_vertexArray);
        const char* vertex = "#version 450 core\nuniform vec4 r;\nout vec2 t;\nvoid main() {\n"
                             "  vec2 p = vec2(gl_VertexID & 1, gl_VertexID >> 1);\n  t = p;\n"
                             "  gl_Position = vec4(mix(r.xy, r.zw, p), 0.0, 1.0);\n}\n";
        const char* fragment = "#version 450 core\nin vec2 t;\nout vec4 c;\nlayout(binding = 0) uniform sampler2D s;\n"
                               "void main() { c = texture(s, t); }\n";
        m_program = GlBaseline::Program(vertex, fragment);
        m_rect = glGetUniformLocation(m_program, "r");
        return m_program != 0;
    }
    ~BareGl()
    {
        if (m_program) {
            glDeleteProgram(m_program);
            glDeleteTextures(4, m_textures);
            glDeleteFramebuffers(1, &m_framebuffer);
            glDeleteRenderbuffers(1, &m_color);
            glDeleteVertexArrays(1, &m_vertexArray);
        }
    }

    void Frame(uint8_t* out)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glViewport(0, 0, kW, kH);
        glClearColor(24 / 255.0f, 10 / 255.0f, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(m_program);
        glBindVertexArray(m_vertexArray);
        for (int i = 0; i < 4; ++i) {
            const float x0 = (i % 2) - 1.0f, y0 = (i / 2) - 1.0f;
            glUniform4f(m_rect, x0, y0, x0 + 1.0f, y0 + 1.0f);
            glBindTextureUnit(0, m_textures[i]);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        glReadPixels(0, 0, kW, kH, GL_BGRA, GL_UNSIGNED_BYTE, out);
    }

private:
    GlBaseline m_gl;
    GLuint m_textures[4] = {}, m_color = 0, m_framebuffer = 0, m_vertexArray = 0, m_program = 0;
    GLint m_rect = -1;
};

void BM_Bare_GlFrameFourQuads(benchmark::State& state)
{
    BareGl gl;
    if (!gl.Open()) {
        state.SkipWithError("no GL 4.5 context");
        return;
    }
    std::vector<uint8_t> out(kW * kH * 4);
    for (auto _ : state) {
        gl.Frame(out.data());
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BM_Ours_EngineFrameFourTiles)->UseRealTime();
BENCHMARK(BM_Bare_GlFrameFourQuads)->UseRealTime();

const Figures kFigures{
    Figure{"Direct3D engine frame 640x480, four flat tiles, present / bare GL", "BM_Ours_EngineFrameFourTiles/real_time",
           "BM_Bare_GlFrameFourQuads/real_time", Goal::TimeAtMost, 2.0, Clock::Real},
};

} // namespace

// The tiles' status pictures draw text: a GUI application on the offscreen platform lives for the
// whole run.
int main(int argc, char** argv) { return velmo_bench::RunBenchmarksInApp<QGuiApplication>(argc, argv); }
