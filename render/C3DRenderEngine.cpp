#include "render/C3DRenderEngine.h"

#include "runtime/Log.h"

#include <cstring>
#include <utility>

#define RE_LOG(level) LOG_SITE_NAMED("vren", u"C3DRenderEngine", level)

namespace RenderEngine {

namespace {

constexpr uint32_t kVertexBytes = sizeof(SceneVertex);
constexpr int32_t kQuadVertices = 4;
constexpr int32_t kSceneModelResource = 10010;

float& U(SceneVertex& v, int32_t set) { return set == 0 ? v.u0 : v.u1; }
float& V(SceneVertex& v, int32_t set) { return set == 0 ? v.v0 : v.v1; }

} // namespace

// ---- layout arithmetic --------------------------------------------------------------------------

void FitGrid(int32_t count, int32_t width, int32_t height, int32_t bottomMargin, GridFit& grid)
{
    grid.scale = 0;
    grid.columns = 0;
    grid.rows = 0;
    if (count <= 0)
        return;
    float best = 0;
    for (int32_t c = 1; c <= count; ++c) {
        const int32_t r = count / c + (count % c ? 1 : 0);
        const int32_t availW = width - kGridGap - kGridGap * c;
        const int32_t availH = height - bottomMargin - kGridTop - kGridGap - kGridGap * r;
        const float rowWidth = static_cast<float>(kRoomTileWidth * c);
        const float columnHeight = static_cast<float>(kRoomTileHeight * r);
        const float sx = static_cast<float>(availW) / rowWidth;
        const float sy = static_cast<float>(availH) / columnHeight;
        float s;
        int32_t left, top;
        if (sx > sy) {
            s = sy;
            left = kGridGap + static_cast<int32_t>((static_cast<float>(availW) - rowWidth * s) / 2);
            top = kGridTop;
        } else {
            s = sx;
            left = kGridGap;
            top = kGridTop + static_cast<int32_t>((static_cast<float>(availH) - columnHeight * s) / 2);
        }
        // Strictly larger only: on equal scales the fewer columns stay.
        if (s > best) {
            best = s;
            grid.left = left;
            grid.top = top;
            grid.columns = c;
            grid.rows = r;
        }
    }
    grid.scale = best;
}

CameraFit FitCamera(float sceneAspect, float sceneHeight, int32_t width, int32_t height, float bottomInset,
                    bool recordingNote, bool zoomed)
{
    CameraFit fit;
    const float note = recordingNote ? static_cast<float>(kRecordingNoteBand) : 0.0f;
    const float H = static_cast<float>(height);
    const float R = bottomInset + note;
    const float availH = static_cast<float>(static_cast<int32_t>(H - R));
    // Nothing left above the band (a window smaller than the band): the camera keeps its fit.
    if (availH <= 0 || height <= 0)
        return fit;
    const float aspect = static_cast<float>(width) / availH;
    float A = sceneAspect, B = sceneHeight;
    if (zoomed) {
        A = static_cast<float>(kRoomTileWidth) / (static_cast<float>(kRoomTileHeight) * kSceneScaleZ);
        B = 1.25f;
    }
    float s = 1;
    if (A > aspect && A - aspect > 0.0001f)
        s = aspect / A;
    float k = availH / H * s;
    const float sceneH = H * k * B;
    const float margin = (H - sceneH) * 0.5f;
    float kept;
    if (margin >= R) {
        kept = 0;
        fit.inset = note;
    } else if (2 * margin >= R) {
        kept = R;
        fit.inset = (R - margin) * 2 - note;
    } else {
        kept = R;
        fit.inset = bottomInset - note;
        k = H * k / (sceneH + R);
    }
    float z = 1;
    if (zoomed)
        z = aspect > A ? (H - kept) / (H * k) : static_cast<float>(width) / (H * k * A);
    fit.fits = true;
    fit.sceneAspect = A;
    fit.zoom = z * k * B;
    return fit;
}

void MapVideoQuad(QuadCoords& coords, float uExtent, float vExtent, int32_t rotation, bool mirror, bool flip,
                  float aspect, bool crop)
{
    float uLo = 0, uHi = uExtent, vLo = 0, vHi = vExtent;
    // A picture without a usable aspect is shown whole.
    if (crop && aspect > 0) {
        float cu = 1, cv = 1;
        if (rotation != 90 && rotation != 270) {
            if (aspect >= kRoomTileAspect)
                cu = aspect / kRoomTileAspect;
            else
                cv = kRoomTileAspect / aspect;
        } else {
            if (1 / aspect >= kRoomTileAspect)
                cv = (1 / aspect) / kRoomTileAspect;
            else
                cu = kRoomTileAspect * aspect;
        }
        uLo = (1 - 1 / cu) * uExtent * 0.5f;
        uHi = uExtent - uLo;
        vLo = (1 - 1 / cv) * vExtent * 0.5f;
        vHi = vExtent - vLo;
    }
    switch (rotation) {
    case 0:
        coords = {{{uLo, vHi}, {uLo, vLo}, {uHi, vLo}, {uHi, vHi}}};
        break;
    case 90:
        coords = {{{uHi, vHi}, {uLo, vHi}, {uLo, vLo}, {uHi, vLo}}};
        break;
    case 180:
        coords = {{{uHi, vLo}, {uHi, vHi}, {uLo, vHi}, {uLo, vLo}}};
        break;
    case 270:
        coords = {{{uLo, vLo}, {uHi, vLo}, {uHi, vHi}, {uLo, vHi}}};
        break;
    default:
        break;
    }
    if (flip) {
        std::swap(coords[0], coords[1]);
        std::swap(coords[2], coords[3]);
    }
    if (mirror) {
        std::swap(coords[0], coords[3]);
        std::swap(coords[1], coords[2]);
    }
}

// ---- engine -------------------------------------------------------------------------------------

int32_t CImplC3DRenderEng::GetEngineType() { return GetWindowFlag() ? kEngine3DRoom : kEngine2DRoom; }

bool CImplC3DRenderEng::Init(HWND window, CObjPtr<CVideoCallState> state, bool roomEnabled)
{
    try {
        m_model = new C3DRenderModel;
        if (!m_model->LoadModel(kSceneModelResource))
            return false;
        return CImplC3DRenderEngBase::Init(window, std::move(state), roomEnabled);
    } catch (...) {
        return false;
    }
}

void CImplC3DRenderEng::Shutdown()
{
    CImplC3DRenderEngBase::Shutdown();
    m_model = nullptr;
}

bool CImplC3DRenderEng::ClipToModel(int32_t& first, int32_t& count) const
{
    if (!m_model || !m_model->m_vertices || first < 0 || count <= 0 || first >= m_model->m_vertexCount)
        return false;
    count = std::min(count, m_model->m_vertexCount - first);
    return true;
}

bool CImplC3DRenderEng::CreateVertexBuffer()
{
    IDirect3DDevice9* dev = D3DDevice();
    if (!dev)
        return false;
    m_vertexBuffer.Reset();
    const int32_t count = m_model && m_model->m_vertices ? m_model->m_vertexCount : 0;
    const UINT bytes = static_cast<UINT>(count) * kVertexBytes;
    if (dev->CreateVertexBuffer(bytes, 0, kSceneFvf, D3DPOOL_MANAGED, &m_vertexBuffer, nullptr) < 0 ||
        !m_vertexBuffer) {
        m_vertexBuffer.Reset();
        LogWrite(RE_LOG(LOG_ERROR), u"Can't create vertex buffer.");
        return false;
    }
    VB buffer = SceneBuffer();
    VB::Lock lock(buffer, 0, bytes);
    if (lock.m_data)
        std::memcpy(lock.m_data, m_model->m_vertices.get(), bytes);
    return true;
}

void CImplC3DRenderEng::TransformObject(I3DVideoObject* object)
{
    if (!object)
        return;
    TileTransform transform;
    object->GetTransform(&transform);
    const int32_t status = object->GetStatusVertex();
    TransformVertices(status, object->GetStatus2Vertex() - status + 1, transform);
    // In the room the video quad follows its screen; flat tiles draw their picture in a rectangle.
    if (object->GetVideoFlag() && !IsFlatLayout())
        TransformVertices(object->GetFrameVertex(), kQuadVertices, transform);
}

void CImplC3DRenderEng::TransformVertices(int32_t first, int32_t count, const TileTransform& transform)
{
    if (!ClipToModel(first, count))
        return;
    const D3DXMATRIX world = WorldMatrix(transform);
    VB buffer = SceneBuffer();
    VB::Lock lock(buffer, static_cast<uint32_t>(first) * kVertexBytes, static_cast<uint32_t>(count) * kVertexBytes);
    if (!lock.m_data)
        return;
    auto* out = static_cast<SceneVertex*>(lock.m_data);
    const SceneVertex* source = m_model->m_vertices.get() + first;
    for (int32_t i = 0; i < count; ++i) {
        SceneVertex vertex = source[i];
        const D3DXVECTOR3 position(vertex.x, vertex.y, vertex.z);
        D3DXVECTOR3 moved;
        D3DXVec3TransformCoord(&moved, &position, &world);
        vertex.x = moved.x;
        vertex.y = moved.y;
        vertex.z = moved.z;
        std::memcpy(out + i, &vertex, sizeof vertex);
    }
}

void CImplC3DRenderEng::SetVideoTexCoords(int32_t uvSet, Texture* texture, int32_t firstVertex, int32_t rotation,
                                          bool mirror, bool flip, float aspect, bool crop)
{
    int32_t count = kQuadVertices;
    if (!texture || !texture->m_texture || !ClipToModel(firstVertex, count) || count < kQuadVertices)
        return;
    D3DSURFACE_DESC level;
    if (texture->m_texture->GetLevelDesc(0, &level) < 0 || level.Width == 0 || level.Height == 0)
        return;
    const float uExtent = static_cast<float>(texture->m_width) / static_cast<float>(level.Width);
    const float vExtent = static_cast<float>(texture->m_height) / static_cast<float>(level.Height);
    const int32_t set = uvSet == 0 ? 0 : 1;
    SceneVertex* model = m_model->m_vertices.get() + firstVertex;
    QuadCoords coords;
    for (int32_t i = 0; i < kQuadVertices; ++i)
        coords[i] = {U(model[i], set), V(model[i], set)};
    MapVideoQuad(coords, uExtent, vExtent, rotation, mirror, flip, aspect, crop);
    VB buffer = SceneBuffer();
    VB::Lock lock(buffer, static_cast<uint32_t>(firstVertex) * kVertexBytes, kQuadVertices * kVertexBytes);
    if (!lock.m_data)
        return;
    auto* out = static_cast<SceneVertex*>(lock.m_data);
    for (int32_t i = 0; i < kQuadVertices; ++i) {
        SceneVertex vertex;
        std::memcpy(&vertex, out + i, sizeof vertex);
        U(vertex, set) = U(model[i], set) = coords[i][0];
        V(vertex, set) = V(model[i], set) = coords[i][1];
        std::memcpy(out + i, &vertex, sizeof vertex);
    }
}

void CImplC3DRenderEng::CopyTexCoords(int32_t toVertex, int32_t fromVertex)
{
    int32_t toCount = kQuadVertices, fromCount = kQuadVertices;
    if (toVertex == fromVertex || !ClipToModel(toVertex, toCount) || !ClipToModel(fromVertex, fromCount) ||
        toCount < kQuadVertices || fromCount < kQuadVertices)
        return;
    SceneVertex* vertices = m_model->m_vertices.get();
    SceneVertex from[kQuadVertices];
    std::memcpy(from, vertices + fromVertex, sizeof from);
    for (int32_t i = 0; i < kQuadVertices; ++i) {
        SceneVertex& to = vertices[toVertex + i];
        to.u0 = from[i].u0;
        to.v0 = from[i].v0;
        to.u1 = from[i].u1;
        to.v1 = from[i].v1;
    }
}

void CImplC3DRenderEng::ComputeGrid(int32_t count, int32_t width, int32_t height)
{
    IUsersGroup* phones = GetPhoneGroup();
    const int32_t bottom = phones && phones->CountUsers() != 0 ? kGridBottomPhones : kGridBottom;
    FitGrid(count, width, height, bottom, m_grid);
}

} // namespace RenderEngine
