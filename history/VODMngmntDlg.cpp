#include "history/VODMngmntDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "history/HistoryRows.h"
#include "model/GUIUsers.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/win/ShellFolders.h"
#include "services/Dialogs.h"
#include "services/SoapMethods.h"

#include <QApplication>
#include <QCursor>

#include <filesystem>
#include <system_error>

using namespace win::ui;
using hist::CVODMgrEntry;

namespace {

constexpr const WCHAR* kLogFile = u"VODMngmntDlg";
constexpr size_t kMaxReports = 64; // the oldest report's token goes when more are under way

struct ViewTexts {
    const char16_t* name;
    const char16_t* heading;
    const char16_t* title;
};
constexpr ViewTexts kViews[] = {
    {u"Received", u"Received messages", u"Received messages"},
    {u"Sent", u"Sent messages", u"Sent messages"},
    {u"Outbox", u"Outbox", u"Outbox messages"},
    {u"Draft", u"Draft", u"Draft messages"},
};

// A message id names one file in its state's folder: one path component, nothing that climbs out.
bool IsOneComponent(const std::u16string& id)
{
    return !id.empty() && id != u"." && id != u".." && id.find_first_of(u"/\\") == std::u16string::npos &&
           id.find(u'\0') == std::u16string::npos;
}

} // namespace

CVODMngmntDlg::CVODMngmntDlg() : CHistoryBaseDlg(IDD)
{
    m_nKind = kKind;
    m_nHeaderStrip = kHeaderStrip;
    m_nSelectorIcons = kSelectorIcons;
    m_strTitle = u"Video messages history";
    m_nSettingsImage = kSettingsImage;
    m_nActionImage = kOpenImage;
    m_strAction = u"Open";
    m_nEditImage = kSendImage;
    m_strEdit = u"Send";
    m_nRemoveImage = kRemoveImage;
    m_strNoItems = u"No messages were found.";
    m_nSettingsPage = kSettingsPage;
    m_bActionOnSeveral = false;
}

CVODMngmntDlg::~CVODMngmntDlg() = default;

void CVODMngmntDlg::FillViews()
{
    for (const ViewTexts& v : kViews)
        GetSelector().AddItem(Tr(v.name), true, 0);
    UpdateViewCounts();
}

std::u16string CVODMngmntDlg::GetViewHeading(int view)
{
    return view >= 0 && view < 4 ? Tr(kViews[view].heading) : std::u16string();
}

std::u16string CVODMngmntDlg::GetViewTitle(int view)
{
    return view >= 0 && view < 4 ? Tr(kViews[view].title) : std::u16string();
}

void CVODMngmntDlg::UpdateViewCounts()
{
    const hist::CHistoryMgrPtr<hist::CVODMgr> store(hist::GetVODMgr());
    GetSelector().SetItemCount(CVODMngmntListCtrl::kViewReceived,
                               static_cast<unsigned>(store->GetStateCount(CVODMgrEntry::kStateReceived)));
}

LRESULT CVODMngmntDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        const LRESULT made = CHistoryBaseDlg::WindowProc(message, wParam, lParam);
        if (made == -1 || !m_InfoIcon.Create(RECT{0, 0, 20, 20}, this, IDC_INFO_ICON))
            return -1;
        return made;
    }
    case WM_DESTROY:
        m_List.Detach();
        hist::GetVODMgr()->ClearNew();
        for (auto& report : m_reports)
            report->Abort();
        m_reports.clear();
        break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN: {
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (GetCurrentView() == CVODMngmntListCtrl::kViewReceived && OverLink(point)) {
            setCursor(Qt::PointingHandCursor);
            if (message == WM_LBUTTONDOWN) {
                try {
                    if (IMainDlgHost* host = GetMainDlgHost(); host && host->MainDlg())
                        host->ShowModule(kSettingsModule, nullptr, u"", nullptr, kEmailSettingsPage, u"", 0);
                } catch (...) {
                    LogWrite(HistoryLogSite<1434>(kLogFile), u"CVODMngmntDlg::OnLButtonDown");
                }
            }
        } else {
            unsetCursor();
        }
        break;
    }
    default:
        break;
    }
    return CHistoryBaseDlg::WindowProc(message, wParam, lParam);
}

bool CVODMngmntDlg::OverLink(POINT p) const
{
    return p.x >= m_rcLink.left && p.x < m_rcLink.right && p.y >= m_rcLink.top && p.y < m_rcLink.bottom;
}

void CVODMngmntDlg::InitOwnControls()
{
    m_btnAction.show();
    m_btnSettings.show();
    m_btnEdit.show();
    m_InfoIcon.m_Picture.LoadPngResource(nullptr, kInfoPicture);
    m_InfoIcon.m_crBack = kInfoBack;
}

void CVODMngmntDlg::LayoutOwnControls()
{
    const RECT b = GetBodyInWindow();
    m_InfoIcon.setGeometry(b.left + 177, b.top + 372, 20, 20);
}

void CVODMngmntDlg::ApplyOwnTexts()
{
    m_strLink = Tr(u"E-mail settings");
    const RECT b = GetBodyInWindow();
    GdiTFont font(u"Tahoma", 11, 4);
    // Measured on the screen: a text measured on no device has no size.
    HDC screen = win::ui::GetDC(nullptr);
    const SIZE size = CDCEx(screen).MeasureText(m_strLink.c_str(), static_cast<int>(m_strLink.size()), font);
    win::ui::ReleaseDC(nullptr, screen);
    m_rcLink = RECT{b.left + 228, b.top + 384, b.left + 228 + size.cx, b.top + 384 + size.cy};
    m_List.ApplyColumnTexts();
}

void CVODMngmntDlg::OnDraw(HDC dc)
{
    CHistoryBaseDlg::OnDraw(dc);
    if (GetCurrentView() != CVODMngmntListCtrl::kViewReceived)
        return;
    RECT b{};
    GetBodyRect(&b);
    const int L = b.left, T = b.top;
    CDCEx out(dc);
    out.RoundFrame(GdiTPen(kInfoFrame, 1), RECT{L + 170, T + 368, L + 628, T + 402}, POINT{5, 5});
    out.FillSolidRect(kInfoBack, RECT{L + 171, T + 369, L + 627, T + 401});
    GdiTFont font(u"Tahoma", 11, 0), link(u"Tahoma", 11, 4);
    out.DrawText(Tr(u"To receive e-mail for new video messages, set the option in:"), font,
                 RECT{L + 205, T + 370, L + 627, T + 387}, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, 0x000000);
    // The link is kept in window coordinates; the body is drawn in its own.
    const RECT w = GetBodyInWindow();
    const RECT r{m_rcLink.left - (w.left - L) - 23, m_rcLink.top - (w.top - T), m_rcLink.right - (w.left - L),
                 m_rcLink.bottom - (w.top - T)};
    out.DrawText(m_strLink, link, r, DT_SINGLELINE | DT_RIGHT | DT_NOPREFIX, kLinkColour);
}

void CVODMngmntDlg::UpdateButtons()
{
    CHistoryBaseDlg::UpdateButtons();
    for (int row : HistorySelectedRows(m_List)) {
        const CVODMgrEntry* m = m_List.GetEntry(row);
        if (!m)
            continue;
        if (m->IsInUse()) {
            m_btnAction.setEnabled(false);
            m_btnRemove.setEnabled(false);
            m_btnEdit.setEnabled(false);
            return;
        }
        if (m->GetState() == CVODMgrEntry::kStateOutbox && (!m->m_pUsers || m->m_pUsers->GetCount() == 0)) {
            m_btnEdit.setEnabled(false);
            return;
        }
    }
}

void CVODMngmntDlg::OnViewChanging(int, int newView)
{
    m_btnEdit.setVisible(newView == CVODMngmntListCtrl::kViewOutbox);
    m_InfoIcon.setVisible(newView == CVODMngmntListCtrl::kViewReceived);
    Layout();
}

CVODMgrEntry* CVODMngmntDlg::FirstSelected() { return m_List.GetEntry(m_List.GetFirstSelected()); }

void CVODMngmntDlg::OnBtnAction()
{
    try {
        IMainDlgHost* host = GetMainDlgHost();
        const hist::DynObjPtr<CVODMgrEntry> m(FirstSelected());
        if (!host || !host->MainDlg() || !m || m->IsInUse())
            return;
        std::error_code error;
        const std::u16string path = m->GetCurrentFilePath(false);
        const bool found = !path.empty() && std::filesystem::is_regular_file(win::ToNativePath(path), error);
        int module = kModuleView;
        if (!found) {
            if (m->GetState() != CVODMgrEntry::kStateReceived) {
                CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, Tr(u"Record & send video message"),
                                   Tr(u"The file could not be found"), false);
                box.DoModal();
                return;
            }
            module = kModuleDownload;
        }
        if (!host->ShowModuleVideoMessage(module, m.Get())) {
            m->SetInUse(false);
            if (hist::CVODMgr* store = m->GetOwner())
                store->OnChanged(1);
        }
    } catch (...) {
        LogWrite(HistoryLogSite<1209>(kLogFile), u"CVMHReceivedMessagesPnl::OnBtnAction()");
    }
}

void CVODMngmntDlg::OnBtnEdit()
{
    try {
        const hist::DynObjPtr<CVODMgrEntry> m(FirstSelected());
        if (!m)
            return;
        if (m->m_dwFlags & CVODMgrEntry::kFlagAudioOnly) {
            for (const CObjPtr<CGUIUser>& party : HistoryUsersOf(m->m_pUsers.Get()))
                if (party->IsYouTubeUser()) {
                    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, Tr(u"Record & send video message"),
                                       Tr(u"You can only upload video files to YouTube. Please remove YouTube from "
                                          u"your list or record a new message using a webcam."),
                                       false);
                    box.DoModal();
                    return;
                }
        }
        m->SetInUse(true);
        if (hist::CVODMgr* store = m->GetOwner())
            store->OnChanged(1);
        if (IMainDlgHost* host = GetMainDlgHost())
            host->ShowModuleVideoMessage(kModuleSend, m.Get());
    } catch (...) {
        LogWrite(HistoryLogSite<1155>(kLogFile), u"CVMHReceivedMessagesPnl::OnBtnSend()");
    }
}

void CVODMngmntDlg::ReportWatched(const std::u16string& id)
{
    const CObjPtr<CGUIUser> me = GetSignedInUser();
    SOAPUtils::Messages::CInput_SetWatched2 watched;
    watched.texts = {id, me ? me->GetUserName() : std::u16string(), me ? me->GetPassword() : std::u16string(),
                     me ? me->GetAuthKey() : std::u16string()};
    if (m_reports.size() >= kMaxReports)
        m_reports.pop_front();
    m_reports.push_back(std::make_unique<NetUsage>());
    // A report that cannot go out is dropped: the message is gone here either way.
    try {
        watched.Send(&m_soapSetWatched, SOAPUtils::COwner{*m_reports.back()});
    } catch (...) {
        m_reports.pop_back();
    }
}

void CVODMngmntDlg::OnBtnRemove()
{
    try {
        IMainDlgHost* host = GetMainDlgHost();
        const std::vector<int> rows = HistorySelectedRows(m_List);
        if (!host || !host->MainDlg() || rows.empty())
            return;
        if (!AskRemoveHistoryRows(GetSafeHwnd(), Tr(u"Video messages"), static_cast<int>(rows.size())))
            return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        std::vector<hist::DynObjPtr<CVODMgrEntry>> messages;
        for (int row : rows)
            messages.emplace_back(m_List.GetEntry(row));
        const hist::CHistoryMgrPtr<hist::CVODMgr> store(hist::GetVODMgr());
        for (const auto& m : messages) {
            if (!m)
                continue;
            const std::u16string path = m->GetCurrentFilePath(false), id = m->m_sId;
            const bool unwatched = m->GetState() == CVODMgrEntry::kStateReceived;
            m->Remove();
            if (unwatched)
                ReportWatched(id);
            if (IsOneComponent(id) && !path.empty()) {
                std::error_code error;
                std::filesystem::remove(win::ToNativePath(path), error);
            }
            const auto parties = HistoryUsersOf(m->m_pUsers.Get());
            if (!parties.empty() && parties[0]->IsBuddyUser()) {
                parties[0]->m_bHasVideoMessage = 0;
                host->RefreshContactPane();
            }
        }
        QApplication::restoreOverrideCursor();
        store->OnChanged(0);
    } catch (...) {
        QApplication::restoreOverrideCursor();
    }
}

void CVODMngmntDlg::OnItemRightClick()
{
    try {
        IMainDlgHost* host = GetMainDlgHost();
        if (!host || !host->MainDlg())
            return;
        const CObjPtr<CGUIUsers> parties =
            CollectHistoryMenuUsers(m_List, [](CGUIUser& c) { return c.IsPhoneUser() || c.IsEmailUser(); });
        // A YouTube or placeholder party alone gets no menu.
        const CObjPtr<CGUIUser> only = parties && parties->GetCount() == 1 ? parties->GetAt(0) : CObjPtr<CGUIUser>();
        ShowHistoryContactMenu(*host, kKind, parties.Get(), GetSafeHwnd(),
                               !only || !(only->IsYouTubeUser() || only->IsBuddyUser()));
    } catch (...) {
        LogWrite(HistoryLogSite<1336>(kLogFile), u"CHistoryBaseListCtrl::OnRButtonDblClk");
    }
}
