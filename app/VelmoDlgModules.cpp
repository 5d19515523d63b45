// The main window opens every module window: CVelmoDlg::ShowModule finds or makes the module's window
// through the factory table, hands it the call's arguments, refuses what its preconditions refuse and
// keeps the registry of the open module windows.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/VelmoDlgSidePanel.h"
#include "guidlgs/PreRollDlg.h"

#include "AddInviteDlgs/AddFriendsMainDlg.h"
#include "AddInviteDlgs/AddUserDlg.h"
#include "AddInviteDlgs/FriendsRequestDlg.h"
#include "guidlgs/CallNotificationDlg.h"
#include "guidlgs/ChangeMyDisplayPicDlg.h"
#include "guidlgs/ChatWnd.h"
#include "guidlgs/DownloadDlg.h"
#include "guidlgs/DownloadRecDlg.h"
#include "guidlgs/PlayerDlg.h"
#include "guidlgs/PopDlg.h"
#include "guidlgs/SelectFilesDlg.h"
#include "guidlgs/SendVMsg.h"
#include "guidlgs/TransferFileDlg.h"
#include "guidlgs/AboutDlg.h"
#include "guidlgs/NewForgotPasswordDlg.h"
#include "guidlgs/VideoConfRoomDlg.h"
#include "guidlgs/WelcomeDlg.h"
#include "guidlgs/UpdateVersionDlg.h"
#include "guidlgs/UpgradeVersionDlg.h"
#include "guidlgs/UploadRecDlg.h"
#include "guidlgs/VMDownloadDlg.h"
#include "guidlgs/VMsgWnd.h"
#include "history/CHMngmntDlg.h"
#include "history/VCLRMngmtDlg.h"
#include "app/CmdWnd.h"
#include "rosterui/BlockContactMsgBox.h"
#include "rosterui/AddPhoneNumberDlg.h"
#include "rosterui/EditPhoneItemDlg.h"
#include "rosterui/NewPhoneEntryDlg.h"
#include "rosterui/PhoneBookUpdateDlg.h"
#include "rosterui/SendContactListDlg.h"
#include "settings/WelcomeCenterDlg.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/SndMan.h"
#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "model/VCLRMgr.h"
#include "model/WebAddress.h"
#include "model/WindowHelpers.h"
#include "platform/ui/Messages.h"
#include "platform/win/Text.h"
#include "runtime/XmlDom.h"
#include "services/Dialogs.h"
#include "model/GUIUsers.h"
#include "platform/threads/MsgQueue.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "settings/SettingsDlg.h"
#include "services/AppShell.h"
#include "vcall/CallHosts.h"
#include "vcalldlg/ReportAbuseDlg.h"
#include "vcall/VideoCallMgr.h"

#include <QWindow>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <utility>

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

namespace {

// The first-time activity of the first chat window, the usage statistic of a chat opened with a
// contact who is not signed in, and the chat window's minimised-start timer.
constexpr DWORD kActivityFirstChat = 5, kActivityFileTransfer = 7;
constexpr DWORD kStatisticChatWithOffline = 160;
constexpr UINT kChatMinimizedTimerMs = 500;
// The camera check's code for a call started from a module.
constexpr int kCameraCheckCall = 35;
// The call origin codes of module 3.
constexpr DWORD kOriginNoSource = 14, kOriginOther = 50;
// The camera-in-use bit of the video-message window.
constexpr DWORD kCameraInUseVideoMessage = 4;
// The one call notification kind that is never shown twice.
constexpr int kNotificationLinkKind = 15;
// The usage statistic of a pop-up's action taken.
constexpr DWORD kStatisticPopupAction = 140;

// Display time and sound of a pop-up kind.
struct PopupTiming {
    int displayMs;
    const char16_t* sound; // null: none
};

PopupTiming TimingOf(int kind)
{
    switch (kind) {
    case 0: return {5000, u"SOMEONE_SIGN_IN"};
    case 1: return {9000, u"SOMEONE_SENDS_ME_VM"};
    case 2: return {9000, u"SOMEONE_SENDS_ME_FILES"};
    case 3: return {9000, nullptr};
    case 4: return {-1, nullptr};
    case 5:
    case 6: return {9000, u"SOMEONE_SENDS_ME_CHAT"};
    default: return {kind >= 7 && kind <= 13 ? 25000 : 9000, nullptr};
    }
}

bool SameText(std::u16string_view a, std::u16string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               return (x >= u'a' && x <= u'z' ? x - 32 : x) == (y >= u'a' && y <= u'z' ? y - 32 : y);
           });
}

// Whether the chat window's session is the one asked for: as many users, the group id of the record
// (any when there is no record) and every requested user among its participants.
bool ChatMatches(CChatWnd& chat, CGUIUsers* users, const ChatStartRecord* request)
{
    CObjPtr<CGUIUsers> session;
    chat.GetChatSession(session);
    const size_t wanted = users ? users->GetCount() : 0;
    if ((session ? session->GetCount() : 0) != wanted)
        return false;
    // A record comes with a received message, whose group id (none for a one-to-one chat) the
    // message is delivered by. The window's chat id is its own name for the command API.
    if (request && request->chatId != chat.m_strGroupId)
        return false;
    if (!users)
        return true;
    for (const auto& [key, user] : users->Entries())
        if (!user || !session || !session->Lookup(user->GetUserName()))
            return false;
    return true;
}

// The newest open chat window whose session holds the contact of `jid`.
CChatWnd* FindChatOf(CModuleRegistry& reg, const std::u16string& jid)
{
    const std::u16string name = CGUIUser::UserNameFromJid(jid);
    for (auto it = reg.chats.rbegin(); it != reg.chats.rend(); ++it) {
        if (IsGone(*it))
            continue;
        CObjPtr<CGUIUsers> session;
        it->object->GetChatSession(session);
        if (session && session->Lookup(name))
            return it->object;
    }
    return nullptr;
}

template <class T>
void DeleteLiving(OpenModuleWindow<T>& entry)
{
    // A dialog that deletes itself and still lives goes with the main window.
    if (!entry.owned && entry.window)
        delete entry.window.data();
}

// Module 8's face over the pop-up window, which deletes itself once its window is gone.
class CPopDlgModule final : public CModulePopup {
public:
    CPopDlgModule(int slot, int displayMs, bool held) : m_slot(slot), m_dlg(new CPopDlg(slot, displayMs, false))
    {
        if (held)
            m_dlg->StartHeld();
    }
    ~CPopDlgModule() override
    {
        if (m_dlg && m_created)
            m_dlg->DestroyWindow();
        else if (m_dlg)
            delete m_dlg.data();
    }
    win::ui::Window* Window() override { return m_dlg; }
    int Slot() const override { return m_slot; }
    bool IsHovered() const override { return m_dlg && m_dlg->IsHeld(); }
    bool IsTallOrAmongTall() const override { return m_dlg && (m_dlg->IsTall() || m_dlg->IsOthersTall()); }
    void SetOthersTall(bool othersTall) override { m_dlg->SetOthersTall(othersTall); }
    void SetChatUsers(int count) override { m_dlg->SetChatUserCount(count); }
    int Result() const override { return m_dlg ? m_dlg->GetResult() : -1; }
    void Start(int kind, const std::u16string& address, const std::u16string& text, DWORD, bool rightToLeft) override
    {
        // The history entry of a video message (kind 1) or a file offer (kind 2), by the id that
        // comes as the text; without it the set-up fails and says so.
        if (kind == 1)
            m_dlg->SetVideoMessage(hist::GetVODMgr()->FindById(text));
        else if (kind == 2)
            m_dlg->SetFilesEntry(hist::GetFilesMgr()->Find(text));
        m_dlg->SetRightToLeft(rightToLeft);
        // A set-up that fails leaves the pop-up without its texts; it still opens and fades.
        m_dlg->InitType(kind, address, text);
        m_created = m_dlg->Create();
    }

private:
    int m_slot;
    QPointer<CPopDlg> m_dlg;
    bool m_created = false;
};

// Module 9's face over the call notification window, which deletes itself once its window is gone.
class CCallNotificationModule final : public CModuleCallNotification {
public:
    ~CCallNotificationModule() override
    {
        if (m_dlg && m_created)
            m_dlg->DestroyWindow();
        else if (m_dlg)
            delete m_dlg.data();
    }
    win::ui::Window* Window() override { return m_dlg; }
    int Kind() const override { return m_kind; }
    void SetLinkEnabled(bool enabled) override { m_link = enabled; }
    void SetKind(int kind, const std::u16string& text) override
    {
        m_kind = kind;
        m_user = text;
    }
    int Result() const override { return m_dlg ? m_dlg->GetResult() : -1; }
    std::u16string UserId() const override { return m_dlg ? m_dlg->GetUserId() : m_user; }
    bool Create(win::ui::Window* owner) override
    {
        m_dlg = new CCallNotificationDlg(owner);
        m_dlg->SetLinkEnabled(m_link);
        // A user id without a contact leaves the window without name and picture.
        m_dlg->SetKind(m_kind, m_user);
        m_created = m_dlg->Create();
        return m_created;
    }

private:
    QPointer<CCallNotificationDlg> m_dlg;
    bool m_created = false;
    int m_kind = -1;
    bool m_link = false;
    std::u16string m_user;
};

} // namespace

// What the video-message window tells the main window: its finished message to send.
class CVMsgWndListener final : public CVMsgWnd_Notify {
public:
    explicit CVMsgWndListener(CVelmoDlg& owner) : m_owner(owner) {}
    void OnVMsgWndNotify(hist::CVODMgrEntry* entry, DWORD extra) override { m_owner.OnVMsgWndNotify(entry, extra); }

private:
    CVelmoDlg& m_owner;
};

// A modeless window behind a face: one never created, or one that still lives when the main window
// goes, goes with the face; a destroyed one deletes itself once its last event has ended (the face may
// go inside it).
template <class Dlg>
void DeleteFacedWindow(QPointer<Dlg>& dlg, bool created)
{
    if (dlg && (!created || !dlg->IsDestroyed()))
        delete dlg.data();
}

// Made: from then on the window deletes itself once it is gone.
template <class Dlg>
bool MadeSelfDeleting(Dlg& dlg, bool made, bool& created)
{
    if (!made)
        return false;
    dlg.SetAutoDelete(true);
    created = true;
    return true;
}

// The program's transfer window behind the main window's face of a module: the recording windows of
// modules 40 and 41, the video-message windows of modules 6 and 16.
template <class Face, class Dlg>
class CTransferWindow : public Face {
public:
    template <class... Args>
    explicit CTransferWindow(Args&&... args) : m_dlg(new Dlg(std::forward<Args>(args)...))
    {
    }
    ~CTransferWindow() override { DeleteFacedWindow(m_dlg, m_bCreated); }
    win::ui::Window* Window() override { return m_dlg.data(); }
    decltype(std::declval<const Face&>().Entry()) Entry() const override { return m_dlg ? m_dlg->GetEntry() : nullptr; }
    bool Create() override { return MadeSelfDeleting(*m_dlg, m_dlg->Create(), m_bCreated); }

protected:
    QPointer<Dlg> m_dlg;
    bool m_bCreated = false;
};

class CUploadRecWindow final : public CTransferWindow<CModuleUploadRecording, CUploadRecDlg> {
public:
    using CTransferWindow::CTransferWindow;
    void StartUpload() override
    {
        if (m_dlg)
            m_dlg->StartUpload();
    }
};

class CDownloadRecWindow final : public CTransferWindow<CModuleDownloadRecording, CDownloadRecDlg> {
public:
    using CTransferWindow::CTransferWindow;
    void StartDownload() override
    {
        if (m_dlg)
            m_dlg->StartDownload();
    }
};

class CSendVMsgWindow final : public CTransferWindow<CModuleSendVideoMessage, CSendVMsg> {
public:
    using CTransferWindow::CTransferWindow;
    void SendMsg() override
    {
        if (m_dlg)
            m_dlg->SendMsg();
    }
};

class CVMDownloadWindow final : public CTransferWindow<CModuleDownloadVideoMessage, CVMDownloadDlg> {
public:
    using CTransferWindow::CTransferWindow;
    void StartDownload() override
    {
        if (m_dlg)
            m_dlg->StartDownload();
    }
};

// Module 36's face over the player window, which its face deletes.
class CPlayerModule final : public CModulePlayer {
public:
    win::ui::Window* Window() override { return &m_dlg; }
    bool Create() override { return m_dlg.Create() != FALSE; }
    bool Open(hist::CVCLRMgrEntry* entry) override { return m_dlg.Open(entry); }

private:
    CPlayerDlg m_dlg;
};

// Module 47's face over the chat history window, which deletes itself once it is gone. The main window
// hands it the contact at every opening: the first opening's is selected once the contacts are loaded,
// every later one's at once.
class CChatHistoryModule final : public CModuleSingleWindow {
public:
    CChatHistoryModule() : m_dlg(new CCHMngmntDlg(u"")) {}
    ~CChatHistoryModule() override { DeleteFacedWindow(m_dlg, m_bCreated); }
    win::ui::Window* Window() override { return m_dlg.data(); }
    bool Create() override { return MadeSelfDeleting(*m_dlg, m_dlg->CreateModeless() != FALSE, m_bCreated); }
    void SetText(const std::u16string& id) override
    {
        if (!m_dlg)
            return;
        if (m_bFirstText && m_dlg->IsContactsLoading())
            m_dlg->SetInitialContact(id);
        else
            m_dlg->SelectContact(id);
        m_bFirstText = false;
    }

private:
    QPointer<CCHMngmntDlg> m_dlg;
    bool m_bCreated = false;
    bool m_bFirstText = true;
};

std::unique_ptr<CModuleSingleWindow> MakeChatHistoryModule()
{
    return std::make_unique<CChatHistoryModule>();
}

// A command client as the recorded calls window keeps it: found again by its key at every reply, so
// that a client that went away meanwhile hears nothing and costs nothing.
class CRecordedCallsClient final : public ICmdClientReplies {
public:
    void Set(ICmdClientReplies* client)
    {
        auto* state = dynamic_cast<CCmdWnd::ClientState*>(client);
        m_pWnd = state ? &state->Window() : nullptr;
        m_key = state ? state->Key() : CCmdWnd::ClientKey{};
        m_pOther = state ? nullptr : client;
    }
    bool IsSet() const { return m_pWnd || m_pOther; }
    void SendReply(const std::u16string& first, const std::u16string& middle, const std::u16string& last) override
    {
        if (ICmdClientReplies* c = Find())
            c->SendReply(first, middle, last);
    }
    void SendError(unsigned code) override
    {
        if (ICmdClientReplies* c = Find())
            c->SendError(code);
    }

private:
    ICmdClientReplies* Find() const { return m_pWnd ? m_pWnd->FindClient(m_key) : m_pOther; }

    CCmdWnd* m_pWnd = nullptr;
    CCmdWnd::ClientKey m_key{};
    ICmdClientReplies* m_pOther = nullptr; // a client that is no command window's (valid while set)
};

// Module 12's face over the recorded calls window, which deletes itself once it is gone. A command
// client's request reaches the window through SetClient, MarkOpenedForClient and Select.
class CRecordedCallsModule final : public CModuleSingleWindow {
public:
    CRecordedCallsModule() : m_dlg(new CVCLRMngmtDlg) {}
    ~CRecordedCallsModule() override { DeleteFacedWindow(m_dlg, m_bCreated); }
    win::ui::Window* Window() override { return m_dlg.data(); }
    bool Create() override { return MadeSelfDeleting(*m_dlg, m_dlg->CreateModeless() != FALSE, m_bCreated); }
    void SetClient(ICmdClientReplies* client, DWORD value) override
    {
        m_nValue = client ? value : 0;
        m_client.Set(client);
        if (m_dlg)
            m_dlg->SetClient(client ? &m_client : nullptr, static_cast<int>(m_nValue));
    }
    void MarkOpenedForClient() override
    {
        if (m_dlg)
            m_dlg->MarkOpenedForClient();
    }
    void Select(const std::u16string& text, const std::u16string& text2) override
    {
        if (m_dlg && m_client.IsSet() && m_nValue == CVCLRMngmtDlg::kPendingUpload)
            m_dlg->RequestApiUpload(text, text2);
    }

private:
    QPointer<CVCLRMngmtDlg> m_dlg;
    bool m_bCreated = false;
    CRecordedCallsClient m_client;
    DWORD m_nValue = 0;
};

std::unique_ptr<CModuleSingleWindow> MakeRecordedCallsModule()
{
    return std::make_unique<CRecordedCallsModule>();
}

// Module 51's face over the phone-book update window, which deletes itself once it is gone: the main
// window hands it each state the store reports.
class CPhoneBookUpdateModule final : public CModuleSingleWindow {
public:
    CPhoneBookUpdateModule() : m_dlg(new CPhoneBookUpdateDlg) {}
    ~CPhoneBookUpdateModule() override { DeleteFacedWindow(m_dlg, m_bCreated); }
    win::ui::Window* Window() override { return m_dlg.data(); }
    bool Create() override { return MadeSelfDeleting(*m_dlg, m_dlg->CreateModeless() != FALSE, m_bCreated); }
    void SetPhoneBookState(CAObject* state) override
    {
        if (m_dlg)
            m_dlg->SetState(dynamic_cast<CPhoneBookUIState*>(state));
    }

private:
    QPointer<CPhoneBookUpdateDlg> m_dlg;
    bool m_bCreated = false;
};

std::unique_ptr<CModuleSingleWindow> MakePhoneBookUpdateModule()
{
    return std::make_unique<CPhoneBookUpdateModule>();
}

// The webcam picture window (module 31): a saved picture becomes the own display picture and the
// picture of an open profile editor.
class CDisplayPictureModule final : public CModuleSingleWindow {
public:
    CDisplayPictureModule()
        : m_dlg(new CChangeMyDisplayPicDlg([](BitmapCore& picture) {
              CVelmoDlg* main = GetMainDlg();
              if (!main)
                  return;
              BitmapCore forEditor;
              picture.CopyTo(forEditor);
              main->SetOwnPicture(picture);
              main->OnWebcamPicture(forEditor);
          }))
    {
    }
    ~CDisplayPictureModule() override { DeleteFacedWindow(m_dlg, m_bCreated); }
    win::ui::Window* Window() override { return m_dlg.data(); }
    bool Create() override { return MadeSelfDeleting(*m_dlg, m_dlg->CreateModeless() != FALSE, m_bCreated); }
    void SetValue(DWORD withoutPicture) override
    {
        if (m_dlg)
            m_dlg->SetStartsWithoutPicture(withoutPicture != 0);
    }

private:
    QPointer<CChangeMyDisplayPicDlg> m_dlg;
    bool m_bCreated = false;
};

std::unique_ptr<CModuleSingleWindow> MakeDisplayPictureModule() { return std::make_unique<CDisplayPictureModule>(); }

// Module 26's face over the update check window, which deletes itself once it is gone. The mode is
// handed before the window is made (its check starts as it is made); a later opening replaces it.
class CUpdateVersionModule final : public CModuleSingleWindow {
public:
    CUpdateVersionModule() : m_dlg(new CUpdateVersionDlg(CUpdateVersionDlg::kModeCheck)) {}
    ~CUpdateVersionModule() override { DeleteFacedWindow(m_dlg, m_bCreated); }
    win::ui::Window* Window() override { return m_dlg.data(); }
    bool Create() override { return MadeSelfDeleting(*m_dlg, m_dlg->CreateModeless() != FALSE, m_bCreated); }
    void SetValue(DWORD mode) override
    {
        if (m_dlg)
            m_dlg->SetMode(static_cast<int>(mode));
    }

private:
    QPointer<CUpdateVersionDlg> m_dlg;
    bool m_bCreated = false;
};

std::unique_ptr<CModuleSingleWindow> MakeUpdateVersionModule() { return std::make_unique<CUpdateVersionModule>(); }

// Module 25's face over the about box, which deletes itself once it is gone.
class CAboutModule final : public CModuleSingleWindow {
public:
    CAboutModule() : m_dlg(new CAboutDlg) {}
    ~CAboutModule() override { DeleteFacedWindow(m_dlg, m_bCreated); }
    win::ui::Window* Window() override { return m_dlg.data(); }
    bool Create() override { return MadeSelfDeleting(*m_dlg, m_dlg->CreateModeless() != FALSE, m_bCreated); }

private:
    QPointer<CAboutDlg> m_dlg;
    bool m_bCreated = false;
};

std::unique_ptr<CModuleSingleWindow> MakeAboutModule() { return std::make_unique<CAboutModule>(); }

// Module 38's face over the welcome window, which deletes itself once it is gone: the page address,
// then the navigation.
class CWelcomeModule final : public CModuleSingleWindow {
public:
    CWelcomeModule() : m_dlg(new CWelcomeDlg) {}
    ~CWelcomeModule() override { DeleteFacedWindow(m_dlg, m_bCreated); }
    win::ui::Window* Window() override { return m_dlg.data(); }
    bool Create() override { return MadeSelfDeleting(*m_dlg, m_dlg->CreateModeless() != FALSE, m_bCreated); }
    void SetText(const std::u16string& address) override
    {
        if (m_dlg)
            m_dlg->SetAddress(address);
    }
    void Refresh() override
    {
        if (m_dlg)
            m_dlg->Navigate();
    }

private:
    QPointer<CWelcomeDlg> m_dlg;
    bool m_bCreated = false;
};

std::unique_ptr<CModuleSingleWindow> MakeWelcomeModule() { return std::make_unique<CWelcomeModule>(); }

// The video chat room notice of the call side's request: its kind (wParam) and the number of people
// of a full room (lParam).
class CConferenceRoomModule final : public CModuleConferenceRoom {
public:
    CConferenceRoomModule(HWND parent, WPARAM kind, LPARAM count)
        : m_dlg(win::ui::Window::FromHandle(parent), static_cast<int>(kind), static_cast<int>(count))
    {
    }
    int DoModal() override { return m_dlg.DoModal(); }
    void EndDialog(int result) override { m_dlg.EndDialog(result); }

private:
    CVideoConfRoomDlg m_dlg;
};

// The forced upgrade dialog, run modally over the main window.
class CUpgradeVersionModule final : public CModuleUpgradeVersion {
public:
    CUpgradeVersionModule(win::ui::Window* parent, const std::u16string& version, const std::u16string& path)
        : m_dlg(parent, version, path)
    {
    }
    win::ui::Window* Window() override { return &m_dlg; }
    int DoModal() override { return m_dlg.DoModal(); }
    void EndDialog(int result) override { m_dlg.EndDialog(result); }

private:
    CUpgradeVersionDlg m_dlg;
};

// The phone-book entry editor run modally over its opener.
class CEditPhoneItemModule final : public CModuleModalDlg {
public:
    CEditPhoneItemModule(CGUIUser* contact, HWND parent) : m_dlg(contact, win::ui::Window::FromHandle(parent)) {}
    int DoModal() override { return static_cast<int>(m_dlg.DoModal()); }
    void EndDialog(int result) override { m_dlg.EndDialog(result); }

private:
    CEditPhoneItemDlg m_dlg;
};

// The new phone entry dialog for a number just used, run modally over its opener.
class CNewPhoneEntryModule final : public CModuleModalDlg {
public:
    CNewPhoneEntryModule(const std::u16string& number, HWND parent) : m_dlg(number, win::ui::Window::FromHandle(parent)) {}
    int DoModal() override { return static_cast<int>(m_dlg.DoModal()); }
    void EndDialog(int result) override { m_dlg.EndDialog(result); }

private:
    CNewPhoneEntryDlg m_dlg;
};

// Module 49's face over the add-phone-number window, which deletes itself once it is gone: the main
// window hands it the contact whose number is asked for.
class CAddPhoneNumberModule final : public CModuleSingleWindow {
public:
    CAddPhoneNumberModule() : m_dlg(new CAddPhoneNumberDlg) {}
    ~CAddPhoneNumberModule() override { DeleteFacedWindow(m_dlg, m_bCreated); }
    win::ui::Window* Window() override { return m_dlg.data(); }
    bool Create() override { return MadeSelfDeleting(*m_dlg, m_dlg->CreateModeless() != FALSE, m_bCreated); }
    void SetContact(CGUIUser* contact) override
    {
        if (m_dlg)
            m_dlg->SetContact(contact);
    }

private:
    QPointer<CAddPhoneNumberDlg> m_dlg;
    bool m_bCreated = false;
};

std::unique_ptr<CModuleSingleWindow> MakeAddPhoneNumberModule() { return std::make_unique<CAddPhoneNumberModule>(); }

// The open window of a recording in one of the recording maps, or null.
template <class Face>
OpenModuleWindow<Face>* FindRecordingWindow(std::vector<OpenModuleWindow<Face>>& open, hist::CVCLRMgrEntry* entry)
{
    for (auto& w : open)
        if (w.object->Entry() == entry)
            return &w;
    return nullptr;
}

namespace {

// The report-abuse dialog for a contact, run modally over the main window.
class CReportAbuseModule final : public CModuleModalDlg {
public:
    CReportAbuseModule(CGUIUser* contact, HWND parent) : m_dlg(win::ui::Window::FromHandle(parent), contact) {}
    int DoModal() override { return m_dlg.DoModal(); }
    void EndDialog(int result) override { m_dlg.EndDialog(result); }

private:
    CReportAbuseBaseDlg m_dlg;
};

} // namespace

ModuleFactories DefaultModuleFactories()
{
    ModuleFactories f;
    f.makeReportAbuse = [](CGUIUser* contact, HWND parent) {
        return std::make_unique<CReportAbuseModule>(contact, parent);
    };
    f.makeChat = [] { return std::make_unique<CChatWnd>(); };
    f.makeTransferFiles = [](const std::u16string& request) { return std::make_unique<CTransferFileDlg>(request); };
    f.makeSelectFiles = [] { return std::make_unique<CSelectFilesDlg>(); };
    f.makeSettings = [] { return std::make_unique<CSettingsDlg>(); };
    f.makeVideoMessage = [](int mode, hist::CVODMgrEntry* entry) { return std::make_unique<CVMsgWnd>(mode, entry); };
    f.makeDownloadRecording = [](hist::CVCLRMgrEntry* entry) { return std::make_unique<CDownloadRecWindow>(entry); };
    f.makeUploadRecording = [](hist::CVCLRMgrEntry* entry, bool startFlag, const std::u16string& name,
                               bool youTubeMode) {
        return std::make_unique<CUploadRecWindow>(entry, startFlag, name, youTubeMode);
    };
    f.makePopup = [](int slot, int displayMs, bool held) { return std::make_unique<CPopDlgModule>(slot, displayMs, held); };
    f.makeCallNotification = [] { return std::make_unique<CCallNotificationModule>(); };
    f.makePlayer = [] { return std::make_unique<CPlayerModule>(); };
    f.makeSendVideoMessage = [](hist::CVODMgrEntry* entry) { return std::make_unique<CSendVMsgWindow>(entry); };
    f.makeDownloadVideoMessage = [](hist::CVODMgrEntry* entry) { return std::make_unique<CVMDownloadWindow>(entry); };
    f.playSound = [](UINT sound) { Snd::PlaySound(sound); };
    f.makeCallWindow = MakeProgramCallWindow;
    f.makeWatchTogetherSearch = MakeProgramWatchTogetherSearch;
    f.makeWebPopup = MakeProgramWebPopup;
    f.makeSidePanelPage = MakeProgramSidePanelPage;
    f.makeModuleWindow = MakeProgramModuleWindow;
    f.makeConferenceRoom = [](HWND parent, WPARAM kind, LPARAM count) {
        return std::make_unique<CConferenceRoomModule>(parent, kind, count);
    };
    f.runForgotPassword = [](win::ui::Window* owner) {
        CNewForgotPasswordDlg dlg(owner);
        dlg.DoModal();
        if (!dlg.IsDestroyed())
            dlg.DestroyWindow();
    };
    f.makeUpgradeVersion = [](win::ui::Window* parent, const std::u16string& version, const std::u16string& path) {
        return std::make_unique<CUpgradeVersionModule>(parent, version, path);
    };
    f.makeEditPhoneItem = [](CGUIUser* contact, HWND parent) {
        return std::make_unique<CEditPhoneItemModule>(contact, parent);
    };
    f.makeNewPhoneEntry = [](const std::u16string& number, HWND parent) {
        return std::make_unique<CNewPhoneEntryModule>(number, parent);
    };
    f.makeAddContactsAfterCall = MakeAddContactsAfterCallModule;
    f.makeInviteSocialUsers = MakeInviteSocialUsersModule;
    f.runLinkFacebookAccount = RunLinkFacebookAccountModule;
    f.runUnlinkFacebookAccount = RunUnlinkFacebookAccountModule;
    f.makeSendLinkPhoneUser = MakeSendLinkPhoneUserModule;
    f.makeNoResponse = MakeNoResponseModule;
    f.makePreRoll = [](win::ui::Window* parent, const std::u16string& address) {
        return std::make_unique<CPreRollDlg>(parent, address);
    };
    f.runAddUser = [](win::ui::Window* parent, CGUIUser* contact, CObserver* observer, int source) {
        CAddUserDlg dlg(parent, contact);
        dlg.m_nInviteSource = source;
        if (observer)
            dlg.Attach(observer);
        const int result = static_cast<int>(dlg.DoModal());
        if (observer)
            dlg.Detach(observer);
        return result;
    };
    f.runAddFriends = [](win::ui::Window* owner, DWORD source) {
        CAddFriendsMainDlg hub(owner, static_cast<int>(source));
        const int result = hub.DoModal();
        hub.DestroyWindow();
        return result;
    };
    AddContactDialogFactories(f);
    return f;
}

void ForEachRow(const ModuleFactories& f, const std::function<void(const char* name, bool filled)>& visit)
{
    // A row added to the table and not to this list fails here.
    static_assert(sizeof(ModuleFactories) == 44 * sizeof(std::function<void()>));
    visit("makeChat", static_cast<bool>(f.makeChat));
    visit("makePopup", static_cast<bool>(f.makePopup));
    visit("makeCallNotification", static_cast<bool>(f.makeCallNotification));
    visit("makeTransferFiles", static_cast<bool>(f.makeTransferFiles));
    visit("makeSelectFiles", static_cast<bool>(f.makeSelectFiles));
    visit("makeVideoMessage", static_cast<bool>(f.makeVideoMessage));
    visit("readVideoMessageState", static_cast<bool>(f.readVideoMessageState));
    visit("makeDownloadRecording", static_cast<bool>(f.makeDownloadRecording));
    visit("makeUploadRecording", static_cast<bool>(f.makeUploadRecording));
    visit("makeSettings", static_cast<bool>(f.makeSettings));
    visit("makePlayer", static_cast<bool>(f.makePlayer));
    visit("makeCallWindow", static_cast<bool>(f.makeCallWindow));
    visit("check3DSupport", static_cast<bool>(f.check3DSupport));
    visit("makeConferenceRoom", static_cast<bool>(f.makeConferenceRoom));
    visit("playSound", static_cast<bool>(f.playSound));
    visit("observeChat", static_cast<bool>(f.observeChat));
    visit("makeSendVideoMessage", static_cast<bool>(f.makeSendVideoMessage));
    visit("makeDownloadVideoMessage", static_cast<bool>(f.makeDownloadVideoMessage));
    visit("makeEditPhoneItem", static_cast<bool>(f.makeEditPhoneItem));
    visit("makeNoResponse", static_cast<bool>(f.makeNoResponse));
    visit("makeSendLinkPhoneUser", static_cast<bool>(f.makeSendLinkPhoneUser));
    visit("makeWebPopup", static_cast<bool>(f.makeWebPopup));
    visit("makePreRoll", static_cast<bool>(f.makePreRoll));
    visit("makeInviteSocialUsers", static_cast<bool>(f.makeInviteSocialUsers));
    visit("makeAddContactsAfterCall", static_cast<bool>(f.makeAddContactsAfterCall));
    visit("makeNewPhoneEntry", static_cast<bool>(f.makeNewPhoneEntry));
    visit("runAddUser", static_cast<bool>(f.runAddUser));
    visit("makeReportAbuse", static_cast<bool>(f.makeReportAbuse));
    visit("makeUpgradeVersion", static_cast<bool>(f.makeUpgradeVersion));
    visit("makeContactDialog", static_cast<bool>(f.makeContactDialog));
    visit("makeSendContactList", static_cast<bool>(f.makeSendContactList));
    visit("makeDownloadFiles", static_cast<bool>(f.makeDownloadFiles));
    visit("makeFriendsRequest", static_cast<bool>(f.makeFriendsRequest));
    visit("makeSendLogs", static_cast<bool>(f.makeSendLogs));
    visit("runSignUp", static_cast<bool>(f.runSignUp));
    visit("runUnlinkFacebookAccount", static_cast<bool>(f.runUnlinkFacebookAccount));
    visit("runLinkFacebookAccount", static_cast<bool>(f.runLinkFacebookAccount));
    visit("makeWatchTogetherSearch", static_cast<bool>(f.makeWatchTogetherSearch));
    visit("makeSidePanelPage", static_cast<bool>(f.makeSidePanelPage));
    visit("makeModuleWindow", static_cast<bool>(f.makeModuleWindow));
    visit("makeEditMyCard", static_cast<bool>(f.makeEditMyCard));
    visit("runForgotPassword", static_cast<bool>(f.runForgotPassword));
    visit("runAddFriends", static_cast<bool>(f.runAddFriends));
}

ModuleFactories& CurrentModuleFactories()
{
    static ModuleFactories factories = DefaultModuleFactories();
    return factories;
}

CModuleRegistry::~CModuleRegistry()
{
    for (auto& e : chats)
        DeleteLiving(e);
    for (auto& e : transfers)
        DeleteLiving(e);
    for (auto& e : downloads)
        DeleteLiving(e);
    for (auto& e : sendContactLists)
        DeleteLiving(e);
    DeleteLiving(selectFiles);
    DeleteLiving(settings);
    DeleteLiving(videoMessage);
    DeleteLiving(welcomeCenter);
    DeleteLiving(friendsRequest);
}

void CModuleRegistry::Prune()
{
    const auto prune = [](auto& list) {
        list.erase(std::remove_if(list.begin(), list.end(), [](const auto& e) { return IsGone(e); }), list.end());
    };
    prune(chats);
    prune(transfers);
    prune(popups);
    prune(notifications);
    prune(recordingDownloads);
    prune(recordingUploads);
    prune(videoMessageUploads);
    prune(videoMessageDownloads);
    prune(downloads);
    prune(sendContactLists);
    std::erase_if(recordingSaves, [](const QPointer<win::ui::Window>& w) { return !w || w->IsDestroyed(); });
    std::erase_if(dialogs, [](const auto& e) { return IsGone(e.second); });
    std::erase_if(windows, [](const auto& e) { return IsGone(e.second); });
    if (friendsRequest.object && IsGone(friendsRequest))
        friendsRequest = {};
    const auto gone = [](const auto& face) { return !face->Window() || face->Window()->IsDestroyed(); };
    std::erase_if(closingPopups, gone);
    std::erase_if(closingNotifications, gone);
    std::erase_if(closingFaces, [](const CModuleRegistry::ClosingFace& e) { return !e.window || e.window->IsDestroyed(); });
    if (selectFiles.object && IsGone(selectFiles))
        selectFiles = {};
    if (settings.object && IsGone(settings))
        settings = {};
    if (videoMessage.object && IsGone(videoMessage))
        videoMessage = {};
    if (player.object && IsGone(player))
        player = {};
    if (welcomeCenter.object && IsGone(welcomeCenter))
        welcomeCenter = {};
    if (editMyCard.object && IsGone(editMyCard))
        editMyCard = {};
    if (chatHistory.object && IsGone(chatHistory))
        chatHistory = {};
}

CModuleRegistry& CVelmoDlg::Modules()
{
    if (!m_pModules)
        m_pModules = std::make_unique<CModuleRegistry>();
    return *m_pModules;
}

void CVelmoDlg::BringToFront(win::ui::Window* window)
{
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    if (QWindow* handle = window->windowHandle())
        BringWindowToForeground(handle);
    else
        window->activateWindow();
}

win::ui::Window* CVelmoDlg::ShowModule(int module, CGUIUsers* users, const std::u16string& text,
                                       const ChatStartRecord* chatStart, DWORD object, const std::u16string& text2,
                                       DWORD extra)
{
    // The users and texts are the call's own for its whole run, whatever the windows do to theirs.
    const CObjPtr<CGUIUsers> keepUsers(users);
    if (CurrentModuleFactories().watchModuleRequest)
        CurrentModuleFactories().watchModuleRequest(module, users, object, extra);
    win::ui::Window* shown = nullptr;
    Modules().Prune();
    switch (module) {
    case MODULE_CHAT: shown = ShowChatModule(users, text, chatStart, text2, extra); break;
    case MODULE_RECORD_VIDEO_MESSAGE:
        ShowVideoMessageModule(module, users, nullptr, object == 1, text2);
        break;
    case MODULE_VIDEO_CALL: ShowCallModule(users); break;
    case MODULE_TRANSFER_FILES: ShowTransferModule(users, text); break;
    case MODULE_SELECT_FILES: ShowSelectFilesModule(users, nullptr); break;
    case MODULE_SETTINGS: shown = ShowSettingsModule(static_cast<int>(object)); break;
    case MODULE_POP_DLG: shown = ShowPopupModule(users, text, static_cast<int>(object), text2, extra); break;
    case MODULE_CALL_NOTIFICATION: shown = ShowCallNotificationModule(text, static_cast<int>(object), text2); break;
    case MODULE_WELCOME_CENTER: shown = ShowWelcomeCenterModule(); break;
    case MODULE_HISTORY_VIDEO_MESSAGES:
    case MODULE_HISTORY_CALLS:
    case MODULE_HISTORY_RECORDINGS:
    case MODULE_PHONE_BOOK:
    case MODULE_HISTORY_FILES:
    case MODULE_EDIT_MY_CARD:
    case MODULE_CHANGE_PASSWORD:
    case MODULE_ABOUT:
    case MODULE_UPDATE_VERSION:
    case MODULE_CONTACT_CARD:
    case MODULE_FORGOT_PASSWORD:
    case MODULE_DISPLAY_PICTURE:
    case MODULE_WELCOME:
    case MODULE_CHAT_HISTORY:
    case MODULE_ADD_PHONE_NUMBER:
    case MODULE_PHONE_BOOK_UPDATE:
    case MODULE_ADD_FRIENDS: ShowWindowModule(module, users, text, object, text2, extra); break;
    case MODULE_DOWNLOAD_VIDEO_MESSAGE:
        shown = ShowDownloadVideoMessageModule(text.empty() ? nullptr : hist::GetVODMgr()->FindById(text));
        break;
    default: shown = ShowDialogModule(module, users, text, object, text2); break;
    }
    m_nTargetSource = kSourceContactList;
    return shown;
}

win::ui::Window* CVelmoDlg::ShowChatModule(CGUIUsers* users, const std::u16string& text,
                                           const ChatStartRecord* request, const std::u16string& text2, DWORD extra)
{
    // A chat asked for by an incoming message, not by the user: the message path names it in the
    // text, the module's own callers in the second text.
    const bool minimized = text == u"Minimized" || text2 == u"Minimized";
    CModuleRegistry& reg = Modules();
    for (auto& entry : reg.chats) {
        CChatWnd* chat = entry.object;
        if (!ChatMatches(*chat, users, request))
            continue;
        if (minimized) {
            // A message for a chat already open leaves the keyboard where the user is typing (the
            // window system here would give it to the chat brought up): the chat flashes instead,
            // unless it is the window in use.
            if (!chat->isActiveWindow())
                chat->StartFlashing();
        } else {
            BringToFront(chat);
        }
        chat->AnnounceOpen();
        return chat;
    }
    const ModuleFactories& factories = CurrentModuleFactories();
    if (!factories.makeChat)
        return nullptr;
    RecordFirstTimeActivity(kActivityFirstChat);
    std::unique_ptr<CChatWnd> made = factories.makeChat();
    CChatWnd* chat = made.get();
    if (!chat)
        return nullptr;
    const int before = static_cast<int>(reg.chats.size());
    if (factories.observeChat)
        factories.observeChat(chat, true);
    chat->m_bFacebookChat = text == u"FB";
    // Set before the window is made: the window system is told at its making whether showing it
    // activates it.
    if (minimized)
        chat->setAttribute(Qt::WA_ShowWithoutActivating);
    chat->Attach(this);
    if (!chat->Create()) {
        chat->Detach(this);
        if (factories.observeChat)
            factories.observeChat(chat, false);
        return nullptr;
    }
    chat->SetAutoDelete(true);
    made.release();
    reg.chats.push_back(Track(chat, chat));

    const bool announce = request ? request->announce != 0 : true;
    // The group's id before its members are invited: a window of several participants without one
    // would make a group of its own, which the group's later messages would never match.
    if (request)
        chat->m_strGroupId = request->chatId;
    if (users)
        chat->InviteUsers(users, announce, 0);
    chat->SendChatStartedMetric(announce ? static_cast<int>(extra) : -1);

    const int shift = 15 * before - 15;
    chat->move(chat->pos() + QPoint(shift, shift));
    if (minimized) {
        // A chat opened by an incoming message waits minimised and leaves the keyboard where the user
        // is typing; one the user opens comes to the front with the keyboard.
        chat->showMinimized();
        chat->SetTimer(kChatFlashTimer, kChatMinimizedTimerMs);
    } else {
        BringToFront(chat);
    }

    if (users && users->GetCount() == 1) {
        CObjPtr<CGUIUser> only = users->GetAt(0);
        const bool offline = only && (only->m_nPresence == 0 || only->m_nPresence == -1);
        bool inCall = false;
        if (offline && IsCallActive())
            if (CObjPtr<CGUIUsers> inCallUsers = CallMgr().GetInCallUsers())
                inCall = inCallUsers->Lookup(only->GetUserName()) != nullptr;
        if (offline && !inCall) {
            PostStatistic(kStatisticChatWithOffline, 0);
            chat->AddUsers(false, only->GetGuiName(), request != nullptr);
        }
    }
    return chat;
}

win::ui::Window* CVelmoDlg::ShowModule(int module, hist::CVODMgrEntry* entry, DWORD extra)
{
    const hist::DynObjPtr<hist::CVODMgrEntry> keepEntry(entry);
    if (CurrentModuleFactories().watchModuleRequest)
        CurrentModuleFactories().watchModuleRequest(module, entry ? entry->m_pUsers.Get() : nullptr, 0, extra);
    win::ui::Window* shown = nullptr;
    Modules().Prune();
    switch (module) {
    case MODULE_RECORD_VIDEO_MESSAGE:
    case MODULE_VIEW_VIDEO_MESSAGE: shown = ShowVideoMessageModule(module, nullptr, entry, false, u""); break;
    case MODULE_SEND_VIDEO_MESSAGE: ShowSendVideoMessageModule(entry, extra); break;
    case MODULE_DOWNLOAD_VIDEO_MESSAGE: shown = ShowDownloadVideoMessageModule(entry); break;
    default: break;
    }
    m_nTargetSource = kSourceContactList;
    return shown;
}

win::ui::Window* CVelmoDlg::ShowVideoMessageModule(int module, CGUIUsers* users, hist::CVODMgrEntry* entry,
                                                   bool emailOnly, const std::u16string& language)
{
    if (!CheckCameraAvailable(module))
        return nullptr;
    SetCameraInUseState(kCameraInUseVideoMessage, false);
    CModuleRegistry& reg = Modules();
    const ModuleFactories& factories = CurrentModuleFactories();
    hist::DynObjPtr<hist::CVODMgrEntry> message(entry);
    int mode = CVMsgWnd::kModeNew;
    if (module == MODULE_RECORD_VIDEO_MESSAGE) {
        // A new message goes to a copy of the recipients; a window already open is used as it is.
        if (users) {
            message = hist::CVODMgrEntry::Create();
            message->m_pUsers = users->Clone();
            if (emailOnly)
                message->m_dwFlags |= hist::CVODMgrEntry::kFlagEmailOnly;
        }
    } else {
        // Viewing always starts a window of its own for the message.
        mode = CVMsgWnd::kModeOpen;
        if (reg.videoMessage.object) {
            if (!IsGone(reg.videoMessage))
                reg.videoMessage.window->SendMessage(WM_CLOSE, 0, 0);
            reg.Prune();
            reg.videoMessage = {};
        }
    }
    if (!reg.videoMessage.object) {
        if (!message || !factories.makeVideoMessage)
            return nullptr;
        std::unique_ptr<CVMsgWnd> made = factories.makeVideoMessage(mode, message.Get());
        if (!made)
            return nullptr;
        if (!reg.videoMessageListener)
            reg.videoMessageListener = std::make_unique<CVMsgWndListener>(*this);
        made->SetListener(reg.videoMessageListener.get());
        if (!made->Create())
            return nullptr;
        made->SetAutoDelete(true);
        CVMsgWnd* window = made.release();
        reg.videoMessage = Track(window, window);
    }
    CVMsgWnd* window = reg.videoMessage.object;
    if (module == MODULE_RECORD_VIDEO_MESSAGE)
        window->SetLanguage(language);
    BringToFront(window);
    return module == MODULE_VIEW_VIDEO_MESSAGE ? window : nullptr;
}

void CVelmoDlg::ShowCallModule(CGUIUsers* users)
{
    if (!CheckCameraAvailable(kCameraCheckCall))
        return;
    // The call's origin: the selection source 0, or the kind of view the context menu was opened on.
    const DWORD origin = m_nTargetSource == 0 ? kOriginNoSource : kOriginOther;
    CallMgr().CallTo(users, nullptr, 0, origin);
}

void CVelmoDlg::ShowTransferModule(CGUIUsers* users, const std::u16string& text)
{
    const ModuleFactories& factories = CurrentModuleFactories();
    if (!m_bSignedIn || !factories.makeTransferFiles)
        return;
    SYSUtils::XmlDocumentPtr offer = SYSUtils::XmlLoadDocument(win::Utf16ToUtf8(text));
    if (!offer || !offer->documentElement())
        return;
    // The upload window's request: the chooser's files and then the recipients' addresses.
    std::u16string request;
    try {
        SYSUtils::XmlDocumentPtr doc = SYSUtils::XmlCreateDocument();
        SYSUtils::XmlElementPtr root, list;
        SYSUtils::XmlAppendChildElement(u"send_file", SYSUtils::VARIANT(), root, doc.get());
        SYSUtils::XmlAppendChildElement(u"users", SYSUtils::VARIANT(), list, doc.get());
        if (!doc || !root || !list)
            throw std::runtime_error("no element");
        doc->appendChild(root);
        Poco::AutoPtr<Poco::XML::Node> files(doc->importNode(offer->documentElement(), true));
        root->appendChild(files);
        root->appendChild(list);
        if (users)
            for (const auto& [key, user] : users->Entries()) {
                SYSUtils::XmlElementPtr item;
                SYSUtils::XmlAppendChildElement(u"user", SYSUtils::VARIANT(), item, doc.get());
                if (!item || !user)
                    throw std::runtime_error("no user");
                SYSUtils::XmlPutAttribute(u"jid", item, SYSUtils::VARIANT::Bstr(user->GetJid()));
                list->appendChild(item);
            }
        request = win::Utf8ToUtf16(SYSUtils::XmlDocumentText(doc.get()));
    } catch (...) {
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::ShowModule() - module send files. failed to create XML");
        return;
    }
    std::unique_ptr<CTransferFileDlg> made = factories.makeTransferFiles(request);
    CTransferFileDlg* upload = made.get();
    if (!upload)
        return;
    upload->SetNotify(this);
    if (!upload->Create())
        return;
    upload->SetAutoDelete(true);
    made.release();
    Modules().transfers.push_back(Track(upload, upload));
}

void CVelmoDlg::ShowModuleFiles(int module, CGUIUsers* users, CStorageFiles* files)
{
    const CObjPtr<CGUIUsers> keepUsers(users);
    const CObjPtr<CStorageFiles> keepFiles(files);
    Modules().Prune();
    if (module == MODULE_SELECT_FILES)
        ShowSelectFilesModule(users, files);
    else
        ShowModule(module, users, u"", nullptr, 0, u"", 0);
    m_nTargetSource = kSourceContactList;
}

void CVelmoDlg::ShowSelectFilesModule(CGUIUsers* users, CStorageFiles* files)
{
    CModuleRegistry& reg = Modules();
    const ModuleFactories& factories = CurrentModuleFactories();
    bool createdNow = false;
    if (!reg.selectFiles.object) {
        if (!factories.makeSelectFiles)
            return;
        std::unique_ptr<CSelectFilesDlg> made = factories.makeSelectFiles();
        if (!made)
            return;
        made->SetRecipients(users);
        if (!made->Create())
            return;
        made->SetAutoDelete(true);
        CSelectFilesDlg* chooser = made.release();
        reg.selectFiles = Track(chooser, chooser);
        createdNow = true;
    }
    CSelectFilesDlg* chooser = reg.selectFiles.object;
    CObjPtr<CGUIUser> only;
    int answer = -1;
    if (users && users->GetCount() == 1) {
        only = users->GetAt(0);
        answer = chooser->HasRecipient(only.Get());
    }
    if (!createdNow && answer == -1 && !reg.openMessageBox) {
        CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, i18n::MsgCatalog::GetText(u"Select files"),
                           i18n::MsgCatalog::GetText(u"You need to send the file(s) to the selected contact before "
                                                     u"sending the file(s) to another one."),
                           false);
        reg.openMessageBox = &box;
        box.DoModal();
        reg.openMessageBox = nullptr;
        // The box's loop may have closed the chooser.
        reg.Prune();
        if (reg.selectFiles.object != chooser)
            return;
    }
    BringToFront(chooser);
    if (reg.openMessageBox)
        return;
    const auto postFiles = [&] {
        // The message holds one reference of the list until it is handled or dropped.
        files->AddRefObj();
        std::shared_ptr<void> payload(files, [](void* p) { static_cast<CStorageFiles*>(p)->ReleaseObj(); });
        win::PostMessagePayload(chooser->GetSafeHwnd(), WM_SELECTFILES_ADDFILES, 0, std::move(payload));
    };
    if (createdNow) {
        if (files)
            postFiles();
        else
            chooser->PostMessage(WM_SELECTFILES_BROWSE, 0, 0);
    } else if (files && answer >= 0) {
        if (answer == 0 && only)
            chooser->AddUser(only.Get());
        postFiles();
    }
}

win::ui::Window* CVelmoDlg::ShowSettingsModule(int page)
{
    CModuleRegistry& reg = Modules();
    if (!reg.settings.object) {
        const ModuleFactories& factories = CurrentModuleFactories();
        if (!factories.makeSettings)
            return nullptr;
        std::unique_ptr<CSettingsDlg> made = factories.makeSettings();
        if (!made)
            return nullptr;
        // The window's pages may ask the main window while they are made.
        made->Attach(this);
        if (!made->Create())
            return nullptr;
        made->SetAutoDelete(true);
        CSettingsDlg* settings = made.release();
        reg.settings = Track(settings, settings);
        const bool connected = m_bSignedIn && IsXmppConnected();
        settings->SetSignedIn(connected);
        if (connected) {
            const uint32_t privacy = CGlobalParams::GetInstance()->m_nPrivacyFlags;
            settings->ForwardToVideoCallPage((privacy & 2) != 0, (privacy & 1) != 0);
            settings->OnBlockedUsersChanged();
        }
    }
    CSettingsDlg* settings = reg.settings.object;
    settings->SelectPage(page);
    BringToFront(settings);
    return settings;
}

win::ui::Window* CVelmoDlg::ShowPopupModule(CGUIUsers* users, const std::u16string& text, int kind,
                                            const std::u16string& text2, DWORD extra)
{
    const ModuleFactories& factories = CurrentModuleFactories();
    const PopupTiming timing = TimingOf(kind);
    // The sound comes first: a kind whose pop-up is switched off is still heard.
    if (timing.sound) {
        if (const Snd::SoundInfo* sound = Snd::FindSoundByLogName(timing.sound)) {
            LogWrite(VELMODLG_LOG(LOG_INFO), u"SND: PlaySound %s", timing.sound);
            if (factories.playSound)
                factories.playSound(sound->id);
        }
    }
    if (!IsNotificationEnabled(kind) || !factories.makePopup)
        return nullptr;
    CModuleRegistry& reg = Modules();
    int slot = 0;
    bool held = false, othersTall = false;
    for (const auto& entry : reg.popups) {
        slot = std::max(slot, entry.object->Slot() + 1);
        held = held || entry.object->IsHovered();
        othersTall = othersTall || entry.object->IsTallOrAmongTall();
    }
    LogWrite(VELMODLG_LOG(LOG_INFO), u"start popup dlg");
    std::unique_ptr<CModulePopup> made = factories.makePopup(slot, timing.displayMs, held);
    CModulePopup* popup = made.get();
    if (!popup || !popup->Window())
        return nullptr;
    std::u16string address = text2;
    const bool keepsText2 = kind == 6 || kind == 11 || kind == 12 || kind == 13;
    if (!keepsText2 && users && users->GetCount() > 0)
        if (CObjPtr<CGUIUser> first = users->GetAt(0))
            address = first->GetJid();
    const bool rightToLeft = kind == 3 && SameText(text2, u"RTL");
    reg.popups.push_back({Track(popup, popup->Window(), std::move(made)), kind, address, {}, {}, {}});
    if (kind == 3)
        if (CChatWnd* chat = FindChatOf(reg, address)) {
            CObjPtr<CGUIUsers> session;
            chat->GetChatSession(session);
            popup->SetChatUsers(session ? static_cast<int>(session->GetCount()) : 0);
            reg.popups.back().chat = chat;
        }
    popup->SetOthersTall(othersTall);
    reg.popups.back().room = m_pPopupObject;
    reg.popups.back().text = text;
    popup->SetObject(m_pPopupObject.Get());
    popup->Start(kind, address, text, extra, rightToLeft);
    return popup->Window();
}

win::ui::Window* CVelmoDlg::ShowCallNotificationModule(const std::u16string& text, int kind, const std::u16string& text2)
{
    CModuleRegistry& reg = Modules();
    if (kind == kNotificationLinkKind)
        for (const auto& entry : reg.notifications)
            if (entry.object->Kind() == kNotificationLinkKind)
                return entry.object->Window();
    const ModuleFactories& factories = CurrentModuleFactories();
    if (!factories.makeCallNotification)
        return nullptr;
    std::unique_ptr<CModuleCallNotification> made = factories.makeCallNotification();
    if (!made)
        return nullptr;
    made->SetLinkEnabled(text == u"Link enabled");
    made->SetKind(kind, text2);
    if (!made->Create(this) || !made->Window())
        return nullptr;
    CModuleCallNotification* notification = made.get();
    reg.notifications.push_back(Track(notification, notification->Window(), std::move(made)));
    return notification->Window();
}

namespace {

constexpr DWORD kStatisticVideoMessageDownloadClosed = 15;

// Takes the closing window's entry out of a module map; a face the registry owns is kept until its
// window has gone (deleting it inside its window's end would end the window again). Whether the
// window was there.
template <class T>
bool ForgetClosing(CModuleRegistry& reg, std::vector<OpenModuleWindow<T>>& map, const win::ui::Window* window)
{
    auto it = std::find_if(map.begin(), map.end(), [&](const OpenModuleWindow<T>& e) { return e.window.data() == window; });
    if (it == map.end())
        return false;
    if (it->owned)
        reg.closingFaces.push_back({it->window, std::shared_ptr<void>(std::move(it->owned))});
    map.erase(it);
    return true;
}

// The same for a single module's window; a null window (the modules that send none) is whichever is
// open.
template <class T>
void ForgetClosing(CModuleRegistry& reg, OpenModuleWindow<T>& one, const win::ui::Window* window)
{
    if (!one.object || (window && one.window.data() != window))
        return;
    if (one.owned)
        reg.closingFaces.push_back({one.window, std::shared_ptr<void>(std::move(one.owned))});
    one = {};
}

} // namespace

void CVelmoDlg::OnModuleIsClosing(int module, LPARAM value)
{
    m_nTargetSource = kSourceContactList;
    const auto* window = reinterpret_cast<const win::ui::Window*>(value);
    CModuleRegistry& reg = Modules();
    if (OnWindowModuleClosing(module, value))
        return;
    switch (module) {
    case MODULE_POP_DLG: {
        LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::OnModuleIsClosing() - closing MODULE_POP_DLG");
        auto it = std::find_if(reg.popups.begin(), reg.popups.end(),
                               [&](const OpenPopupWindow& e) { return e.window.data() == window; });
        if (it == reg.popups.end())
            return;
        const int kind = it->kind, result = it->object->Result();
        const std::u16string address = it->address;
        const QPointer<win::ui::Window> chat = it->chat;
        const CObjPtr<CAObject> room = it->room;
        const std::u16string text = it->text;
        if (it->owned)
            reg.closingPopups.push_back(std::move(it->owned));
        reg.popups.erase(it);
        OnPopupClosed(kind, result, address, chat, room.Get(), text);
        break;
    }
    case MODULE_CALL_NOTIFICATION: {
        auto it = std::find_if(reg.notifications.begin(), reg.notifications.end(),
                               [&](const OpenModuleWindow<CModuleCallNotification>& e) { return e.window.data() == window; });
        if (it == reg.notifications.end())
            return;
        const int kind = it->object->Kind(), result = it->object->Result();
        const std::u16string caller = it->object->UserId();
        if (it->owned)
            reg.closingNotifications.push_back(std::move(it->owned));
        reg.notifications.erase(it);
        if (kind >= 7 && kind <= 10)
            AnswerCall(caller, result, kind, true);
        break;
    }
    case MODULE_CHAT: {
        // The chat window names itself by its chat face on its way out; its window counts as well.
        const auto* face = reinterpret_cast<const CChatDlg*>(value);
        auto it = std::find_if(reg.chats.begin(), reg.chats.end(), [&](const OpenModuleWindow<CChatWnd>& e) {
            return e.window && (e.window.data() == window || static_cast<const CChatDlg*>(e.object) == face);
        });
        if (it == reg.chats.end())
            return;
        CChatWnd* chat = it->object;
        OnChatClosed(*chat);
        chat->Detach(this);
        if (const ModuleFactories& factories = CurrentModuleFactories(); factories.observeChat)
            factories.observeChat(chat, false);
        reg.chats.erase(it);
        break;
    }
    case MODULE_TRANSFER_FILES:
        if (ForgetClosing(reg, reg.transfers, window))
            RecordFirstTimeActivity(kActivityFileTransfer);
        break;
    case MODULE_SELECT_FILES: ForgetClosing(reg, reg.selectFiles, window); break;
    case MODULE_SEND_VIDEO_MESSAGE: ForgetClosing(reg, reg.videoMessageUploads, window); break;
    case MODULE_SETTINGS: ForgetClosing(reg, reg.settings, window); break;
    case MODULE_DOWNLOAD_VIDEO_MESSAGE:
        if (ForgetClosing(reg, reg.videoMessageDownloads, window))
            PostStatistic(kStatisticVideoMessageDownloadClosed, 0);
        break;
    case MODULE_EDIT_MY_CARD: ForgetClosing(reg, reg.editMyCard, nullptr); break;
    case MODULE_PLAYER: ForgetClosing(reg, reg.player, nullptr); break;
    case MODULE_DOWNLOAD_RECORDING: ForgetClosing(reg, reg.recordingDownloads, window); break;
    case MODULE_UPLOAD_RECORDING: ForgetClosing(reg, reg.recordingUploads, window); break;
    case MODULE_RECORD_VIDEO_MESSAGE:
        reg.videoMessage = {};
        SetCameraInUseState(kCameraVideoMessage, true);
        break;
    case MODULE_VIDEO_CALL: OnCallWindowClosed(); break;
    case MODULE_VC_SURVEY:
        ForgetClosing(reg, reg.webPopup, nullptr);
        OnWebPopupClosed();
        break;
    case MODULE_BLOCK_CONTACT:
        // The box itself comes in lParam.
        if (value)
            OnBlockBoxClosed(*reinterpret_cast<const CBlockContactMsgBox*>(value));
        break;
    case MODULE_PUBLISH_TO_SOCIAL_NETWORK: OnSocialPageClosed(static_cast<int>(value)); break;
    case MODULE_DOWNLOAD_FILES: ForgetClosing(reg, reg.downloads, window); break;
    case MODULE_SEND_CONTACT_LIST: ForgetClosing(reg, reg.sendContactLists, window); break;
    case MODULE_GROUPS:
    case MODULE_RENAME_CONTACT:
    case MODULE_RENAME_GROUP:
    case MODULE_DELETE_GROUP:
    case MODULE_SEND_LOGS:
        ForgetClosingWindow(reg, reg.dialogs, module, window);
        break;
    // The friend-request window reports itself through its subject: whichever is open goes.
    case MODULE_REQUEST_PRESENCE: ForgetClosing(reg, reg.friendsRequest, nullptr); break;
    case MODULE_WELCOME_CENTER: {
        // The welcome center held the camera while it was open; the user may have chosen there to
        // start the personal video room.
        // The window deletes itself as it closes and this message comes after: only a window still
        // there is asked.
        const bool startRoom =
            reg.welcomeCenter.object && !IsGone(reg.welcomeCenter) && reg.welcomeCenter.object->StartsVideoRoom();
        SetCameraInUseState(CWelcomeCenterDlg::kCameraInUseBit, true);
        if (startRoom)
            EnterRoomByIndex(0, 1);
        reg.welcomeCenter = {};
        break;
    }
    default: break;
    }
}

void CVelmoDlg::OnPopupClosed(int kind, int result, const std::u16string& address, win::ui::Window* chat,
                              CAObject* room, const std::u16string& text)
{
    if (kind >= 11 && kind <= 14) {
        OnRoomPopupClosed(kind, result, address, room);
        return;
    }
    switch (kind) {
    case 0:
        if (result == 1 || result == 2) {
            CObjPtr<CGUIUser> contact = GetUserById(address);
            if (!contact)
                return;
            CObjPtr<CGUIUsers> list(new CGUIUsers);
            list->SetAt(contact->GetUserName(), contact);
            if (result == 2) {
                ShowModule(MODULE_CHAT, list.Get(), u"", nullptr, 0, u"", 0);
                return;
            }
            // The call is refused while someone calls, while the running call takes nobody new, for a
            // contact left blocked and for one already in the call.
            if (CheckIncomingCallPending())
                return;
            if (!CallMgr().CanAddUserToCall(false)) {
                ShowCallNotStartedBox();
                return;
            }
            if (ConfirmBlockedUsers(list.Get()) && RemoveUsersInCall(list.Get()))
                ShowModule(MODULE_VIDEO_CALL, list.Get(), u"", nullptr, 0, u"", 0);
        }
        break;
    // A clicked video message or file offer opens its download, a received contact list its window.
    case 1:
        if (result == 1)
            ShowModule(MODULE_DOWNLOAD_VIDEO_MESSAGE, nullptr, text, nullptr, 0, u"", 0);
        break;
    case 2:
        if (result == 1)
            ShowModule(MODULE_DOWNLOAD_FILES, nullptr, text, nullptr, 0, u"", 0);
        break;
    case 4:
        if (result == 1)
            if (CObjPtr<CGUIUser> sender = GetUserById(address)) {
                CObjPtr<CGUIUsers> list(new CGUIUsers);
                list->SetAt(sender->GetUserName(), sender);
                ShowModule(MODULE_SEND_CONTACT_LIST, list.Get(), text, nullptr, 0, u"", 0);
            }
        break;
    case 3:
        // The chat window of the line, when it is still open.
        if (result == 1 && chat)
            for (const auto& e : Modules().chats)
                if (e.window.data() == chat && !IsGone(e))
                    BringToFront(e.object);
        break;
    case 5:
    case 6: {
        // A friend's Parlor pop-up shows the link it was given as its text (its address is the sender);
        // a visit to the user's own Parlor shows the user's own room address. Only web addresses open:
        // the link comes from another user.
        const CObjPtr<CGUIUser> self = kind == 6 ? GetSignedInUser() : CObjPtr<CGUIUser>();
        const std::u16string link = kind == 5 ? text : self ? self->m_sProfileUrl : std::u16string();
        if (result == 1 && IsWebAddress(link))
            OpenUrl(link);
        // A service notice may come with the ring.
        if (kind == 6) {
            if (result == 1)
                PostStatistic(kStatisticPopupAction, 0);
            StopCallLoopSound();
        }
        break;
    }
    case 7:
    case 8:
    case 9:
    case 10: AnswerCall(address, result, kind, false); break;
    default: break;
    }
}

void CVelmoDlg::ShowModule(int module, hist::CVCLRMgrEntry* entry, const std::u16string& text,
                           const std::u16string& text2, DWORD extra)
{
    const hist::DynObjPtr<hist::CVCLRMgrEntry> keepEntry(entry);
    Modules().Prune();
    if (module == MODULE_DOWNLOAD_RECORDING && entry)
        ShowDownloadRecordingModule(entry);
    else if (module == MODULE_UPLOAD_RECORDING && entry)
        ShowUploadRecordingModule(entry, text, text2, extra);
    else if (module == MODULE_PLAYER && entry)
        ShowPlayerModule(entry);
    m_nTargetSource = kSourceContactList;
}

void CVelmoDlg::ShowPlayerModule(hist::CVCLRMgrEntry* entry)
{
    OpenModuleWindow<CModulePlayer>& player = Modules().player;
    if (!player.object) {
        const ModuleFactories& factories = CurrentModuleFactories();
        std::unique_ptr<CModulePlayer> made = factories.makePlayer ? factories.makePlayer() : nullptr;
        if (!made || !made->Create() || !made->Window())
            return;
        CModulePlayer* object = made.get();
        player = Track(object, object->Window(), std::move(made));
    }
    if (!player.object->Open(entry))
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::ShowModule() - the player cannot open the recording");
    player.window->show();
    BringToFront(player.window);
}

void CVelmoDlg::ShowUploadRecordingModule(hist::CVCLRMgrEntry* entry, const std::u16string& text,
                                          const std::u16string& text2, DWORD extra)
{
    CModuleRegistry& reg = Modules();
    if (auto* open = FindRecordingWindow(reg.recordingUploads, entry)) {
        BringToFront(open->window);
        if (extra == 1) {
            try {
                open->object->StartUpload();
            } catch (...) {
                LogWrite(VELMODLG_LOG(LOG_ERROR),
                         u"CVelmoDlg::ShowModule() - module upload recording. the recording cannot be opened");
            }
        }
        return;
    }
    const ModuleFactories& factories = CurrentModuleFactories();
    if (!factories.makeUploadRecording)
        return;
    std::unique_ptr<CModuleUploadRecording> made =
        factories.makeUploadRecording(entry, extra != 0, text, text2 == u"2");
    if (!made || !made->Create() || !made->Window())
        return;
    win::ui::Window* window = made->Window();
    CModuleUploadRecording* upload = made.get();
    reg.recordingUploads.push_back(Track(upload, window, std::move(made)));
    // Mode "0" keeps the upload in the background: the recorded-calls window shows its progress.
    if (text2 != u"0")
        window->show();
}

void CVelmoDlg::ShowDownloadRecordingModule(hist::CVCLRMgrEntry* entry)
{
    CModuleRegistry& reg = Modules();
    if (auto* open = FindRecordingWindow(reg.recordingDownloads, entry)) {
        BringToFront(open->window);
        return;
    }
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::path(win::Utf16ToUtf8(entry->GetFilePath())), error)) {
        CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, i18n::MsgCatalog::GetText(u"Download file"),
                           i18n::MsgCatalog::GetText(u"This file already exists on your computer."), false);
        box.DoModal();
        return;
    }
    const ModuleFactories& factories = CurrentModuleFactories();
    if (!factories.makeDownloadRecording)
        return;
    std::unique_ptr<CModuleDownloadRecording> made = factories.makeDownloadRecording(entry);
    if (!made || !made->Create() || !made->Window())
        return;
    win::ui::Window* window = made->Window();
    CModuleDownloadRecording* download = made.get();
    reg.recordingDownloads.push_back(Track(download, window, std::move(made)));
    window->show();
    download->StartDownload();
}

void CVelmoDlg::ShowSendVideoMessageModule(hist::CVODMgrEntry* entry, DWORD extra)
{
    const ModuleFactories& factories = CurrentModuleFactories();
    if (!entry || !(m_bSignedIn || m_bAccountDlgRunning) || !factories.makeSendVideoMessage)
        return;
    std::unique_ptr<CModuleSendVideoMessage> made;
    try {
        made = factories.makeSendVideoMessage(entry);
    } catch (...) {
        // The message file is gone or unreadable: there is nothing to send.
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::ShowModule() - module send video message. the message file "
                                          u"cannot be opened");
        return;
    }
    if (!made || !made->Create() || !made->Window())
        return;
    win::ui::Window* window = made->Window();
    CModuleSendVideoMessage* upload = made.get();
    Modules().videoMessageUploads.push_back(Track(upload, window, std::move(made)));
    if (extra != 0)
        window->showMinimized();
    else
        BringToFront(window);
    upload->SendMsg();
}

win::ui::Window* CVelmoDlg::ShowDownloadVideoMessageModule(hist::CVODMgrEntry* entry)
{
    if (!m_bSignedIn || !entry)
        return nullptr;
    CModuleRegistry& reg = Modules();
    if (entry->IsInUse()) {
        // Already being fetched: its window comes up, found by the message's id.
        for (const auto& open : reg.videoMessageDownloads)
            if (hist::CVODMgrEntry* other = open.object->Entry(); other && other->m_sId == entry->m_sId) {
                BringToFront(open.window);
                return open.window;
            }
        return nullptr;
    }
    const ModuleFactories& factories = CurrentModuleFactories();
    if (!factories.makeDownloadVideoMessage)
        return nullptr;
    entry->SetInUse(true);
    if (hist::CVODMgr* store = entry->GetOwner())
        store->OnChanged(1);
    std::unique_ptr<CModuleDownloadVideoMessage> made = factories.makeDownloadVideoMessage(entry);
    if (!made || !made->Create() || !made->Window()) {
        entry->SetInUse(false);
        return nullptr;
    }
    win::ui::Window* window = made->Window();
    CModuleDownloadVideoMessage* download = made.get();
    reg.videoMessageDownloads.push_back(Track(download, window, std::move(made)));
    window->show();
    download->StartDownload();
    BringToFront(window);
    return window;
}

HWND CVelmoDlg::FindPopupForObject(hist::CVCLRMgrEntry* entry)
{
    if (!entry)
        return nullptr;
    Modules().Prune();
    const auto* open = FindRecordingWindow(Modules().recordingUploads, entry);
    return open ? open->id : nullptr;
}

HWND CVelmoDlg::FindDownloadRecForObject(hist::CVCLRMgrEntry* entry)
{
    if (!entry)
        return nullptr;
    Modules().Prune();
    const auto* open = FindRecordingWindow(Modules().recordingDownloads, entry);
    return open ? open->id : nullptr;
}

void CVelmoDlg::ForEachChatDlg(const std::function<bool(const std::u16string&, CChatDlg*)>& visit)
{
    Modules().Prune();
    // A copy: a visit may open or close chat windows.
    std::vector<CChatWnd*> chats;
    for (const auto& entry : Modules().chats)
        chats.push_back(entry.object);
    for (CChatWnd* chat : chats)
        if (!visit(chat->m_strChatId, chat))
            return;
}

CChatDlg* CVelmoDlg::FindChatWindow(const std::u16string& chatId)
{
    if (chatId.empty())
        return nullptr;
    Modules().Prune();
    for (const auto& entry : Modules().chats)
        if (entry.object->m_strChatId == chatId)
            return entry.object;
    return nullptr;
}

std::u16string CVelmoDlg::GetActiveChatId()
{
    Modules().Prune();
    for (const auto& entry : Modules().chats)
        if (entry.object->m_bActive)
            return entry.object->m_strChatId;
    return {};
}

void CVelmoDlg::AttachObserverToChatWindows(CObserver* observer, bool attach)
{
    Modules().Prune();
    for (const auto& entry : Modules().chats) {
        if (attach)
            entry.object->Attach(observer);
        else
            entry.object->Detach(observer);
    }
}

win::ui::Window* CVelmoDlg::ShowWelcomeCenterModule()
{
    if (!CheckCameraAvailable(MODULE_WELCOME_CENTER))
        return nullptr;
    OpenModuleWindow<CWelcomeCenterDlg>& open = Modules().welcomeCenter;
    if (!open.object) {
        auto* center = new CWelcomeCenterDlg(nullptr);
        // The window asks everything through its subject from its creation on.
        center->Attach(this);
        if (!center->CreateModeless()) {
            center->Detach(this);
            delete center;
            return nullptr;
        }
        center->SetAutoDelete(true);
        open = Track(center, center);
    }
    BringToFront(open.object);
    return open.object;
}
