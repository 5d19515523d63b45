// The main window's room entry (the desktop command, the room list's menu items, the watch-together
// command outside a call), the pages it opens with the user's key (a contact's Parlor among them), the
// pre-roll page window, the picture fetch for a contact's other id in a call, the social chat of a
// call's invitees and a few forwarding and clean-up steps.
#include "app/CmdUsers.h"
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"

#include "guidlgs/EditExternalAppDlg.h"
#include "guidlgs/PreRollDlg.h"
#include "AddInviteDlgs/FriendsRequestDlg.h"
#include "guiutils/ShellOpen.h"
#include "model/ChatDlg.h"
#include "model/ContactPictures.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "model/SignedInUser.h"
#include "model/WebAddress.h"
#include "platform/threads/MsgQueue.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "runtime/Streams.h"
#include "runtime/SysUtilsException.h"
#include "runtime/TaskGeneric.h"
#include "services/PocoHttpHelper.h"
#include "vcall/VideoCallMgr.h"

#include <QPointer>
#include <QUrl>
#include <QWindow>

#include <memory>
#include <string>

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

// What a picture fetch hands back: written on the campaign worker before the fetch posts its end.
struct ContactPictureResult {
    std::unique_ptr<BitmapCore> picture;
};

namespace {

// The camera purpose of entering a video chat room.
constexpr int kCameraPurposeRoom = 45;
// The room notice's kind for a user who is in a room already.
constexpr WPARAM kRoomNoticeInRoom = 2;
// The first command of the room list's menu items; the room of index i has command 595 + i.
constexpr UINT kEnterRoomCommand = 595;
// The chat module's extra value of a chat opened for social-network users.
constexpr DWORD kChatExtraSocialUsers = 41;
// Where a room request came from, for the call's statistics: the room list's menu, the command.
constexpr int kRoomOriginMenu = 1, kRoomOriginCommand = 0, kRoomOriginWatchTogether = 2;

// The setting that names the service's own web domain, and its value when the setting is missing.
constexpr const WCHAR* kServiceWebDomainValue = u"Web Domain";
constexpr const WCHAR* kDefaultServiceWebDomain = u"velmo.com";

// Whether the user's key may go along with `url`: an https address of the service's own web domain
// (the domain itself or a host under it), nothing in it that browsers and Qt might read apart
// (white space, backslashes, a user part).
bool MayCarryAuthKey(const std::u16string& url)
{
    for (const char16_t c : url)
        if (c <= u' ' || c == u'\\' || c == 0x7F)
            return false;
    const QUrl parsed(QString::fromStdU16String(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
        !parsed.userInfo().isEmpty())
        return false;
    const QString host = parsed.host().toLower();
    const QString domain =
        QString::fromStdU16String(CSettingsReg::CConn::LoadText(kServiceWebDomainValue, kDefaultServiceWebDomain))
            .trimmed()
            .toLower();
    if (domain.isEmpty() || host.isEmpty())
        return false;
    return host == domain || host.endsWith(QLatin1Char('.') + domain);
}

// Fetches the picture of a contact's card address on the campaign worker, decodes it under the
// picture size limit and posts its end to the main window (kMsgContactPictureFetched with its
// number), also when nothing arrived.
class CWorkerTask_FetchContactPicture : public CTaskGeneric {
public:
    CWorkerTask_FetchContactPicture(HWND mainDlg, DWORD number, std::string url,
                                    std::shared_ptr<ContactPictureResult> result)
        : m_hMainDlg(mainDlg), m_dwNumber(number), m_sUrl(std::move(url)), m_pResult(std::move(result))
    {
    }

protected:
    void Run() override
    {
        const std::string bytes = PocoHttpHelper::GetBitmapFromURL(m_sUrl);
        if (!bytes.empty()) {
            auto picture = std::make_unique<BitmapCore>();
            if (DecodePictureBytes(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), *picture))
                m_pResult->picture = std::move(picture);
        }
        ::PostMessageW(m_hMainDlg, CVelmoDlg::kMsgContactPictureFetched, m_dwNumber, 0);
    }
    void OnUnhandledError(SYSUtils::IErrorInfoEx*) override
    {
        ::PostMessageW(m_hMainDlg, CVelmoDlg::kMsgContactPictureFetched, m_dwNumber, 0);
    }

private:
    HWND m_hMainDlg;
    DWORD m_dwNumber;
    std::string m_sUrl;
    std::shared_ptr<ContactPictureResult> m_pResult;
};

} // namespace

// ---- Rooms ----------------------------------------------------------------------------------------

void CVelmoDlg::OnCommandVCallEnterRoom(const std::u16string& args, ICmdClientReplies* client)
{
    std::u16string words[2];
    size_t count = 0;
    CmdForEachListItem(args, u" ,", [&](const std::u16string& word) {
        words[count++] = word;
        return count < 2;
    });
    if (words[0].empty() || words[1].empty()) {
        if (client)
            client->SendError(3);
        return;
    }
    if (!m_pCallHosts)
        return;
    JoinRoomWith(words[0], words[1], kRoomOriginCommand);
}

int CVelmoDlg::EnterRoomByIndex(int index, int origin)
{
    if (index < 0 || static_cast<size_t>(index) >= m_rooms.size() || m_rooms[static_cast<size_t>(index)].id.empty() ||
        !m_pCallHosts)
        return 1;
    return JoinRoomWith(m_rooms[static_cast<size_t>(index)].id, u"", origin);
}

int CVelmoDlg::JoinRoomWith(const std::u16string& roomId, const std::u16string& key, int origin)
{
    CVideoCallMgr& mgr = CallMgr();
    if (mgr.m_bRoomCall) {
        OnShowConferenceRoom(kRoomNoticeInRoom, 0);
        return 0;
    }
    if (!CheckCameraAvailable(kCameraPurposeRoom) || CheckIncomingCallPending())
        return 0;
    mgr.ConnectToRoom(roomId, u"en", key, static_cast<WORD>(origin));
    return 1;
}

void CVelmoDlg::OnEnterRoomCommand(UINT id)
{
    EnterRoomByIndex(static_cast<int>(id - kEnterRoomCommand), kRoomOriginMenu);
}

void CVelmoDlg::OnCommandWatchTogether(const std::u16string& args)
{
    if (!RunSignedInOrKeep(kPendingWatchTogether, args))
        return;
    if (IsCallActive()) {
        if (CModuleCallWindow* call = Modules().callWindow.get(); call && call->HasWindow())
            call->ShowWatchTogether();
        return;
    }
    EnterRoomByIndex(0, kRoomOriginWatchTogether);
}

// ---- Pages ----------------------------------------------------------------------------------------

void CVelmoDlg::OpenUrl(const std::u16string& address)
{
    if (address.empty())
        return;
    showMinimized();
    // Only the service's own pages get the user's key: a contact's Parlor address comes from the
    // contact's card and may name any host.
    std::u16string target = address;
    if (MayCarryAuthKey(address))
        target += u"/" + GetSignedInUser()->GetAuthKey();
    switch (ShellOpen(target)) {
    case ShellOpenResult::Refused:
        LogWrite(VELMODLG_LOG(LOG_WARNING), u"CVelmoDlg::OpenUrl() - the address was refused");
        break;
    case ShellOpenResult::Failed:
        LogWrite(VELMODLG_LOG(LOG_WARNING), u"CVelmoDlg::OpenUrl() - the address could not be opened");
        break;
    default:
        break;
    }
}

void CVelmoDlg::OnEnterContactParlor()
{
    if (!CGlobalParams::GetInstance()->m_bParlorEnabled)
        return;
    const CObjPtr<CGUIUsers> users = GetTargetUsers();
    if (!users || users->GetCount() == 0 || !users->GetAt(0))
        return;
    OpenUrl(users->GetAt(0)->m_sProfileUrl);
}

void CVelmoDlg::ShowPreRollDialog(const std::u16string& address, win::ui::Window* parent)
{
    if (m_pPreRollDlg) {
        m_pPreRollDlg->Navigate(address);
    } else {
        const ModuleFactories& factories = CurrentModuleFactories();
        std::unique_ptr<CPreRollDlg> dlg =
            factories.makePreRoll ? factories.makePreRoll(parent ? parent : this, address) : nullptr;
        if (!dlg)
            return;
        const QPointer<CVelmoDlg> self(this);
        m_pPreRollDlg = dlg.get();
        dlg->DoModal();
        if (!self)
            return;
        if (m_pPreRollDlg == dlg.get())
            m_pPreRollDlg = nullptr;
    }
    if (m_pPreRollDlg)
        BringToFront(m_pPreRollDlg);
}

// ---- The picture of a contact's other id ----------------------------------------------------------

LRESULT CVelmoDlg::OnDownloadContactPicture(CGUIUser* contact, CAObject* participant)
{
    if (!contact)
        return -1;
    // The card's address is the contact's own choice: only a web address is fetched, never on this
    // thread.
    const std::u16string address = contact->m_sPictureId;
    if (!IsWebAddress(address)) {
        LogWrite(VELMODLG_LOG(LOG_WARNING), u"CVelmoDlg::OnDownloadContactPicture() - not a web address");
        return 0;
    }
    SYSUtils::ITaskProcessor* worker = CampaignWorker();
    if (!worker || m_contactPictureFetches.size() >= kMaxContactPictureFetches) {
        LogWrite(VELMODLG_LOG(LOG_WARNING), u"CVelmoDlg::OnDownloadContactPicture() - no fetch started");
        return 0;
    }
    const DWORD number = ++m_dwNextPictureFetch;
    auto result = std::make_shared<ContactPictureResult>();
    m_contactPictureFetches[number] = {CObjPtr<CGUIUser>(contact), CObjPtr<CAObject>(participant), result};
    ComPtr<SYSUtils::ITaskProcessor::ITask> task(
        new CWorkerTask_FetchContactPicture(GetSafeHwnd(), number, win::Utf16ToUtf8(address), result));
    worker->Push(task.Get());
    return 0;
}

LRESULT CVelmoDlg::OnContactPictureFetched(WPARAM number, LPARAM)
{
    const auto it = m_contactPictureFetches.find(static_cast<DWORD>(number));
    if (it == m_contactPictureFetches.end())
        return 0;
    const ContactPictureFetch fetch = std::move(it->second);
    m_contactPictureFetches.erase(it);
    std::unique_ptr<BitmapCore> picture = std::move(fetch.result->picture);
    if (!picture || picture->IsEmpty())
        return 0;
    CGUIUser& contact = *fetch.contact;
    // The new picture takes the old one's place; the old one goes with the emptied holder.
    std::swap(contact.m_Picture, *picture);
    picture.reset();
    if (!contact.m_Picture.Resize(kLargePictureWidth, kLargePictureHeight))
        return 0;
    contact.NotifyChanged(USER_CHANGE_PHOTO);
    try {
        ComPtr<SYSUtils::IStreamBufSolid> jpeg;
        contact.SavePictureAsJpeg(jpeg, "");
        SYSUtils::BufferSpan span;
        jpeg->GetBuffer(span);
        contact.SaveCachedPicture(contact.m_sPictureId, span.buffer.Data(), jpeg->GetSize(), true);
    } catch (const SYSUtils::SYSUtilsException&) {
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::OnDownloadContactPicture() - the picture was not stored");
    }
    if (auto* other = dynamic_cast<CGUIUser*>(fetch.participant.Get()); other && m_pCallHosts)
        CallMgr().RefreshParticipantPicture(&contact, other);
    return 0;
}

// ---- Small forwarding steps -----------------------------------------------------------------------

LRESULT CVelmoDlg::OnOpenFacebookChat(CGUIUsers* users, int)
{
    ShowModule(MODULE_CHAT, users, u"FB", nullptr, 0, u"", kChatExtraSocialUsers);
    return 0;
}

int CVelmoDlg::BringExternalAppDialogToFront()
{
    CEditExternalAppDlg* dlg = CEditExternalAppDlg::Running();
    if (!dlg)
        return 0;
    BringToFront(dlg);
    return 1;
}

void CVelmoDlg::ForwardToFriendRequests(CGUIUser* requester)
{
    OpenModuleWindow<CFriendsRequestDlg>& open = Modules().friendsRequest;
    if (!requester || !open.object || IsGone(open))
        return;
    open.object->AddRequest(requester, false);
}

void CVelmoDlg::ClearChatSenderMaps()
{
    ForEachChatDlg([](const std::u16string&, CChatDlg* chat) {
        chat->m_mapResource.clear();
        return true;
    });
}

void CVelmoDlg::CloseCallSideDialog()
{
    CModuleCallWindow* call = m_pModules ? m_pModules->callWindow.get() : nullptr;
    if (!call || !call->HasWindow())
        return;
    const bool callActive = m_pCallHosts && CallMgr().m_bNoCall == 0;
    if (callActive || call->HasLivePlayerWindow())
        call->ClosePhonePicker();
}
