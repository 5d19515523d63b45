#include "history/FilesMngmntDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/ShellOpen.h"
#include "history/HistoryRows.h"
#include "model/AppHelpers.h"
#include "platform/ui/gdi/Gdi.h"

using namespace win::ui;
using hist::CFilesMgrEntry;

namespace {
constexpr const WCHAR* kLogFile = u"FilesMngmntDlg";
} // namespace

CFilesMngmntDlg::CFilesMngmntDlg() : CHistoryBaseDlg(IDD)
{
    m_nKind = kKind;
    m_nHeaderStrip = kHeaderStrip;
    m_nSelectorIcons = kSelectorIcons;
    m_nSettingsImage = kSettingsImage;
    m_nSettingsPage = kSettingsPage;
    m_nActionImage = kDownloadImage;
    m_nRemoveImage = kRemoveImage;
    m_nListHeight = kListHeight;
    m_strAction = u"Download";
    m_strNoItems = u"No files were found.";
    m_strTitle = u"Received files";
}

CFilesMngmntDlg::~CFilesMngmntDlg() = default;

void CFilesMngmntDlg::FillViews()
{
    const hist::CHistoryMgrPtr<hist::CFilesMgr> store(hist::GetFilesMgr());
    GetSelector().AddItem(Tr(u"Files"), true, static_cast<unsigned>(store->GetCount()));
}

std::u16string CFilesMngmntDlg::GetViewHeading(int) { return Tr(u"Files to download"); }

std::u16string CFilesMngmntDlg::GetViewTitle(int) { return Tr(u"Files to download"); }

LRESULT CFilesMngmntDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        const LRESULT made = CHistoryBaseDlg::WindowProc(message, wParam, lParam);
        if (made == -1 ||
            !m_btnOpenFolder.Create(u"Open folder", kOpenFolderImage, this, IDC_OPEN_FOLDER, 0, 0, WS_VISIBLE))
            return -1;
        return made;
    }
    case WM_COMMAND:
        if (HIWORD(wParam) == 0 && LOWORD(wParam) == IDC_OPEN_FOLDER) {
            OnOpenFolder();
            return 0;
        }
        break;
    case WM_DESTROY:
        m_List.Detach();
        hist::GetFilesMgr()->ClearNew();
        break;
    default:
        break;
    }
    return CHistoryBaseDlg::WindowProc(message, wParam, lParam);
}

void CFilesMngmntDlg::InitOwnControls()
{
    // After Remove in the tab order, as it is created after the frame's buttons.
    m_btnAction.show();
    m_btnSettings.show();
}

void CFilesMngmntDlg::LayoutOwnControls()
{
    const RECT b = GetBodyInWindow();
    const RECT r = m_btnOpenFolder.GetRect();
    m_btnOpenFolder.MoveTo(b.right - (r.right - r.left) - 9, b.bottom - (r.bottom - r.top) - 35);
}

void CFilesMngmntDlg::ApplyOwnTexts()
{
    // Message ids: the frame translates them as it shows them.
    m_strAction = u"Download";
    m_strNoItems = u"No files were found.";
    m_strTitle = u"Received files";
    m_btnOpenFolder.SetText(Tr(u"Open folder"));
    m_List.ApplyColumnTexts();
}

RECT CFilesMngmntDlg::FolderLineRect(int L, int T, SIZE measured, bool* wrapped)
{
    const bool wrap = measured.cx >= kFolderLineWrapWidth;
    if (wrapped)
        *wrapped = wrap;
    return wrap ? RECT{L + 173, T + 374, L + 488, T + 404}
                : RECT{L + 173, T + 379, L + 173 + measured.cx, T + 379 + measured.cy};
}

void CFilesMngmntDlg::OnDraw(HDC dc)
{
    CHistoryBaseDlg::OnDraw(dc);
    RECT b{};
    GetBodyRect(&b);
    const int L = b.left, T = b.top;
    CDCEx out(dc);
    GdiTBrush back(kInfoBack);
    out.RoundRect(GdiTPen(kInfoFrame, 1), back, RECT{L + 173, T + 330, L + 625, T + 366}, POINT{5, 5});
    BitmapCore icon;
    if (icon.LoadPngResource(nullptr, kInfoPicture))
        icon.DrawAt(dc, L + 175, T + 334);
    GdiTFont font(u"Tahoma", 11, 0);
    const std::u16string info = Tr(u"The list above displays files which were sent to you.\nTo view the files, you need "
                                   u"to download them to your computer.");
    const SIZE infoSize = out.MeasureText(info.c_str(), static_cast<int>(info.size()), font);
    out.DrawText(info, font, RECT{L + 200, T + 334, L + 200 + infoSize.cx, T + 334 + infoSize.cy}, DT_NOPREFIX,
                 0x000000);
    const std::u16string line = Tr(u"Click 'Open folder' to view the files.");
    const SIZE lineSize = out.MeasureText(line.c_str(), static_cast<int>(line.size()), font);
    bool wrapped = false;
    const RECT r = FolderLineRect(L, T, lineSize, &wrapped);
    out.DrawText(line, font, r, DT_NOPREFIX | (wrapped ? DT_WORDBREAK : DT_SINGLELINE), 0x000000);
}

void CFilesMngmntDlg::UpdateButtons()
{
    CHistoryBaseDlg::UpdateButtons();
    for (int row : HistorySelectedRows(m_List))
        if (const CFilesMgrEntry* offer = m_List.GetEntry(row); offer && offer->IsInUse()) {
            m_btnAction.setEnabled(false);
            m_btnRemove.setEnabled(false);
            return;
        }
}

void CFilesMngmntDlg::OnBtnAction()
{
    m_btnAction.setEnabled(false);
    std::vector<hist::DynObjPtr<CFilesMgrEntry>> offers;
    for (int row : HistorySelectedRows(m_List))
        offers.emplace_back(m_List.GetEntry(row));
    for (const auto& offer : offers) {
        IMainDlgHost* host = GetMainDlgHost();
        if (offer && host && host->MainDlg())
            host->ShowModule(kDownloadModule, nullptr, offer->m_sId, nullptr, 0, u"", 0);
    }
}

void CFilesMngmntDlg::OnBtnRemove()
{
    try {
        const std::vector<int> rows = HistorySelectedRows(m_List);
        if (rows.empty() || !AskRemoveHistoryRows(GetSafeHwnd(), Tr(u"Download files"), static_cast<int>(rows.size())))
            return;
        std::vector<hist::DynObjPtr<CFilesMgrEntry>> offers;
        for (int row : rows)
            offers.emplace_back(m_List.GetEntry(row));
        const hist::CHistoryMgrPtr<hist::CFilesMgr> store(hist::GetFilesMgr());
        for (const auto& offer : offers) {
            if (!offer)
                continue;
            if (IMainDlgHost* host = GetMainDlgHost())
                host->CloseDownloadWindowOf(offer.Get());
            offer->Remove();
        }
        store->OnChanged(0);
    } catch (...) {
    }
}

void CFilesMngmntDlg::OnOpenFolder()
{
    try {
        const std::u16string folder = GetReceivedFilesFolder(true);
        if (!folder.empty())
            ShellOpen(folder);
    } catch (...) {
        LogWrite(HistoryLogSite<629>(kLogFile), u"CFilesForDownloadPnl::OnBtnOpenFolderClicked()");
    }
}

void CFilesMngmntDlg::OnItemRightClick()
{
    try {
        IMainDlgHost* host = GetMainDlgHost();
        if (!host || !host->MainDlg())
            return;
        const CObjPtr<CGUIUsers> senders = CollectHistoryMenuUsers(m_List, [](CGUIUser&) { return false; });
        ShowHistoryContactMenu(*host, kKind, senders.Get(), GetSafeHwnd());
    } catch (...) {
        LogWrite(HistoryLogSite<895>(kLogFile), u"CHistoryBaseListCtrl::OnRButtonDblClk");
    }
}
