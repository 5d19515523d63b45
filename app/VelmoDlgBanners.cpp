// The main window's banner addresses: the store the sign-in reply and the side panel fill, and the
// address a module window's banner shows, with the signed-in user's parameters.
#include "app/VelmoDlg.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "platform/ui/KeyboardLayouts.h"
#include "platform/win/Format.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"

#include <algorithm>

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

namespace {

// The module whose address stands in for a module without one, and the one that never borrows it.
constexpr int kFallbackBannerModule = 42;
constexpr int kNoFallbackBannerModule = 53;
constexpr int kPreRollBannerModule = 43;

// The bit of the banner flag word that enables a module's parameters; 0: never any.
DWORD BannerEnableBit(int module)
{
    switch (module) {
    case MODULE_CHAT: return 0x10000;
    case MODULE_RECORD_VIDEO_MESSAGE: return 0x10;
    case MODULE_VIDEO_CALL: return 0x100;
    case MODULE_TRANSFER_FILES: return 0x1000;
    case kPreRollBannerModule: return 0x1;
    case 50:
    case kNoFallbackBannerModule: return 0;
    default: return 0x100000;
    }
}

// The page code the service's banner pages know a module by.
const char16_t* BannerPageCode(int module)
{
    switch (module) {
    case MODULE_CHAT: return u"1";
    case MODULE_TRANSFER_FILES: return u"2";
    case MODULE_VIDEO_CALL: return u"3";
    case MODULE_RECORD_VIDEO_MESSAGE: return u"4";
    case kFallbackBannerModule: return u"5";
    default: return u"6";
    }
}

void ReplaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to)
{
    for (size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

void CVelmoDlg::SetBannerUrl(int module, const std::u16string& url)
{
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::SetBannerUrl() - module : %ld, url : %s", long(module), url.c_str());
    m_bannerUrls[module] = url;
}

bool CVelmoDlg::IsSpanishInstalled()
{
    const std::vector<std::string> layouts = win::ui::GetKeyboardLayoutNames();
    return std::find(layouts.begin(), layouts.end(), "es") != layouts.end();
}

std::u16string CVelmoDlg::GetBannerUrl(int module) const
{
    if (!m_bSignedIn) {
        CSettingsReg::CConn conn;
        conn.Load();
        return CWebEndpoint::MakeUrl(conn.WebPortal, u"velmo.html");
    }
    const auto stored = [this](int key) {
        auto it = m_bannerUrls.find(key);
        return it == m_bannerUrls.end() ? std::u16string() : it->second;
    };
    const std::u16string language = i18n::MsgCatalog::GetLanguage();
    if (module == MODULE_VIDEO_CALL_BG_IMAGE) {
        const std::u16string url = stored(module) + u"&lang=" + language;
        LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::GetBannerUrl() - for module MODULE_VIDEO_CALL_BG_IMAGE returning [%s]",
                 url.c_str());
        return url;
    }
    std::u16string url = stored(module);
    if (url.empty() && module != kNoFallbackBannerModule)
        url = stored(kFallbackBannerModule);
    const DWORD bit = BannerEnableBit(module);
    if (!(m_dwBannerFlags & bit))
        return url;
    CObjPtr<CGUIUser> me = GetSignedInUser();
    url += u"&lang=" + language;
    url += u"&package=" + win::FormatW(u"%d", m_nBannerPackage);
    url += std::u16string(u"&id=") + BannerPageCode(module);
    url += u"&uid=" + (me ? me->GetUserName() : std::u16string());
    url += u"&pid=";
    url += u"&sk=0";
    if (IsSpanishInstalled())
        ReplaceAll(url, u"ethnicity=1", u"ethnicity=2");
    if (module == kPreRollBannerModule)
        url += u"&prerol=1";
    LogWrite(VELMODLG_LOG(LOG_INFO), u"BANNER <<%s>>", url.c_str());
    return url;
}
