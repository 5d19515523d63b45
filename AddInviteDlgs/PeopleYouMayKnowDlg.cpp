#include "AddInviteDlgs/PeopleYouMayKnowDlg.h"

#include "AddInviteDlgs/AddFriendsMainDlg.h"
#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "model/GlobalParams.h"
#include "netutils/JabberStanza.h"
#include "model/MsgCatalog.h"
#include "model/UrlEncoding.h"
#include "model/XmlChildReaders.h"
#include "platform/win/Rect.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "services/SoapMethods.h"

namespace {

const LogSite* PymkSite(DWORD level)
{
    return level == LOG_ERROR ? LOG_SITE_NAMED("addf", u"PeopleYouMayKnowDlg", LOG_ERROR)
                              : LOG_SITE_NAMED("addf", u"PeopleYouMayKnowDlg", LOG_INFO);
}

} // namespace

std::vector<CObjPtr<CAddFriendsUser>> ReadPeopleYouMayKnowReply(NETUtils::IXmlNamedNode* reply,
                                                                const std::u16string& pictureStore,
                                                                std::vector<std::u16string>* skipped)
{
    std::vector<CObjPtr<CAddFriendsUser>> people;
    // "query" among the answer's top-level elements.
    NETUtils::IXmlElement* list = NETUtils::JabberXml::FindElement(reply, u"query");
    if (!list)
        return people;
    for (NETUtils::IXmlNamedNode* child = list->GetFirstChild(); child; child = child->GetNext()) {
        if (!ComQIPtr<NETUtils::IXmlElement>(child))
            break;
        std::u16string uid;
        ReadXmlChildText(child, u"uid", uid);
        if (CAddFriendsTree::IsOwnOrContact(uid)) {
            if (skipped)
                skipped->push_back(uid);
            continue;
        }
        CObjPtr<CAddFriendsUser> user = ReadPeopleYouMayKnowUser(child);
        if (!user)
            continue;
        // The uid is one path segment of the store's address.
        if (user->m_sPictureUrl.empty())
            user->m_sPictureUrl = pictureStore + u"/" + win::Utf8ToUtf16(UrlPercentEncodeUnreserved(uid)) + u"/s.jpeg";
        people.push_back(std::move(user));
    }
    return people;
}

BEGIN_MESSAGE_MAP(CPeopleYouMayKnowDlg, win::ui::Dialog)
ON_MESSAGE(WM_CREATE, &CPeopleYouMayKnowDlg::OnCreate)
ON_WM_SIZE()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CPeopleYouMayKnowDlg::CPeopleYouMayKnowDlg() : win::ui::Dialog(nullptr)
{
    // A page of the hub's body, not a window of its own.
    setWindowFlags(Qt::Widget);
    ModifyStyle(0, WS_CHILD);
}

CPeopleYouMayKnowDlg::~CPeopleYouMayKnowDlg()
{
    // A late answer finds no page.
    AbortQuietly(m_FindPeopleYouMayKnowUsage);
    m_Spinner.m_bRunning = false;
    m_Spinner.DestroyWindow();
    m_Tree.DestroyWindow();
}

LRESULT CPeopleYouMayKnowDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (DefWindowProc(WM_CREATE, wParam, lParam) == -1)
        return -1;
    m_Tree.setParent(this);
    m_Tree.SetDlgCtrlID(IDC_PYMK_TREE);
    m_Tree.ModifyStyle(0, WS_CHILD | WS_VISIBLE);
    m_Tree.setGeometry(0, kBandHeight, 100, 100);
    return 0;
}

BOOL CPeopleYouMayKnowDlg::OnInitDialog()
{
    win::ui::Dialog::OnInitDialog();
    m_Tree.Init(TRUE);
    m_Tree.m_bShowRemoveButtons = 1;
    m_Spinner.m_nResId = kSpinnerGif;
    m_Spinner.m_crBack = kBack;
    m_Spinner.m_nFrameDelay = 200;
    m_Spinner.m_bRunning = false;
    if (m_Spinner.parentWidget() != this)
        m_Spinner.Create(u"", RECT{0, 0, kSpinnerSize, kSpinnerSize}, this, IDC_PYMK_SPINNER);
    m_Spinner.hide();
    Layout();
    m_Spinner.show();
    m_Spinner.m_bRunning = true;
    m_Spinner.Play();
    m_Tree.hide();
    Invalidate();
    CallPeopleYouMayKnow();
    return TRUE;
}

void CPeopleYouMayKnowDlg::Layout()
{
    const RECT c = GetClientRect();
    const int w = RectWidth(c), h = RectHeight(c);
    if (!m_Tree.IsDestroyed() && m_Tree.parentWidget() == this)
        m_Tree.setGeometry(0, kBandHeight, w, std::max(0, h - kBandHeight));
    if (!m_Spinner.IsDestroyed() && m_Spinner.parentWidget() == this)
        m_Spinner.setGeometry((w - kSpinnerSize) / 2, (h - 129) / 2, kSpinnerSize, kSpinnerSize);
}

void CPeopleYouMayKnowDlg::OnSize(UINT kind, int cx, int cy)
{
    DefWindowProc(WM_SIZE, kind, MAKELPARAM(cx, cy));
    Layout();
}

LRESULT CPeopleYouMayKnowDlg::OnEraseBkgnd(HDC dc)
{
    const RECT c = GetClientRect();
    CMemDcAuto mem(dc, &c);
    CDCEx out(mem);
    out.FillSolidRect(kBack, c);
    const RECT band{c.left, c.top, c.right, c.top + kBandHeight};
    out.FillSolidRect(kBand, band);
    GdiTFont bold(u"Arial", 15, 1);
    out.DrawText(i18n::Locale::Translate(u"PEOPLE YOU MAY KNOW"), bold, band,
                 DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, kTitle);
    return TRUE;
}

void CPeopleYouMayKnowDlg::CallPeopleYouMayKnow()
{
    try {
        std::u16string user, password, key;
        GetSignedInCredentials(user, password, key);
        std::u16string text;
        SOAPUtils::XmlToStr_UserPass(nullptr, user, password, key, u"", text, u"2");
        SOAPUtils::AddFriends::CInput_PeopleYouMayKnow request;
        request.text() = text;
        LogWrite(PymkSite(LOG_INFO), u"CPeopleYouMayKnowDlg::CallPeopleYouMayKnow m_FindPeopleYouMayKnow");
        m_FindPeopleYouMayKnowUsage.Init(GUID{});
        request.Send(&m_FindPeopleYouMayKnow, SOAPUtils::COwner{m_FindPeopleYouMayKnowUsage});
    } catch (...) {
        LogWrite(PymkSite(LOG_ERROR), u"CPeopleYouMayKnowDlg::CallPeopleYouMayKnow");
        ShowAnswer(0);
    }
}

void CPeopleYouMayKnowDlg::StopSpinner()
{
    m_Spinner.m_bRunning = false;
    m_Spinner.Play();
    m_Spinner.hide();
}

void CPeopleYouMayKnowDlg::ShowAnswer(size_t listed)
{
    StopSpinner();
    m_Tree.show();
    Invalidate();
    if (listed == 0)
        HandOverToSearch();
}

void CPeopleYouMayKnowDlg::HandOverToSearch()
{
    auto* hub = dynamic_cast<CAddFriendsMainDlg*>(parentWidget());
    if (!hub || hub->GetCurrentSource() == CAddFriendsMainDlg::ROW_SEARCH)
        return;
    // As the hub changes to a source: the search page opened, the page before hidden, this one too.
    hub->SwitchToSource(CAddFriendsMainDlg::ROW_SEARCH);
}

void CPeopleYouMayKnowDlg::CFindPeopleYouMayKnow::OnSoapRes(NETUtils::IXmlNamedNode* result)
{
    LogWrite(PymkSite(LOG_INFO), u"CPeopleYouMayKnowDlg::CFindPeopleYouMayKnow::OnSoapRes");
    CPeopleYouMayKnowDlg& page = m_owner;
    std::vector<CObjPtr<CAddFriendsUser>> people;
    std::vector<std::u16string> skipped;
    try {
        people = ReadPeopleYouMayKnowReply(result, CGlobalParams::GetInstance()->GetPictureStoreUrl(), &skipped);
    } catch (...) {
        LogWrite(PymkSite(LOG_ERROR), u"CPeopleYouMayKnowDlg::CFindPeopleYouMayKnow::OnSoapRes");
    }
    for (const std::u16string& uid : skipped)
        LogWrite(PymkSite(LOG_INFO), u"CPeopleYouMayKnowDlg::CFindPeopleYouMayKnow::OnSoapRes() - user [%s] is already my friend",
                 uid.c_str());
    size_t added = 0;
    if (!people.empty() || !skipped.empty()) {
        page.m_Tree.BeginUpdate();
        for (const CObjPtr<CAddFriendsUser>& person : people)
            if (page.m_Tree.AddUserNoGroup(person.Get()))
                ++added;
        page.m_Tree.EndUpdate(u"", u"");
    }
    page.ShowAnswer(added);
}

void CPeopleYouMayKnowDlg::CFindPeopleYouMayKnow::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    LogWrite(PymkSite(LOG_INFO), u"CPeopleYouMayKnowDlg::CFindPeopleYouMayKnow::OnWebErr");
    m_owner.ShowAnswer(0);
}
