// Shared pieces of the stream, mutator and crypt tests.
#pragma once

#include "runtime/ComPtr.h"
#include "platform/crypt/tests/ToolRun.h"
#include "runtime/Mutators.h"
#include "runtime/ObjBase.h"
#include "runtime/Streams.h"
#include "runtime/SysUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

namespace velmo_test {

// Starts the runtime and checks at the end that every object of the test was released.
class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override { SysUtilsInitialize(); }
    void TearDown() override { EXPECT_EQ(SysUtilsUninitialize(), 0) << "objects left alive"; }
};

// What a raise carried: HRESULT, IID word and context.
struct CaughtRaise {
    HRESULT hr = 0;
    std::optional<GUID> iid;
    ULONG_PTR context = 0;
};

inline std::optional<CaughtRaise> CatchRaise(const std::function<void()>& f)
{
    try {
        f();
    } catch (const SYSUtils::SYSUtilsException& e) {
        CaughtRaise r;
        r.hr = e.GetHResult();
        if (const IID* iid = e.Iid())
            r.iid = *iid;
        r.context = e.Context();
        return r;
    }
    return std::nullopt;
}

// A stream that records every write as one piece and serves reads from `input` in pieces of at most
// `readPiece` bytes.
class RecordingStream final : public SYSUtils::CImplObj<SYSUtils::IStreamSeq> {
public:
    void Write(const void* data, DWORD length) override
    {
        auto p = static_cast<const uint8_t*>(data);
        pieces.emplace_back(p, p + length);
        all.insert(all.end(), p, p + length);
    }
    DWORD Read(void* buffer, DWORD length) override
    {
        DWORD n = static_cast<DWORD>(std::min<size_t>({length, readPiece, input.size() - readPos}));
        if (buffer && n)
            std::memcpy(buffer, input.data() + readPos, n);
        readPos += n;
        return n;
    }
    std::vector<Bytes> pieces;
    Bytes all;
    Bytes input;
    size_t readPos = 0;
    size_t readPiece = SIZE_MAX;
};

inline ComPtr<RecordingStream> NewRecording()
{
    ComPtr<RecordingStream> s(new RecordingStream);
    return s;
}

// All readable bytes of a stream.
inline Bytes ReadAll(SYSUtils::IStreamSeq* s, DWORD piece = 4096)
{
    Bytes out;
    std::vector<uint8_t> buf(piece);
    for (;;) {
        DWORD n = s->Read(buf.data(), piece);
        if (n == 0)
            break;
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    return out;
}

inline Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

} // namespace velmo_test
