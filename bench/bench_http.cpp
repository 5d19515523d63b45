// The HTTP reader over a pipelined set of responses (Content-Length bodies, chunked bodies, headers
// with many fields) arriving in 4 KiB pieces, against libhttp-parser parsing the same bytes in the
// same pieces with callbacks that copy the same fields: status, reason, every field's name and value.
#include "Figures.h"
#include "ReceiveBuffer.h"

#include "netutils/Http.h"
#include "netutils/NetUtils.h"
#include "runtime/ComPtr.h"

#include <http_parser.h>

#include <string>
#include <vector>

using namespace NETUtils;
using namespace velmo_bench;

namespace {

constexpr size_t kPiece = 4096;

const std::string& Responses()
{
    static const std::string s = [] {
        std::string out;
        const std::string common = "Date: Thu, 17 Dec 2026 12:00:00 GMT\r\nServer: nginx\r\n"
                                   "Cache-Control: no-cache, no-store\r\nConnection: keep-alive\r\n";
        for (int i = 0; i < 120; ++i) {
            switch (i % 3) {
            case 0: {
                const std::string body(1500 + i * 7, 'x');
                out += "HTTP/1.1 200 OK\r\n" + common + "Content-Type: application/octet-stream\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body;
                break;
            }
            case 1: {
                out += "HTTP/1.1 200 OK\r\n" + common + "Content-Type: text/xml; charset=utf-8\r\n"
                       "Transfer-Encoding: chunked\r\n\r\n";
                for (int c = 0; c < 4; ++c) {
                    const std::string chunk(300 + c * 100, char('a' + c));
                    char size[16];
                    std::snprintf(size, sizeof size, "%zx", chunk.size());
                    out += std::string(size) + "\r\n" + chunk + "\r\n";
                }
                out += "0\r\n\r\n";
                break;
            }
            default: {
                out += "HTTP/1.1 302 Found\r\n" + common;
                for (int f = 0; f < 30; ++f)
                    out += "X-Field-" + std::to_string(f) + ": value number " + std::to_string(f * 31 + i) + "\r\n";
                out += "Set-Cookie: session=0123456789abcdef0123456789abcdef; Path=/; HttpOnly\r\n"
                       "Location: https://example.org/next\r\nContent-Length: 0\r\n\r\n";
                break;
            }
            }
        }
        return out;
    }();
    return s;
}

DWORD Remaining(IHttpReader* reader)
{
    SYSUtils::BufferRef rest;
    reader->GetBuffer(rest);
    return rest.Length();
}

void BM_HttpReader(benchmark::State& state)
{
    const std::string& wire = Responses();
    size_t headers = 0, body = 0;
    for (auto _ : state) {
        ComPtr<IHttpReader> reader;
        CreateHttpReaderObject(IHttpReader::kIID, reader.OutVoid());
        reader->SetParseResponses(true);
        CReceiveBuffer buffer;
        headers = body = 0;
        for (size_t at = 0; at < wire.size(); at += kPiece) {
            buffer.Append(wire.data() + at, std::min(kPiece, wire.size() - at));
            const SYSUtils::BufferRef unread = buffer.Unread();
            reader->SetBuffer(unread);
            for (;;) {
                const DWORD before = Remaining(reader);
                if (reader->GetContentRemaining() == 0) {
                    ComPtr<IHttpHeader> header;
                    if (!reader->ReadHeader(&header))
                        break;
                    ++headers;
                }
                SYSUtils::BufferRef slice;
                reader->ReadContent(slice);
                body += slice.Length();
                if (Remaining(reader) == before)
                    break;
            }
            buffer.Consumed(unread.Length() - Remaining(reader));
        }
    }
    if (headers != 120)
        state.SkipWithError("not every response was read");
    state.SetBytesProcessed(int64_t(state.iterations() * wire.size()));
}

// What the callbacks keep of a response, as the reader's header objects keep it.
struct CCopied {
    std::string reason, field, value;
    std::vector<std::pair<std::string, std::string>> fields;
    size_t responses = 0, body = 0;
    bool inValue = false;
};

int OnStatus(http_parser* p, const char* at, size_t n)
{
    static_cast<CCopied*>(p->data)->reason.append(at, n);
    return 0;
}
int OnField(http_parser* p, const char* at, size_t n)
{
    auto* c = static_cast<CCopied*>(p->data);
    if (c->inValue) {
        c->fields.emplace_back(std::move(c->field), std::move(c->value));
        c->field.clear();
        c->value.clear();
        c->inValue = false;
    }
    c->field.append(at, n);
    return 0;
}
int OnValue(http_parser* p, const char* at, size_t n)
{
    auto* c = static_cast<CCopied*>(p->data);
    c->inValue = true;
    c->value.append(at, n);
    return 0;
}
int OnHeadersComplete(http_parser* p)
{
    auto* c = static_cast<CCopied*>(p->data);
    if (c->inValue)
        c->fields.emplace_back(std::move(c->field), std::move(c->value));
    c->field.clear();
    c->value.clear();
    c->inValue = false;
    return 0;
}
int OnBody(http_parser* p, const char*, size_t n)
{
    static_cast<CCopied*>(p->data)->body += n;
    return 0;
}
int OnMessageComplete(http_parser* p)
{
    auto* c = static_cast<CCopied*>(p->data);
    ++c->responses;
    c->reason.clear();
    c->fields.clear();
    return 0;
}

void BM_HttpParser(benchmark::State& state)
{
    const std::string& wire = Responses();
    http_parser_settings settings;
    http_parser_settings_init(&settings);
    settings.on_status = OnStatus;
    settings.on_header_field = OnField;
    settings.on_header_value = OnValue;
    settings.on_headers_complete = OnHeadersComplete;
    settings.on_body = OnBody;
    settings.on_message_complete = OnMessageComplete;
    size_t responses = 0;
    for (auto _ : state) {
        CCopied copied;
        http_parser parser;
        http_parser_init(&parser, HTTP_RESPONSE);
        parser.data = &copied;
        for (size_t at = 0; at < wire.size(); at += kPiece) {
            const size_t n = std::min(kPiece, wire.size() - at);
            if (http_parser_execute(&parser, &settings, wire.data() + at, n) != n)
                state.SkipWithError(http_errno_name(HTTP_PARSER_ERRNO(&parser)));
        }
        responses = copied.responses;
    }
    if (responses != 120)
        state.SkipWithError("not every response was parsed");
    state.SetBytesProcessed(int64_t(state.iterations() * wire.size()));
}

BENCHMARK(BM_HttpReader);
BENCHMARK(BM_HttpParser);

const Figures kFigures{
    {"http pipelined responses / http-parser", "BM_HttpReader", "BM_HttpParser", Goal::TimeAtMost, 1.5},
};

} // namespace

int main(int argc, char** argv)
{
    NetUtilsInitialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
