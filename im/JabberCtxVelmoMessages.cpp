// Chat and application messages of the own-service context: routing of received messages by type,
// joining of application-message chunks per sender, and sending application messages.
#include "im/JabberCtxVelmo.h"

#include "im/JabberCtxHelpers.h"
#include "model/GUIUsers.h"
#include "model/IncomingChatMsg.h"
#include "model/VCard.h"
#include "netutils/HttpText.h"
#include "platform/win/LocalTime.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"
#include "runtime/SysUtilsException.h"
#include "services/MainDlg.h"

#include <chrono>
#include <exception>

#define MSG_LOG(level) LOG_SITE_NAMED("velm", u"JabberCtxVelmo", level)

namespace {

// Conn value: further senders (bare jids, separated by ";" or ",") whose service notices are taken.
constexpr char16_t kServiceSendersValue[] = u"AIMsg Service Senders";

// Notices that change the account or the client: taken only from the service.
bool IsServiceNotice(WORD type)
{
    switch (type) {
    case AIMSGID_CREDITS_REQUEST:
    case AIMSGID_SYSTEM_MESSAGE:
    case AIMSGID_AUTO_RECHARGE_UPDATE:
    case AIMSGID_UPDATE_SMB_CREDITS:
    case AIMSGID_PARTNER_EDIT_MY_CARD:
    case AIMSGID_PARTNER_CHANGE_PASSWORD:
    case AIMSGID_ROOM_URL_CHANGED:
        return true;
    default:
        return false;
    }
}

// The local time of a delay stamp as a FILETIME.
ULONGLONG LocalFileTime(const XmppTime& t)
{
    using namespace std::chrono;
    const year_month_day ymd{year{t.year}, month{t.month}, day{t.day}};
    if (!ymd.ok() || t.year < 1601)
        return 0;
    constexpr int64_t kDays1601To1970 = 134774;
    const int64_t days = sys_days{ymd}.time_since_epoch().count() + kDays1601To1970;
    const int64_t seconds = days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
    return static_cast<ULONGLONG>(seconds) * 10000000ull + t.milliseconds * 10000ull;
}

} // namespace

bool IsServiceAccountName(std::u16string_view userName)
{
    if (userName.size() < 5 || userName.size() > 7)
        return false;
    static constexpr char16_t kPrefix[] = u"iis";
    for (size_t i = 0; i < 3; ++i) {
        const char16_t c = userName[i];
        if ((c >= u'A' && c <= u'Z' ? c + 32 : c) != kPrefix[i])
            return false;
    }
    int number = 0;
    for (char16_t c : userName.substr(3)) {
        if (c < u'0' || c > u'9')
            return false;
        number = number * 10 + (c - u'0');
    }
    // The digits are exactly "%02d" of the number: two at least, no leading zero beyond that.
    const size_t digits = userName.size() - 3;
    const size_t wanted = number < 100 ? 2 : number < 1000 ? 3 : 4;
    return number >= 1 && number <= 1000 && digits == wanted;
}

bool CJabberCtxVelmo::IsServiceSender(const std::u16string& from)
{
    if (CObjPtr<CGUIUser> me = GetSignedInUser(); me && NETUtils::httptext::EqualNoCaseW(from, me->GetJid()))
        return true;
    if (!m_xmppDomain.empty() && NETUtils::httptext::EqualNoCaseW(from, m_xmppDomain))
        return true;
    // The service's own accounts, at its own domain only.
    if (const size_t at = from.find(u'@'); at != std::u16string::npos && !m_xmppDomain.empty()) {
        const size_t slash = from.find(u'/', at);
        const std::u16string domain = from.substr(at + 1, slash == std::u16string::npos ? slash : slash - at - 1);
        if (IsServiceAccountName(std::u16string_view(from).substr(0, at)) &&
            NETUtils::httptext::EqualNoCaseW(domain, m_xmppDomain))
            return true;
    }
    CRegSettings settings;
    std::u16string listed;
    if (settings.OpenSection(u"Conn", false, KEY_QUERY_VALUE))
        settings.ReadString(kServiceSendersValue, listed, u"");
    size_t start = 0;
    while (start <= listed.size()) {
        size_t end = listed.find_first_of(u";,", start);
        if (end == std::u16string::npos)
            end = listed.size();
        const std::u16string entry = contact_text::Trim(std::u16string_view(listed).substr(start, end - start));
        if (!entry.empty() && NETUtils::httptext::EqualNoCaseW(entry, from))
            return true;
        start = end + 1;
    }
    return false;
}

void CJabberCtxVelmo::OnJabberMsg(Element* message, const WStrRef& from, const WStrRef& resource,
                                  const WStrRef& body, const WStrRef& type, bool composing, const WStrRef& chatId,
                                  bool rightToLeft)
{
    XmppTime stamp;
    const bool delayed = message && ReadDelayStamp(message, &stamp);
    const std::u16string_view typeText = type.View();
    if (typeText != m_aiMsgType) {
        if (!typeText.empty())
            return;
        CIncomingChatMsg chat(message, std::u16string(from.View()), std::u16string(resource.View()),
                              std::u16string(body.View()), std::u16string(typeText), composing,
                              std::u16string(chatId.View()), rightToLeft, delayed ? LocalFileTime(stamp) : 0, this);
        chat.Process();
        return;
    }
    try {
        OnJabberAIMsg(std::u16string(from.View()), std::u16string(resource.View()), std::u16string(body.View()),
                      delayed);
    } catch (const SYSUtils::SYSUtilsException&) {
        LogWrite(MSG_LOG(LOG_ERROR), u"CJabberCtxVelmo::OnJabberMsg");
    } catch (const std::exception&) {
        LogWrite(MSG_LOG(LOG_ERROR), u"CJabberCtxVelmo::OnJabberMsg");
    }
}

void CJabberCtxVelmo::OnJabberAIMsg(const std::u16string& from, const std::u16string& resource,
                                    const std::u16string& body, bool delayed)
{
    ComPtr<CImplAIMsg> message = m_aiMsgJoiner.OnChatText(from, body);
    if (!message)
        return;
    const WORD type = message->GetType();
    if (IsServiceNotice(type) && !IsServiceSender(from)) {
        LogWrite(MSG_LOG(LOG_ERROR), u"CJabberCtxVelmo::OnJabberAIMsg() - service message %d from %s dropped",
                 static_cast<int>(type), from.c_str());
        return;
    }
    IMainDlgHost* host = GetMainDlgHost();
    if (ComPtr<CImplAIMsg_ROOM_URL_CHANGED> room = AIMsgAs<CImplAIMsg_ROOM_URL_CHANGED>(message.Get())) {
        CObjPtr<CGUIUser> me = GetSignedInUser();
        if (!me)
            return;
        me->m_sProfileUrl = room->GetText();
        if (!host || !host->SetOwnRoomLink(room->GetText()))
            SYSUtils::RaiseError(E_FAIL, nullptr);
        SetPresence(true);
        SaveSelfVCard(1);
        return;
    }
    if (host)
        host->OnAIMsg(from, resource, message.Get(), delayed);
}

void CJabberCtxVelmo::SendAIMsg(const std::u16string& to, IAIMsg* message)
{
    IMainDlgHost* host = GetMainDlgHost();
    if (!(host && host->IsXmppConnected())) {
        LogWrite(MSG_LOG(LOG_INFO), u"CJabberCtxVelmo::SendAIMsg() - jabber is disconnected, adding action to database");
        const WORD type = message->GetType();
        std::u16string xml;
        if (auto video = AIMsgAs<CImplAIMsg_RECORDED_VIDEO>(message)) {
            xml = video->GetText();
            LogWrite(MSG_LOG(LOG_INFO), u"CJabberCtxVelmo::SendAIMsg() - recorded video message  xml %s", xml.c_str());
        } else if (auto files = AIMsgAs<CImplAIMsg_SEND_FILES>(message)) {
            xml = files->GetText();
            LogWrite(MSG_LOG(LOG_INFO), u"CJabberCtxVelmo::SendAIMsg() - send files xml %s", xml.c_str());
        } else {
            LogWrite(MSG_LOG(LOG_ERROR), u"CJabberCtxVelmo::SendAIMsg() - error message id [%d]",
                     static_cast<int>(type));
        }
        if (!xml.empty()) {
            LogWrite(MSG_LOG(LOG_INFO), u"CJabberCtxVelmo::SendAIMsg() - calling database AddOfflineAction");
            m_roster.AddOfflineAction(to, type, xml);
        }
    }
    for (const std::u16string& body : AIMsgToChatTexts(message)) {
        if (!GetUser(to, false, 0))
            return;
        ComPtr<CTaskEx> task(new CTaskEx_JabOut_SendMsg(to, body, m_aiMsgType, u""));
        Post(task.Get());
    }
}
