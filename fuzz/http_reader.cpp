// The HTTP reader over a server's or a proxy's byte stream: headers and bodies (length, chunked, until
// close) read from pieces of the input as a receive loop would get them, every field walked.
#include "fuzz/FuzzSupport.h"
#include "netutils/Http.h"
#include "netutils/NetUtils.h"
#include "runtime/ComPtr.h"

#include <string>

using namespace NETUtils;

namespace {

DWORD Remaining(IHttpReader* reader)
{
    SYSUtils::BufferRef rest;
    reader->GetBuffer(rest);
    return rest.Length();
}

void Walk(IHttpHeader* header)
{
    SYSUtils::AStrRef text;
    header->GetVersion(text);
    for (IHttpHeader::IField* f = header->GetFirstField(); f; f = f->GetNext()) {
        f->GetName(text);
        f->GetValue(text);
    }
    if (ComQIPtr<IHttpHeaderResponse> response{header}) {
        response->GetStatusCode();
        response->GetReason(text);
    } else if (ComQIPtr<IHttpHeaderRequest> request{header}) {
        request->GetMethod(text);
        request->GetUri(text);
    }
}

// Parses what the buffer holds until the reader makes no more progress.
void Drain(IHttpReader* reader)
{
    for (;;) {
        const DWORD before = Remaining(reader);
        if (reader->GetContentRemaining() == 0) {
            ComPtr<IHttpHeader> header;
            if (!reader->ReadHeader(&header))
                return;
            fuzzsupport::Check(header != nullptr, "a complete header without an object");
            Walk(header);
        }
        SYSUtils::BufferRef slice;
        reader->ReadContent(slice);
        fuzzsupport::Check(slice.Length() <= before, "a body slice larger than the buffer");
        if (Remaining(reader) == before)
            return;
    }
}

void ReadStream(const std::string& wire, bool responses, size_t step)
{
    ComPtr<IHttpReader> reader;
    CreateHttpReaderObject(IHttpReader::kIID, reader.OutVoid());
    reader->SetParseResponses(responses);
    std::string pending; // what the reader has not consumed, then the newer bytes
    for (size_t at = 0; at < wire.size(); at += step) {
        SYSUtils::BufferRef rest;
        reader->GetBuffer(rest);
        std::string next(reinterpret_cast<const char*>(rest.Data()), rest.Length());
        rest.Clear();
        next.append(wire, at, step);
        pending.swap(next);
        reader->SetBuffer(SYSUtils::BufferRef(reinterpret_cast<BYTE*>(pending.data()), static_cast<DWORD>(pending.size())));
        Drain(reader);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::StartRuntime();
    fuzzsupport::Input in(data, size);
    const uint8_t mode = in.Byte();
    const std::string wire = in.Rest();
    // Whole, or in pieces of 1 to 127 bytes.
    const size_t step = (mode >> 1) == 0 ? (wire.empty() ? 1 : wire.size()) : (mode >> 1);

    const LONG objects = NetUtilsObjectCountValue();
    fuzzsupport::Refused([&] { ReadStream(wire, mode & 1, step); });
    fuzzsupport::Check(NetUtilsObjectCountValue() == objects, "HTTP objects leaked");
    return 0;
}
