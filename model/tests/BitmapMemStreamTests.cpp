#include "model/BitmapMemStream.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

// An owner that counts its references, standing for the object that keeps the memory alive.
class CountedOwner : public IUnknown {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
};

// A target stream that takes whatever is written.
class Sink : public IStream {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT Write(const void* b, ULONG n, ULONG* w) override
    {
        data.append(static_cast<const char*>(b), n);
        if (w)
            *w = n;
        return S_OK;
    }
    HRESULT Seek(LONGLONG, DWORD, ULONGLONG*) override { return E_NOTIMPL; }
    HRESULT SetSize(ULONGLONG) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, ULONGLONG, ULONGLONG*, ULONGLONG*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULONGLONG, ULONGLONG, DWORD) override { return S_OK; }
    HRESULT UnlockRegion(ULONGLONG, ULONGLONG, DWORD) override { return S_OK; }
    HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }
    std::string data;
};

const BYTE kBytes[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};

} // namespace

TEST(BitmapMemStream, ReadSeekAndStatStayInsideTheBlock)
{
    ComPtr<IStream> s;
    ASSERT_EQ(BitmapCore::CMemStream::Create(kBytes, sizeof kBytes, nullptr, s), S_OK);
    char buf[16] = {};
    ULONG n = 0;
    EXPECT_EQ(s->Read(buf, 4, &n), S_OK);
    EXPECT_EQ(std::string(buf, n), "abcd");

    ULONGLONG pos = 99;
    struct SeekCase {
        LONGLONG move;
        DWORD origin;
        HRESULT hr;
        ULONGLONG pos;
    };
    const SeekCase cases[] = {
        {0, STREAM_SEEK_END, S_OK, 10},   {1, STREAM_SEEK_END, E_INVALIDARG, 10},
        {-10, STREAM_SEEK_END, S_OK, 0},  {-1, STREAM_SEEK_SET, E_INVALIDARG, 0},
        {3, STREAM_SEEK_CUR, S_OK, 3},    {std::numeric_limits<LONGLONG>::max(), STREAM_SEEK_CUR, E_INVALIDARG, 3},
        {std::numeric_limits<LONGLONG>::min(), STREAM_SEEK_CUR, E_INVALIDARG, 3},
        {0, 7, E_INVALIDARG, 3},
    };
    for (const SeekCase& c : cases) {
        EXPECT_EQ(s->Seek(c.move, c.origin, &pos), c.hr) << c.move << " from " << c.origin;
        ULONGLONG now = 0;
        s->Seek(0, STREAM_SEEK_CUR, &now);
        EXPECT_EQ(now, c.pos);
    }
    s->Seek(0, STREAM_SEEK_END, nullptr);
    EXPECT_EQ(s->Read(buf, 4, &n), S_OK) << "reading at the end reads nothing";
    EXPECT_EQ(n, 0u);

    STATSTG st;
    EXPECT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(st.type, 3u);
    EXPECT_EQ(st.cbSize, sizeof kBytes);
    EXPECT_EQ(s->Write("x", 1, nullptr), E_NOTIMPL);
    EXPECT_EQ(s->SetSize(1), E_NOTIMPL);
    EXPECT_EQ(s->Commit(0), S_OK);
}

TEST(BitmapMemStream, OneCountForBothFacesAndClonesHoldTheOwner)
{
    CountedOwner owner;
    ComPtr<IStream> s;
    ASSERT_EQ(BitmapCore::CMemStream::Create(kBytes, sizeof kBytes, &owner, s), S_OK);
    EXPECT_EQ(owner.refs, 2u);

    Gdiplus::IImageBytes* bytes = nullptr;
    ASSERT_EQ(s->QueryInterface(Gdiplus::IImageBytes::kIID, reinterpret_cast<void**>(&bytes)), S_OK);
    UINT count = 0;
    EXPECT_EQ(bytes->CountBytes(&count), S_OK);
    EXPECT_EQ(count, sizeof kBytes);
    const void* p = nullptr;
    EXPECT_EQ(bytes->LockBytes(4, 6, &p), S_OK) << "offset + count equal to the size";
    EXPECT_EQ(p, kBytes + 6);
    EXPECT_EQ(bytes->LockBytes(5, 6, &p), E_INVALIDARG);
    EXPECT_EQ(bytes->LockBytes(2, 0xFFFFFFFF, &p), E_INVALIDARG) << "no wrap-around";
    EXPECT_EQ(bytes->UnlockBytes(p, 4, 6), S_OK);
    EXPECT_EQ(bytes->UnlockBytes(p, 11, 0), E_INVALIDARG);
    void* other = nullptr;
    EXPECT_EQ(s->QueryInterface(IID{}, &other), E_NOINTERFACE);

    s->Seek(2, STREAM_SEEK_SET, nullptr);
    IStream* clone = nullptr;
    ASSERT_EQ(s->Clone(&clone), S_OK);
    EXPECT_EQ(owner.refs, 3u);
    Sink sink;
    ULONGLONG read = 0, written = 0;
    EXPECT_EQ(clone->CopyTo(&sink, 100, &read, &written), S_OK);
    EXPECT_EQ(sink.data, "cdefghij");
    EXPECT_EQ(read, 8u);
    EXPECT_EQ(written, 8u);
    clone->Release();
    EXPECT_EQ(owner.refs, 2u);

    bytes->Release(); // the image-bytes face holds the stream too
    s.Reset();
    EXPECT_EQ(owner.refs, 1u);
}
