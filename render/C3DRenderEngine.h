// The default call view: a small 3D room drawn with Direct3D in which the participants' tiles stand
// on screens around a table under a roof, the user's own preview among them, seen by an animated
// camera. Every object of the room is a node of the built-in scene model with one placement per
// layout; the layout is the number of shown tiles (0 to 4). With more than four tiles, or when the
// room is not enabled, the same engine lays the tiles out flat in a grid of window rectangles.
// The whole scene is drawn from one vertex buffer that mirrors the model's vertex array: a placement
// change rewrites the object's range from the model's untransformed copy, and the video quads' texture
// coordinates follow the picture's size, rotation, mirroring and crop. Render manager's thread only.
#pragma once

#include "render/C3DCamera.h"
#include "render/C3DRenderEngBase.h"
#include "render/SceneModel.h"

#include <array>

namespace RenderEngine {

// Bottom margins of the logo.
inline constexpr int32_t kLogoMarginLow = 7;
inline constexpr int32_t kLogoMarginRoom = 53;
inline constexpr int32_t kLogoMarginPhones = 85;

// The nominal tile (what a tile's GetSize answers) and its aspect.
inline constexpr int32_t kRoomTileWidth = 356;
inline constexpr int32_t kRoomTileHeight = 292;
inline constexpr float kRoomTileAspect = 356.0f / 292.0f;
// Pixels between grid cells and at the left, right and top of the grid block.
inline constexpr int32_t kGridGap = 7;
inline constexpr int32_t kGridTop = 36;
// The grid's bottom margin without and with phones in the phones strip.
inline constexpr int32_t kGridBottom = 41;
inline constexpr int32_t kGridBottomPhones = 67;
// Heights the camera keeps free at the window's bottom: the phones strip and the recording note.
inline constexpr int32_t kPhonesBand = 106;
inline constexpr int32_t kRecordingNoteBand = 35;

// The flat grid: the scale of the nominal tile, the first cell's window position, columns and rows.
struct GridFit {
    float scale = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t columns = 0;
    int32_t rows = 0;
};
// The column count that gives `count` tiles the largest cells in a width x height window with the
// given bottom margin (on equal scales the fewer columns win). Nothing fitting leaves scale, columns
// and rows 0 and left/top as they were.
void FitGrid(int32_t count, int32_t width, int32_t height, int32_t bottomMargin, GridFit& grid);
// A cell's side for a grid scale (rounded to the nearest pixel).
inline int32_t GridCellSide(int32_t nominal, float scale) { return static_cast<int32_t>(nominal * scale + 0.5f); }

// The camera's fit of a layout's scene (aspect A, height B) into a window of width x height above a
// band: the bottom inset the camera keeps and the zoom it draws with. `fits` false: no height is left
// above the band and the camera stays as it is.
struct CameraFit {
    bool fits = false;
    float sceneAspect = 0;
    float inset = 0;
    float zoom = 0;
};
CameraFit FitCamera(float sceneAspect, float sceneHeight, int32_t width, int32_t height, float bottomInset,
                    bool recordingNote, bool zoomed);

// The logo's distance from the window's bottom: centred in the grid's bottom margin when flat, above
// the phones strip, low under one screen, higher under a room of up to four; with five or more tiles
// in the room, centred in what the camera leaves below the scene (`cameraInset`).
int32_t LogoBottomMargin(bool flat, bool phones, int32_t shown, int32_t logoHeight, int32_t height,
                         float cameraInset);

// A video quad's texture coordinates, vertex by vertex (bottom-left, top-left, top-right,
// bottom-right), u then v.
using QuadCoords = std::array<std::array<float, 2>, 4>;
// Maps a picture whose texture covers uExtent x vExtent of its texture onto a quad: rotated by
// `rotation` degrees (0, 90, 180, 270; any other keeps `coords`), cut to the tile's aspect when
// `crop` (a picture aspect <= 0 is not cut), then upside down when `flip` and left to right when
// `mirror`.
void MapVideoQuad(QuadCoords& coords, float uExtent, float vExtent, int32_t rotation, bool mirror, bool flip,
                  float aspect, bool crop);

class CImplC3DRenderEng final : public CImplC3DRenderEngBase {
public:
    CImplC3DRenderEng() = default;

    // 1 while the room is enabled (Init got true), else 2.
    int32_t GetEngineType() override;
    // Loads the scene model, then starts as every Direct3D engine does; false when either fails.
    bool Init(HWND window, CObjPtr<CVideoCallState> state, bool roomEnabled) override;
    void Shutdown() override;
    // A picture (a link picture when `link` is not empty) drawn first in place of table and roof;
    // null removes it.
    void SetBackgroundImage(BitmapCore* picture, const std::u16string& link) override;
    void ShowBackground(BitmapCore* picture) override { SetBackgroundImage(picture, std::u16string()); }
    bool HasBackground() override { return static_cast<bool>(FindChild(kBackground)); }
    // The fixed states, then the model's light with a grey ambient and an ambient of 0.4 of the
    // background colour.
    void ConfigRender() override;

    // IVCRenEng
    // The room: camera, table, roof, the video group, logo, phones background, the phone group and
    // the UI layer, in drawing order.
    bool CreateLayers() override;
    // No overlay for the recording notes.
    ComPtr<IUIObj> CreateUIObj(const UIRecord& record) override;
    // A tile in the room unless the engine lays out flat.
    ComPtr<IVCRenderObj> CreateVideoObject(CVCUser* user) override;
    // The room's phone tile, set up for its participant.
    ComPtr<IVCRenderObj> CreatePhoneObject(CVCUser* user) override;
    // Flat when the room is not enabled or more than four tiles show; then the grid or the room.
    void ArrangeVideos(bool instant) override;
    void ArrangeLogo(bool instant) override;
    // A change rebuilds every tile: a tile's place (room or flat) is fixed when it is made.
    void SetFlatLayout(bool flat) override;
    // A new buffer of the model's vertices as they stand in the model (untransformed).
    bool CreateVertexBuffer() override;

    // I3DRenderEngine
    // Re-transforms the object's status range and, for a tile in the room, its video quad.
    void TransformObject(I3DVideoObject* object) override;
    void SetVideoTexCoords(int32_t uvSet, Texture* texture, int32_t firstVertex, int32_t rotation, bool mirror,
                           bool flip, float aspect, bool crop) override;

    // Rewrites `count` vertices from `first` of the buffer from the model's untransformed ones, moved
    // by the transform; only positions change, and only vertices of the model's array are touched.
    void TransformVertices(int32_t first, int32_t count, const TileTransform& transform);
    // Both texture-coordinate sets of a video quad's four model vertices copied to another quad's
    // (model only: the buffer follows when those vertices are next re-transformed).
    void CopyTexCoords(int32_t toVertex, int32_t fromVertex);

    // The room's layout for the shown tiles: tiles renamed by index and moved to their screens (the
    // shown ones first), camera, table and roof.
    void ArrangeRoom(bool instant);
    // The flat layout: cells from the last tile to the first, an incomplete last row centred.
    void ArrangeGrid(bool instant);
    // The grid and its cell size for the shown tiles in the engine's window.
    void UpdateGrid();
    // Gives the object the vertices of the node of its name and moves it to node `nodeName`'s
    // placement in `layout` (a new tile grows in from layout 0).
    void PlaceObject(int32_t layout, IRenderObj* object, bool instant, const std::u16string& nodeName);
    // Fits the layout's scene into the window above the phones and the recording note.
    void PlaceCamera(int32_t layout, bool instant);

    // The flat grid for `count` tiles in a width x height window (the phones' bottom margin while the
    // phone group has users).
    void ComputeGrid(int32_t count, int32_t width, int32_t height);
    const GridFit& GetGrid() const { return m_grid; }
    int32_t GetTileWidth() const { return m_tileWidth; }
    int32_t GetTileHeight() const { return m_tileHeight; }

    C3DRenderModel* GetModel() const { return m_model.Get(); }
    IDirect3DVertexBuffer9* GetVertexBuffer() const { return m_vertexBuffer.Get(); }
    // The model the engine draws (tests give a model without loading the resource).
    void SetModel(C3DRenderModel* model) { m_model = model; }

private:
    ~CImplC3DRenderEng() override = default;

    static constexpr const char16_t* kBackground = u"background";

    // The model's placement of a node in a layout, or null.
    const TileTransform* Placement(const std::u16string& node, int32_t layout) const;
    // The model's vertices [first, first + count) clipped to the array: false when none are left.
    bool ClipToModel(int32_t& first, int32_t& count) const;
    VB SceneBuffer() { return VB{m_vertexBuffer}; }

    CObjPtr<C3DRenderModel> m_model;
    GridFit m_grid;
    int32_t m_tileWidth = 0;
    int32_t m_tileHeight = 0;
};

} // namespace RenderEngine
