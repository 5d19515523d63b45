// The text-chat window: one modeless top-level window per conversation. It asks the main window for
// everything it needs through events on its own subject (ChatEvents.h) and tells the desktop command
// API's chat observers when it opens and closes. The window keeps the chat font in the user's settings,
// locks its input for a moment after it opens (so that keys meant for another window do not land in
// it), flashes while a message waits unseen and lays its panes out on every resize. GUI thread only.
#pragma once

#include "guidlgs/ChatController.h"
#include "guidlgs/ChatRichEditCtrl.h"
#include "guidlgs/FBChatBalloon.h"
#include "guidlgs/MiddlePaneDlg.h"
#include "guiutils/BtnEx.h"
#include "guiutils/CheckBoxMulti.h"
#include "guiutils/DropTarget.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/SkinScrollbars.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/ChatDlg.h"
#include "model/GUIUsers.h"
#include "netutils/Xml.h"
#include "runtime/ComPtr.h"
#include "rosterui/GroupTreeEx.h"

#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>

inline constexpr UINT IDD_CHAT_DLG = 4000;
inline constexpr int kChatHelpTopic = 22;
inline constexpr UINT IDC_CHAT_HELP = 4020;
inline constexpr UINT IDC_CHAT_HISTORY = 4033;
inline constexpr UINT IDC_CHAT_INVITE = 4016;
inline constexpr UINT_PTR kChatFlashTimer = 1;
inline constexpr UINT_PTR kChatStartLockTimer = 2;
// The contact menus of one and of several selected participants.
inline constexpr UINT IDR_CHAT_MENU_SINGLE = 2104;
inline constexpr UINT IDR_CHAT_MENU_MULTI = 2105;
// The main window's default action for the contacts set before.
inline constexpr UINT WM_CHAT_DEFAULT_ACTION = 4046;
// Posted to itself when invitations went beyond the participant limit.
inline constexpr UINT WM_CHAT_USERS_LIMIT = 0xFE4;
// Posted to itself after greeting a Facebook chat contact: show the offline-chat balloon.
inline constexpr UINT WM_CHAT_SHOW_FB_BALLOON = 0x10B5;

// The chat font as the user last chose it.
struct ChatFont {
    std::u16string name = u"Tahoma";
    DWORD size = 8; // points
    DWORD effects = 0;

    // From the user's settings; the defaults where they cannot be read. A name that is empty or 32
    // characters or longer is not a font name.
    static ChatFont Load();
    void Save() const;
};

// The places of the window's parts for a body rectangle, with and without the banner.
struct ChatLayout {
    RECT history, input, tree, toolbar, invite, banner, panel;
    int separatorX;
    RECT advertisement;
    static ChatLayout For(const RECT& body, bool banner);
};

class CAddContactsDlg;
class CBannerDlg;

class CChatWnd : public CVelmoBaseDlg,
                 public CChatDlg,
                 public CGuiNotifier,
                 public CDropTargetBinder,
                 public IChatInputOwner {
public:
    CChatWnd();
    ~CChatWnd() override;

    // Makes the window as a top-level window (the desktop is its parent).
    BOOL Create();

    // Says again that the window is open (the main window brings it forward for a new conversation).
    void AnnounceOpen();
    // Stops the flashing, tells the main window so, and moves the focus to the input.
    void HandleFlash();
    // Starts flashing the caption and the tray until the window is activated.
    void StartFlashing();
    // The caption for the participants: "Chat - " and their names joined by ", ".
    void UpdateCaption(CGUIUsers* users);
    // Seconds since the window was set up, as decimal text ("0" before).
    std::u16string GetChatDuration() const;
    // Tells the analytics service that a chat started, once for each participant. `gui` is the main
    // window's number for how the chat began (-1 for a chat opened without invitations).
    void SendChatStartedMetric(int gui);
    // A new collection with the current participants.
    CObjPtr<CGUIUsers> GetUsers() const;
    const ChatLayout& GetLayout() const { return m_layout; }
    CChatController& GetToolbar() { return m_Toolbar; }
    CGroupTreeEx& GetTreeHost() { return m_TreeHost; }
    CChatRichEditCtrl& GetHistoryView() { return m_HistoryView; }
    CMiddlePaneDlg& GetInputPane() { return m_InputPane; }
    CBannerDlg* GetBanner() const { return m_pBanner.get(); }
    // Asks the main window whether everyone can be called and whether anyone is unknown or a Facebook
    // contact, and sets the toolbar's buttons by the answers.
    void RefreshToolbar();
    // Whether emoticon codes show as pictures in the conversation and the input box from now on (the
    // settings changed it).
    void SetShowEmoticons(bool show)
    {
        m_HistoryView.m_bShowEmoticons = show;
        m_InputPane.Input().m_bShowEmoticons = show;
    }
    CBtnEx& GetHistoryButton() { return m_History; }
    CCheckBoxMulti& GetInviteBox() { return m_Invite; }
    // The open add-contacts picker, or null.
    CAddContactsDlg* GetPicker() const { return m_pPicker; }
    // The offline-chat balloon on show, or null.
    CFBChatBalloon* GetBalloon() const { return m_pBalloon.data(); }

    // The chat seam. Own messages go to each participant through the main window (CEvChat_PostChatMsg),
    // then every line with text is shown in the history view, stored in the chat history and reported
    // to the chat's observers; received lines also keep the typing notice and the resource bindings.
    BOOL DestroyWindow() override;
    void GetChatSession(CObjPtr<CGUIUsers>& session) override;
    bool SendChatMessage(const std::u16string& body, BOOL composing, CGUIUser* sender, int notice, int toPeers,
                         ULONGLONG deliveryTime, BOOL rightToLeft, const std::u16string& replyAddress) override;
    // Adds users to the conversation: `invite` when the signed-in user invites them (the participant
    // limit holds, the member list goes out), `notifyOwn` tells the own account's other places once.
    void InviteUsers(CGUIUsers* users, int invite, int notifyOwn) override;
    // A participant left: removed, reported and announced with a notice.
    void OnUserLeft(CGUIUser* user) override;
    void ReloadContactPicker() override;
    void RemoveUser(CGUIUser* user) { OnUserLeft(user); }
    // The presence notice of a one-to-one chat ("has logged in", on a mobile device, offline).
    void AddUsers(bool online, const std::u16string& name, bool quiet);
    // True while the picker is open or a participant cannot be reached; sets the Invite box and the
    // toolbar by it.
    BOOL CheckUsersOffline() override;
    void CloseChatWindow() override { SendMessage(WM_CLOSE); }
    // The "c_members" element: one "item" per participant, its bare address and "/" with the bound
    // resource when one is bound.
    ComPtr<NETUtils::IXmlElement> BuildMembersXml() const;
    // The time shown beside a line: the short date and a blank when the day is not today, then the
    // time without seconds. `localTime` is a FILETIME counted in the local zone; 0 is now.
    static std::u16string LineTimeText(ULONGLONG localTime);

    // The input pane's owner: sends go to the participants as the chat's messages and typing notices.
    bool SendInputText(const std::u16string& text, BOOL composing) override;
    // The chat font the user chose: kept for the next chat and given to the history view.
    void ApplyChatFont(const CHARFORMAT2& format) override;
    void GetChatFont(CHARFORMAT2& format) override { m_HistoryView.GetChatFont(format); }
    CSubject& ChatSubject() override { return *this; }

    int GetHelpTopic() const override { return kChatHelpTopic; }
    void OnLangChanged() override;

    // Drags: files when any dragged entry is a file; contacts by the chat's counting rule.
    bool CanDrop(DWORD keyState, int x, int y, DWORD& effect) override;
    DWORD OnDrop(DWORD keyState, int x, int y) override;
    void OnRegistered() override;

    std::u16string m_strChatId;
    DWORD m_dwOpenTick = 0;
    BOOL m_bNoTextSent = TRUE;
    BOOL m_bMembersSent = FALSE;
    BOOL m_bInitialInvite = TRUE;
    BOOL m_bOfflineShown = FALSE;
    BOOL m_bFlashing = FALSE;
    BOOL m_bWasDeactivated = FALSE;
    BOOL m_bShowBanner = FALSE;
    BOOL m_bFacebookChat = FALSE;
    BOOL m_bFacebookGreeted = FALSE;
    int m_nPeakUsers = 0;
    ChatFont m_font;
    CObjPtr<CGUIUsers> m_pUsers;
    CObjPtr<CGUIUsers> m_pAllUsers;
    std::map<std::u16string, ULONGLONG> m_mapLastActivity; // bare jid -> FILETIME of the last message

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnDraw(HDC dc) override;
    void OnSize(UINT kind, int cx, int cy);
    LRESULT OnChatTimer(WPARAM id, LPARAM);
    LRESULT OnChatActivate(WPARAM state, LPARAM);
    LRESULT OnClose(WPARAM, LPARAM);
    LRESULT OnDestroy(WPARAM, LPARAM);
    void OnHistoryButton();
    LRESULT OnCheckBoxToggled(WPARAM, LPARAM id);
    LRESULT OnPickerClosed(WPARAM, LPARAM);
    LRESULT OnLButtonDownTree(WPARAM, LPARAM);
    LRESULT OnClickedUserBtn(WPARAM, LPARAM);
    LRESULT OnTreeDblClk(WPARAM, LPARAM);
    LRESULT OnDropFiles(WPARAM, LPARAM);
    LRESULT OnFocusInput(WPARAM key, LPARAM);
    LRESULT OnAddUsers(WPARAM, LPARAM);
    LRESULT OnDropUsers(WPARAM, LPARAM);
    LRESULT OnUsersLimit(WPARAM, LPARAM);
    LRESULT OnUserStatusHasChanged(WPARAM kinds, LPARAM);
    LRESULT OnShowFacebookBalloon(WPARAM, LPARAM);

private:
    void Layout();
    void InitButtons();
    void SetButtonTexts();
    void OnInviteClicked();
    void UpdateMinimumSize();
    void InitTree();
    void InitHistoryView();
    void InitInputPane();
    // The chat font as a character format, with the colour of the conversation's text.
    CHARFORMAT2 ChatCharFormat() const;
    void FocusInput();
    void InitBanner();
    void UnInitWB();
    // The participants selected in the tree (never null).
    CObjPtr<CGUIUsers> SelectedUsers();
    bool CanDropUsers();
    // Hands one message to the main window for the user; its answer (0: refused).
    LONG PostTo(CGUIUser* user, const std::u16string& text, BOOL composing, NETUtils::IXmlElement* properties,
                const std::u16string& resource, bool rtl, bool withGroupId = true);
    bool JabberUsable();
    // The input box's paragraph direction: every line takes it.
    bool InputIsRightToLeft();
    // Each participant the main window can reach gets an empty message with the properties `make`
    // gives; false when a post was refused and `stopWhenRefused` ended the round there.
    bool PostToAll(const std::function<ComPtr<NETUtils::IXmlElement>()>& make, bool withGroupId = true,
                   bool stopWhenRefused = false);
    void UpdatePickerUsers();
    void ShowNotice(const std::u16string& text, CGUIUser* user);
    // The greeting for a Facebook chat contact who joined, put into the input box in a Facebook chat.
    void GreetFacebookContact(CGUIUser* user);
    // Closes the balloon on show; it deletes itself, this window only forgets it.
    void CloseBalloon();

    // A rect of the body in the window's own coordinates (children are placed in them).
    RECT ToWindow(const RECT& r) const;

    ChatLayout m_layout{};
    CGroupTreeEx m_TreeHost{FALSE, this};
    std::unique_ptr<CBannerDlg> m_pBanner;
    HBITMAP m_hBackground = nullptr; // the body's top band, laid as a brush
    int m_nBackgroundHeight = 0;
    CChatController m_Toolbar;
    CChatRichEditCtrl m_HistoryView;
    SkinScrollState m_HistoryScroll;
    CMiddlePaneDlg m_InputPane;
    CBtnEx m_Help;
    CBtnEx m_History;
    CCheckBoxMulti m_Invite;
    CAddContactsDlg* m_pPicker = nullptr; // owns itself; tells us when it goes
    QPointer<CFBChatBalloon> m_pBalloon;  // owns itself; gone when its window is
    bool m_bLimitBoxOpen = false;
};
