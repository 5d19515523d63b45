// The 3D room's scene model: materials, named nodes (cameras, video screens, table, roof) with one
// placement per layout, and one vertex array for the whole room, read from the compiled-in resource
// 10010 (zlib data: material count, 132-byte materials, node count, 488-byte nodes, vertex byte count,
// 44-byte vertices, little-endian). Loading also appends a slightly inset four-vertex frame quad for
// the video picture of each screen, and sets the camera, scene-fit and light values, which the
// resource does not carry. Render manager's thread only.
#pragma once

#include "platform/gfx/D3D9.h"
#include "render/C3DRenderEngBase.h"
#include "runtime/ComPtr.h"
#include "runtime/MapObject.h"
#include "runtime/ObjPtr.h"
#include "runtime/Streams.h"

#include <memory>
#include <string>
#include <vector>

namespace RenderEngine {

// The compiled-in RCDATA resource `id` as a stream of its inflated bytes (zlib through a 4,096-byte
// cache), or null when there is no such resource. `module` is accepted for the callers' shape: every
// resource of the program is in one resource set.
ComPtr<SYSUtils::IStreamSeq> LoadCompressedResource(UINT id, HANDLE module = nullptr);
// The same stream over zlib bytes the caller hands over.
ComPtr<SYSUtils::IStreamSeq> OpenCompressedBytes(std::vector<BYTE> bytes);

// A material as the model's record holds it.
class CMaterial : public CAObject, public D3DMATERIAL9 {
public:
    CMaterial() : D3DMATERIAL9{} {}
};

// A node of the model.
class C3DObj : public CAObject {
public:
    std::u16string m_name;
    CObjPtr<CMaterial> m_material;
    int32_t m_statusVertex = 0;
    int32_t m_status2Vertex = 0; // inclusive
    int32_t m_frameVertex = 0;
    std::vector<TileTransform> m_placements; // one per layout
};

class CRenderModel : public CAObject {
public:
    ~CRenderModel() override = default;
    virtual bool LoadModel(int32_t /*resourceId*/) { return false; }
    virtual void Unload() {}
};

inline constexpr int kSceneLayouts = 7;
// Vertices appended for the frame quads: four for each of the six screens.
inline constexpr int kFrameQuadVertices = 24;
// Scale applied to every placement's z scale while loading.
inline constexpr float kSceneScaleZ = 0.873367f;

class C3DRenderModel : public CRenderModel {
public:
    C3DRenderModel() = default;
    ~C3DRenderModel() override { Unload(); }

    bool LoadModel(int32_t resourceId) override;
    void Unload() override;
    // Reads the inflated model from a stream; false (logged) when it is short or inconsistent.
    bool LoadFromStream(SYSUtils::IStreamSeq* stream);

    CObjPtr<C3DObj> FindObject(const std::u16string& name) const { return m_objects.Lookup(name); }

    map_object_t<std::u16string, CMaterial> m_materials;
    map_object_t<std::u16string, C3DObj> m_objects;
    std::unique_ptr<SceneVertex[]> m_vertices;
    int32_t m_vertexCount = 0;
    bool m_leftHanded = false;
    bool m_zUp = true;
    float m_nearPlane = 1.0f;
    float m_farPlane = 1200.0f;
    float m_fieldOfView = 15.0f;
    float m_sceneAspect[kSceneLayouts] = {};
    float m_sceneHeight[kSceneLayouts] = {};
    D3DLIGHT9 m_light{};

private:
    void SetDefaults();
    void ReadNodes(SYSUtils::IStreamSeq* stream, size_t& budget);
    void AddFrameQuads();
};

} // namespace RenderEngine
