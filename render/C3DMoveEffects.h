// The 3D room's animations: a tile moved from its transform to a new one, and the camera moved from
// its eye point, aim, scene aspect, zoom and vertical shift to new ones, each over half a second on
// the quarter-sine step of the 2D moves; finishing sets the exact end values. Render manager's
// thread only.
#pragma once

#include "render/C3DCamera.h"
#include "render/RenderEffects.h"

namespace RenderEngine {

// Every one of the twelve values of a transform taken `f` of the way from `from` to `to`.
TileTransform Interpolate(const TileTransform& from, const TileTransform& to, double f);

class CImpl3DMoveEffect final : public CImplEffectBase {
public:
    // Starts at the tile's transform now; the tile is the target (not counted).
    CImpl3DMoveEffect(I3DVideoObject* tile, TileTransform end);

    void Step(float elapsed) override;
    // The end transform, the tile's screen rectangles dirty, its vertices re-transformed.
    void Finish() override;

    const TileTransform& GetStart() const { return m_start; }

private:
    ~CImpl3DMoveEffect() override = default;
    // The engine re-transforms the tile's vertices; the tile is marked dirty.
    void Refresh(I3DVideoObject* tile);

    float m_duration = 0.5f;
    TileTransform m_end;
    TileTransform m_start;
};

class CImpl3DCamMoveEffect final : public CImplEffectBase {
public:
    // Starts at the camera's values now; the camera is the target (not counted).
    CImpl3DCamMoveEffect(IRenderObj* camera, float endAspect, float endZoom, float endShift, TileTransform endPosition,
                         TileTransform endAim);

    void Step(float elapsed) override;
    void Finish() override;

private:
    ~CImpl3DCamMoveEffect() override = default;
    void Apply(I3DCamera* camera, double f);

    float m_duration = 0.5f;
    TileTransform m_startPosition, m_endPosition;
    TileTransform m_startAim, m_endAim;
    float m_startAspect = 0, m_endAspect;
    float m_startZoom = 0, m_endZoom;
    float m_startShift = 0, m_endShift;
};

} // namespace RenderEngine
