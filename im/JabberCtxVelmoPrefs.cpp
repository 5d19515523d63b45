// The own-service context's private preferences: the personal status message and the privacy flags,
// kept in the server's private storage so that every client of the account shares them.
#include "im/JabberCtxVelmo.h"

#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "netutils/JabberStanza.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "services/MainDlg.h"

#include <string>

#define VELM_LOG(level) LOG_SITE_NAMED("velm", u"JabberCtxVelmo", level)

using NETUtils::IXmlElement;
namespace jx = NETUtils::JabberXml;

namespace {

constexpr uint32_t kAcceptAnyCalls = 0x1;
constexpr uint32_t kShowVideoAuto = 0x2;

// The attribute `attribute` of the first element named `name` among `first` and its siblings.
bool FindPrefsValue(IXmlElement* first, const char16_t* name, const char16_t* attribute, std::u16string& out)
{
    IXmlElement* element = jx::FindElement(first, name);
    SYSUtils::WStrRef value;
    if (!element || !jx::GetAttribute(element, attribute, value))
        return false;
    out = std::u16string(value.View());
    return true;
}

// The leading decimal number of a stored value, as the C library reads it (0 when none; the largest
// value when it does not fit).
uint32_t DecimalValue(std::u16string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > 0xFFFFFFFFu)
            return 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(value);
}

uint32_t FlagsOf(bool acceptAnyCalls, bool showVideoAuto)
{
    return (acceptAnyCalls ? kAcceptAnyCalls : 0) | (showVideoAuto ? kShowVideoAuto : 0);
}

} // namespace

void CJabberCtxVelmo::OnJabberPrefs(Element* first)
{
    std::u16string pmsg;
    FindPrefsValue(first, u"gui", u"pmsg", pmsg);
    std::u16string stored;
    const bool hasFlags = FindPrefsValue(first, u"privacy", u"flags", stored);
    uint32_t flags = 0;
    if (hasFlags) {
        flags = DecimalValue(stored);
    } else {
        CSettingsReg::CPrivacy privacy;
        privacy.Reset();
        privacy.Load();
        flags = FlagsOf(privacy.AcceptAnyCalls != 0, privacy.ShowVideoAuto != 0);
    }
    CGlobalParams::GetInstance()->m_nPrivacyFlags = flags;
    IMainDlgHost* host = GetMainDlgHost();
    CObjPtr<CGUIUser> me = GetSignedInUser();
    if (me && me->m_sStatusText != pmsg) {
        me->m_sStatusText = pmsg;
        if (host)
            host->SetMessageFromJabber(pmsg);
        me->NotifyChanged(USER_CHANGE_STATUS_STR);
    }
    // Nothing stored yet (a first sign-in): the server gets the local flags, written after they and the
    // status message are in force so that the stored values are the ones just taken.
    if (!hasFlags)
        SelfPrefsUpdate();
    if (host)
        host->RefreshSettingsPrivacyPage((flags & kShowVideoAuto) != 0, (flags & kAcceptAnyCalls) != 0);
}

void CJabberCtxVelmo::OnJabberQueryPrivate(Element*, Element* data)
{
    std::u16string stored;
    if (!data || !FindPrefsValue(jx::ChildElement(data), u"privacy", u"flags", stored))
        return;
    if (const uint32_t flags = DecimalValue(stored))
        CGlobalParams::GetInstance()->m_nPrivacyFlags = flags;
}

void CJabberCtxVelmo::SelfPrefsUpdate()
{
    CObjPtr<CGUIUser> me = GetSignedInUser();
    ComPtr<IXmlElement> holder = jx::NewElement(u"arlim");
    IXmlElement* gui = jx::AddChild(holder.Get(), u"gui");
    jx::AddAttribute(gui, u"pmsg", jx::MakeText(me ? me->m_sStatusText : std::u16string()));
    IXmlElement* privacy = jx::AddChild(holder.Get(), u"privacy");
    jx::AddAttribute(privacy, u"flags", jx::MakeText(win::Utf8ToUtf16(std::to_string(CGlobalParams::GetInstance()->m_nPrivacyFlags))));
    ComPtr<CTaskEx> task(new CTaskEx_JabOut_SelfPrefsUpdate(gui));
    Post(task.Get());
}

void CJabberCtxVelmo::SaveSelfPrefs()
{
    SelfPrefsUpdate();
    LogWrite(VELM_LOG(LOG_INFO), u"Finished executing CJabberCtxVelmo::SaveSelfPrefs");
}

void CJabberCtxVelmo::SetPrivacyFlags(bool acceptAnyCalls, bool showVideoAuto)
{
    const uint32_t flags = FlagsOf(acceptAnyCalls, showVideoAuto);
    CGlobalParams* params = CGlobalParams::GetInstance();
    if (flags == params->m_nPrivacyFlags)
        return;
    params->m_nPrivacyFlags = flags;
    SaveSelfPrefs();
}
