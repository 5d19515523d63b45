#include "settings/CheckAudioVideoDlg.h"

#include "guiutils/GuiEvents.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/UrlEncoding.h"
#include "platform/win/Text.h"
#include "runtime/ObjPtr.h"
#include "runtime/SettingsReg.h"
#include "services/MainDlg.h"
#include "settings/CAVSummaryPage.h"
#include "settings/StartingPage.h"
#include "settings/WelcomeCenterDlg.h"

namespace {

using i18n::Tr;

constexpr UINT kCheckPassedPicture = 13523, kCheckFailedPicture = 13534, kTipPicture = 13542, kFirstStepPicture = 13531;
constexpr UINT kTabIcons[CWelcomeCenterBaseDlg::kTabCount] = {13509, 13510, 13511};
constexpr UINT kAllSetPicture = 13561;

} // namespace

BEGIN_MESSAGE_MAP(CCheckAudioVideoDlg, CWelcomeCenterBaseDlg)
ON_MESSAGE(WM_CREATE, &CCheckAudioVideoDlg::OnCreate)
ON_MESSAGE(WM_DESTROY, &CCheckAudioVideoDlg::OnDestroy)
END_MESSAGE_MAP()

CCheckAudioVideoDlg::CCheckAudioVideoDlg(QWidget* parent) : CWelcomeCenterBaseDlg(parent)
{
    m_nCaptionsLowered = 1;
    m_pStartingPage = std::make_unique<CStartingPage>(this);
    for (int tab = 0; tab < kTabCount; ++tab)
        m_pCheckPage[static_cast<size_t>(tab)] = MakeCheckPage(tab, this);
    m_pSummaryPage = std::make_unique<CCAVSummaryPage>(this);
    m_Passed.LoadPngResource(nullptr, kCheckPassedPicture);
    m_Failed.LoadPngResource(nullptr, kCheckFailedPicture);
    m_Tip.LoadPngResource(nullptr, kTipPicture);
    for (int step = 0; step < kTabCount; ++step)
        m_Step[static_cast<size_t>(step)].LoadPngResource(nullptr, kFirstStepPicture + static_cast<UINT>(step));
    for (int tab = 0; tab < kTabCount; ++tab)
        m_TabIcon[static_cast<size_t>(tab)].LoadPngResource(nullptr, kTabIcons[tab]);
    m_hHandCursor = win::ui::LoadSystemCursor(IDC_HAND_ID);
}

CCheckAudioVideoDlg::~CCheckAudioVideoDlg() = default;

CSubject* CCheckAudioVideoDlg::GetOwnerSubject() const { return m_pOwner; }

LRESULT CCheckAudioVideoDlg::OnCreate(WPARAM, LPARAM)
{
    CSubject* subject = GetOwnerSubject();
    if (m_pStartingPage)
        m_pStartingPage->CreateModeless();
    // The webcam and microphone checks send their events to the welcome center.
    static constexpr bool kGetsSubject[kTabCount] = {true, false, true};
    for (int tab = 0; tab < kTabCount; ++tab)
        if (CCheckPage* page = GetCheckPage(tab)) {
            if (kGetsSubject[tab])
                page->SetSubject(subject);
            page->CreateModeless();
        }
    if (m_pSummaryPage) {
        m_pSummaryPage->SetSubject(subject);
        m_pSummaryPage->SetWizard(this);
        m_pSummaryPage->GetPicture().LoadPngResource(nullptr, kAllSetPicture);
        m_pSummaryPage->CreateModeless();
    }
    return 0;
}

LRESULT CCheckAudioVideoDlg::OnDestroy(WPARAM, LPARAM)
{
    bool used = m_nCurrentPage != kPageStart;
    for (int result : m_nResult)
        used = used || result != kNotChecked;
    if (used && m_pOwner)
        PostStatistic(kStatisticUsed);
    // The pages go after the wizard, as children do.
    for (int page = kPageStart; page <= kPageSummary; ++page)
        if (win::ui::Window* w = PageWindow(page))
            w->DestroyWindow();
    return 0;
}

void CCheckAudioVideoDlg::LoadTexts()
{
    m_strBtnText.fill(Tr(u"CHECK"));
    m_strTabCaption[0] = Tr(u"WEBCAM");
    m_strTabCaption[1] = Tr(u"SPEAKERS");
    m_strTabCaption[2] = Tr(u"MICROPHONE");
    CWelcomeCenterBaseDlg::LoadTexts();
}

bool CCheckAudioVideoDlg::AllPagesExist() const
{
    for (int page = kPageStart; page <= kPageSummary; ++page)
        if (!PageWindow(page))
            return false;
    return true;
}

win::ui::Window* CCheckAudioVideoDlg::PageWindow(int page) const
{
    switch (page) {
    case kPageStart: return m_pStartingPage.get();
    case kTabWebcam:
    case kTabSpeakers:
    case kTabMicrophone: return GetCheckPage(page);
    case kPageSummary: return m_pSummaryPage.get();
    default: return nullptr;
    }
}

void CCheckAudioVideoDlg::ShowCurrentPage()
{
    if (!AllPagesExist())
        return;
    const RECT client = GetClientRect();
    win::ui::Window* current = PageWindow(m_nCurrentPage);
    if (current)
        current->setGeometry(client.left + 223, client.top + 1, 555, 428);
    if (m_nCurrentPage == kTabSpeakers || m_nCurrentPage == kTabMicrophone)
        GetCheckPage(m_nCurrentPage)->Start();
    else if (m_nCurrentPage == kPageSummary)
        m_pSummaryPage->Start(0);
    Invalidate();
    repaint();
    for (int page = kPageStart; page <= kPageSummary; ++page)
        PageWindow(page)->setVisible(PageWindow(page) == current);
    CWelcomeCenterBaseDlg::ShowCurrentPage();
}

void CCheckAudioVideoDlg::ChooseTab(int tab)
{
    if (m_pOwner)
        m_pOwner->SetButtonText(Tr(u"Close"));
    // The page being left stops; choosing the current tab again leaves nothing.
    if (m_nCurrentPage != tab && m_nCurrentPage >= 0 && m_nCurrentPage < kTabCount)
        if (CCheckPage* left = GetCheckPage(m_nCurrentPage))
            left->Stop();
    m_nResult[static_cast<size_t>(tab)] = kNotChecked;
    if (tab == kTabWebcam)
        if (CCheckPage* camera = GetCheckPage(kTabWebcam))
            camera->Restart();
    SelectTab(tab);
}

void CCheckAudioVideoDlg::OnSelectTab0() { ChooseTab(kTabWebcam); }
void CCheckAudioVideoDlg::OnSelectTab1() { ChooseTab(kTabSpeakers); }
void CCheckAudioVideoDlg::OnSelectTab2() { ChooseTab(kTabMicrophone); }

bool CCheckAudioVideoDlg::AllChecked() const
{
    for (int result : m_nResult)
        if (result == kNotChecked)
            return false;
    return true;
}

void CCheckAudioVideoDlg::SetCheckResult(int tab, int result)
{
    if (tab < 0 || tab >= kTabCount)
        return;
    m_nResult[static_cast<size_t>(tab)] = result;
    Invalidate();
    if (!AllChecked() || !m_pOwner)
        return;
    if (!m_nAllChecksReported) {
        PostStatistic(kStatisticAllChecked);
        m_nAllChecksReported = 1;
    }
    m_pOwner->SetButtonText(Tr(u"Done"));
}

void CCheckAudioVideoDlg::DrawTabMarks(HDC dc, const RECT& client)
{
    static constexpr int kAboveBottom[kTabCount] = {324, 184, 44};
    for (int tab = 0; tab < kTabCount; ++tab) {
        const int result = m_nResult[static_cast<size_t>(tab)];
        if (result == kPassed || result == kFailed)
            (result == kPassed ? m_Passed : m_Failed).DrawAt(dc, client.left + 170, client.bottom - kAboveBottom[tab]);
    }
}

void CCheckAudioVideoDlg::PostStatistic(DWORD id)
{
    if (CSubject* subject = GetOwnerSubject()) {
        CObjPtr<CEvGEN_UpdateStatistics> event(new CEvGEN_UpdateStatistics(id, 0));
        subject->Notify(event.Get());
    }
}

std::u16string CCheckAudioVideoDlg::SupportAddress(bool signedIn)
{
    CSettingsReg::CConn conn;
    conn.Reset();
    conn.Load();
    if (!signedIn)
        return CWebEndpoint::MakeUrl(conn.WebPortal, u"Support.aspx");
    // The user's own page: the user name is one path segment, percent-encoded.
    const std::u16string user = GetSignedInUser()->GetUserName();
    return u"https://" + conn.WebApi.Host + u"/VelmoWS/" + win::Utf8ToUtf16(UrlPercentEncode(user)) + u".support";
}

void CCheckAudioVideoDlg::OpenSupportCenter()
{
    bool signedIn = false;
    if (CSubject* subject = GetOwnerSubject()) {
        CObjPtr<CEvGEN_LoginOK> question(new CEvGEN_LoginOK);
        subject->Notify(question.Get());
        signedIn = question->m_Result != 0;
    }
    const std::u16string address = SupportAddress(signedIn);
    if (address.empty())
        return;
    if (IMainDlgHost* host = GetMainDlgHost())
        host->OpenUrl(address);
}
