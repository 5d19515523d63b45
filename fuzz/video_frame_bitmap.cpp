// A participant's video frame turned into a picture, as the call window's participant menu takes it:
// byte 0 picks the frame's type code, bytes 1 and 2 its width and height (1-64); the rest is the
// frame's data, whatever its length. A picture, when one comes, has the frame's size.
#include "FuzzSupport.h"

#include "avsctrl/CodecsLib/VideoFrame.h"
#include "model/BitmapCore.h"
#include "vcalldlg/VCallDlg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::StartRuntime();
    fuzzsupport::Input in(data, size);
    CObjPtr<CVideoFrame> frame(new CVideoFrame);
    frame->m_nType = in.Byte() % 13;
    frame->m_nWidth = 1 + in.Byte() % 64;
    frame->m_nHeight = 1 + in.Byte() % 64;
    const std::string rest = in.Rest();
    frame->Append(reinterpret_cast<const BYTE*>(rest.data()), static_cast<DWORD>(rest.size()));
    if (const std::unique_ptr<BitmapCore> picture = CVCallDlg::FrameToBitmap(*frame))
        fuzzsupport::Check(picture->GetWidth() == frame->m_nWidth && picture->GetHeight() == frame->m_nHeight,
                           "the picture has the frame's size");
    return 0;
}
