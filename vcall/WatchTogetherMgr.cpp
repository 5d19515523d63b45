#include "vcall/WatchTogetherMgr.h"

#include "model/MsgCatalog.h"

namespace VelmoUI {

std::u16string WatchTogetherMessageText(int kind, const std::u16string& name)
{
    const bool you = name == u"You";
    const char16_t* english = nullptr;
    switch (kind) {
    case kWatchMsgPaused: english = you ? u"You paused the video" : u"%s paused the video"; break;
    case kWatchMsgPlaying: english = you ? u"You are playing a video" : u"%s played a video"; break;
    case kWatchMsgEnded: english = u"Video was ended"; break;
    case kWatchMsgTalking: english = u"Your friends can hear you"; break;
    case kWatchMsgSharedAd: english = you ? u"You are sharing a video ad" : u"%s shared a video ad"; break;
    default: return {};
    }
    std::u16string text = i18n::Locale::Translate(english);
    if (const size_t at = text.find(u"%s"); at != std::u16string::npos)
        text.replace(at, 2, name);
    return text;
}

WatchTogetherMgr::WatchTogetherMgr() = default;

void WatchTogetherMgr::Attach(CObserver* observer) { m_subject.Attach(observer); }

void WatchTogetherMgr::Detach(CObserver* observer) { m_subject.Detach(observer); }

void WatchTogetherMgr::DetachAll() { m_subject.DetachAll(); }

void WatchTogetherMgr::SetActive(bool active)
{
    m_active = active;
    Send(new EvtWatchTogetherActiveChanged(active));
}

void WatchTogetherMgr::SetButtonEnabled(bool enabled, bool unlock)
{
    m_buttonEnabled = enabled;
    if (unlock)
        m_pttLocked = false;
    Send(new EvtWatchTogetherEnableButtonChanged(enabled, unlock));
}

void WatchTogetherMgr::SetMessage(int kind, const std::u16string& name)
{
    m_messageKind = kind;
    m_messageName = name;
    Send(new EvtWatchTogetherMessageChanged(GetMessageText(kind, name)));
}

void WatchTogetherMgr::MovePushToTalk()
{
    Send(new EvtWatchTogetherMovePushToTalk);
}

const std::u16string& WatchTogetherMgr::GetCurrentMessageText() { return GetMessageText(m_messageKind, m_messageName); }

void WatchTogetherMgr::SetSearchWndShown(bool shown)
{
    m_searchShown = shown;
    Send(new EvtWatchTogetherSearchWndChanged(shown));
}

void WatchTogetherMgr::ShowAloneMsg()
{
    if (m_aloneShown)
        return;
    Send(new EvtWatchTogetherShowAloneMsg);
    m_aloneShown = 1;
}

void WatchTogetherMgr::ShowFacebookPost(bool show, const std::u16string& text)
{
    Send(new EvtWatchTogetherShowFacebookPost(show, text));
    if (show)
        m_facebookPost = text;
    else
        m_facebookPost.clear();
}

const std::u16string& WatchTogetherMgr::GetMessageText(int kind, const std::u16string& name)
{
    m_messageText.clear();
    m_messageText = WatchTogetherMessageText(kind, name);
    return m_messageText;
}

} // namespace VelmoUI
