#include "render/C3DMoveEffects.h"

namespace RenderEngine {

namespace {

float Between(float from, float to, double f) { return static_cast<float>(from + (to - from) * f); }

} // namespace

TileTransform Interpolate(const TileTransform& from, const TileTransform& to, double f)
{
    return TileTransform{Between(from.x, to.x, f),           Between(from.y, to.y, f),
                         Between(from.z, to.z, f),           Between(from.rx, to.rx, f),
                         Between(from.ry, to.ry, f),         Between(from.rz, to.rz, f),
                         Between(from.sx, to.sx, f),         Between(from.sy, to.sy, f),
                         Between(from.sz, to.sz, f),         Between(from.opacity, to.opacity, f),
                         Between(from.extra1, to.extra1, f), Between(from.extra2, to.extra2, f)};
}

// ---- tile move --------------------------------------------------------------------------------

CImpl3DMoveEffect::CImpl3DMoveEffect(I3DVideoObject* tile, TileTransform end) : m_end(end)
{
    m_target = tile;
    if (tile)
        tile->GetTransform(&m_start);
}

void CImpl3DMoveEffect::Refresh(I3DVideoObject* tile)
{
    if (ComPtr<I3DRenderEngine> engine = QueryRenderInterface<I3DRenderEngine>(tile->GetEngine()))
        engine->TransformObject(tile);
    tile->SetDirty(true);
}

void CImpl3DMoveEffect::Step(float elapsed)
{
    m_elapsed += elapsed;
    if (m_duration <= m_elapsed) {
        Finish();
        return;
    }
    ComPtr<I3DVideoObject> tile = QueryRenderInterface<I3DVideoObject>(m_target);
    if (!tile)
        return;
    tile->SetTransform(Interpolate(m_start, m_end, SineStep(m_elapsed, m_duration)));
    Refresh(tile.Get());
}

void CImpl3DMoveEffect::Finish()
{
    m_finished = true;
    ComPtr<I3DVideoObject> tile = QueryRenderInterface<I3DVideoObject>(m_target);
    if (!tile)
        return;
    tile->SetTransform(m_end);
    tile->SetRectsDirty(true);
    Refresh(tile.Get());
}

// ---- camera move ------------------------------------------------------------------------------

CImpl3DCamMoveEffect::CImpl3DCamMoveEffect(IRenderObj* camera, float endAspect, float endZoom, float endShift,
                                           TileTransform endPosition, TileTransform endAim)
    : m_endPosition(endPosition), m_endAim(endAim), m_endAspect(endAspect), m_endZoom(endZoom), m_endShift(endShift)
{
    m_target = camera;
    if (ComPtr<I3DCamera> c = QueryRenderInterface<I3DCamera>(camera)) {
        c->GetPosition(&m_startPosition);
        c->GetTarget(&m_startAim);
        m_startAspect = c->GetSceneAspect();
        m_startZoom = c->GetZoom();
        m_startShift = c->GetVerticalShift();
    }
}

void CImpl3DCamMoveEffect::Apply(I3DCamera* camera, double f)
{
    camera->SetPosition(Interpolate(m_startPosition, m_endPosition, f));
    camera->SetTarget(Interpolate(m_startAim, m_endAim, f));
    camera->SetSceneAspect(Between(m_startAspect, m_endAspect, f));
    camera->SetZoom(Between(m_startZoom, m_endZoom, f));
    camera->SetVerticalShift(Between(m_startShift, m_endShift, f));
    camera->SetDirty(true);
}

void CImpl3DCamMoveEffect::Step(float elapsed)
{
    m_elapsed += elapsed;
    if (m_duration <= m_elapsed) {
        Finish();
        return;
    }
    if (ComPtr<I3DCamera> camera = QueryRenderInterface<I3DCamera>(m_target))
        Apply(camera.Get(), SineStep(m_elapsed, m_duration));
}

void CImpl3DCamMoveEffect::Finish()
{
    m_finished = true;
    ComPtr<I3DCamera> camera = QueryRenderInterface<I3DCamera>(m_target);
    if (!camera)
        return;
    // The exact end values, not the last step's sums.
    camera->SetPosition(m_endPosition);
    camera->SetTarget(m_endAim);
    camera->SetSceneAspect(m_endAspect);
    camera->SetZoom(m_endZoom);
    camera->SetVerticalShift(m_endShift);
    camera->SetDirty(true);
}

} // namespace RenderEngine
