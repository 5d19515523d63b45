#include "model/DebugLogging.h"

#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"

namespace {

const std::u16string& ValueName()
{
    static const std::u16string name = win::Utf8ToUtf16(kLogEnableValue);
    return name;
}

} // namespace

bool IsDebugLoggingEnabled()
{
    CRegSettings settings;
    if (!settings.OpenSection(u"General", false, KEY_READ))
        return false;
    std::u16string value;
    settings.ReadString(ValueName().c_str(), value, u"");
    return value == win::Utf8ToUtf16(kLogEnableMarker);
}

void SetDebugLogging(bool enabled)
{
    CRegSettings settings;
    if (!settings.OpenSection(u"General", false, KEY_ALL_ACCESS))
        return;
    if (enabled)
        settings.WriteString(ValueName().c_str(), win::Utf8ToUtf16(kLogEnableMarker));
    else
        settings.DeleteValue(ValueName().c_str());
}
