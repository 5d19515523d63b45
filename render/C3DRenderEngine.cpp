#include "render/C3DRenderEngine.h"

#include "render/C3DImages.h"
#include "render/C3DMoveEffects.h"
#include "render/C3DPhoneObject.h"
#include "render/UIObjs.h"
#include "runtime/Log.h"

#include <cstring>
#include <string>
#include <utility>

#define C3DRE_LOG(level) LOG_SITE_NAMED("vren", u"C3DRenderEngine", level)

namespace RenderEngine {

namespace {

constexpr uint32_t kVertexBytes = sizeof(SceneVertex);
constexpr int32_t kQuadVertices = 4;
constexpr int32_t kSceneModelResource = 10010;

// "VIDEO" and a number: a screen node of the model, and the name a tile takes by its index.
std::u16string VideoName(int number)
{
    const std::string digits = std::to_string(number);
    return u"VIDEO" + std::u16string(digits.begin(), digits.end());
}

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

int32_t LogoBottomMargin(bool flat, bool phones, int32_t shown, int32_t logoHeight, int32_t height,
                         float cameraInset)
{
    if (flat)
        return (kGridBottom - logoHeight) / 2;
    if (phones)
        return kLogoMarginPhones;
    if (shown < 2)
        return kLogoMarginLow;
    if (shown < 5)
        return kLogoMarginRoom;
    const int32_t inset = static_cast<int32_t>(cameraInset + 0.5f);
    return inset + (height - logoHeight - inset) / 2;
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
        LogWrite(C3DRE_LOG(LOG_ERROR), u"Can't create vertex buffer.");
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

// ---- the room ----------------------------------------------------------------------------------

const TileTransform* CImplC3DRenderEng::Placement(const std::u16string& node, int32_t layout) const
{
    CObjPtr<C3DObj> found = m_model ? m_model->FindObject(node) : CObjPtr<C3DObj>();
    if (!found || layout < 0 || static_cast<size_t>(layout) >= found->m_placements.size())
        return nullptr;
    return &found->m_placements[static_cast<size_t>(layout)];
}

bool CImplC3DRenderEng::CreateLayers()
{
    RemoveAllChildren();
    ComPtr<CImpl3DCamera> camera(new CImpl3DCamera);
    AddChild(camera.Get());
    if (m_model) {
        camera->SetLeftHanded(m_model->m_leftHanded);
        camera->SetZUp(m_model->m_zUp);
        camera->SetFieldOfView(m_model->m_fieldOfView);
        camera->SetNearPlane(m_model->m_nearPlane);
        camera->SetFarPlane(m_model->m_farPlane);
    }
    // A model without one of the nodes gives a plane without material (drawn with the current one).
    for (const char16_t* name : {u"TABLE", u"ROOF"}) {
        CObjPtr<C3DObj> node = m_model ? m_model->FindObject(name) : CObjPtr<C3DObj>();
        ComPtr<IRenderObj> plane(new CImpl3DPlane(name, node ? node->m_material.Get() : nullptr));
        AddChild(plane.Get());
    }
    m_videoGroup = new CImpl3DVideoGroup;
    AddChild(m_videoGroup.Get());
    ComPtr<IRenderObj> logo(new CImpl3DLogo);
    AddChild(logo.Get());
    ComPtr<IRenderObj> phonesBackground(new CImpl3DPhonesBg);
    AddChild(phonesBackground.Get());
    m_phoneGroup = new CImplGeneralPhoneGroup;
    m_phoneGroup->SetSecondFlag(false);
    AddChild(m_phoneGroup.Get());
    return CImplC3DRenderEngBase::CreateLayers();
}

void CImplC3DRenderEng::ConfigRender()
{
    CImplC3DRenderEngBase::ConfigRender();
    IDirect3DDevice9* dev = D3DDevice();
    if (!dev || !m_model)
        return;
    const COLORREF background = GetBackgroundColor();
    m_model->m_light.Ambient = D3DCOLORVALUE{0.6f, 0.6f, 0.6f, 1.0f};
    // Failures here leave the scene unlit or darker; the engine draws on.
    dev->SetLight(0, &m_model->m_light);
    dev->LightEnable(0, TRUE);
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
    const DWORD r = GetRValue(background) * 4u / 10u, g = GetGValue(background) * 4u / 10u,
                b = GetBValue(background) * 4u / 10u;
    dev->SetRenderState(D3DRS_AMBIENT, 0xFF000000u | r << 16 | g << 8 | b);
}

ComPtr<IUIObj> CImplC3DRenderEng::CreateUIObj(const UIRecord& record)
{
    if (record.type == IUIObj::uiRecordingNote || record.type == IUIObj::uiRecordingNoteOther)
        return {};
    return ComPtr<IUIObj>(new CImpl3DUIObj(record));
}

ComPtr<IVCRenderObj> CImplC3DRenderEng::CreateVideoObject(CVCUser* user)
{
    return ComPtr<IVCRenderObj>(new CImpl3DVideoObject(u"", user, !IsFlatLayout()));
}

ComPtr<IVCRenderObj> CImplC3DRenderEng::CreatePhoneObject(CVCUser* user)
{
    ComPtr<CImpl3DPhoneObject> tile(new CImpl3DPhoneObject(u"", user));
    tile->InitPhoneTile();
    return ComPtr<IVCRenderObj>(tile.Get());
}

void CImplC3DRenderEng::ArrangeVideos(bool instant)
{
    IUsersGroup* video = GetVideoGroup();
    const bool flat = !GetWindowFlag() || (video && video->CountUsers() > 4);
    SetFlatLayout(flat);
    if (IsFlatLayout())
        ArrangeGrid(instant);
    else
        ArrangeRoom(instant);
}

void CImplC3DRenderEng::SetFlatLayout(bool flat)
{
    if (flat == m_flatLayout)
        return;
    m_flatLayout = flat;
    IUsersGroup* video = GetVideoGroup();
    if (!video)
        return;
    std::vector<CObjPtr<CVCUser>> users;
    for (int i = 0; i < video->GetChildCount(); ++i)
        if (ComPtr<IVCRenderObj> tile = QueryRenderInterface<IVCRenderObj>(video->GetChild(i).Get()))
            users.push_back(tile->GetUser());
    video->RemoveAllChildren();
    for (const CObjPtr<CVCUser>& user : users)
        if (ComPtr<IVCRenderObj> tile = CreateVideoObject(user.Get()))
            video->AddChild(tile.Get());
}

void CImplC3DRenderEng::ArrangeRoom(bool instant)
{
    IUsersGroup* video = GetVideoGroup();
    ComPtr<I3DCamera> camera = QueryRenderInterface<I3DCamera>(FindChild(u"camera1").Get());
    if (!video || !camera)
        return;
    const int32_t n = video->CountUsers();
    IUsersGroup* phones = GetPhoneGroup();
    camera->SetBottomInset(phones && phones->CountUsers() > 0 ? static_cast<float>(kPhonesBand) : 0.0f);
    // Shown tiles with a participant take the layout's screens in order; the others the screens
    // beyond it, which the model keeps see-through in that layout.
    int32_t shown = 0, other = n;
    for (int i = 0; i < video->GetChildCount(); ++i) {
        ComPtr<IRenderObj> child = video->GetChild(i);
        if (!child)
            continue;
        ComPtr<IVCRenderObj> tile = QueryRenderInterface<IVCRenderObj>(child.Get());
        const bool counted = child->IsVisible() && tile && tile->GetUser();
        const std::u16string node = VideoName(counted ? shown++ : other++);
        child->SetName(VideoName(i));
        if (tile)
            tile->SetVideoFlag(true);
        PlaceObject(n, child.Get(), instant, node);
    }
    PlaceCamera(n, instant);
    PlaceObject(n, FindChild(u"TABLE").Get(), instant, u"TABLE");
    PlaceObject(n, FindChild(u"ROOF").Get(), instant, u"ROOF");
}

void CImplC3DRenderEng::PlaceObject(int32_t layout, IRenderObj* object, bool instant, const std::u16string& nodeName)
{
    if (!object || !m_model)
        return;
    CObjPtr<C3DObj> own = m_model->FindObject(object->GetName());
    ComPtr<I3DVideoObject> v = QueryRenderInterface<I3DVideoObject>(object);
    if (!own || !v)
        return;
    const bool placed = v->GetStatusVertex() >= 0;
    // The picture's mapping goes with the object to its new slots.
    if (placed && v->GetVideoFlag()) {
        CopyTexCoords(own->m_statusVertex, v->GetStatusVertex());
        CopyTexCoords(own->m_frameVertex, v->GetFrameVertex());
    }
    v->SetVertices(own->m_statusVertex, own->m_status2Vertex, own->m_frameVertex);
    const TileTransform* target = Placement(nodeName, layout);
    if (!target)
        return;
    // A hidden tile of a zoomed view fades out where it stands.
    const bool fade = IsZoomed() && !object->IsVisible();
    auto endTransform = [&] {
        TileTransform end = *target;
        if (fade) {
            v->GetTransform(&end);
            end.opacity = 0;
        }
        return end;
    };
    if (instant) {
        v->SetTransform(endTransform());
        TransformObject(v.Get());
    } else {
        if (!placed) {
            if (const TileTransform* start = Placement(nodeName, 0)) {
                TileTransform grow = *start;
                grow.opacity = 0.4f;
                v->SetTransform(grow);
            }
        }
        ComPtr<IRenderObj::IEffect> move(new CImpl3DMoveEffect(v.Get(), endTransform()));
        move->Step(0);
        object->SetEffect(move.Get());
    }
    v->SetRectsDirty(true);
    if (object->IsVisible())
        object->SetDirty(true);
}

void CImplC3DRenderEng::PlaceCamera(int32_t layout, bool instant)
{
    ComPtr<I3DCamera> camera = QueryRenderInterface<I3DCamera>(FindChild(u"camera1").Get());
    if (!camera || !m_model || layout < 0 || layout >= kSceneLayouts)
        return;
    const SIZE size = GetSize();
    IRenderObj* ui = GetUILayer();
    const bool note = ui && ui->FindChild(GetUIObjTypeName(IUIObj::uiRecordingNote).c_str());
    const CameraFit fit = FitCamera(m_model->m_sceneAspect[layout], m_model->m_sceneHeight[layout], size.cx, size.cy,
                                    camera->GetBottomInset(), note, IsZoomed());
    if (!fit.fits)
        return;
    camera->SetBottomInset(fit.inset);
    TileTransform position, aim;
    const TileTransform* eye = Placement(u"camera1", layout);
    const TileTransform* at = Placement(u"camera1_aim", layout);
    position = eye ? *eye : *camera->GetPosition(&position);
    aim = at ? *at : *camera->GetTarget(&aim);
    if (instant) {
        camera->SetPosition(position);
        camera->SetTarget(aim);
        camera->SetSceneAspect(fit.sceneAspect);
        camera->SetZoom(fit.zoom);
        camera->SetVerticalShift(fit.inset);
        camera->SetEffect(nullptr);
    } else {
        ComPtr<IRenderObj::IEffect> move(
            new CImpl3DCamMoveEffect(camera.Get(), fit.sceneAspect, fit.zoom, fit.inset, position, aim));
        camera->SetEffect(move.Get());
    }
    camera->SetDirty(true);
}

void CImplC3DRenderEng::ArrangeGrid(bool instant)
{
    IUsersGroup* video = GetVideoGroup();
    const int32_t n = video ? video->CountUsers() : 0;
    if (n == 0)
        return;
    UpdateGrid();
    const int32_t cells = m_grid.rows * m_grid.columns;
    const int32_t shift = cells != n ? (cells - n) * (m_tileWidth + kGridGap) / 2 : 0;
    int32_t column = 0, row = 0;
    // The last tile takes the top-left cell; the own preview, the first, the last cell.
    for (int i = video->GetChildCount() - 1; i >= 0; --i) {
        ComPtr<IRenderObj> child = video->GetChild(i);
        ComPtr<I3DVideoObject> tile = QueryRenderInterface<I3DVideoObject>(child.Get());
        if (!tile || !tile->GetUser())
            continue;
        if (!child->IsVisible() || !child->IsShown()) {
            child->SetRect(0, 0, 1, 1);
            continue;
        }
        const int32_t left =
            m_grid.left + (m_tileWidth + kGridGap) * column + (row == m_grid.rows - 1 ? shift : 0);
        const int32_t top = m_grid.top + (m_tileHeight + kGridGap) * row;
        tile->SetVideoFlag(true);
        if (instant) {
            child->SetEffect(nullptr);
            child->Place(ObjPlacement::FromRect(left, top, m_tileWidth, m_tileHeight));
        } else {
            const RECT cell{left, top, left + m_tileWidth, top + m_tileHeight};
            const ObjPlacement* now = child->GetPlacement();
            const LONG width = now ? now->Bounds().right - now->Bounds().left : 0;
            ComPtr<IRenderObj::IEffect> effect;
            if (width > 2)
                effect = new CImpl2DMoveEffect(child.Get(), cell);
            else
                effect = new CImpl2DShowEffect(child.Get(), true, nullptr, cell);
            child->SetEffect(effect.Get());
            effect->Step(0);
        }
        tile->SetRectsDirty(true);
        if (++column > m_grid.columns - 1) {
            ++row;
            column = 0;
        }
    }
    // With few tiles table and roof stand behind the grid as the room would place them.
    if (n < 4) {
        PlaceCamera(n, instant);
        PlaceObject(n, FindChild(u"TABLE").Get(), instant, u"TABLE");
        PlaceObject(n, FindChild(u"ROOF").Get(), instant, u"ROOF");
    }
}

void CImplC3DRenderEng::UpdateGrid()
{
    IUsersGroup* video = GetVideoGroup();
    const int32_t n = video ? video->CountUsers() : 0;
    if (n <= 0)
        return;
    const SIZE size = GetSize();
    ComputeGrid(n, size.cx, size.cy);
    m_tileWidth = GridCellSide(kRoomTileWidth, m_grid.scale);
    m_tileHeight = GridCellSide(kRoomTileHeight, m_grid.scale);
}

void CImplC3DRenderEng::ArrangeLogo(bool instant)
{
    IUsersGroup* video = GetVideoGroup();
    IUsersGroup* phones = GetPhoneGroup();
    ComPtr<IRenderObj> logo = FindChild(u"LOGO");
    if (!video || !phones || !logo)
        return;
    const int32_t n = video->CountUsers();
    const bool withPhones = phones->CountUsers() > 0;
    const ObjPlacement now = logo->GetPlacement() ? *logo->GetPlacement() : ObjPlacement{};
    const RECT bounds = now.Bounds();
    const int32_t w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
    const SIZE size = GetSize();
    float inset = 0;
    if (!IsFlatLayout() && !withPhones && n >= 5) {
        // Only reached without a room arrangement before it; no camera, no place to take.
        ComPtr<I3DCamera> camera = QueryRenderInterface<I3DCamera>(FindChild(u"camera1").Get());
        if (!camera)
            return;
        inset = camera->GetBottomInset();
    }
    const int32_t m = LogoBottomMargin(IsFlatLayout(), withPhones, n, h, size.cy, inset);
    const int32_t left = (size.cx - w) / 2;
    const ObjPlacement target = ObjPlacement::FromRect(left, size.cy - h - m, w, h);
    if (!(target == now)) {
        if (instant) {
            logo->SetEffect(nullptr);
            logo->Place(target);
        } else {
            ComPtr<IRenderObj::IEffect> move(new CImpl2DMoveEffect(logo.Get(), target.Bounds()));
            logo->SetEffect(move.Get());
        }
    }
    logo->SetVisible(true);
}

void CImplC3DRenderEng::SetBackgroundImage(BitmapCore* picture, const std::u16string& link)
{
    const bool show = picture != nullptr;
    for (const char16_t* name : {u"TABLE", u"ROOF"})
        if (ComPtr<IRenderObj> plane = FindChild(name))
            plane->SetShown(!show);
    if (!show) {
        RemoveChild(kBackground);
        return;
    }
    ComPtr<CImpl3DImageBase> image;
    if (link.empty())
        image = new CImpl3DImage(kBackground);
    else
        image = new CImpl3DLinkImage(kBackground, link);
    if (ComPtr<IRenderObj> old = FindChild(kBackground))
        ReplaceChild(old.Get(), image.Get());
    else
        InsertChild(image.Get(), 0);
    image->SetImage(picture);
    image->SetCropToFill(true);
    const RECT client = GetClientRect();
    const LONG width = client.right - client.left, height = client.bottom - client.top;
    if (IsPaused()) {
        image->Place(ObjPlacement::FromRect(client.left, client.top, width, height));
        return;
    }
    // Slid in from the left of the window, growing into it.
    image->Place(ObjPlacement::FromRect(client.left - client.right, client.top, width, height));
    ComPtr<IRenderObj::IEffect> grow(new CImpl2DShowEffect(image.Get(), true, nullptr, client));
    image->SetEffect(grow.Get());
    grow->Step(0);
}

void CImplC3DRenderEng::ComputeGrid(int32_t count, int32_t width, int32_t height)
{
    IUsersGroup* phones = GetPhoneGroup();
    const int32_t bottom = phones && phones->CountUsers() != 0 ? kGridBottomPhones : kGridBottom;
    FitGrid(count, width, height, bottom, m_grid);
}

} // namespace RenderEngine
