// Outside XML text into the DOM helpers: parse, read an attribute, write the document back.
#include "runtime/XmlDom.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SYSUtils::XmlDocumentPtr doc = SYSUtils::XmlLoadDocument(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!doc)
        return 0;
    SYSUtils::XmlGetAttributeText(doc->documentElement(), u"id");
    SYSUtils::XmlDocumentText(doc);
    return 0;
}
