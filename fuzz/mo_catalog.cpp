// A message catalogue file (".mo", either byte order) as the language folder would hold it: read,
// checked, indexed, then looked up in every plural form. Every stored translation must read its
// arguments like some English text could, so formatting it never reads an argument as another type.
#include "fuzz/FuzzSupport.h"
#include "model/MsgCatalog.h"
#include "platform/win/Format.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

class MemoryMsgFile : public i18n::MsgFile {
public:
    MemoryMsgFile(const uint8_t* data, size_t size) : m_bytes(data), m_length(size) {}
    bool Read(const std::u16string&, size_t* size) override
    {
        Free();
        m_data.reset(new uint8_t[m_length ? m_length : 1]);
        if (m_length)
            std::memcpy(m_data.get(), m_bytes, m_length);
        m_size = m_length;
        if (size)
            *size = m_size;
        return true;
    }

private:
    const uint8_t* m_bytes;
    size_t m_length;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MemoryMsgFile file(data, size);
    std::unique_ptr<i18n::PluralRule> rule;
    if (!file.Open(u"fuzz.mo", rule)) {
        fuzzsupport::Check(!rule, "a refused file set a rule");
        return 0;
    }
    i18n::MsgIndex index;
    file.FillIndex(index);
    for (const auto& [key, text] : index) {
        fuzzsupport::Check(!key.empty() && !text.empty(), "an empty key or text was stored");
        std::vector<win::FormatArg> args;
        fuzzsupport::Check(win::GetFormatArgs(text.c_str(), args), "a stored text is a refused format");
    }
    if (rule) {
        for (int32_t n : {-1, 0, 1, 2, 5, 11, 21, 101, 2147483647, -2147483647 - 1}) {
            const int32_t form = rule->SelectForm(n);
            fuzzsupport::Check(form >= 0 && (form == 0 || form < rule->nplurals), "a form outside the rule");
        }
    }
    return 0;
}
