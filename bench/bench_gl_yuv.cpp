// One 640 x 480 I420 frame through the Direct3D device on GL (luminance as L8, chroma interleaved
// into A8L8 through the texture locks, the YUV shader, a pre-transformed quad, the render target
// read back) against a bare GL 4.5 program doing the same with three R8 textures and a fragment
// shader of its own, on the same Mesa driver.
#include "Figures.h"

#include "platform/gfx/D3DX9.h"
#include "render/C3DObjs.h"

#include "GlBaseline.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace velmo_bench;

namespace {

constexpr int kW = 640, kH = 480;

std::vector<uint8_t> I420Frame()
{
    std::vector<uint8_t> frame(kW * kH * 3 / 2);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 13 + i / 641);
    return frame;
}

void BM_Ours_DeviceI420DrawReadBack(benchmark::State& state)
{
    const std::vector<uint8_t> frame = I420Frame();
    ComPtr<IDirect3D9> d3d;
    d3d.Attach(Direct3DCreate9(D3D_SDK_VERSION));
    ComPtr<IUnknown> made = RenderEngine::Create3DDevice();
    ComPtr<RenderEngine::I3DDevice> device;
    if (!d3d || made->QueryInterface(RenderEngine::I3DDevice::kIID, device.OutVoid()) < 0) {
        state.SkipWithError("no Direct3D device");
        return;
    }
    device->SetD3D(d3d);
    if (!device->Create(nullptr, kW, kH)) {
        state.SkipWithError("no Direct3D device");
        return;
    }
    IDirect3DDevice9* dev = device->GetD3DDevice();
    RenderEngine::Texture luma, chroma;
    device->CreateTexture(kW, kH, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, luma, nullptr);
    device->CreateTexture(kW / 2, kH / 2, 1, 0, D3DFMT_A8L8, D3DPOOL_MANAGED, chroma, nullptr);
    ComPtr<IDirect3DSurface9> target, copy;
    dev->GetRenderTarget(0, &target);
    dev->CreateOffscreenPlainSurface(kW, kH, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    struct Vertex {
        float x, y, z, rhw, u0, v0, u1, v1;
    };
    const float us = float(kW) / 1024, vs = float(kH) / 512;
    const Vertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0, 0, 0, 0},
                            {kW - 0.5f, -0.5f, 0, 1, us, 0, us, 0},
                            {kW - 0.5f, kH - 0.5f, 0, 1, us, vs, us, vs},
                            {-0.5f, kH - 0.5f, 0, 1, 0, vs, 0, vs}};
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX2);
    dev->SetTexture(0, luma.m_texture);
    dev->SetTexture(1, chroma.m_texture);
    std::vector<uint8_t> out(kW * kH * 4);
    // The frame's part of each texture only, as the frame renders lock it.
    const RECT lumaArea{0, 0, kW, kH}, chromaArea{0, 0, kW / 2, kH / 2};
    for (auto _ : state) {
        {
            RenderEngine::Texture::Lock lock(luma, &lumaArea);
            for (int y = 0; y < kH; ++y)
                std::memcpy(lock.m_bits + y * lock.m_pitch, frame.data() + y * kW, kW);
        }
        {
            RenderEngine::Texture::Lock lock(chroma, &chromaArea);
            const uint8_t* u = frame.data() + kW * kH;
            const uint8_t* v = u + kW * kH / 4;
            for (int y = 0; y < kH / 2; ++y) {
                uint8_t* row = lock.m_bits + y * lock.m_pitch;
                for (int x = 0; x < kW / 2; ++x) {
                    row[2 * x] = u[y * kW / 2 + x];
                    row[2 * x + 1] = v[y * kW / 2 + x];
                }
            }
        }
        dev->BeginScene();
        device->SetPixelShader(1);
        dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Vertex));
        device->SetPixelShader(0);
        dev->EndScene();
        dev->GetRenderTargetData(target, copy);
        D3DLOCKED_RECT locked;
        copy->LockRect(&locked, nullptr, 0);
        std::memcpy(out.data(), locked.pBits, out.size());
        copy->UnlockRect();
        benchmark::DoNotOptimize(out.data());
    }
}

// The same frame with plain GL: three R8 planes, one program, one framebuffer.
class BareGl {
public:
    bool Open()
    {
        if (!m_gl.Open())
            return false;
        glCreateTextures(GL_TEXTURE_2D, 3, m_planes);
        for (int i = 0; i < 3; ++i) {
            glTextureStorage2D(m_planes[i], 1, GL_R8, i ? kW / 2 : kW, i ? kH / 2 : kH);
            glTextureParameteri(m_planes[i], GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTextureParameteri(m_planes[i], GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        glCreateRenderbuffers(1, &m_color);
        glNamedRenderbufferStorage(m_color, GL_RGBA8, kW, kH);
        glCreateFramebuffers(1, &m_framebuffer);
        glNamedFramebufferRenderbuffer(m_framebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_color);
        glCreateVertexArrays(1, &m_vertexArray);
        const char* vertex = "#version 450 core\nout vec2 t;\nvoid main() {\n"
                             "  vec2 p = vec2((gl_VertexID & 1) * 2.0, (gl_VertexID >> 1) * 2.0);\n"
                             "  t = vec2(p.x, p.y);\n  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n}\n";
        const char* fragment = "#version 450 core\nin vec2 t;\nout vec4 c;\n"
                               "layout(binding = 0) uniform sampler2D Y;\nlayout(binding = 1) uniform sampler2D U;\n"
                               "layout(binding = 2) uniform sampler2D V;\nvoid main() {\n"
                               "  float y = texture(Y, t).r, u = texture(U, t).r, v = texture(V, t).r;\n"
                               "  c = vec4(1.164 * y + 1.596 * v - 0.87075, 1.164 * y - 0.391 * u - 0.813 * v + 0.52975,\n"
                               "           1.164 * y + 2.018 * u - 1.08175, 1.0);\n}\n";
        m_program = GlBaseline::Program(vertex, fragment);
        return m_program != 0;
    }
    ~BareGl()
    {
        if (m_program) {
            glDeleteProgram(m_program);
            glDeleteTextures(3, m_planes);
            glDeleteFramebuffers(1, &m_framebuffer);
            glDeleteRenderbuffers(1, &m_color);
            glDeleteVertexArrays(1, &m_vertexArray);
        }
    }

    void Frame(const uint8_t* i420, uint8_t* out)
    {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTextureSubImage2D(m_planes[0], 0, 0, 0, kW, kH, GL_RED, GL_UNSIGNED_BYTE, i420);
        glTextureSubImage2D(m_planes[1], 0, 0, 0, kW / 2, kH / 2, GL_RED, GL_UNSIGNED_BYTE, i420 + kW * kH);
        glTextureSubImage2D(m_planes[2], 0, 0, 0, kW / 2, kH / 2, GL_RED, GL_UNSIGNED_BYTE, i420 + kW * kH * 5 / 4);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glViewport(0, 0, kW, kH);
        glUseProgram(m_program);
        for (GLuint i = 0; i < 3; ++i)
            glBindTextureUnit(i, m_planes[i]);
        glBindVertexArray(m_vertexArray);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glReadPixels(0, 0, kW, kH, GL_BGRA, GL_UNSIGNED_BYTE, out);
    }

private:
    GlBaseline m_gl;
    GLuint m_planes[3] = {}, m_color = 0, m_framebuffer = 0, m_vertexArray = 0, m_program = 0;
};

void BM_Bare_GlI420DrawReadBack(benchmark::State& state)
{
    const std::vector<uint8_t> frame = I420Frame();
    BareGl gl;
    if (!gl.Open()) {
        state.SkipWithError("no GL 4.5 context");
        return;
    }
    std::vector<uint8_t> out(kW * kH * 4);
    for (auto _ : state) {
        gl.Frame(frame.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BM_Ours_DeviceI420DrawReadBack)->UseRealTime();
BENCHMARK(BM_Bare_GlI420DrawReadBack)->UseRealTime();

const Figures kFigures{
    Figure{"Direct3D device I420 640x480 upload+draw+read-back / bare GL", "BM_Ours_DeviceI420DrawReadBack/real_time",
           "BM_Bare_GlI420DrawReadBack/real_time", Goal::TimeAtMost, 1.5, Clock::Real},
};

} // namespace

BENCHMARK_MAIN();
