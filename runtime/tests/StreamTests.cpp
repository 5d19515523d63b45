#include "platform/threads/File.h"
#include "platform/win/Text.h"
#include "runtime/StreamBufSolid.h"
#include "runtime/tests/StreamTestSupport.h"

#include <sys/stat.h>

#include <numeric>

using namespace SYSUtils;
using namespace velmo_test;

namespace {

class Streams : public RuntimeTest {};

TEST_F(Streams, MemoryStreamSharesOneCursorForWritingAndReading)
{
    Bytes mem = Pattern(10);
    ComPtr<IStreamMem> s;
    NewStreamMem(&s);
    s->SetBuffer(BufferRef(mem.data(), 10));
    s->Write("abcd", 4);
    EXPECT_EQ(mem[0], 'a');
    EXPECT_EQ(s->GetSize(), 6u);
    BYTE out[10];
    EXPECT_EQ(s->Read(out, 10), 6u);
    EXPECT_TRUE(std::equal(out, out + 6, mem.begin() + 4));
    EXPECT_EQ(s->Read(out, 10), 0u);

    s->SetBuffer(BufferRef(mem.data(), 10));
    auto r = CatchRaise([&] { s->Write(Pattern(11).data(), 11); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hr, E_INVALIDARG);
    EXPECT_EQ(r->iid, IStreamMem::kIID);
    EXPECT_EQ(s->GetSize(), 10u) << "a refused write copies nothing";

    // ReadAt: up to the readable size and no further.
    EXPECT_FALSE(CatchRaise([&] { s->ReadAt(out, 4, 6); }));
    r = CatchRaise([&] { s->ReadAt(out, 5, 6); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->iid, IStreamRandomAccess::kIID);

    BufferRef view;
    EXPECT_EQ(s->Read(nullptr, 3), 3u); // skipping
    s->GetBuffer(view);
    EXPECT_EQ(view.Data(), mem.data() + 3);
    EXPECT_EQ(view.Length(), 7u);
}

TEST_F(Streams, BufferListQueuesWritesInKilobyteNodes)
{
    ComPtr<IStreamBufList> s;
    NewStreamBufList(&s);
    const Bytes data = Pattern(3000);
    s->Write(data.data(), 3000);
    EXPECT_EQ(s->GetSize(), 3000u);
    std::vector<DWORD> nodes;
    {
        // Count the nodes by dropping them from a copy of the queue.
        ComPtr<IStreamBufList> copy;
        NewStreamBufList(&copy);
        BufferSpan span;
        for (;;) {
            s->GetFirstBuffer(span);
            if (!span.buffer.Length())
                break;
            nodes.push_back(span.buffer.Length());
            copy->AppendBuffer(span);
            s->DropFirstBuffer();
        }
        s = copy;
    }
    EXPECT_EQ(nodes, (std::vector<DWORD>{1024, 1024, 952}));

    Bytes first(1500);
    EXPECT_EQ(s->Read(first.data(), 1500), 1500u);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), data.begin()));
    EXPECT_EQ(s->GetSize(), 1500u);
    BufferSpan head;
    s->GetFirstBuffer(head);
    EXPECT_EQ(head.buffer.Length(), 548u) << "the first node is gone, the second partly read";
    EXPECT_EQ(head.headRoom, 476u);

    Bytes at(100);
    s->ReadAt(at.data(), 100, 1400);
    EXPECT_TRUE(std::equal(at.begin(), at.end(), data.begin() + 2900));
    auto r = CatchRaise([&] { s->ReadAt(at.data(), 100, 1401); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hr, E_INVALIDARG);
    EXPECT_EQ(r->iid, IStreamRandomAccess::kIID);
    EXPECT_EQ(ReadAll(s), Bytes(data.begin() + 1500, data.end()));

    r = CatchRaise([&] { s->DropFirstBuffer(); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hr, E_INVALIDARG);
    EXPECT_EQ(r->iid, IStreamBufSolid::kIID);
}

TEST_F(Streams, BufferListAppendsLargeHeldBlocksWithoutCopying)
{
    ComPtr<IStreamBufList> s;
    NewStreamBufList(&s);
    for (DWORD len : {255u, 256u}) {
        BufferRef block;
        CreateBufferBlock(len, block);
        std::fill(block.Data(), block.Data() + len, BYTE(len & 0xFF));
        EXPECT_EQ(s->AppendBuffer(BufferSpan{block, 0, 0}), len);
        BufferSpan first;
        s->GetFirstBuffer(first);
        if (len == 255)
            EXPECT_NE(first.buffer.Data(), block.Data()) << "short spans are copied";
        else
            EXPECT_EQ(first.buffer.Data(), block.Data()) << "a held span of 256 bytes is queued as it is";
        s->DropFirstBuffer();
    }
    // A span without holder is always copied.
    Bytes caller = Pattern(400);
    s->AppendBuffer(BufferSpan{BufferRef(caller.data(), 400), 0, 0});
    BufferSpan first;
    s->GetFirstBuffer(first);
    EXPECT_NE(first.buffer.Data(), caller.data());
    EXPECT_EQ(ReadAll(s), caller);
}

TEST_F(Streams, SolidBufferGrowsAsDocumented)
{
    ComPtr<IStreamBufSolid> s;
    NewStreamBufSolid(&s);
    const Bytes data = Pattern(110);
    s->Write(data.data(), 10);
    BufferSpan span;
    s->GetBuffer(span);
    EXPECT_EQ(span.buffer.Length() + span.tailRoom + span.headRoom, 64u);
    s->Write(data.data() + 10, 100);
    s->GetBuffer(span);
    EXPECT_EQ(span.buffer.Length(), 110u);
    EXPECT_EQ(span.buffer.Length() + span.tailRoom + span.headRoom, 128u);

    Bytes part(40);
    EXPECT_EQ(s->Read(part.data(), 40), 40u);
    s->GetBuffer(span);
    EXPECT_EQ(span.headRoom, 40u) << "consumed room is reclaimed only by a growing write";
    Bytes at(70);
    s->ReadAt(at.data(), 70, 0);
    EXPECT_TRUE(std::equal(at.begin(), at.end(), data.begin() + 40));
    EXPECT_TRUE(CatchRaise([&] { s->ReadAt(at.data(), 70, 1); }));
    EXPECT_EQ(ReadAll(s), Bytes(data.begin() + 40, data.end()));
}

TEST_F(Streams, SolidBufferTakesOverASpanAndAppendsIntoItsTailRoom)
{
    BufferRef block;
    CreateBufferBlock(100, block);
    std::memcpy(block.Data() + 10, "hello", 5);
    ComPtr<IStreamBufSolid> s;
    NewStreamBufSolid(&s);
    s->SetBuffer(BufferSpan{block.Slice(10, 5), 10, 85});
    s->Write(" world", 6);
    BufferSpan span;
    s->GetBuffer(span);
    EXPECT_EQ(span.buffer.Data(), block.Data() + 10);
    EXPECT_EQ(span.tailRoom, 79u);
    EXPECT_EQ(ReadAll(s), ToBytes("hello world"));
}

TEST_F(Streams, SizeCounterCountsWritesAndBudgetsReads)
{
    ComPtr<IStreamSizeCounter> c;
    NewStreamSizeCounter(&c);
    Bytes data = Pattern(100);
    c->Write(data.data(), 100);
    EXPECT_EQ(c->GetCount(), 100u);
    auto r = CatchRaise([&] { c->Read(data.data(), 1); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hr, E_POINTER);
    EXPECT_EQ(r->iid, IStreamSeq::kIID);
    EXPECT_EQ(c->Read(nullptr, 60), 60u);
    EXPECT_EQ(c->Read(nullptr, 60), 40u);
    EXPECT_EQ(c->Read(nullptr, 60), 0u);

    // Over an inner stream: writes pass through, reads stop at the budget.
    ComPtr<IStreamBufSolid> inner;
    NewStreamBufSolid(&inner);
    c->SetInner(inner);
    EXPECT_EQ(c->GetInner(), static_cast<IStreamSeq*>(inner.Get()));
    c->Write(data.data(), 100);
    c->SetCount(30);
    EXPECT_EQ(ReadAll(c), Bytes(data.begin(), data.begin() + 30));
    EXPECT_EQ(inner->GetSize(), 70u);

    // As a record reader: read part of a record, skip the rest, the next record follows.
    c->SetCount(20);
    Bytes head(5);
    EXPECT_EQ(c->Read(head.data(), 5), 5u);
    EXPECT_EQ(c->GetCount(), 15u);
    EXPECT_EQ(SkipLeft(c), 15u);
    EXPECT_EQ(inner->GetSize(), 50u);
    c->SetCount(80);
    EXPECT_EQ(SkipLeft(c), 50u) << "the inner stream ends before the limit";
}

TEST_F(Streams, ReadHelpersStopAtTheEnd)
{
    auto src = NewRecording();
    src->input = Pattern(2500);
    src->readPiece = 7;
    Bytes got(100);
    EXPECT_TRUE(ReadFull(src, got.data(), 100));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), src->input.begin()));
    EXPECT_NO_THROW(ReadExact(src, nullptr, 100)); // skipping

    auto sink = NewRecording();
    src->readPiece = SIZE_MAX;
    EXPECT_EQ(CopyStream(sink, src, 2000), 2000u);
    EXPECT_EQ(sink->pieces.size(), 2u);
    EXPECT_EQ(sink->pieces[0].size(), 1024u);
    EXPECT_EQ(CopyStream(sink, src, 2000), 300u);
    EXPECT_EQ(sink->all, Bytes(src->input.begin() + 200, src->input.end()));

    EXPECT_FALSE(ReadFull(src, got.data(), 1));
    auto r = CatchRaise([&] { ReadExact(src, got.data(), 1); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hr, E_FAIL);
    EXPECT_EQ(r->iid, IStreamSeq::kIID);
    EXPECT_EQ(r->context, 1u);
}

// A read mutator that turns every source byte into 4,096 copies of it.
class Expander final : public CImplObj<IMutator> {
public:
    void Reset() override {}
    bool Flush(IStreamSeq*) override { return true; }
    void Transform(IStreamSeq* source, const void*, DWORD, IStreamSeq* target, DWORD limit) override
    {
        ++calls;
        BYTE b;
        if (limit && source->Read(&b, 1) == 1) {
            Bytes block(4096, b);
            target->Write(block.data(), 4096);
        }
    }
    int calls = 0;
};

TEST_F(Streams, MutatorStreamServesExcessFromItsOverflowBuffer)
{
    ComPtr<IStreamMutator> s;
    NewStreamMutator(&s);
    auto src = NewRecording();
    src->input = {1, 2};
    s->SetInner(src);
    ComPtr<Expander> ex(new Expander);
    s->SetReadMutator(ex);
    EXPECT_EQ(s->GetReadMutator(), static_cast<IMutator*>(ex.Get()));

    Bytes buf(5000);
    EXPECT_EQ(s->Read(buf.data(), 10), 10u);
    EXPECT_EQ(ex->calls, 1);
    EXPECT_EQ(s->Read(buf.data(), 4086), 4086u);
    EXPECT_EQ(ex->calls, 1) << "served from the overflow buffer";
    EXPECT_EQ(s->Read(buf.data(), 5000), 4096u);
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(ex->calls, 2);
    EXPECT_EQ(s->Read(buf.data(), 10), 0u);

    auto r = CatchRaise([&] {
        ComPtr<IStreamMutator> bare;
        NewStreamMutator(&bare);
        bare->Write("x", 1);
    });
    ASSERT_TRUE(r) << "no inner stream";
}

TEST_F(Streams, MutatorStreamWithoutMutatorsPassesBytesThrough)
{
    ComPtr<IStreamMutator> s;
    NewStreamMutator(&s);
    ComPtr<IStreamBufSolid> inner;
    NewStreamBufSolid(&inner);
    s->SetInner(inner);
    s->Write("abc", 3);
    EXPECT_EQ(ReadAll(s), ToBytes("abc"));
}

class FileStreams : public RuntimeTest {
protected:
    TempDir dir;
    std::u16string Path(const char* name) { return win::Utf8ToUtf16(dir.File(name)); }
};

TEST_F(FileStreams, WriteReadSkipAndReadAt)
{
    IStreamFileFactory* f = GetStreamFileFactory();
    ComPtr<IStreamFile> file;
    const auto path = Path("data.bin");
    ASSERT_EQ(f->CreateFile(&file, path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                            nullptr, nullptr),
              S_OK);
    const Bytes data = Pattern(3000);
    file->Write(data.data(), 3000);
    EXPECT_EQ(file->GetSize(), 0u) << "at the end of the file";
    BYTE b;
    EXPECT_EQ(file->Read(&b, 1), 0u);
    file.Reset();

    struct stat st {};
    ASSERT_EQ(::stat(dir.File("data.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_EQ(f->CreateFile(&file, path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(file->GetSize(), 3000u);
    EXPECT_EQ(file->Read(nullptr, 1000), 1000u);
    Bytes at(500);
    file->ReadAt(at.data(), 500, 1500);
    EXPECT_TRUE(std::equal(at.begin(), at.end(), data.begin() + 2500));
    EXPECT_EQ(file->GetSize(), 2000u) << "ReadAt leaves the position";
    auto r = CatchRaise([&] { file->ReadAt(at.data(), 500, 1501); });
    ASSERT_TRUE(r);
    EXPECT_TRUE(FAILED(r->hr));
    Bytes rest(3000);
    EXPECT_EQ(file->Read(rest.data(), 3000), 2000u);
    EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + 2000, data.begin() + 1000));

    ComPtr<IHandle> handle;
    ASSERT_EQ(file->QueryInterface(IHandle::kIID, handle.OutVoid()), S_OK);
    EXPECT_NE(handle->GetHandle(), INVALID_HANDLE_VALUE);
    r = CatchRaise([&] { file->IoControl(0x90000, nullptr, 0, nullptr, 0); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hr, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
}

TEST_F(FileStreams, FactoryReportsOpenFailuresAndAttachTakesTheHandle)
{
    IStreamFileFactory* f = GetStreamFileFactory();
    ComPtr<IStreamFile> file;
    const auto missing = Path("missing.bin");
    EXPECT_EQ(f->CreateFile(&file, missing.c_str(), GENERIC_READ, 0, OPEN_EXISTING, 0, nullptr, nullptr),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(file);

    HANDLE h = CreateFileW(Path("a.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    f->AttachHandle(&file, h);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(file);
    file->Write("xyz", 3);

    // Detached: operations on no handle raise E_UNEXPECTED.
    file->Attach(INVALID_HANDLE_VALUE);
    auto r = CatchRaise([&] { file->Write("x", 1); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hr, E_UNEXPECTED);
    EXPECT_EQ(r->iid, IStreamFile::kIID);
    r = CatchRaise([&] { file->Read(nullptr, 1); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hr, E_UNEXPECTED);

    HANDLE none = INVALID_HANDLE_VALUE;
    f->AttachHandle(&file, none);
    EXPECT_FALSE(file);
}

} // namespace
