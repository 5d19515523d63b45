// The watch-together state of one call: whether the feature is there and active, push-to-talk pressed
// and locked, an in-call video ad playing, the video search shown, the status text of the push-to-talk
// strip and the text of a video post published on Facebook. Changes others follow are announced to
// observers (GUI thread).
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/Observer.h"
#include "vcall/ManagerSubject.h"

#include <memory>
#include <string>

namespace VelmoUI {

class EvtWatchTogetherActiveChanged : public CEvtOfType<EvtId::VelmoUI::EvtWatchTogetherActiveChanged> {
public:
    explicit EvtWatchTogetherActiveChanged(bool active) : Active(active) {}
    bool Active;
};

class EvtWatchTogetherEnableButtonChanged : public CEvtOfType<EvtId::VelmoUI::EvtWatchTogetherEnableButtonChanged> {
public:
    EvtWatchTogetherEnableButtonChanged(bool enabled, bool unlock) : Enabled(enabled), Unlock(unlock) {}
    bool Enabled;
    bool Unlock; // the push-to-talk lock was cleared
};

class EvtWatchTogetherMessageChanged : public CEvtOfType<EvtId::VelmoUI::EvtWatchTogetherMessageChanged> {
public:
    explicit EvtWatchTogetherMessageChanged(std::u16string text) : Text(std::move(text)) {}
    std::u16string Text;
};

class EvtWatchTogetherMovePushToTalk : public CEvtOfType<EvtId::VelmoUI::EvtWatchTogetherMovePushToTalk> {};

class EvtWatchTogetherSearchWndChanged : public CEvtOfType<EvtId::VelmoUI::EvtWatchTogetherSearchWndChanged> {
public:
    explicit EvtWatchTogetherSearchWndChanged(bool shown) : Shown(shown) {}
    bool Shown;
};

class EvtWatchTogetherShowAloneMsg : public CEvtOfType<EvtId::VelmoUI::EvtWatchTogetherShowAloneMsg> {};

class EvtWatchTogetherShowFacebookPost : public CEvtOfType<EvtId::VelmoUI::EvtWatchTogetherShowFacebookPost> {
public:
    EvtWatchTogetherShowFacebookPost(bool show, std::u16string text) : Show(show), Text(std::move(text)) {}
    bool Show;
    std::u16string Text;
};

// Message kinds of the push-to-talk strip.
enum WatchTogetherMessage : int32_t {
    kWatchMsgPaused = 0,
    kWatchMsgPlaying = 1,
    kWatchMsgEnded = 2,
    kWatchMsgTalking = 3,
    kWatchMsgSharedAd = 4,
    kWatchMsgSilentAd = 5,
    kWatchMsgNone = 6,
};

class IWatchTogetherMgr {
public:
    virtual void Attach(CObserver* observer) = 0;
    virtual void Detach(CObserver* observer) = 0;
    virtual void DetachAll() = 0;
    virtual void SetActive(bool active) = 0;
    // `unlock` also clears the push-to-talk lock.
    virtual void SetButtonEnabled(bool enabled, bool unlock) = 0;
    virtual bool IsActive() = 0;
    virtual bool IsButtonEnabled() = 0;
    // Stores the kind and the name the message is about (a participant's name) and announces the text.
    virtual void SetMessage(int kind, const std::u16string& name) = 0;
    virtual void SetMessageKind(int kind) = 0;
    virtual void MovePushToTalk() = 0;
    virtual void SetFeatureAvailable(bool available) = 0;
    virtual bool IsFeatureAvailable() = 0;
    virtual const std::u16string& GetCurrentMessageText() = 0;
    virtual const std::u16string& GetFacebookPostText() = 0;
    virtual bool IsPushToTalkLocked() = 0;
    virtual bool IsPushToTalkPressed() = 0;
    virtual void SetPushToTalkLocked(bool locked) = 0;
    virtual void SetPushToTalkPressed(bool pressed) = 0;
    virtual void SetAdPlaying(bool playing) = 0;
    virtual bool IsAdPlaying() = 0;
    virtual void SetSearchWndShown(bool shown) = 0;
    virtual bool IsSearchWndShown() = 0;
    // Announces the alone message the first time only.
    virtual void ShowAloneMsg() = 0;
    virtual int GetMessageKind() = 0;
    // Announces, then keeps the text (show) or empties it.
    virtual void ShowFacebookPost(bool show, const std::u16string& text) = 0;
    // The text of a message kind about `name`, valid until the next call.
    virtual const std::u16string& GetMessageText(int kind, const std::u16string& name) = 0;

protected:
    ~IWatchTogetherMgr() = default;
};

class WatchTogetherMgr : public IWatchTogetherMgr {
public:
    WatchTogetherMgr();
    WatchTogetherMgr(const WatchTogetherMgr&) = delete;
    WatchTogetherMgr& operator=(const WatchTogetherMgr&) = delete;

    void Attach(CObserver* observer) override;
    void Detach(CObserver* observer) override;
    void DetachAll() override;
    void SetActive(bool active) override;
    void SetButtonEnabled(bool enabled, bool unlock) override;
    bool IsActive() override { return m_active; }
    bool IsButtonEnabled() override { return m_buttonEnabled; }
    void SetMessage(int kind, const std::u16string& name) override;
    void SetMessageKind(int kind) override { m_messageKind = kind; }
    void MovePushToTalk() override;
    void SetFeatureAvailable(bool available) override { m_featureAvailable = available; }
    bool IsFeatureAvailable() override { return m_featureAvailable; }
    const std::u16string& GetCurrentMessageText() override;
    const std::u16string& GetFacebookPostText() override { return m_facebookPost; }
    bool IsPushToTalkLocked() override { return m_pttLocked; }
    bool IsPushToTalkPressed() override { return m_pttPressed; }
    void SetPushToTalkLocked(bool locked) override { m_pttLocked = locked; }
    void SetPushToTalkPressed(bool pressed) override { m_pttPressed = pressed; }
    void SetAdPlaying(bool playing) override { m_adPlaying = playing; }
    bool IsAdPlaying() override { return m_adPlaying; }
    void SetSearchWndShown(bool shown) override;
    bool IsSearchWndShown() override { return m_searchShown; }
    void ShowAloneMsg() override;
    int GetMessageKind() override { return m_messageKind; }
    void ShowFacebookPost(bool show, const std::u16string& text) override;
    const std::u16string& GetMessageText(int kind, const std::u16string& name) override;

    // Whether the call's microphone may send while a shared video runs: push-to-talk is locked, or the
    // video is paused or has ended (what the call window's host answers call control).
    bool MicrophoneAllowed() { return m_pttLocked || m_messageKind == kWatchMsgPaused || m_messageKind == kWatchMsgEnded; }

private:
    void Send(CEvtBase* event) { m_subject.Send(event); }

    ManagerSubject m_subject;
    bool m_active = false;
    bool m_pttLocked = false;
    bool m_pttPressed = false;
    bool m_buttonEnabled = false;
    bool m_featureAvailable = false;
    bool m_searchShown = false;
    bool m_adPlaying = false;
    int32_t m_messageKind = kWatchMsgNone;
    std::u16string m_messageName;
    std::u16string m_messageText;
    std::u16string m_facebookPost;
    int32_t m_aloneShown = 0;
};

// The text of a message kind about `name`: the catalogue text of the kind ("You" and any other name
// have their own), with the first "%s" replaced by the name as it stands. The name is a participant's
// and may hold anything, "%" included: it is never read as a format.
std::u16string WatchTogetherMessageText(int kind, const std::u16string& name);

} // namespace VelmoUI
