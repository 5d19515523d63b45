// The 3D room's camera and its lit planes. The camera ("camera1", drawn before everything else of the
// scene) holds the eye point, the point looked at, the projection and two screen adjustments (zoom
// and a vertical shift above a band at the window's bottom); drawn while dirty, it sets the device's
// view and projection for what follows. A plane draws one untextured surface of the room (table,
// roof) from the engine's vertex buffer with its node's material. Render manager's thread only.
#pragma once

#include "render/C3DVideoObject.h"
#include "render/SceneModel.h"

namespace RenderEngine {

struct I3DCamera : virtual IRenderObj {
    static constexpr IID kIID = MakeGuid("157CCAAE-9E7C-4BF4-8C7F-42A941673550");

    // Setters only store their value: the camera draws them once it is marked dirty.
    virtual void SetPosition(TileTransform position) = 0;
    virtual TileTransform* GetPosition(TileTransform* out) = 0;
    virtual void SetTarget(TileTransform target) = 0;
    virtual TileTransform* GetTarget(TileTransform* out) = 0;
    // Pixels kept free at the window's bottom (the engine's camera fit keeps it here).
    virtual void SetBottomInset(float inset) = 0;
    virtual float GetBottomInset() = 0;
    virtual void SetSceneAspect(float aspect) = 0;
    virtual float GetSceneAspect() = 0;
    virtual void SetZoom(float zoom) = 0;
    virtual float GetZoom() = 0;
    // The height in pixels of a band at the window's bottom above which the picture is centred.
    virtual void SetVerticalShift(float shift) = 0;
    virtual float GetVerticalShift() = 0;
    virtual void SetLeftHanded(bool leftHanded) = 0;
    virtual bool IsLeftHanded() = 0;
    virtual void SetZUp(bool zUp) = 0;
    virtual bool IsZUp() = 0;
    virtual void SetFieldOfView(float degrees) = 0;
    virtual float GetFieldOfView() = 0;
    virtual void SetNearPlane(float value) = 0;
    virtual float GetNearPlane() = 0;
    virtual void SetFarPlane(float value) = 0;
    virtual float GetFarPlane() = 0;

protected:
    ~I3DCamera() = default;
};

class CImpl3DCamera final : public CImplRenderObjBase, public virtual I3DCamera {
public:
    CImpl3DCamera() : CImplRenderObjBase(u"camera1") {}

    void* FindInterface(REFIID iid) override;

    void SetPosition(TileTransform position) override { m_position = position; }
    TileTransform* GetPosition(TileTransform* out) override { return &(*out = m_position); }
    void SetTarget(TileTransform target) override { m_target = target; }
    TileTransform* GetTarget(TileTransform* out) override { return &(*out = m_target); }
    void SetBottomInset(float inset) override { m_bottomInset = inset; }
    float GetBottomInset() override { return m_bottomInset; }
    void SetSceneAspect(float aspect) override { m_sceneAspect = aspect; }
    float GetSceneAspect() override { return m_sceneAspect; }
    void SetZoom(float zoom) override { m_zoom = zoom; }
    float GetZoom() override { return m_zoom; }
    void SetVerticalShift(float shift) override { m_verticalShift = shift; }
    float GetVerticalShift() override { return m_verticalShift; }
    void SetLeftHanded(bool leftHanded) override { m_leftHanded = leftHanded; }
    bool IsLeftHanded() override { return m_leftHanded; }
    void SetZUp(bool zUp) override { m_zUp = zUp; }
    bool IsZUp() override { return m_zUp; }
    void SetFieldOfView(float degrees) override { m_fieldOfView = degrees; }
    float GetFieldOfView() override { return m_fieldOfView; }
    void SetNearPlane(float value) override { m_nearPlane = value; }
    float GetNearPlane() override { return m_nearPlane; }
    void SetFarPlane(float value) override { m_farPlane = value; }
    float GetFarPlane() override { return m_farPlane; }

    void PreRender(IDevice*) override {}
    // Sets view and projection while dirty; always true.
    bool Render(IDevice* device) override;

private:
    ~CImpl3DCamera() override = default;

    TileTransform m_position{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    TileTransform m_target{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    float m_bottomInset = 0;
    float m_sceneAspect = 0;
    float m_zoom = 0;
    float m_verticalShift = 0;
    bool m_leftHanded = true;
    bool m_zUp = true;
    float m_fieldOfView = 15.0f;
    float m_nearPlane = 0.01f;
    float m_farPlane = 100.0f;
};

class CImpl3DPlane final : public CImpl3DVideoObjectBase {
public:
    // No vertices until the engine gives the plane its node's range.
    CImpl3DPlane(const std::u16string& name, CMaterial* material);

    void PreRender(IDevice*) override {}
    // Draws the range as a triangle list with the material; a plane without a range draws nothing.
    bool Render(IDevice* device) override;
    void UpdateVertices() override {}

    CMaterial* GetMaterial() const { return m_material.Get(); }

private:
    ~CImpl3DPlane() override = default;

    CObjPtr<CMaterial> m_material;
};

} // namespace RenderEngine
