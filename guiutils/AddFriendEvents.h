// The friend finder's events: what the add-friends windows ask of the main window and tell it. Each
// carries its contact with a reference of its own, so that an observer may keep the event.
#pragma once

#include "guiutils/GuiEvents.h"

#include <string>
#include <string_view>

// Ask the contact for a subscription with a request text (copied) and a flag.
class CEvAFU_RequestSubscribtion final : public CEvtOfType<EvtId::CEvAFU_RequestSubscribtion> {
public:
    CEvAFU_RequestSubscribtion(CGUIUser* user, std::u16string_view text, DWORD flag = 1)
        : m_pUser(user), m_Text(text), m_Flag(flag)
    {
    }
    const CObjPtr<CGUIUser> m_pUser;
    const std::u16string m_Text;
    const DWORD m_Flag;
};

// A contact's state as the command API sets it.
class CEvAFU_APIUserState final : public CEvtOfType<EvtId::CEvAFU_APIUserState> {
public:
    explicit CEvAFU_APIUserState(CGUIUser* user) : m_pUser(user) {}
    const CObjPtr<CGUIUser> m_pUser;
    LONG m_Result = 0;
    LONG m_State = 5;
};

// Questions about the contact list's size and limits (0 when nobody answers).
class CEvAFU_MaxAllowedUnknownUsers final : public CEvtQuestion<EvtId::CEvAFU_MaxAllowedUnknownUsers> {};
class CEvAFU_UnknownUserCount final : public CEvtQuestion<EvtId::CEvAFU_UnknownUserCount> {};
class CEvAFU_UserCount final : public CEvtQuestion<EvtId::CEvAFU_UserCount> {};
class CEvAFU_MaxAllowedRoserUsers final : public CEvtQuestion<EvtId::CEvAFU_MaxAllowedRoserUsers> {};

// Allow or refuse the contact's subscription request.
class CEvAFU_AllowSubscribtion final : public CEvtOfType<EvtId::CEvAFU_AllowSubscribtion> {
public:
    CEvAFU_AllowSubscribtion(CGUIUser* user, BYTE allow) : m_pUser(user), m_Allow(allow) {}
    const CObjPtr<CGUIUser> m_pUser;
    const BYTE m_Allow;
};

// Block (1) or unblock (0) the contact.
class CEvAFU_BlockUser final : public CEvtOfType<EvtId::CEvAFU_BlockUser> {
public:
    explicit CEvAFU_BlockUser(CGUIUser* user, DWORD block = 1) : m_pUser(user), m_Block(block) {}
    const CObjPtr<CGUIUser> m_pUser;
    const DWORD m_Block;
};

// The main window is to watch the contact.
class CEvAFU_AdviseUser final : public CEvtOfType<EvtId::CEvAFU_AdviseUser> {
public:
    explicit CEvAFU_AdviseUser(CGUIUser* user) : m_pUser(user) {}
    const CObjPtr<CGUIUser> m_pUser;
};
