// The XML reader over a peer's byte stream: fed whole or in two parts, node by node or element by
// element, then the nodes rendered back. Every object made must be gone afterwards.
#include "fuzz/FuzzSupport.h"
#include "netutils/NetUtils.h"
#include "netutils/Xml.h"
#include "runtime/ComPtr.h"

#include <string>

using namespace NETUtils;

namespace {

DWORD Remaining(IXmlReader* reader)
{
    SYSUtils::BufferRef rest;
    reader->GetBuffer(rest);
    return rest.Length();
}

// Reads nodes (or whole elements) until the reader wants more bytes.
void ReadUntilIncomplete(IXmlReader* reader, IXmlWriter* writer, bool byElement)
{
    for (;;) {
        const DWORD before = Remaining(reader);
        ComPtr<IXmlNamedNode> node;
        if (!(byElement ? reader->ReadElement(&node) : reader->ReadNode(&node)))
            return;
        fuzzsupport::Check(Remaining(reader) < before, "a read that gave a node consumed nothing");
        if (node) {
            SYSUtils::WStrRef text;
            writer->FormatText(node, 0, text);
            writer->FormatOutline(node, 0, text);
        }
    }
}

// First a head of the bytes (as one receive would give), then all of them, then all with the stream
// ended; the caller's buffer drops what the reader consumed, as a receive loop does.
void ReadAll(std::string& bytes, size_t split, bool byElement, LONG depth)
{
    ComPtr<IXmlReader> reader;
    CreateXmlReaderObject(IXmlReader::kIID, reader.OutVoid());
    ComPtr<IXmlWriter> writer;
    CreateXmlWriterObject(IXmlWriter::kIID, writer.OutVoid());
    reader->SetDepth(depth);

    BYTE* base = reinterpret_cast<BYTE*>(bytes.data());
    reader->SetBuffer(SYSUtils::BufferRef(base, static_cast<DWORD>(split)));
    ReadUntilIncomplete(reader, writer, byElement);
    size_t consumed = split - Remaining(reader);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1)
            reader->SetFinal(true);
        reader->SetBuffer(SYSUtils::BufferRef(base + consumed, static_cast<DWORD>(bytes.size() - consumed)));
        ReadUntilIncomplete(reader, writer, byElement);
        consumed = bytes.size() - Remaining(reader);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::StartRuntime();
    fuzzsupport::Input in(data, size);
    const uint8_t mode = in.Byte();
    const uint8_t cut = in.Byte();
    std::string bytes = in.Rest();
    const size_t split = bytes.size() * cut / 255;

    const LONG objects = NetUtilsObjectCountValue();
    fuzzsupport::Refused([&] { ReadAll(bytes, split, mode & 1, (mode >> 1) & 1); });
    fuzzsupport::Check(NetUtilsObjectCountValue() == objects, "XML objects leaked");
    return 0;
}
