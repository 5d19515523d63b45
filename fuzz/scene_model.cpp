// The 3D room's scene model read by its loader. The first input byte chooses the form: odd, the rest is
// zlib data read through the same inflating stream as the compiled-in model; even, the rest is the
// inflated model itself. A model that loads is walked: every node's vertex range and frame quad lie in
// the vertex array, and each node has its seven placements.
#include "fuzz/FuzzSupport.h"
#include "render/SceneModel.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace RenderEngine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::StartRuntime();
    fuzzsupport::Input in(data, size);
    const bool zlib = in.Byte() & 1;
    const BYTE* body = size ? data + 1 : data;
    std::vector<BYTE> bytes(body, data + size);

    ComPtr<SYSUtils::IStreamSeq> stream;
    if (zlib) {
        stream = OpenCompressedBytes(std::move(bytes));
    } else {
        ComPtr<SYSUtils::IStreamMem> mem;
        SYSUtils::NewStreamMem(&mem);
        mem->SetBuffer(SYSUtils::BufferRef(bytes.data(), static_cast<DWORD>(bytes.size())));
        stream = ComPtr<SYSUtils::IStreamSeq>(mem.Get());
    }
    CObjPtr<C3DRenderModel> model(new C3DRenderModel);
    if (!model->LoadFromStream(stream.Get())) {
        fuzzsupport::Check(!model->m_vertices && model->m_vertexCount == 0, "a failed load holds nothing");
        return 0;
    }
    const int32_t count = model->m_vertexCount;
    fuzzsupport::Check(count >= kFrameQuadVertices && model->m_vertices, "a loaded model has its vertices");
    float sum = 0;
    for (const auto& [name, node] : model->m_objects.Entries()) {
        fuzzsupport::Check(node->m_placements.size() == kSceneLayouts, "seven placements a node");
        const int32_t first = node->m_statusVertex, last = node->m_status2Vertex;
        if (first >= 0) {
            fuzzsupport::Check(last >= first && last < count, "the range lies in the vertices");
            for (int32_t v = first; v <= last; ++v)
                sum += model->m_vertices[static_cast<size_t>(v)].x;
        }
        if (node->m_frameVertex >= 0) {
            fuzzsupport::Check(node->m_frameVertex + 3 < count, "the frame quad lies in the vertices");
            sum += model->m_vertices[static_cast<size_t>(node->m_frameVertex + 3)].z;
        }
    }
    (void)sum;
    return 0;
}
