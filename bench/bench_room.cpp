// The 3D room on Mesa's llvmpipe: one frame of the room at 640 x 480 with four video tiles (each
// participant's new 320 x 240 I420 picture uploaded, table, roof, screens and pictures drawn from the
// scene's vertex buffer, presented into the window's last-frame slot) against a bare GL 4.5 program
// that uploads the same pictures as luma and chroma textures and draws the same vertices (the room's
// placed vertex array, its camera's view and projection) and reads the frame back; and the
// re-transformation of the table's vertex range against a plain glm loop over the same vertices.
#include "BenchMain.h"
#include "Figures.h"

#include "platform/ui/FrameSlot.h"
#include "render/C3DRenderEngine.h"
#include "runtime/SysUtils.h"
#include "vcall/VCUser.h"

#include "GlBaseline.h"

#include <QApplication>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace velmo_bench;
using namespace RenderEngine;

namespace {

constexpr int kW = 640, kH = 480, kPicW = 320, kPicH = 240, kTiles = 4;
constexpr size_t kLuma = size_t(kPicW) * kPicH, kI420 = kLuma * 3 / 2;

// An I420 picture that differs by participant.
std::vector<BYTE> Picture(uint32_t seed)
{
    std::vector<BYTE> p(kI420);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<BYTE>((i * 2654435761u + seed * 97u) >> 13);
    return p;
}

CObjPtr<CVideoFrame> Frame(uint32_t seed)
{
    CObjPtr<CVideoFrame> frame(new CVideoFrame);
    frame->m_nType = enVC_I420;
    frame->m_nWidth = kPicW;
    frame->m_nHeight = kPicH;
    const std::vector<BYTE> bytes = Picture(seed);
    frame->Append(bytes.data(), static_cast<DWORD>(bytes.size()));
    return frame;
}

// A room engine on a 640 x 480 window id with the own preview and three others in layout 4.
struct Room {
    Room()
    {
        SysUtilsInitialize();
        window = win::CreateWindowId([](HWND, UINT, WPARAM, LPARAM) { return LRESULT(0); });
        win::ui::SetRenderClientSize(window, SIZE{kW, kH});
        if (!engine->Init(window, nullptr, true))
            return;
        engine->SetSize(kW, kH, false);
        // Joined while paused: placed at once.
        for (DWORD rid = 1; rid <= kTiles; ++rid) {
            users.emplace_back(new CVCUser(std::u16string(1, char16_t(u'a' + rid))));
            users.back()->SetRemoteId(rid);
            users.back()->m_bSelf = rid == 1;
            users.back()->SetFrame(Frame(rid).Get());
            engine->ClientUp(users.back().Get());
        }
        engine->Pause(false);
        ready = engine->GetDevice() != nullptr;
    }
    ~Room()
    {
        engine->Shutdown();
        engine = nullptr;
        win::ui::ForgetFrameSlot(window);
        win::DestroyWindowId(window);
    }

    HWND window = nullptr;
    ComPtr<CImplC3DRenderEng> engine{new CImplC3DRenderEng};
    std::vector<CObjPtr<CVCUser>> users;
    bool ready = false;
};

void BM_Ours_RoomFrameFourTiles(benchmark::State& state)
{
    Room room;
    if (!room.ready) {
        state.SkipWithError("no room engine");
        return;
    }
    // New pictures mark the engine dirty (not its tree): the video is drawn anew, the tiles' status
    // pictures are not repainted.
    auto frame = [&] {
        for (const CObjPtr<CVCUser>& user : room.users)
            room.engine->ClientFrame(user.Get());
        room.engine->Render(room.engine->GetDevice());
        room.engine->Present();
    };
    // The first frames make the textures and shader and paint the status pictures once.
    for (int i = 0; i < 3; ++i)
        frame();
    for (auto _ : state)
        frame();
    if (win::ui::LastPresentedFrame(room.window).size() != QSize(kW, kH))
        state.SkipWithError("nothing presented");
}

// The room's vertices placed for layout 4 and its camera's view and projection, made from the model.
struct PlacedRoom {
    std::vector<SceneVertex> vertices;
    D3DXMATRIX viewProjection;
    int32_t table = 0, roofEnd = 0;
    int32_t screens[kTiles] = {}, quads[kTiles] = {};

    bool Make()
    {
        CObjPtr<C3DRenderModel> model(new C3DRenderModel);
        if (!model->LoadModel(10010))
            return false;
        vertices.assign(model->m_vertices.get(), model->m_vertices.get() + model->m_vertexCount);
        auto place = [&](const char16_t* name, int32_t first, int32_t count) {
            const D3DXMATRIX world = WorldMatrix(model->FindObject(name)->m_placements[kTiles]);
            for (int32_t i = first; i < first + count; ++i) {
                const D3DXVECTOR3 p(vertices[i].x, vertices[i].y, vertices[i].z);
                D3DXVECTOR3 q;
                D3DXVec3TransformCoord(&q, &p, &world);
                vertices[i].x = q.x, vertices[i].y = q.y, vertices[i].z = q.z;
            }
        };
        CObjPtr<C3DObj> tableNode = model->FindObject(u"TABLE"), roofNode = model->FindObject(u"ROOF");
        table = tableNode->m_statusVertex;
        roofEnd = roofNode->m_status2Vertex + 1;
        place(u"TABLE", tableNode->m_statusVertex, tableNode->m_status2Vertex - tableNode->m_statusVertex + 1);
        place(u"ROOF", roofNode->m_statusVertex, roofNode->m_status2Vertex - roofNode->m_statusVertex + 1);
        for (int i = 0; i < kTiles; ++i) {
            const std::u16string name = u"VIDEO" + std::u16string(1, char16_t(u'0' + i));
            CObjPtr<C3DObj> node = model->FindObject(name);
            screens[i] = node->m_statusVertex;
            quads[i] = node->m_frameVertex;
            place(name.c_str(), node->m_statusVertex, 4);
            place(name.c_str(), node->m_frameVertex, 4);
        }
        const CameraFit fit = FitCamera(model->m_sceneAspect[kTiles], model->m_sceneHeight[kTiles], kW, kH, 0, false, false);
        const TileTransform& eye = model->FindObject(u"camera1")->m_placements[kTiles];
        const TileTransform& aim = model->FindObject(u"camera1_aim")->m_placements[kTiles];
        const D3DXVECTOR3 from(eye.x, eye.y, eye.z), at(aim.x, aim.y, aim.z), up(0, 0, 1);
        D3DXMATRIX view, projection, zoom;
        D3DXMatrixLookAtRH(&view, &from, &at, &up);
        D3DXMatrixPerspectiveFovRH(&projection, model->m_fieldOfView * 0.017453292f, float(kW) / kH, model->m_nearPlane,
                                   model->m_farPlane);
        D3DXMatrixScaling(&zoom, fit.zoom, fit.zoom, 1.0f);
        D3DXMatrixMultiply(&projection, &projection, &zoom);
        D3DXMatrixMultiply(&viewProjection, &view, &projection);
        return true;
    }
};

// The same frame with plain GL: one buffer of the placed vertices, per tile a luma and a chroma
// texture filled from the picture each frame, table and roof lit by their vertex colour, screens
// blended, pictures through a BT.601 shader, read back.
class BareGlRoom {
public:
    bool Open()
    {
        if (!m_room.Make() || !m_gl.Open())
            return false;
        glCreateBuffers(1, &m_buffer);
        glNamedBufferData(m_buffer, GLsizeiptr(m_room.vertices.size() * sizeof(SceneVertex)), m_room.vertices.data(),
                          GL_STATIC_DRAW);
        glCreateVertexArrays(1, &m_vertexArray);
        glVertexArrayVertexBuffer(m_vertexArray, 0, m_buffer, 0, sizeof(SceneVertex));
        const struct {
            GLuint index;
            GLint size;
            GLenum type;
            GLboolean normalized;
            GLuint offset;
        } attributes[] = {{0, 3, GL_FLOAT, GL_FALSE, 0},
                          {1, 4, GL_UNSIGNED_BYTE, GL_TRUE, offsetof(SceneVertex, diffuse)},
                          {2, 2, GL_FLOAT, GL_FALSE, offsetof(SceneVertex, u0)}};
        for (const auto& a : attributes) {
            glEnableVertexArrayAttrib(m_vertexArray, a.index);
            glVertexArrayAttribFormat(m_vertexArray, a.index, a.size, a.type, a.normalized, a.offset);
            glVertexArrayAttribBinding(m_vertexArray, a.index, 0);
        }
        glCreateTextures(GL_TEXTURE_2D, 2 * kTiles, m_textures);
        for (int i = 0; i < kTiles; ++i) {
            glTextureStorage2D(m_textures[2 * i], 1, GL_R8, 512, 256);
            glTextureStorage2D(m_textures[2 * i + 1], 1, GL_RG8, 256, 128);
            m_pictures.push_back(Picture(static_cast<uint32_t>(i + 1)));
        }
        for (GLuint t : m_textures) {
            glTextureParameteri(t, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTextureParameteri(t, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
        glCreateRenderbuffers(1, &m_color);
        glNamedRenderbufferStorage(m_color, GL_RGBA8, kW, kH);
        glCreateFramebuffers(1, &m_framebuffer);
        glNamedFramebufferRenderbuffer(m_framebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_color);
        const char* vertex = "#version 450 core\nuniform mat4 m;\nlayout(location = 0) in vec3 p;\n"
                             "layout(location = 1) in vec4 c;\nlayout(location = 2) in vec2 uv;\n"
                             "out vec4 colour;\nout vec2 t;\n"
                             "void main() { colour = c.bgra; t = uv; gl_Position = m * vec4(p, 1.0); }\n";
        const char* plain = "#version 450 core\nin vec4 colour;\nin vec2 t;\nout vec4 o;\n"
                            "void main() { o = vec4(colour.rgb * 0.6, colour.a); }\n";
        const char* video = "#version 450 core\nin vec4 colour;\nin vec2 t;\nout vec4 o;\n"
                            "layout(binding = 0) uniform sampler2D luma;\nlayout(binding = 1) uniform sampler2D chroma;\n"
                            "void main() {\n  float y = 1.164 * (texture(luma, t).r - 0.0625);\n"
                            "  vec2 uv = texture(chroma, t).rg - 0.5;\n"
                            "  o = vec4(y + 1.596 * uv.y, y - 0.391 * uv.x - 0.813 * uv.y, y + 2.018 * uv.x, 1.0);\n}\n";
        m_plain = GlBaseline::Program(vertex, plain);
        m_video = GlBaseline::Program(vertex, video);
        m_matrixPlain = glGetUniformLocation(m_plain, "m");
        m_matrixVideo = glGetUniformLocation(m_video, "m");
        m_chroma.resize(kLuma / 2);
        return m_plain != 0 && m_video != 0;
    }
    ~BareGlRoom()
    {
        if (m_vertexArray) {
            glDeleteProgram(m_plain);
            glDeleteProgram(m_video);
            glDeleteTextures(2 * kTiles, m_textures);
            glDeleteBuffers(1, &m_buffer);
            glDeleteVertexArrays(1, &m_vertexArray);
            glDeleteFramebuffers(1, &m_framebuffer);
            glDeleteRenderbuffers(1, &m_color);
        }
    }

    void Frame(uint8_t* out)
    {
        // The pictures arrive: luma as it is, the two chroma planes interleaved.
        for (int i = 0; i < kTiles; ++i) {
            const BYTE* p = m_pictures[size_t(i)].data();
            const BYTE *u = p + kLuma, *v = u + kLuma / 4;
            for (size_t k = 0; k < kLuma / 4; ++k) {
                m_chroma[2 * k] = u[k];
                m_chroma[2 * k + 1] = v[k];
            }
            glTextureSubImage2D(m_textures[2 * i], 0, 0, 0, kPicW, kPicH, GL_RED, GL_UNSIGNED_BYTE, p);
            glTextureSubImage2D(m_textures[2 * i + 1], 0, 0, 0, kPicW / 2, kPicH / 2, GL_RG, GL_UNSIGNED_BYTE,
                                m_chroma.data());
        }
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glViewport(0, 0, kW, kH);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBindVertexArray(m_vertexArray);
        glUseProgram(m_plain);
        glUniformMatrix4fv(m_matrixPlain, 1, GL_FALSE, &m_room.viewProjection.m[0][0]);
        glDrawArrays(GL_TRIANGLES, m_room.table, m_room.roofEnd - m_room.table);
        for (int i = 0; i < kTiles; ++i)
            glDrawArrays(GL_TRIANGLE_FAN, m_room.screens[i], 4);
        glUseProgram(m_video);
        glUniformMatrix4fv(m_matrixVideo, 1, GL_FALSE, &m_room.viewProjection.m[0][0]);
        for (int i = 0; i < kTiles; ++i) {
            glBindTextureUnit(0, m_textures[2 * i]);
            glBindTextureUnit(1, m_textures[2 * i + 1]);
            glDrawArrays(GL_TRIANGLE_FAN, m_room.quads[i], 4);
        }
        glReadPixels(0, 0, kW, kH, GL_BGRA, GL_UNSIGNED_BYTE, out);
    }

private:
    PlacedRoom m_room;
    GlBaseline m_gl;
    std::vector<std::vector<BYTE>> m_pictures;
    std::vector<BYTE> m_chroma;
    GLuint m_buffer = 0, m_vertexArray = 0, m_textures[2 * kTiles] = {}, m_color = 0, m_framebuffer = 0;
    GLuint m_plain = 0, m_video = 0;
    GLint m_matrixPlain = -1, m_matrixVideo = -1;
};

void BM_Bare_GlRoomFrame(benchmark::State& state)
{
    BareGlRoom gl;
    if (!gl.Open()) {
        state.SkipWithError("no GL 4.5 context or no model");
        return;
    }
    std::vector<uint8_t> out(size_t(kW) * kH * 4);
    for (auto _ : state) {
        gl.Frame(out.data());
        benchmark::DoNotOptimize(out.data());
    }
}

// ---- the table's range re-transformed -------------------------------------------------------------

TileTransform TablePlacement(C3DRenderModel* model) { return model->FindObject(u"TABLE")->m_placements[2]; }

void BM_Ours_TransformTableRange(benchmark::State& state)
{
    Room room;
    if (!room.ready) {
        state.SkipWithError("no room engine");
        return;
    }
    C3DRenderModel* model = room.engine->GetModel();
    CObjPtr<C3DObj> table = model->FindObject(u"TABLE");
    const int32_t count = table->m_status2Vertex - table->m_statusVertex + 1;
    TileTransform t = TablePlacement(model);
    for (auto _ : state) {
        t.rz += 0.5f;
        room.engine->TransformVertices(table->m_statusVertex, count, t);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The same vertices moved with glm into a plain array (ours also hands the range to the device's
// buffer when it unlocks).
void BM_Glm_TransformTableRange(benchmark::State& state)
{
    CObjPtr<C3DRenderModel> model(new C3DRenderModel);
    if (!model->LoadModel(10010)) {
        state.SkipWithError("no model");
        return;
    }
    CObjPtr<C3DObj> table = model->FindObject(u"TABLE");
    const int32_t first = table->m_statusVertex, count = table->m_status2Vertex - first + 1;
    const SceneVertex* source = model->m_vertices.get() + first;
    std::vector<SceneVertex> out(static_cast<size_t>(count));
    TileTransform t = TablePlacement(model.Get());
    for (auto _ : state) {
        t.rz += 0.5f;
        const glm::quat q = glm::quat(glm::radians(glm::vec3(t.rx, t.ry, t.rz)));
        const glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(t.x, t.y, t.z)) * glm::mat4_cast(q) *
                            glm::scale(glm::mat4(1.0f), glm::vec3(t.sx, t.sy, t.sz));
        for (int32_t i = 0; i < count; ++i) {
            SceneVertex v = source[i];
            const glm::vec4 p = m * glm::vec4(v.x, v.y, v.z, 1.0f);
            v.x = p.x / p.w, v.y = p.y / p.w, v.z = p.z / p.w;
            std::memcpy(&out[size_t(i)], &v, sizeof v);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_Ours_RoomFrameFourTiles)->UseRealTime();
BENCHMARK(BM_Bare_GlRoomFrame)->UseRealTime();
BENCHMARK(BM_Ours_TransformTableRange);
BENCHMARK(BM_Glm_TransformTableRange);

const Figures kFigures{
    Figure{"3D room frame 640x480, four video tiles, present / bare GL", "BM_Ours_RoomFrameFourTiles/real_time",
           "BM_Bare_GlRoomFrame/real_time", Goal::TimeAtMost, 2.0, Clock::Real},
    Figure{"3D room table range re-transformed (768 vertices) / glm loop", "BM_Ours_TransformTableRange",
           "BM_Glm_TransformTableRange", Goal::TimeAtMost, 3.0, Clock::Cpu},
};

} // namespace

// The tiles' status pictures draw text: a widget application on the offscreen platform lives for the
// whole run.
int main(int argc, char** argv) { return velmo_bench::RunBenchmarksInApp<QApplication>(argc, argv); }
