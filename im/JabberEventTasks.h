// The XMPP event tasks: every event of a connection (on the shared web worker) or of a roster store (on
// its own worker) is copied into a small GUI task that calls the context operation of the same name
// when it runs on the GUI thread. Texts are made owned before posting, so a task never reads a buffer
// of the network layer or of the store after the event returned.
#pragma once

#include "im/RosterMgr.h"
#include "model/GUIUser.h"
#include "model/GUIUsers.h"
#include "model/VCard.h"
#include "netutils/Xml.h"
#include "runtime/ComPtr.h"
#include "runtime/ObjPtr.h"
#include "runtime/StrRef.h"
#include "runtime/SysUtils.h"
#include "services/GuiTaskQueue.h"
#include "services/TaskGui.h"
#include "services/UIMarshal.h"

#include <memory>
#include <atomic>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

// The context operations the event tasks call, on the GUI thread.
struct IJabberGuiEvents {
    using WStrRef = SYSUtils::WStrRef;
    using Element = NETUtils::IXmlElement;

    virtual ~IJabberGuiEvents() = default;
    // Connection events.
    virtual void OnError(SYSUtils::IErrorInfoEx* failure) = 0;
    virtual void OnJabberBind(const WStrRef& jid) = 0;
    virtual void OnJabberPresence(Element* presence, const WStrRef& from, const WStrRef& resource, int32_t priority,
                                  const WStrRef& status, const WStrRef& description) = 0;
    virtual void OnJabberRoster(Element* element, Element* firstItem) = 0;
    virtual void OnJabberXcpPush(Element* element, Element* item) = 0;
    virtual void OnJabberQueryPrivate(Element* element, Element* data) = 0;
    virtual void OnJabberMsg(Element* message, const WStrRef& from, const WStrRef& resource, const WStrRef& body,
                             const WStrRef& type, bool composing, const WStrRef& chatId, bool rightToLeft) = 0;
    virtual void OnJabberVCard(Element* vcard, const WStrRef& from, bool own, bool second) = 0;
    virtual void OnJabberVCardError(Element* element, const WStrRef& from, bool own) = 0;
    virtual void OnJabberSubscribe(Element* presence, const WStrRef& from, bool subscribe, const WStrRef& status) = 0;
    virtual void OnJabberSubscribeReply(Element* presence, const WStrRef& from, bool accepted) = 0;
    virtual void OnJabberPrefs(Element* element) = 0;
    virtual void OnJabberBlacklist(Element* element) = 0;
    virtual void OnJabberConnected() = 0;
    virtual void OnJabberRcvUnknown(const WStrRef& from, bool own) = 0;
    // The connection's socket came up (peer IPv4 address in network order, port) or went down.
    virtual void OnConnect(DWORD address, DWORD port) = 0;
    virtual void OnDisconnect() = 0;
    // Roster-store events.
    virtual void OnDBGetRoster(CGUIUsers* contacts) = 0;
    virtual void OnDBOfflineAction(int32_t type, const std::u16string& jid, const std::u16string& xml) = 0;
    virtual void OnDBOfflineRequestSubscribtion(const std::u16string& jid, const std::u16string& xml) = 0;
    virtual void OnDBRemoveUsers(CGUIUsers* contacts) = 0;
    virtual void OnDBGetUserVCard(CVCard* card) = 0;
    virtual void OnDBVCardNotAlive(CGUIUser* contact) = 0;
};

namespace jabtask {

// How a task keeps one value of the event: counted objects hold a reference, texts are made owned,
// numbers and flags are copied.
template <class T>
struct Held {
    using Type = std::remove_cvref_t<T>;
    static Type Keep(const Type& v) { return v; }
    static const Type& Pass(const Type& v) { return v; }
};
template <>
struct Held<const SYSUtils::WStrRef&> {
    using Type = SYSUtils::WStrRef;
    // A text with an owner shares it; a borrowed text is copied now.
    static Type Keep(const SYSUtils::WStrRef& v)
    {
        Type owned;
        owned.Assign(v);
        return owned;
    }
    static const Type& Pass(const Type& v) { return v; }
};
template <>
struct Held<const std::u16string&> {
    using Type = std::u16string;
    // Owned strings come from the store as plain pointers; null is the empty text.
    static Type Keep(const char16_t* v) { return v ? Type(v) : Type(); }
    static Type Keep(const Type& v) { return v; }
    static const Type& Pass(const Type& v) { return v; }
};
template <class I>
    requires std::is_base_of_v<IUnknown, I>
struct Held<I*> {
    using Type = ComPtr<I>;
    static Type Keep(I* v) { return Type(v); }
    static I* Pass(const Type& v) { return v.Get(); }
};
template <class T>
    requires std::is_base_of_v<CAObject, T>
struct Held<T*> {
    using Type = CObjPtr<T>;
    static Type Keep(T* v) { return Type(v); }
    static T* Pass(const Type& v) { return v.Get(); }
};

template <auto Op>
struct OpTraits;
template <class... Args, void (IJabberGuiEvents::*Op)(Args...)>
struct OpTraits<Op> {
    using Values = std::tuple<typename Held<Args>::Type...>;
    template <class... In>
    static Values Keep(In&&... in)
    {
        return Values(Held<Args>::Keep(std::forward<In>(in))...);
    }
    static void Call(IJabberGuiEvents* target, const Values& values)
    {
        std::apply([target](const auto&... v) { (target->*Op)(Held<Args>::Pass(v)...); }, values);
    }
};

} // namespace jabtask

// One event on its way to the GUI thread: the values in the order of the operation's arguments, then
// the target context (not counted: the contexts live as long as the application).
template <auto Op>
class CTaskGui_Jab : public CTaskGui {
    using Traits = jabtask::OpTraits<Op>;

public:
    template <class... In>
    explicit CTaskGui_Jab(IJabberGuiEvents* target, In&&... values)
        : m_values(Traits::Keep(std::forward<In>(values)...)), m_target(target)
    {
    }
    void Execute() override
    {
        if (m_alive && !m_alive->load())
            return; // the target went after the task was posted
        Traits::Call(m_target, m_values);
    }
    // A flag the target clears when it goes; the task then does nothing.
    void SetAliveFlag(std::shared_ptr<const std::atomic<bool>> alive) { m_alive = std::move(alive); }

private:
    typename Traits::Values m_values;
    IJabberGuiEvents* m_target;
    std::shared_ptr<const std::atomic<bool>> m_alive;
};

using CTaskGui_Jab_OnError = CTaskGui_Jab<&IJabberGuiEvents::OnError>;
using CTaskGui_Jab_OnJabberBind = CTaskGui_Jab<&IJabberGuiEvents::OnJabberBind>;
using CTaskGui_Jab_OnJabberPresence = CTaskGui_Jab<&IJabberGuiEvents::OnJabberPresence>;
using CTaskGui_Jab_OnJabberRoster = CTaskGui_Jab<&IJabberGuiEvents::OnJabberRoster>;
using CTaskGui_Jab_OnJabberXcpPush = CTaskGui_Jab<&IJabberGuiEvents::OnJabberXcpPush>;
using CTaskGui_Jab_OnJabberQueryPrivate = CTaskGui_Jab<&IJabberGuiEvents::OnJabberQueryPrivate>;
using CTaskGui_Jab_OnJabberMsg = CTaskGui_Jab<&IJabberGuiEvents::OnJabberMsg>;
using CTaskGui_Jab_OnJabberVCard = CTaskGui_Jab<&IJabberGuiEvents::OnJabberVCard>;
using CTaskGui_Jab_OnJabberVCardError = CTaskGui_Jab<&IJabberGuiEvents::OnJabberVCardError>;
using CTaskGui_Jab_OnJabberSubscribe = CTaskGui_Jab<&IJabberGuiEvents::OnJabberSubscribe>;
using CTaskGui_Jab_OnJabberSubscribeReply = CTaskGui_Jab<&IJabberGuiEvents::OnJabberSubscribeReply>;
using CTaskGui_Jab_OnJabberPrefs = CTaskGui_Jab<&IJabberGuiEvents::OnJabberPrefs>;
using CTaskGui_Jab_OnJabberBlacklist = CTaskGui_Jab<&IJabberGuiEvents::OnJabberBlacklist>;
using CTaskGui_Jab_OnJabberConnected = CTaskGui_Jab<&IJabberGuiEvents::OnJabberConnected>;
using CTaskGui_Jab_OnJabberRcvUnknown = CTaskGui_Jab<&IJabberGuiEvents::OnJabberRcvUnknown>;
using CTaskGui_Jab_Connect = CTaskGui_Jab<&IJabberGuiEvents::OnConnect>;
using CTaskGui_Jab_Disconnect = CTaskGui_Jab<&IJabberGuiEvents::OnDisconnect>;
using CTaskGui_Jab_OnDBGetRoster = CTaskGui_Jab<&IJabberGuiEvents::OnDBGetRoster>;
using CTaskGui_Jab_OnDBOfflineAction = CTaskGui_Jab<&IJabberGuiEvents::OnDBOfflineAction>;
using CTaskGui_Jab_OnDBOfflineRequestSubscribtion = CTaskGui_Jab<&IJabberGuiEvents::OnDBOfflineRequestSubscribtion>;
using CTaskGui_Jab_OnDBRemoveUsers = CTaskGui_Jab<&IJabberGuiEvents::OnDBRemoveUsers>;
using CTaskGui_Jab_OnDBGetUserVCard = CTaskGui_Jab<&IJabberGuiEvents::OnDBGetUserVCard>;
using CTaskGui_Jab_OnDBVCardNotAlive = CTaskGui_Jab<&IJabberGuiEvents::OnDBVCardNotAlive>;

// Any thread: a connection event for `target`, posted under the worker context's owner token. Once the
// token was aborted nothing is posted (the task is made and freed at once).
template <auto Op, class... In>
void PostJabEvent(CUIMarshal* marshal, IJabberGuiEvents* target, In&&... values)
{
    ComPtr<CTaskGui> task(new CTaskGui_Jab<Op>(target, std::forward<In>(values)...));
    if (marshal)
        marshal->PostGuiTask(task);
}

// The roster store's listener of a context: each call becomes a GUI task without owner token, so that
// it still runs after the context aborted its token. A task still queued when the context goes does
// nothing (Detach, from the context's destructor on the GUI thread).
class CJabRosterEvents : public IRosterEvents {
public:
    explicit CJabRosterEvents(IJabberGuiEvents* target) : m_target(target) {}
    void Detach() { m_alive->store(false); }
    void OnDBGetRoster(CGUIUsers* contacts) override { Post<&IJabberGuiEvents::OnDBGetRoster>(contacts); }
    void OnDBOfflineAction(int32_t type, const char16_t* jid, const char16_t* xml) override
    {
        Post<&IJabberGuiEvents::OnDBOfflineAction>(type, jid, xml);
    }
    void OnDBOfflineRequestSubscribtion(const char16_t* jid, const char16_t* xml) override
    {
        Post<&IJabberGuiEvents::OnDBOfflineRequestSubscribtion>(jid, xml);
    }
    void OnDBRemoveUsers(CGUIUsers* contacts) override { Post<&IJabberGuiEvents::OnDBRemoveUsers>(contacts); }
    void OnDBGetUserVCard(CVCard* card) override { Post<&IJabberGuiEvents::OnDBGetUserVCard>(card); }
    void OnDBVCardNotAlive(CGUIUser* contact) override { Post<&IJabberGuiEvents::OnDBVCardNotAlive>(contact); }

private:
    template <auto Op, class... In>
    void Post(In&&... values)
    {
        auto* made = new CTaskGui_Jab<Op>(m_target, std::forward<In>(values)...);
        ComPtr<CTaskGui> task(made);
        made->SetAliveFlag(m_alive);
        PostGuiTask(task);
    }

    IJabberGuiEvents* m_target;
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};
