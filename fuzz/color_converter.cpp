// Camera samples through the colour converter, as a camera's streaming thread hands them over.
// Byte 0 picks the camera's format (MJPG, YUY2, I420, RGB24, UYVY, NV12, YV12, RGB32), byte 1 the
// output (same size I420, 32x24 RGB24, a square I420 crop, YUY2), bytes 2 and 3 the width and height in
// units of 2 pixels; the rest is the sample. A delivered frame must be exactly one output picture.
#include "devices/ColorConverter.h"
#include "devices/tests/GraphTestSupport.h"
#include "FuzzSupport.h"

#include "avsctrl/CodecsLib/I420Output.h"

#include <cstdlib>

using namespace graph_tests;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Input in(data, size);
    static const GUID* const kInputs[] = {&MEDIASUBTYPE_MJPG, &MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_I420,
                                          &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_UYVY, &MEDIASUBTYPE_NV12,
                                          &MEDIASUBTYPE_YV12, &MEDIASUBTYPE_RGB32};
    const GUID& subtype = *kInputs[in.Byte() % 8];
    const int choice = in.Byte() % 4;
    const LONG w = 2 * (1 + in.Byte() % 48), h = 2 * (1 + in.Byte() % 48);
    const std::string rest = in.Rest();

    CMediaType out;
    switch (choice) {
    case 0: out = MakeVideoType(MEDIASUBTYPE_I420, w, h, 333333); break;
    case 1: out = MakeVideoType(MEDIASUBTYPE_RGB24, 32, 24, 333333); break;
    case 2: out = MakeVideoType(MEDIASUBTYPE_I420, 16, 16, 333333); break;
    default: out = MakeVideoType(MEDIASUBTYPE_YUY2, w, h, 333333); break;
    }
    {
        TestGraph g;
        ComPtr<CPushSource> src;
        src.Attach(new CPushSource(MakeVideoType(subtype, w, h, 333333)));
        ComPtr<CColorConverter> cc;
        cc.Attach(CColorConverter::Create());
        cc->SetOutputType(&out);
        ComPtr<CSGrabber> grabber;
        grabber.Attach(CSGrabber::Create());
        CRecordingCallback cb;
        grabber->SetCallback(&cb, 0);
        g.Add(src.Get(), u"Push");
        g.Add(cc.Get(), u"Resize");
        g.Add(grabber.Get(), u"Grabber");
        if (SUCCEEDED(g.Connect(src.Get(), cc.Get())) && SUCCEEDED(g.Connect(cc.Get(), grabber.Get())) &&
            SUCCEEDED(g.mc->Run())) {
            src->Push(std::vector<BYTE>(rest.begin(), rest.end()), {.mediaStart = 1});
            BITMAPINFOHEADER oh;
            GetBitmapHeader(out, &oh);
            const size_t expected = I420OutputBytes(oh, oh.biWidth, std::abs(oh.biHeight));
            for (const auto& call : cb.calls)
                fuzzsupport::Check(call.sample == src->last || call.data.size() == expected,
                                   "a converted frame is one whole output picture");
            g.mc->Stop();
        }
        grabber->SetCallback(nullptr, 0);
    }
    return 0;
}
