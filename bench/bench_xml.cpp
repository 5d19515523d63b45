// The incremental XML reader over an XMPP stream of typical stanzas, fed in chunks as a socket would
// deliver them, against expat parsing the same bytes in the same chunks: with bare callbacks, and with
// callbacks that keep names, attribute values and text as UTF-16 strings as the reader's nodes do.
// Also one stanza of almost 1 MiB (a vCard photo) fed in 512-byte pieces against the same fed at once.
#include "Figures.h"
#include "ReceiveBuffer.h"

#include "netutils/Xml.h"
#include "platform/win/Text.h"
#include "runtime/ComPtr.h"

#include <expat.h>

#include <string>
#include <vector>

using namespace NETUtils;
using namespace velmo_bench;

namespace {

constexpr char kStreamHeader[] =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "from='example.org' id='c2s-4f1a9e' version='1.0' xml:lang='en'>";

// A Base64 text of `bytes` characters in lines of 76, as vCard photos are sent.
std::string Base64Lines(size_t bytes)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    s.reserve(bytes + bytes / 76 + 1);
    uint32_t x = 12345;
    for (size_t i = 0; i < bytes; ++i) {
        x = x * 1103515245u + 12345u;
        s += kAlphabet[(x >> 16) & 63];
        if (i % 76 == 75)
            s += '\n';
    }
    return s;
}

std::string Presence(int i)
{
    return "<presence from='user" + std::to_string(i) + "@example.org/laptop' to='me@example.org/desk' "
           "id='p" + std::to_string(i) + "'><show>away</show><status>In a meeting \xE2\x80\x94 back at 3</status>"
           "<priority>5</priority><c xmlns='http://jabber.org/protocol/caps' hash='sha-1' "
           "node='http://velmo.example/caps' ver='QgayPKawpkPSDYmwT/WM94uAlu0='/>"
           "<x xmlns='vcard-temp:x:update'><photo>01b87fcd030b72895ff8e88db57ec525450f000d</photo></x></presence>";
}

std::string Message(int i)
{
    return "<message from='friend@example.org/phone' to='me@example.org/desk' type='chat' id='m" +
           std::to_string(i) +
           "'><body>Are we still on for tomorrow? I&apos;ll bring the slides &amp; the notes, "
           "caf\xC3\xA9 at 10 \xF0\x9F\x98\x80</body><active xmlns='http://jabber.org/protocol/chatstates'/>"
           "<thread>e0ffe42b28561960c6b12b944a092794b9683a38</thread></message>";
}

std::string RosterPush(int i)
{
    std::string s = "<iq type='set' id='push" + std::to_string(i) + "'><query xmlns='jabber:iq:roster' ver='ver" +
                    std::to_string(i) + "'>";
    for (int k = 0; k < 4; ++k)
        s += "<item jid='contact" + std::to_string(i * 4 + k) +
             "@example.org' name='Contact N\xC3\xBA" "mero " + std::to_string(k) +
             "' subscription='both'><group>Friends</group><group>Work</group></item>";
    return s + "</query></iq>";
}

std::string VCard(int i, size_t photoBytes)
{
    return "<iq from='friend@example.org' to='me@example.org/desk' type='result' id='v" + std::to_string(i) +
           "'><vCard xmlns='vcard-temp'><FN>Friend Example</FN><NICKNAME>friend</NICKNAME>"
           "<EMAIL><INTERNET/><USERID>friend@example.org</USERID></EMAIL><PHOTO><TYPE>image/jpeg</TYPE><BINVAL>" +
           Base64Lines(photoBytes) + "</BINVAL></PHOTO></vCard></iq>";
}

// A session as a client receives it after sign-in: presences, chat messages, roster pushes and a few
// vCards with photos, a few hundred stanzas in all.
constexpr size_t kSessionStanzas = 300;
const std::string& Session()
{
    static const std::string s = [] {
        std::string out = kStreamHeader;
        for (int i = 0; i < int(kSessionStanzas); ++i) {
            switch (i % 10) {
            case 0: case 2: case 4: case 6: out += Presence(i); break;
            case 1: case 3: case 5: case 8: out += Message(i); break;
            case 7: out += RosterPush(i); break;
            default: out += i % 30 == 9 ? VCard(i, 6000) : Presence(i); break;
            }
        }
        return out;
    }();
    return s;
}

// A stream holding one vCard stanza just under the reader's element limit.
const std::string& BigStanza()
{
    static const std::string s = [] {
        const size_t frame = VCard(0, 0).size();
        return std::string(kStreamHeader) + VCard(0, ((1u << 20) - 1024 - frame) * 76 / 77);
    }();
    return s;
}

// Reads a stream as the XMPP layer does: its header as a single node, then whole stanzas. Returns the
// number of stanzas, the header not counted.
size_t ReadStream(IXmlReader* reader, CReceiveBuffer& buffer, const std::string& doc, size_t chunk)
{
    size_t stanzas = 0;
    for (size_t at = 0; at < doc.size(); at += chunk) {
        buffer.Append(doc.data() + at, std::min(chunk, doc.size() - at));
        const SYSUtils::BufferRef unread = buffer.Unread();
        reader->SetBuffer(unread);
        for (;;) {
            ComPtr<IXmlNamedNode> node;
            const bool stanza = reader->GetDepth() != 0;
            if (!(stanza ? reader->ReadElement(&node) : reader->ReadNode(&node)))
                break;
            stanzas += stanza;
        }
        SYSUtils::BufferRef rest;
        reader->GetBuffer(rest);
        buffer.Consumed(unread.Length() - rest.Length());
    }
    return stanzas;
}

// A figure counts only when the reader read every stanza: one that stopped early would be fast.
void ReaderOver(benchmark::State& state, const std::string& doc, size_t chunk, size_t stanzas)
{
    CReceiveBuffer buffer;
    for (auto _ : state) {
        ComPtr<IXmlReader> reader;
        CreateXmlReaderObject(IXmlReader::kIID, reader.OutVoid());
        const size_t read = ReadStream(reader, buffer, doc, chunk);
        if (read != stanzas) {
            state.SkipWithError(("the reader read " + std::to_string(read) + " of " + std::to_string(stanzas) +
                                 " stanzas").c_str());
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * doc.size()));
}

// ---- expat ----

struct CBare {
    size_t events = 0;
};

void BareStart(void* d, const XML_Char*, const XML_Char**) { ++static_cast<CBare*>(d)->events; }
void BareEnd(void* d, const XML_Char*) { ++static_cast<CBare*>(d)->events; }
void BareText(void* d, const XML_Char*, int) { ++static_cast<CBare*>(d)->events; }

// What the reader's nodes hold, kept until the stanza ends.
struct CWide {
    int depth = 0;
    std::vector<std::u16string> strings;
};

void WideStart(void* d, const XML_Char* name, const XML_Char** attributes)
{
    auto* w = static_cast<CWide*>(d);
    ++w->depth;
    w->strings.push_back(win::Utf8ToUtf16(name));
    for (const XML_Char** a = attributes; *a; a += 2) {
        w->strings.push_back(win::Utf8ToUtf16(a[0]));
        w->strings.push_back(win::Utf8ToUtf16(a[1]));
    }
}
void WideEnd(void* d, const XML_Char*)
{
    auto* w = static_cast<CWide*>(d);
    if (--w->depth == 1)
        w->strings.clear();
}
void WideText(void* d, const XML_Char* text, int length)
{
    static_cast<CWide*>(d)->strings.push_back(win::Utf8ToUtf16(std::string_view(text, size_t(length))));
}

template <class Data>
void ExpatOver(benchmark::State& state, const std::string& doc, size_t chunk, XML_StartElementHandler start,
               XML_EndElementHandler end, XML_CharacterDataHandler text)
{
    for (auto _ : state) {
        Data data;
        XML_Parser parser = XML_ParserCreate("UTF-8");
        XML_SetUserData(parser, &data);
        XML_SetElementHandler(parser, start, end);
        XML_SetCharacterDataHandler(parser, text);
        for (size_t at = 0; at < doc.size(); at += chunk)
            if (XML_Parse(parser, doc.data() + at, int(std::min(chunk, doc.size() - at)), XML_FALSE) != XML_STATUS_OK)
                state.SkipWithError("expat refused the stream");
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * doc.size()));
}

void BM_XmlReader(benchmark::State& s) { ReaderOver(s, Session(), size_t(s.range(0)), kSessionStanzas); }
void BM_ExpatBare(benchmark::State& s)
{
    ExpatOver<CBare>(s, Session(), size_t(s.range(0)), BareStart, BareEnd, BareText);
}
void BM_ExpatUtf16(benchmark::State& s)
{
    ExpatOver<CWide>(s, Session(), size_t(s.range(0)), WideStart, WideEnd, WideText);
}
BENCHMARK(BM_XmlReader)->Arg(64)->Arg(512)->Arg(16384);
BENCHMARK(BM_ExpatBare)->Arg(64)->Arg(512)->Arg(16384);
BENCHMARK(BM_ExpatUtf16)->Arg(64)->Arg(512)->Arg(16384);

void BM_XmlReaderBigStanza(benchmark::State& s)
{
    ReaderOver(s, BigStanza(), s.range(0) ? size_t(s.range(0)) : BigStanza().size(), 1);
}
BENCHMARK(BM_XmlReaderBigStanza)->Arg(512)->Arg(0)->Unit(benchmark::kMillisecond);

const Figures kFigures{
    {"xml stanzas 64 B chunks / expat", "BM_XmlReader/64", "BM_ExpatBare/64", Goal::TimeAtMost, 2.0},
    {"xml stanzas 512 B chunks / expat", "BM_XmlReader/512", "BM_ExpatBare/512", Goal::TimeAtMost, 2.0},
    {"xml stanzas 16 KiB chunks / expat", "BM_XmlReader/16384", "BM_ExpatBare/16384", Goal::TimeAtMost, 2.0},
    {"xml stanzas 64 B chunks / expat+UTF-16", "BM_XmlReader/64", "BM_ExpatUtf16/64"},
    {"xml stanzas 512 B chunks / expat+UTF-16", "BM_XmlReader/512", "BM_ExpatUtf16/512"},
    {"xml stanzas 16 KiB chunks / expat+UTF-16", "BM_XmlReader/16384", "BM_ExpatUtf16/16384"},
    {"xml 1 MiB stanza in 512 B / at once", "BM_XmlReaderBigStanza/512", "BM_XmlReaderBigStanza/0",
     Goal::TimeAtMost, 1.2},
};

} // namespace

BENCHMARK_MAIN();
