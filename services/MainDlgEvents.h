// The event records whose layout belongs to the main window, for the observers of the main window,
// of the XMPP contexts and of the signed-in user, and the room record that a room invitation carries.
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/Observer.h"

#include <string>

// The XMPP connection is up. The main window's SetVelmoMode(1) also hands one to its own handler.
class CEvtJabberConnected : public CEvtOfType<EvtId::CEvtJabberConnected> {};

// The XMPP connection was lost. The main window's SetVelmoMode(0) also hands one to its own handler.
class CEvtJabberDisconnected : public CEvtOfType<EvtId::CEvtJabberDisconnected> {};

// The participant limit of one chat, the signed-in user counted; 0 is no limit. Chat windows ask it
// for their own invites, the incoming chat record for a received member list.
class CEvChat_GetChatUsers final : public CEvtOfType<EvtId::CEvChat_GetChatUsers> {
public:
    LONG m_Result = 0;
};

// A contact's state changed: its user name, state and sub-state.
class CEvt_USER_STATE : public CEvtOfType<EvtId::CEvt_USER_STATE> {
public:
    CEvt_USER_STATE(std::u16string userName, WORD state, WORD subState)
        : m_UserName(std::move(userName)), m_State(state), m_SubState(subState)
    {
    }
    const std::u16string m_UserName;
    const WORD m_State;
    const WORD m_SubState;
};

// The signed-in user changed, for the history stores: 1 and the user's name after a sign-in, 0 and an
// empty name after a sign-out.
class CHistoryEvt_CUSER_LOGIN : public CEvtOfType<EvtId::CHistoryEvt_CUSER_LOGIN> {
public:
    explicit CHistoryEvt_CUSER_LOGIN(int32_t signedIn, std::u16string userName = {})
        : m_SignedIn(signedIn), m_UserName(std::move(userName))
    {
    }
    const int32_t m_SignedIn;
    const std::u16string m_UserName;
};

// The room a room invitation names: three room texts (the third is the room id) and the room's name.
class ROOMPARAM : public CAObject {
public:
    ROOMPARAM(std::u16string text1, std::u16string text2, std::u16string roomId, std::u16string name)
        : m_Text1(std::move(text1)), m_Text2(std::move(text2)), m_RoomId(std::move(roomId)), m_Name(std::move(name))
    {
    }
    const std::u16string m_Text1;
    const std::u16string m_Text2;
    const std::u16string m_RoomId;
    const std::u16string m_Name;
};
