#include "devices/HwH264Decoder.h"
#include "devices/ColorConverter.h"
#include "devices/On2EncoderFilter.h"
#include "platform/video/DeviceRegistry.h"
#include "platform/video/TransInPlace.h"
#include "platform/win/LeBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

namespace {

constexpr DWORD kYV12 = MakeFourCC('Y', 'V', '1', '2');

// YV12 of the size in a VideoInfo2 block, as a hardware decoder would offer it.
CMediaType Yv12Type2(LONG w, LONG h)
{
    CMediaType mt;
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = MEDIASUBTYPE_YV12;
    mt.formattype = FORMAT_VideoInfo2;
    mt.lSampleSize = static_cast<ULONG>(w * h * 3 / 2);
    mt.format.assign(112, 0);
    win::LeWriter wr(mt.format.data() + 72, 40);
    wr.U32(40);
    wr.I32(w);
    wr.I32(h);
    wr.U16(1);
    wr.U16(12);
    wr.U32(kYV12);
    wr.U32(static_cast<DWORD>(w * h * 3 / 2));
    return mt;
}

// A stand-in for the hardware decoder, installed under its class id: it takes H.264 and hands each
// payload on unchanged as a YV12 picture of the stream's size (the tests push raw pictures).
class CPassDecoder final : public video::CTransInPlaceFilter {
public:
    class InPin final : public video::CTransInPlaceInputPin {
    public:
        explicit InPin(CPassDecoder* f) : CTransInPlaceInputPin(u"In", f) {}
        HRESULT CheckMediaType(const CMediaType* mt) override
        {
            return mt && mt->subtype == MEDIASUBTYPE_H264 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        }
        HRESULT GetAllocator(IMemAllocator** out) override { return CBaseInputPin::GetAllocator(out); }
        HRESULT NotifyAllocator(IMemAllocator* a, BOOL ro) override { return CBaseInputPin::NotifyAllocator(a, ro); }
    };
    class OutPin final : public video::CTransInPlaceOutputPin {
    public:
        explicit OutPin(CPassDecoder* f) : CTransInPlaceOutputPin(u"Out", f), m_dec(f) {}
        HRESULT CheckMediaType(const CMediaType* mt) override
        {
            return mt && mt->subtype == MEDIASUBTYPE_YV12 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        }
        HRESULT GetMediaType(int position, CMediaType* out) override
        {
            return video::OfferSingleType(position, m_dec->OutType(), out);
        }
        HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** out) override
        {
            return CBaseOutputPin::DecideAllocator(pin, out);
        }
        HRESULT DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES* req) override
        {
            ALLOCATOR_PROPERTIES want = *req, got;
            want.cBuffers = 2;
            want.cbBuffer = static_cast<LONG>(m_dec->OutType().lSampleSize);
            return a->SetProperties(&want, &got);
        }

    private:
        CPassDecoder* m_dec;
    };

    CPassDecoder() : CTransInPlaceFilter(u"Pass Decoder", CLSID_BrcmHdNsDecoder, true)
    {
        SetPins(new InPin(this), new OutPin(this));
    }
    CMediaType OutType()
    {
        BITMAPINFOHEADER h;
        if (!m_pInput->IsConnected() || GetBitmapHeader(m_pInput->CurrentMediaType(), &h) != S_OK)
            return Yv12Type2(2, 2);
        return Yv12Type2(h.biWidth, h.biHeight);
    }
    HRESULT CheckInputType(const CMediaType* mt) override { return m_pInput->CheckMediaType(mt); }
    HRESULT CompleteConnect(PIN_DIRECTION, IPin*) override { return S_OK; }
    HRESULT Transform(IMediaSample*) override { return S_OK; }
    HRESULT Receive(IMediaSample* in) override
    {
        IMediaSample* out = nullptr;
        HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
        if (FAILED(hr))
            return hr;
        BYTE *src = nullptr, *dst = nullptr;
        in->GetPointer(&src);
        out->GetPointer(&dst);
        const LONG n = std::min(in->GetActualDataLength(), out->GetSize());
        std::memcpy(dst, src, static_cast<size_t>(n));
        out->SetActualDataLength(n);
        hr = m_pOutput->Deliver(out);
        out->Release();
        return hr;
    }
};

struct Frames : CHwH264Decoder_Notify {
    void OnDecodedFrame(const BITMAPINFOHEADER* f, int id, const BYTE*, int size) override
    {
        std::lock_guard lock(m);
        formats.push_back(*f);
        ids.push_back(id);
        sizes.push_back(size);
    }
    std::mutex m;
    std::vector<BITMAPINFOHEADER> formats;
    std::vector<int> ids, sizes;
};

// The stand-in decoder installed while it lives.
struct InstalledDecoder {
    int id = video::RegisterFilterClass(CLSID_BrcmHdNsDecoder, [](IBaseFilter** out) {
        auto* f = new CPassDecoder();
        f->AddRef();
        *out = f;
        return S_OK;
    });
    ~InstalledDecoder() { video::UnregisterFilterClass(id); }
};


} // namespace

TEST(HwH264Decoder, WithoutTheDecoderFilterCreateFails)
{
    Frames n;
    CObjPtr<CHwH264Decoder> d(new CHwH264Decoder(&n));
    EXPECT_FALSE(d->Create());
    EXPECT_FALSE(d->Run(1, 64, 48, {}));
    EXPECT_FALSE(d->IsRunning());
}

TEST(HwH264Decoder, StreamTypeIsTheFixedVideoInfo2)
{
    const CMediaType mt = MakeH264StreamType(640, 480);
    ASSERT_EQ(mt.format.size(), 112u);
    EXPECT_EQ(mt.formattype, FORMAT_VideoInfo2);
    win::LeReader r(mt.format.data(), mt.format.size());
    r.Skip(32);
    uint32_t bitRate = 0, aspectX = 0, aspectY = 0, biSize = 0, compression = 0, image = 0;
    uint64_t frame = 0;
    int32_t w = 0, h = 0, xp = 0, yp = 0;
    r.U32(bitRate);
    r.Skip(4);
    r.U64(frame);
    r.Skip(8);
    r.U32(aspectX);
    r.U32(aspectY);
    r.Skip(8);
    r.U32(biSize);
    r.I32(w);
    r.I32(h);
    r.Skip(4);
    r.U32(compression);
    r.U32(image);
    r.I32(xp);
    r.I32(yp);
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(bitRate, 442368000u);
    EXPECT_EQ(frame, 1000000u);
    EXPECT_EQ(aspectX, 4u);
    EXPECT_EQ(aspectY, 3u);
    EXPECT_EQ(biSize, 40u);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(compression, MakeFourCC('H', '2', '6', '4'));
    EXPECT_EQ(image, 640u * 480 * 3);
    EXPECT_EQ(xp, 2868);
    EXPECT_EQ(yp, 3128);
}

TEST(HwH264Decoder, OneStreamAtATimeThroughTheConverterOrStraightAsYV12)
{
    InstalledDecoder installed;
    Frames n;
    CObjPtr<CHwH264Decoder> d(new CHwH264Decoder(&n));
    ASSERT_TRUE(d->Create());
    const std::vector<BYTE> picture(64 * 48 * 3 / 2, 0x80);

    struct Case {
        const char* what;
        std::vector<DWORD> accepted;
        DWORD compression;
        int size;
    } cases[] = {
        {"YV12 straight to the grabber", {kYV12}, kYV12, 64 * 48 * 3 / 2},
        {"RGB24 through Color Convert", {}, BI_RGB, 64 * 48 * 3},
    };
    WORD id = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(d->Run(id, 64, 48, c.accepted));
        EXPECT_EQ(d->GetStreamId(), id);
        // A second stream is refused while this one runs; the same stream runs again.
        EXPECT_FALSE(d->Run(id + 1, 64, 48, c.accepted));
        EXPECT_EQ(d->GetStreamId(), id);
        ASSERT_TRUE(d->Run(id, 64, 48, c.accepted));
        EXPECT_EQ(d->OutputFormat().biCompression, c.compression);
        ASSERT_TRUE(d->PushFrame(picture.data(), UINT(picture.size())));
        {
            std::lock_guard lock(n.m);
            ASSERT_EQ(n.sizes.size(), 1u);
            EXPECT_EQ(n.sizes[0], c.size);
            EXPECT_EQ(n.ids[0], id);
            EXPECT_EQ(n.formats[0].biCompression, c.compression);
            EXPECT_EQ(n.formats[0].biWidth, 64);
            n.sizes.clear();
            n.ids.clear();
            n.formats.clear();
        }
        EXPECT_TRUE(d->Stop());
        EXPECT_FALSE(d->IsRunning());
        ++id;
    }
}
