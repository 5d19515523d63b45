// The registry's stored tree file: parsed, written back, and the written form must read back to
// itself with no line refused.
#include "fuzz/FuzzSupport.h"
#include "platform/registry/KeyTree.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    registry::ParseResult first = registry::ParseTree(text);
    const std::string written = registry::FormatTree(first.root);
    registry::ParseResult second = registry::ParseTree(written);
    fuzzsupport::Check(second.badLines == 0, "the tree's own written form has lines it cannot read");
    fuzzsupport::Check(registry::FormatTree(second.root) == written, "the tree's written form does not read back to itself");
    return 0;
}
