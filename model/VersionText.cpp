#include "model/VersionText.h"

#include "runtime/SysUtils.h"
#include "runtime/ComPtr.h"
#include "runtime/Version.h"

uint64_t ParseVersionText(const std::u16string& text)
{
    constexpr uint64_t kPartMax = 0xFFFF;
    uint64_t parts[4] = {0, 0, 0, 0};
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        // As "%u" reads: leading blanks, then digits; no digit ends the reading.
        while (at < text.size() && (text[at] == u' ' || text[at] == u'\t'))
            ++at;
        if (at >= text.size() || text[at] < u'0' || text[at] > u'9')
            break;
        uint64_t value = 0;
        for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at)
            value = value > kPartMax ? value : value * 10 + static_cast<uint64_t>(text[at] - u'0');
        parts[i] = value > kPartMax ? kPartMax : value;
        if (at >= text.size() || text[at] != u'.')
            break;
        ++at;
    }
    return parts[0] << 48 | parts[1] << 32 | parts[2] << 16 | parts[3];
}

std::u16string OwnVersionText()
{
    ComPtr<SYSUtils::IVersion> version;
    SYSUtils::CreateThroughRecord(SYSUtils::CF_Version, SYSUtils::CreateVersionObject, &version);
    if (!version)
        return {};
    version->LoadFileVersion(nullptr);
    SYSUtils::WStrRef text;
    version->Format(text);
    return std::u16string(text.View());
}
