// Participant frames through the tile base's conversion to 24-bit RGB, as the 2D tiles hand over
// what decoders and cameras delivered. Byte 0 picks the frame's type code (0-11), bytes 1-2 and 3-4
// the width and height (signed, little-endian), byte 5 the flags; the rest is the frame's data. A
// converted frame must be exactly one bottom-up RGB24 picture, its rows padded to four bytes, with its
// flags kept; any other frame must stay as it was.
#include "FuzzSupport.h"

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "avsctrl/CodecsLib/VideoFrame.h"
#include "render/VideoObjBase.h"

#include <cstdlib>
#include <cstring>

namespace {

class FuzzTile final : public RenderEngine::CImplVideoObjBase {
public:
    FuzzTile() : CImplVideoObjBase(u"", nullptr) {}

private:
    ~FuzzTile() override = default;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Input in(data, size);
    const int type = in.Byte() % 12;
    auto word = [&in] {
        const uint8_t low = in.Byte();
        return static_cast<int16_t>(low | in.Byte() << 8);
    };
    const int16_t w = word();
    const int16_t h = word();
    const BYTE flags = in.Byte();
    const std::string rest = in.Rest();

    static ComPtr<FuzzTile> tile(new FuzzTile);
    CObjPtr<CVideoFrame> frame(new CVideoFrame);
    frame->m_nType = type;
    frame->m_nWidth = w;
    frame->m_nHeight = h;
    frame->m_dwSize = 0;
    if (!rest.empty())
        frame->Append(reinterpret_cast<const BYTE*>(rest.data()), static_cast<DWORD>(rest.size()));
    frame->m_bFlags = flags;
    tile->ConvertFrameToRgb24(frame.Get());
    if (frame->m_nType == enVC_RGB24 && type != enVC_RGB24) {
        if (frame->m_dwSize != RgbRowBytes(w, 24) * static_cast<DWORD>(h) || frame->m_bFlags != flags)
            std::abort();
    } else if (frame->m_nType != type || frame->m_dwSize != rest.size() ||
               (!rest.empty() && std::memcmp(frame->m_pData, rest.data(), rest.size()) != 0)) {
        std::abort();
    }
    return 0;
}
