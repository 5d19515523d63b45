#include "render/SceneModel.h"

#include "runtime/Log.h"
#include "runtime/Mutators.h"
#include "runtime/ObjBase.h"
#include "runtime/SysUtilsException.h"

#include <QFile>

#include <cstring>

// The model lives in a static library: initialised by name so that the linker keeps it.
static void InitRenderModel() { Q_INIT_RESOURCE(render_model); }

namespace RenderEngine {

using namespace SYSUtils;

namespace {

// Keeps the resource bytes for the memory stream that reads them.
class CByteHolder final : public CImplObj<IUnknown> {
public:
    explicit CByteHolder(std::vector<BYTE> bytes) : bytes(std::move(bytes)) {}
    std::vector<BYTE> bytes;
};

constexpr DWORD kInflateCache = 4096;
constexpr size_t kMaterialRecord = 132;
constexpr size_t kMaterialBody = 68;
constexpr size_t kNameField = 64;
constexpr size_t kNodeRecord = 488;
constexpr size_t kVertexRecord = sizeof(SceneVertex);
// The most inflated bytes a model may have; the built-in one has 75,908.
constexpr size_t kMaxModelBytes = 16u << 20;

static_assert(sizeof(D3DMATERIAL9) == kMaterialBody);
static_assert(sizeof(TileTransform) == 48);

// An 8-bit name field up to its NUL (or the whole field), as a wide string.
std::u16string SceneModelNameOf(const BYTE* field)
{
    const size_t n = strnlen(reinterpret_cast<const char*>(field), kNameField);
    return std::u16string(field, field + n);
}

// Reads the next `count` bytes of the inflated model; running past its end raises.
class CModelReader {
public:
    explicit CModelReader(std::vector<BYTE> data) : m_data(std::move(data)) {}
    const BYTE* Take(size_t count)
    {
        if (count > m_data.size() - m_pos)
            RaiseHResult(E_FAIL);
        const BYTE* p = m_data.data() + m_pos;
        m_pos += count;
        return p;
    }
    uint32_t TakeCount()
    {
        uint32_t v;
        std::memcpy(&v, Take(4), 4);
        return v;
    }
    // A count of records of `size` bytes that must all fit in what is left.
    uint32_t TakeRecordCount(size_t size)
    {
        const uint32_t n = TakeCount();
        if (n > (m_data.size() - m_pos) / size)
            RaiseHResult(E_FAIL);
        return n;
    }

private:
    std::vector<BYTE> m_data;
    size_t m_pos = 0;
};

int32_t IntAt(const BYTE* record, size_t offset)
{
    int32_t v;
    std::memcpy(&v, record + offset, 4);
    return v;
}

bool IsVideoName(const std::u16string& name) { return name.compare(0, 5, u"VIDEO") == 0; }

} // namespace

ComPtr<IStreamSeq> OpenCompressedBytes(std::vector<BYTE> bytes)
{
    ComPtr<CByteHolder> holder(new CByteHolder(std::move(bytes)));
    ComPtr<IStreamMem> mem;
    NewStreamMem(&mem);
    mem->SetBuffer(BufferRef(holder->bytes.data(), static_cast<DWORD>(holder->bytes.size()), holder.Get()));

    ComPtr<IMutatorZLib::IFactory> zlib;
    GetZLibFactory(&zlib);
    ComPtr<IMutator> inflate;
    zlib->CreateInflate(&inflate);
    ComPtr<IStreamMutator> inflated;
    NewStreamMutator(&inflated);
    inflated->SetInner(mem.Get());
    inflated->SetReadMutator(inflate.Get());

    ComPtr<IMutatorCache> cache;
    NewMutatorCache(kInflateCache, &cache);
    ComPtr<IStreamMutator> cached;
    NewStreamMutator(&cached);
    cached->SetInner(inflated.Get());
    cached->SetReadMutator(cache.Get());
    return ComPtr<IStreamSeq>(cached.Get());
}

ComPtr<IStreamSeq> LoadCompressedResource(UINT id, HANDLE /*module*/)
{
    InitRenderModel();
    QFile file(QStringLiteral(":/rcdata/%1").arg(id));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return OpenCompressedBytes(std::vector<BYTE>(bytes.begin(), bytes.end()));
}

void C3DRenderModel::SetDefaults()
{
    static constexpr float aspect[kSceneLayouts] = {2.15f, 2.15f, 2.15f, 2.74f, 3.42f, 1.65f, 1.65f};
    static constexpr float height[kSceneLayouts] = {1.15f, 1.4375f, 1.15f, 1.42f, 1.78f, 1.01f, 1.01f};
    m_leftHanded = false;
    m_zUp = true;
    m_nearPlane = 1.0f;
    m_farPlane = 1200.0f;
    m_fieldOfView = 15.0f;
    std::memcpy(m_sceneAspect, aspect, sizeof aspect);
    std::memcpy(m_sceneHeight, height, sizeof height);
}

bool C3DRenderModel::LoadModel(int32_t resourceId)
{
    ComPtr<IStreamSeq> stream = LoadCompressedResource(static_cast<UINT>(resourceId));
    if (!stream)
        return false;
    return LoadFromStream(stream.Get());
}

bool C3DRenderModel::LoadFromStream(IStreamSeq* stream)
{
    try {
        Unload();
        SetDefaults();
        // The whole inflated model first, so that every count is checked against what is there.
        std::vector<BYTE> data;
        BYTE block[kInflateCache];
        for (DWORD got; (got = stream->Read(block, sizeof block)) != 0;) {
            if (data.size() + got > kMaxModelBytes)
                RaiseHResult(E_FAIL);
            data.insert(data.end(), block, block + got);
        }
        CModelReader reader(std::move(data));

        const uint32_t materials = reader.TakeRecordCount(kMaterialRecord);
        for (uint32_t i = 0; i < materials; ++i) {
            const BYTE* record = reader.Take(kMaterialRecord);
            CObjPtr<CMaterial> material(new CMaterial);
            std::memcpy(static_cast<D3DMATERIAL9*>(material.Get()), record + kNameField, kMaterialBody);
            m_materials.SetAt(SceneModelNameOf(record), material);
        }

        const uint32_t nodes = reader.TakeRecordCount(kNodeRecord);
        std::vector<std::pair<CObjPtr<C3DObj>, std::pair<int32_t, int32_t>>> read;
        for (uint32_t i = 0; i < nodes; ++i) {
            const BYTE* record = reader.Take(kNodeRecord);
            CObjPtr<C3DObj> node(new C3DObj);
            node->m_name = SceneModelNameOf(record);
            if (node->m_name == u"PREVIEW")
                node->m_name = u"VIDEO0";
            node->m_material = m_materials.Lookup(SceneModelNameOf(record + kNameField));
            if (!node->m_material)
                node->m_material = m_materials.Lookup(u"default");
            if (IsVideoName(node->m_name)) {
                node->m_statusVertex = IntAt(record, 148);
                node->m_status2Vertex = node->m_statusVertex + 3;
            } else {
                node->m_statusVertex = IntAt(record, 140);
                node->m_status2Vertex = IntAt(record, 144);
                node->m_frameVertex = -1;
            }
            for (int l = 0; l < kSceneLayouts; ++l) {
                TileTransform t;
                std::memcpy(&t, record + 152 + l * sizeof(TileTransform), sizeof t);
                t.sz *= kSceneScaleZ;
                node->m_placements.push_back(t);
            }
            m_objects.SetAt(node->m_name, node);
        }

        // The own preview takes the place of the fifth remote screen in the largest layout.
        CObjPtr<C3DObj> v0 = FindObject(u"VIDEO0"), v4 = FindObject(u"VIDEO4"), v5 = FindObject(u"VIDEO5");
        if (v0 && v4 && v5) {
            const TileTransform old0 = v0->m_placements[6];
            v0->m_placements[6] = v5->m_placements[6];
            v5->m_placements[6] = v4->m_placements[6];
            v4->m_placements[6] = old0;
        }

        const uint32_t bytes = reader.TakeCount();
        if (bytes % kVertexRecord != 0)
            RaiseHResult(E_FAIL);
        const BYTE* vertices = reader.Take(bytes);
        const int32_t fileVertices = static_cast<int32_t>(bytes / kVertexRecord);
        // Every range a node names lies inside the resource's vertices (none: both ends -1), so that
        // nothing later reads or writes outside the array.
        for (const auto& [name, node] : m_objects.Entries()) {
            const int32_t first = node->m_statusVertex, last = node->m_status2Vertex;
            const bool none = first == -1 && last == -1 && !IsVideoName(name);
            if (!none && (first < 0 || last < first || last >= fileVertices))
                RaiseHResult(E_FAIL);
        }
        m_vertexCount = fileVertices + kFrameQuadVertices;
        m_vertices.reset(new SceneVertex[static_cast<size_t>(m_vertexCount)]{});
        std::memcpy(m_vertices.get(), vertices, bytes);

        m_light = D3DLIGHT9{};
        m_light.Type = D3DLIGHT_SPOT;
        m_light.Diffuse = m_light.Specular = m_light.Ambient = D3DCOLORVALUE{0.9f, 0.9f, 0.9f, 1.0f};
        m_light.Position = D3DVECTOR{0.0f, 65.0f, 5.5f};
        m_light.Direction = D3DVECTOR{0.0f, 0.173648f, 0.9848f};
        m_light.Range = 700.0f;
        m_light.Falloff = 1.0f;
        m_light.Attenuation0 = 0.0f;
        m_light.Attenuation1 = 0.04f;
        m_light.Attenuation2 = 0.0f;
        m_light.Theta = 1.9198622f;
        m_light.Phi = 2.6179938f;

        AddFrameQuads();
        return true;
    } catch (...) {
        LogWrite(LOG_SITE_NAMED("vren", u"C3DRenderModel", LOG_ERROR), u"C3DRenderModel::LoadModel unexpected error");
        Unload();
        return false;
    }
}

void C3DRenderModel::AddFrameQuads()
{
    // The screen (18.2 x 18.6) less the tile frame's 2.5 pixels a side, at the 356 x 292 tile size.
    const float w = 18.2f - (18.6f / 292.0f) * 2.0f * 2.5f;
    const float h = 18.6f - (18.2f / 356.0f) * 2.0f * 2.5f;
    const float xs[4] = {-w / 2, -w / 2, w / 2, w / 2};
    const float zs[4] = {-h / 2, h / 2, h / 2, -h / 2};
    const int32_t n = m_vertexCount - kFrameQuadVertices;
    for (int i = 0; i < 6; ++i) {
        std::u16string name = u"VIDEO";
        name += static_cast<char16_t>(u'0' + i);
        CObjPtr<C3DObj> node = FindObject(name);
        if (!node)
            continue;
        node->m_frameVertex = n + 4 * i;
        for (int k = 0; k < 4; ++k) {
            SceneVertex& v = m_vertices[static_cast<size_t>(n + 4 * i + k)];
            v = m_vertices[static_cast<size_t>(node->m_statusVertex)];
            v.x = xs[k];
            v.y = 0.0f;
            v.z = zs[k];
        }
    }
}

void C3DRenderModel::Unload()
{
    m_materials.RemoveAll();
    m_objects.RemoveAll();
    m_vertices.reset();
    m_vertexCount = 0;
}

} // namespace RenderEngine
