// The XML tokenizer and node builder on their own: every token of the input classified and built into
// a node, the declaration test, and the nodes rendered.
#include "fuzz/FuzzSupport.h"
#include "netutils/NetUtils.h"
#include "netutils/Xml.h"
#include "runtime/ComPtr.h"

using namespace NETUtils;

namespace {

void Tokens(const BYTE* data, DWORD length, bool final)
{
    ComPtr<IXmlParser> parser;
    CreateXmlParserObject(IXmlParser::kIID, parser.OutVoid());
    ComPtr<IXmlWriter> writer;
    CreateXmlWriterObject(IXmlWriter::kIID, writer.OutVoid());
    DWORD declLength = 0;
    if (parser->ClassifyDeclaration(XmlView{data, length}, declLength) != XML_DECL_NONE)
        fuzzsupport::Check(declLength <= length, "a declaration longer than the bytes");
    DWORD at = 0;
    while (at < length) {
        DWORD tokenLength = 0;
        const LONG kind = parser->Classify(XmlView{data + at, length - at}, tokenLength, final);
        if (kind == XML_TOKEN_INCOMPLETE)
            return;
        fuzzsupport::Check(tokenLength > 0 && tokenLength <= length - at, "a token outside the bytes");
        ComPtr<IXmlNamedNode> node;
        // A token the builder refuses ends this input, as it ends a stream.
        if (fuzzsupport::Refused([&] { parser->BuildNode(XmlView{data + at, tokenLength}, kind, &node); }))
            return;
        if (node) {
            SYSUtils::WStrRef text;
            writer->FormatText(node, 0, text);
        }
        at += tokenLength;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::StartRuntime();
    if (size == 0)
        return 0;
    const LONG objects = NetUtilsObjectCountValue();
    fuzzsupport::Refused([&] { Tokens(data + 1, static_cast<DWORD>(size - 1), data[0] & 1); });
    fuzzsupport::Check(NetUtilsObjectCountValue() == objects, "XML objects leaked");
    return 0;
}
