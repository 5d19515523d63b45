#include "AddInviteDlgs/AddOutlookFriendsDlg.h"

#include "runtime/FinishingThreads.h"
#include "AddInviteDlgs/FriendsReply.h"
#include "AddInviteDlgs/MAPIEx2.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "netutils/JabberStanza.h"
#include "platform/threads/MsgQueue.h"
#include "platform/threads/Sync.h"
#include "runtime/Log.h"
#include "services/AppShell.h"
#include "services/SoapMethods.h"

#include <mutex>

namespace {

const LogSite* OutlookSite(DWORD level)
{
    return level == LOG_ERROR ? LOG_SITE_NAMED("addf", u"AddOutlookFriendsDlg", LOG_ERROR)
                              : LOG_SITE_NAMED("addf", u"AddOutlookFriendsDlg", LOG_INFO);
}

using i18n::Tr;

const char16_t kOutlookMembers[] = u"Outlook contacts who have Velmo";
const char16_t kOutlookOthers[] = u"Outlook contacts without Velmo";
const char16_t kOutlookMembersEmpty[] = u"None of your Outlook contacts are currently using Velmo.\nYou can invite them to join you.";

// The address-book reader loads one process-wide table of entry points: one search reads at a time,
// also when a page that has gone left its search finishing.
std::mutex& ReaderLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

std::u16string BuildOutlookFriendsRequest(const std::map<std::u16string, std::u16string>& addresses)
{
    ComPtr<NETUtils::IXmlElement> data = NETUtils::JabberXml::NewElement(u"data");
    NETUtils::JabberXml::AddAttribute(data.Get(), u"source", NETUtils::JabberXml::MakeText(u"7"));
    for (const auto& [address, name] : addresses) {
        NETUtils::IXmlElement* item = NETUtils::JabberXml::AddChild(data.Get(), u"item");
        NETUtils::JabberXml::AddAttribute(item, u"value", NETUtils::JabberXml::MakeText(address));
    }
    std::u16string user, password, key;
    GetSignedInCredentials(user, password, key);
    std::u16string text;
    SOAPUtils::XmlToStr_UserPass(data.Get(), user, password, key, u"", text, u"-1");
    return text;
}

CAddOutlookFriendsDlg::SearchShare::SearchShare()
    : stopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)), endedEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

CAddOutlookFriendsDlg::SearchShare::~SearchShare()
{
    CloseHandle(stopEvent);
    CloseHandle(endedEvent);
}

BEGIN_MESSAGE_MAP(CAddOutlookFriendsDlg, CSearchBaseDlg)
ON_MESSAGE(WM_DESTROY, &CAddOutlookFriendsDlg::OnDestroyMsg)
ON_MESSAGE(CAddOutlookFriendsDlg::WM_OUTLOOK_SEARCH_DONE, &CAddOutlookFriendsDlg::OnSearchDone)
ON_MESSAGE(CAddOutlookFriendsDlg::WM_OUTLOOK_SEARCH_FAILED, &CAddOutlookFriendsDlg::OnSearchFailed)
END_MESSAGE_MAP()

CAddOutlookFriendsDlg::CAddOutlookFriendsDlg() : CSearchBaseDlg(IDD, nullptr), m_pShare(std::make_shared<SearchShare>())
{
    LogWrite(OutlookSite(LOG_INFO), u"CAddOutlookFriendsDlg::CAddOutlookFriendsDlg - CreateEvent [%ld]",
             static_cast<LONG>(reinterpret_cast<intptr_t>(m_pShare->stopEvent)));
    m_nSearchMode = FILTER_WHILE_TYPING;
}

CAddOutlookFriendsDlg::~CAddOutlookFriendsDlg()
{
    StopSearch();
    AbortQuietly(m_FindOutlookFriendsUsage);
    m_mapAddresses.clear();
}

BOOL CAddOutlookFriendsDlg::OnInitDialog()
{
    // The base sets up the controls, the progress animation and the layout.
    CSearchBaseDlg::OnInitDialog();
    m_Tree.m_bAddAllOffered = 1;
    StartSearchThread();
    return TRUE;
}

void CAddOutlookFriendsDlg::GetCueText(std::u16string& text) { text = Tr(u"Search Outlook contacts"); }

void CAddOutlookFriendsDlg::GetMessageText(std::u16string& text) { text = Tr(u"Failed to connect to Outlook."); }

void CAddOutlookFriendsDlg::StartSearchThread()
{
    if (!m_pShare || m_pShare->running.load())
        return;
    LogWrite(OutlookSite(LOG_INFO), u"CScrollMailBaseDlg::StartSearchThread() - start outlook search");
    ShowProgress(true);
    // The search before has ended (its mark is down): only its thread is left to join.
    if (m_SearchThread.joinable())
        m_SearchThread.join();
    ResetEvent(m_pShare->endedEvent);
    m_pShare->window.store(GetSafeHwnd());
    m_pShare->running.store(true);
    try {
        m_SearchThread = std::thread(&CAddOutlookFriendsDlg::_SearchOutlookThread, m_pShare);
    } catch (...) {
        LogWrite(OutlookSite(LOG_ERROR), u"CScrollMailBaseDlg::StartSearchThread()");
        m_pShare->running.store(false);
        ShowMessage();
    }
}

void CAddOutlookFriendsDlg::_SearchOutlookThread(std::shared_ptr<SearchShare> share)
{
    try {
        PostStatistic(kStatSearch, 0);
        CObjPtr<CImportContactUsers> users(new CImportContactUsers);
        bool read = false;
        {
            std::lock_guard<std::mutex> one(ReaderLock());
            CMAPIEx2 reader(share->stopEvent);
            read = reader.GetRecipients(users.Get());
        }
        const HWND window = share->window.load();
        if (read)
            // The message holds the list: released with it, delivered or not.
            win::PostMessagePayload(window, WM_OUTLOOK_SEARCH_DONE, 0,
                                    std::make_shared<CObjPtr<CImportContactUsers>>(std::move(users)));
        else
            PostMessageW(window, WM_OUTLOOK_SEARCH_FAILED, 0, 0);
    } catch (...) {
        LogWrite(OutlookSite(LOG_ERROR), u"CAddOutlookFriendsDlg::_SearchOutlookThread()");
        PostMessageW(share->window.load(), WM_OUTLOOK_SEARCH_FAILED, 0, 0);
    }
    LogWrite(OutlookSite(LOG_INFO), u"CAddOutlookFriendsDlg::_SearchOutlookThread() - thread ended safetly!");
    share->running.store(false);
    SetEvent(share->endedEvent);
}

void CAddOutlookFriendsDlg::StopSearch()
{
    if (!m_pShare)
        return;
    // Nothing the thread posts from now on reaches this page.
    m_pShare->window.store(nullptr);
    if (m_pShare->running.load()) {
        SetEvent(m_pShare->stopEvent);
        LogWrite(OutlookSite(LOG_INFO), u"CAddOutlookFriendsDlg::OnDestroy - SetEvent [%ld]",
                 static_cast<LONG>(reinterpret_cast<intptr_t>(m_pShare->stopEvent)));
        WaitForSingleObject(m_pShare->endedEvent, kStopWait);
    }
    if (m_SearchThread.joinable()) {
        if (m_pShare->running.load())
            // Still reading: it keeps the share, which it alone holds from now on, and is joined at the
            // process's end.
            HandOverFinishingThread(std::move(m_SearchThread));
        else
            m_SearchThread.join();
    }
    m_pShare.reset();
}

LRESULT CAddOutlookFriendsDlg::OnDestroyMsg(WPARAM wParam, LPARAM lParam)
{
    const LRESULT result = DefWindowProc(WM_DESTROY, wParam, lParam);
    StopSearch();
    return result;
}

LRESULT CAddOutlookFriendsDlg::OnSearchDone(WPARAM, LPARAM)
{
    if (const auto list = win::CurrentPayloadAs<CObjPtr<CImportContactUsers>>(); list && *list)
        for (const auto& [email, contact] : (*list)->Entries())
            if (contact)
                m_mapAddresses[contact->m_sEmail.empty() ? email : contact->m_sEmail] = contact->m_sDisplayName;
    SendOutlookResults();
    return 0;
}

LRESULT CAddOutlookFriendsDlg::OnSearchFailed(WPARAM, LPARAM)
{
    ShowMessage();
    return 0;
}

void CAddOutlookFriendsDlg::SendOutlookResults()
{
    try {
        SOAPUtils::AddFriends::CInput_GetFriends request;
        request.text() = BuildOutlookFriendsRequest(m_mapAddresses);
        LogWrite(OutlookSite(LOG_INFO), u"CAddOutlookFriendsDlg::SendOutlookResults m_FindOutlookFriends");
        m_FindOutlookFriendsUsage.Init(GUID{});
        request.Send(&m_FindOutlookFriends, SOAPUtils::COwner{m_FindOutlookFriendsUsage});
    } catch (...) {
        LogWrite(OutlookSite(LOG_ERROR), u"CAddOutlookFriendsDlg::SendOutlookResults");
        ShowMessage();
    }
}

void CAddOutlookFriendsDlg::CFindOutlookFriends::OnSoapRes(NETUtils::IXmlNamedNode* result)
{
    LogWrite(OutlookSite(LOG_INFO), u"CAddOutlookFriendsDlg::CFindOutlookFriends::OnSoapRes");
    CAddOutlookFriendsDlg& page = m_owner;
    bool hasQuery = false;
    std::vector<CObjPtr<CAddFriendsUser>> people;
    try {
        people = ReadGetFriendsReply(result, AFS_OUTLOOK, &hasQuery);
    } catch (...) {
        LogWrite(OutlookSite(LOG_ERROR), u"CAddOutlookFriendsDlg::CFindOutlookFriends::OnSoapRes");
    }
    if (hasQuery) {
        // The address book's name of a person stands for the one the service knows.
        for (const CObjPtr<CAddFriendsUser>& user : people)
            if (const auto found = page.m_mapAddresses.find(user->m_sContactValue); found != page.m_mapAddresses.end())
                user->m_sDisplayName = found->second;
        FillFriendsGroups(page.m_Tree, people, Tr(kOutlookMembers), Tr(kOutlookOthers), Tr(kOutlookMembersEmpty));
    }
    page.ShowProgress(false);
}

void CAddOutlookFriendsDlg::CFindOutlookFriends::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    LogWrite(OutlookSite(LOG_INFO), u"CAddOutlookFriendsDlg::CFindOutlookFriends::OnWebErr");
    m_owner.ShowMessage();
}
