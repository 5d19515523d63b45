// The general GUI events, which any module window sends through its own subject to the main window
// attached there, and the events of a dialog being minimised, restored, maximised, hidden or shown.
// Questions carry a result field with its default; the observer that knows the answer writes it
// during the notification, and the sender reads it when Notify has returned.
#pragma once

#include "guiutils/DropStorage.h"
#include "model/GUIUser.h"
#include "model/GUIUsers.h"
#include "platform/threads/MsgQueue.h"
#include "platform/ui/gdi/Gdi.h"
#include "runtime/ObjPtr.h"
#include "runtime/Observer.h"
#include "services/MainDlg.h"

#include <optional>
#include <string>
#include <string_view>

// A question answered with one 32-bit value; `Default` when nobody answers.
template <WORD Type, LONG Default = 0>
class CEvtQuestion : public CEvtOfType<Type> {
public:
    LONG m_Result = Default;
};

// ---- Dialogs (the sender is the dialog) ----------------------------------------------------------

class CEvtDlgEx_Minimized final : public CEvtOfType<EvtId::CEvtDlgEx_Minimized> {};
class CEvtDlgEx_Restored final : public CEvtOfType<EvtId::CEvtDlgEx_Restored> {};
class CEvtDlgEx_Maximized final : public CEvtOfType<EvtId::CEvtDlgEx_Maximized> {};
class CEvtDlgEx_Hide final : public CEvtOfType<EvtId::CEvtDlgEx_Hide> {};
class CEvtDlgEx_Show final : public CEvtOfType<EvtId::CEvtDlgEx_Show> {};

// ---- General GUI ---------------------------------------------------------------------------------

// Raise a usage-statistics counter (its number and the value).
class CEvGEN_UpdateStatistics final : public CEvtOfType<EvtId::CEvGEN_UpdateStatistics> {
public:
    explicit CEvGEN_UpdateStatistics(DWORD counter, DWORD value = 0) : m_Counter(counter), m_Value(value) {}
    const DWORD m_Counter;
    const DWORD m_Value;
};

// The contact with an id and domain; its fields come with its senders.
class CEvGEN_FindUserID final : public CEvtOfType<EvtId::CEvGEN_FindUserID> {};

// Question: the contact for a bare jid (none when unknown).
class CEvGEN_FindUserJID final : public CEvtOfType<EvtId::CEvGEN_FindUserJID> {
public:
    explicit CEvGEN_FindUserJID(std::u16string_view jid, BYTE flag = 0) : m_Jid(jid), m_Flag(flag) {}
    const std::u16string m_Jid;
    const BYTE m_Flag;
    CObjPtr<CGUIUser> m_pResult;
};

// The contact tree that the next added contacts go to, and its owner (neither owned).
class CEvGEN_SetSavedTree final : public CEvtOfType<EvtId::CEvGEN_SetSavedTree> {
public:
    CEvGEN_SetSavedTree(DWORD value, void* object) : m_Value(value), m_pObject(object) {}
    const DWORD m_Value;
    void* const m_pObject;
};

// Open or bring up a module window: the arguments of the main window's ShowModule, passed on unchanged.
class CEvGEN_ShowModule final : public CEvtOfType<EvtId::CEvGEN_ShowModule> {
public:
    explicit CEvGEN_ShowModule(int module, CGUIUsers* users = nullptr, std::u16string_view text = {},
                               const ChatStartRecord* chatStart = nullptr, DWORD object = 0,
                               std::u16string_view text2 = {}, DWORD flag = 0)
        : m_Module(module), m_pUsers(users), m_Text(text), m_Object(object), m_Text2(text2), m_Flag(flag)
    {
        if (chatStart)
            m_ChatStart = *chatStart;
    }
    // The chat-start record, or null.
    const ChatStartRecord* GetChatStart() const { return m_ChatStart ? &*m_ChatStart : nullptr; }

    const int m_Module;
    const CObjPtr<CGUIUsers> m_pUsers;
    const std::u16string m_Text;
    std::optional<ChatStartRecord> m_ChatStart;
    const DWORD m_Object;
    const std::u16string m_Text2;
    const DWORD m_Flag;
    // Files handed to the module with the users (the file chooser's dropped files), or null.
    CObjPtr<CStorageFiles> m_pFiles;
};

// The contacts that the next contact-menu command or default action acts on.
class CEvGEN_SetModelUsersMenu final : public CEvtOfType<EvtId::CEvGEN_SetModelUsersMenu> {
public:
    CEvGEN_SetModelUsersMenu(void* source, CGUIUsers* users) : m_pSource(source), m_pUsers(users) {}
    void* const m_pSource; // not owned; may be null
    const CObjPtr<CGUIUsers> m_pUsers;
};

// Start a video call with the contacts.
class CEvGEN_StartVideoCall final : public CEvtOfType<EvtId::CEvGEN_StartVideoCall> {
public:
    explicit CEvGEN_StartVideoCall(CGUIUsers* users) : m_pUsers(users) {}
    const CObjPtr<CGUIUsers> m_pUsers;
};

// A module window is closing: its module id and its object (not owned; may be null).
class CEvGEN_ModuleIsClosing final : public CEvtOfType<EvtId::CEvGEN_ModuleIsClosing> {
public:
    CEvGEN_ModuleIsClosing(int module, void* object) : m_Module(module), m_pObject(object) {}
    const int m_Module;
    void* const m_pObject;
};

// A message for the main window to send itself.
class CEvGEN_PostMessage final : public CEvtOfType<EvtId::CEvGEN_PostMessage> {
public:
    CEvGEN_PostMessage(UINT message, WPARAM wParam, LPARAM lParam) : m_Message(message), m_wParam(wParam), m_lParam(lParam)
    {
    }
    const UINT m_Message;
    const WPARAM m_wParam;
    const LPARAM m_lParam;
};

// Draw cell `m_nIcon` of the main window's icon strip with its top-left at (m_X, m_Y) into the DC, which
// is only borrowed while the event is delivered.
class CEvGEN_DrawMessageStrip final : public CEvtOfType<EvtId::CEvGEN_DrawMessageStrip> {
public:
    CEvGEN_DrawMessageStrip(HDC dc, POINT at, int icon) : m_hDC(dc), m_X(at.x), m_Y(at.y), m_nIcon(icon) {}
    HDC const m_hDC;
    const int m_X;
    const int m_Y;
    const int m_nIcon;
};
// Whether the user is signed in (non-zero); 0 when nobody answers.
class CEvGEN_LoginOK final : public CEvtQuestion<EvtId::CEvGEN_LoginOK> {};
// Record a text under a usage-statistics number.
class CEvGEN_UpdateStatisticsText final : public CEvtOfType<EvtId::CEvGEN_UpdateStatisticsText> {
public:
    CEvGEN_UpdateStatisticsText() = default;
    CEvGEN_UpdateStatisticsText(DWORD counter, std::u16string_view text) : m_Counter(counter), m_Text(text) {}
    const DWORD m_Counter = 0;
    const std::u16string m_Text;
};

// Questions about the main XMPP context and the main window's mode (-1 when nobody answers).
class CEvGEN_IsJabberConnected final : public CEvtQuestion<EvtId::CEvGEN_IsJabberConnected> {};
class CEvGEN_IsJabberNetUsageValid final : public CEvtQuestion<EvtId::CEvGEN_IsJabberNetUsageValid> {};
class CEvGEN_GetVELMOMode final : public CEvtQuestion<EvtId::CEvGEN_GetVELMOMode, -1> {};

// Show an owner-drawn pop-up menu of a menu resource at a point, for the contacts set before.
class CEvGEN_ShowMenuXP final : public CEvtOfType<EvtId::CEvGEN_ShowMenuXP> {
public:
    CEvGEN_ShowMenuXP(UINT menuId, LONG x, LONG y, LONG right, LONG bottom, HWND owner, LONG itemValue = -1,
                      LONG_PTR object = 0, LONG menuWidth = 0)
        : m_MenuId(menuId), m_X(x), m_Y(y), m_Right(right), m_Bottom(bottom), m_hOwner(owner), m_ItemValue(itemValue),
          m_Object(object), m_MenuWidth(menuWidth)
    {
    }
    const UINT m_MenuId;
    const LONG m_X, m_Y, m_Right, m_Bottom;
    const HWND m_hOwner; // null: the main window
    const LONG m_ItemValue;
    const LONG_PTR m_Object;
    const LONG m_MenuWidth;
};

// The tray icon's chat state (0 when a chat window stops flashing).
class CEvGEN_ChangeStatusInTray final : public CEvtOfType<EvtId::CEvGEN_ChangeStatusInTray> {
public:
    explicit CEvGEN_ChangeStatusInTray(LONG status = 0) : m_Status(status) {}
    const LONG m_Status;
};

// Fetch a contact's card; a non-zero result field asks for it even when one is held.
class CEvGEN_GetVCard final : public CEvtOfType<EvtId::CEvGEN_GetVCard> {
public:
    explicit CEvGEN_GetVCard(CGUIUser* user) : m_pUser(user) {}
    const CObjPtr<CGUIUser> m_pUser;
    LONG m_Result = 0;
};
