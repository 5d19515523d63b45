// The chat window's toolbar: the strip at the bottom with three round buttons (record and send a video
// message, start a video call, send files to the participants), the logo at its right end and, while
// the chat connection is encrypted, a lock with "IM security" and its balloon tip. Each button becomes
// events for the main window, sent through the chat window's subject. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/GuiNotifier.h"
#include "model/BitmapCore.h"
#include "platform/ui/ToolTip.h"
#include "platform/ui/Window.h"

class CChatWnd;

inline constexpr UINT IDD_CHAT_CONTROLLER = 4015;
inline constexpr UINT IDC_CHAT_RECORD = 4017;
inline constexpr UINT IDC_CHAT_CALL = 4018;
inline constexpr UINT IDC_CHAT_FILES = 4019;

class CChatController : public win::ui::Dialog, public CGuiNotifier {
public:
    CChatController();
    ~CChatController() override;

    // Makes the toolbar a child of its chat window at the rect (window coordinates).
    BOOL Create(CChatWnd* chat, const RECT& rect);

    // Button states for the chat's users: calls need a user and everyone online; video messages and
    // files cannot go to a Facebook contact or an unknown user.
    void UpdateButtons(bool allUsersOnline, bool anyUserUnknownOrFacebook);

    CBtnEx& RecordButton() { return m_Record; }
    CBtnEx& CallButton() { return m_Call; }
    CBtnEx& FilesButton() { return m_Files; }
    // Where the lock and its balloon tip go.
    static constexpr RECT kLockArea{3, 35, 19, 51};

    void OnLangChanged() override;
    bool IsCreated() const { return m_bCreated; }

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    void OnSize(UINT kind, int cx, int cy);
    LRESULT OnEraseBkgnd(HDC dc);
    void OnMouseMove(UINT flags, POINT pt);
    void OnRecordVideoMessage();
    void OnStartVideoCall();
    void OnSendFiles();

private:
    void Layout();
    void SetTexts();
    bool IsSecure();
    void SendSavedTree();

    CBtnEx m_Record;
    CBtnEx m_Call;
    CBtnEx m_Files;
    CChatWnd* m_pChatDlg = nullptr;
    BitmapCore m_Centre;
    BitmapCore m_Slice;
    BitmapCore m_Logo;
    BitmapCore m_Lock;
    BitmapCore m_SmallLogo;
    win::ui::ToolTipCtrl m_ToolTip;
    bool m_bTipShown = false;
    bool m_bCreated = false;
};
