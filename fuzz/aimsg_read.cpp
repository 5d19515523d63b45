// Application-message envelopes as they come out of an inflated chat message: read one after the
// other until the bytes end or one is refused; every message read writes back to bytes that read to
// the same bytes again.
#include "fuzz/FuzzSupport.h"
#include "im/AIMsg.h"
#include "runtime/StreamBufSolid.h"
#include "runtime/SysUtils.h"

#include <string>

using namespace SYSUtils;

namespace {

std::string Bytes(IAIMsg* message)
{
    ComPtr<IStreamBufSolid> s(new CImplStreamBufSolid);
    WriteAIMsg(message, s);
    std::string out(s->GetSize(), '\0');
    if (!out.empty())
        s->Read(out.data(), static_cast<DWORD>(out.size()));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = (SysUtilsInitialize(), true);
    (void)started;
    ComPtr<IStreamBufSolid> stream(new CImplStreamBufSolid);
    if (size)
        stream->Write(data, static_cast<DWORD>(size));
    fuzzsupport::Refused([&] {
        while (stream->GetSize() > 0) {
            const DWORD before = stream->GetSize();
            ComPtr<CImplAIMsg> message = ReadAIMsg(stream);
            fuzzsupport::Check(stream->GetSize() < before, "a message read consumed nothing");
            const std::string once = Bytes(message);
            ComPtr<IStreamBufSolid> again(new CImplStreamBufSolid);
            again->Write(once.data(), static_cast<DWORD>(once.size()));
            fuzzsupport::Check(Bytes(ReadAIMsg(again)) == once, "a message written back reads differently");
        }
    });
    return 0;
}
