// The recorded calls window: its controls, layout, buttons and texts. The commands are in
// VCLRMngmtDlgActions.cpp.
#include "history/VCLRMngmtDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/SkinPictures.h"
#include "model/GlobalParams.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TabOrder.h"

using hist::CVCLRMgr;
using hist::CVCLRMgrEntry;

namespace {

struct OwnButton {
    CBtnEx CVCLRMngmtDlg::*button;
    UINT id;
    const char16_t* text;
    UINT image;
};

} // namespace

CVCLRMngmtDlg::CVCLRMngmtDlg() : CHistoryBaseDlg<CVCLRListCtrl>(IDD)
{
    m_nKind = kKind;
    m_nHeaderStrip = 9071;
    m_nSelectorIcons = 9072;
    m_nSettingsImage = 9084;
    m_nSettingsPage = 8;
    m_nActionImage = 9074;
    m_nNewImage = 9620;
    m_nEditImage = 9075;
    m_nRemoveImage = 9076;
    m_ptHeading = POINT{213, 22};
    m_ptHeader = POINT{173, 6};
    m_nButtonGap = 3;
    m_bLayoutHiddenButtons = true;
    m_strTitle = u"Recorded files";
    m_strAction = u"View";
    m_strEdit = u"Save as";
    m_strRemove = u"Remove";
    m_strNew = u"Upload";
    m_strNoItems = u"No recordings were found.";
}

CVCLRMngmtDlg::~CVCLRMngmtDlg() = default;

CBtnEx& CVCLRMngmtDlg::GetOwnButton(UINT id)
{
    switch (id) {
    case IDC_YOUTUBE: return m_btnYouTube;
    case IDC_RETRY: return m_btnRetry;
    case IDC_CANCEL_UPLOAD: return m_btnCancel;
    case IDC_PAUSE: return m_btnPause;
    case IDC_RESUME: return m_btnResume;
    case IDC_DOWNLOAD: return m_btnDownload;
    case IDC_COPY_EMBED: return m_btnCopyEmbed;
    case IDC_COPY_URL: return m_btnCopyUrl;
    case IDC_OPEN_FOLDER: return m_btnOpenFolder;
    default: return GetButton(id);
    }
}

LRESULT CVCLRMngmtDlg::OnCreateOwn(WPARAM wParam, LPARAM lParam)
{
    if (CHistoryBaseDlg<CVCLRListCtrl>::WindowProc(WM_CREATE, wParam, lParam) == -1)
        return -1;
    // The controls the template holds come first.
    const RECT none{0, 0, 0, 0};
    if (!m_btnOpenFolder.Create(u"Open folder", 9058, this, IDC_OPEN_FOLDER, 0, 0, WS_VISIBLE) ||
        !m_stHint.Create(u"", WS_VISIBLE, none, this, IDC_HINT) || !m_edEmbed.Create(WS_VISIBLE, none, this, IDC_EMBED) ||
        !m_edUrl.Create(WS_VISIBLE, none, this, IDC_URL))
        return -1;
    static const OwnButton kButtons[] = {
        {&CVCLRMngmtDlg::m_btnYouTube, IDC_YOUTUBE, u"Upload", 9736},
        {&CVCLRMngmtDlg::m_btnRetry, IDC_RETRY, u"Retry", 9098},
        {&CVCLRMngmtDlg::m_btnCancel, IDC_CANCEL_UPLOAD, u"Cancel", 9625},
        {&CVCLRMngmtDlg::m_btnResume, IDC_RESUME, u"Resume", 9627},
        {&CVCLRMngmtDlg::m_btnDownload, IDC_DOWNLOAD, u"Download", 9628},
        {&CVCLRMngmtDlg::m_btnPause, IDC_PAUSE, u"Pause", 9626},
        {&CVCLRMngmtDlg::m_btnCopyEmbed, IDC_COPY_EMBED, u"Copy", 9663},
        {&CVCLRMngmtDlg::m_btnCopyUrl, IDC_COPY_URL, u"Copy", 9663},
    };
    for (const OwnButton& b : kButtons) {
        CBtnEx& button = this->*b.button;
        if (!button.Create(Tr(b.text), b.image, this, b.id, 0, 0, 0))
            return -1;
        button.hide();
        button.setEnabled(false);
    }
    return 0;
}

void CVCLRMngmtDlg::ApplyOwnTexts()
{
    m_btnOpenFolder.SetText(Tr(u"Open folder"));
    m_stHint.SetWindowText(Tr(u"Click 'Open folder' to view the files."));
    m_btnRetry.SetText(Tr(u"Retry"));
    m_btnYouTube.SetText(Tr(u"Upload"));
    m_btnCancel.SetText(Tr(u"Cancel"));
    m_btnPause.SetText(Tr(u"Pause"));
    m_btnResume.SetText(Tr(u"Resume"));
    m_btnDownload.SetText(Tr(u"Download"));
    m_btnCopyEmbed.SetText(Tr(u"Copy"));
    m_btnCopyUrl.SetText(Tr(u"Copy"));
    // The list's column titles follow the language.
    if (win::ui::HeaderCtrl* header = m_List.GetHeaderCtrl()) {
        static const char16_t* const kTitles[] = {u"File name", u"Date & Time", u"Duration (min.)", u"Participants"};
        for (int column = 1; column <= 4 && column < m_List.GetColumnCount(); ++column) {
            win::ui::HDITEMW item;
            item.mask = win::ui::HDI_TEXT;
            item.text = Tr(kTitles[column - 1]);
            header->SetItem(column, item);
        }
    }
}

void CVCLRMngmtDlg::InitOwnControls()
{
    m_chkSelectAll.show();
    for (UINT id : {IDC_SETTINGS, IDC_ACTION, IDC_EDIT, IDC_NEW})
        GetButton(id).show();
    m_btnOpenFolder.SetImage(9058, 0, 0, false);
    const CGlobalParams* params = CGlobalParams::GetInstance();
    m_bYouTubeHidden = !(params && params->m_bShowYouTube);
    for (CEditMsg* field : {&m_edEmbed, &m_edUrl}) {
        field->SetWindowText(u"");
        field->hide();
        field->m_crText = 0x999999;
        field->m_crBack = 0xFFFFFF;
        field->m_crDisabledBack = 0xFFFFFF;
        field->SetReadOnly(TRUE);
    }
    // Tab: the list, the published recording's fields with their Copy buttons, the check box, the
    // bar's buttons and Open folder, then the buttons of the uploads and of the conversions.
    win::ui::SetTabOrder({&m_List, &m_btnCopyEmbed, &m_edEmbed, &m_btnCopyUrl, &m_edUrl, &m_chkSelectAll, &m_btnNew,
                          &m_btnEdit, &m_btnDownload, &m_btnYouTube, &m_btnAction, &m_btnRemove, &m_btnOpenFolder,
                          &m_btnPause, &m_btnResume, &m_btnRetry, &m_btnCancel});
}

void CVCLRMngmtDlg::LayoutOwnControls()
{
    const RECT b = GetBodyInWindow();
    const int L = b.left, T = b.top, R = b.right, B = b.bottom;
    const RECT remove = m_btnRemove.GetRect(), action = m_btnAction.GetRect(), edit = m_btnEdit.GetRect();
    m_btnOpenFolder.MoveTo(remove.left - 23, B - 58);
    m_stHint.setGeometry(L + 174, B - 52, 305, 15);
    m_btnCancel.MoveTo(remove.left, remove.top);
    m_btnRetry.MoveTo(action.left, action.top);
    m_btnResume.MoveTo(action.left, action.top);
    m_btnPause.MoveTo(edit.left, edit.top);
    m_btnDownload.MoveTo(edit.left, edit.top);
    m_edEmbed.setGeometry(L + 171, T + 272, 455, 52);
    m_btnCopyEmbed.MoveTo(R - 90, B - 180);
    m_edUrl.setGeometry(L + 171, T + 352, 455, 17);
    m_btnCopyUrl.MoveTo(R - 90, B - 100);
    m_btnYouTube.MoveTo(remove.left, remove.top);
}

void CVCLRMngmtDlg::LayoutForView(int view)
{
    auto show = [](win::ui::Window& w, bool on) { w.setVisible(on); };
    const bool rows = m_List.GetItemCount() > 0;
    show(m_btnAction, view == 0 || view == 3);
    show(m_btnEdit, view == 0);
    show(m_btnNew, view == 0);
    show(m_btnRemove, (view == 0 && m_bYouTubeHidden) || view == 3);
    show(m_btnYouTube, view == 0 && !m_bYouTubeHidden);
    show(m_btnOpenFolder, view == 0 || view == 1);
    show(m_stHint, view == 0 || view == 1);
    show(m_btnRetry, view == 1);
    show(m_btnCancel, view == 1 || view == 2);
    show(m_btnPause, view == 2);
    show(m_btnResume, view == 2);
    show(m_btnDownload, view == 3);
    if (view == 3 && m_nServerList == kServerLoaded && rows) {
        m_nListHeight = 167;
        m_nCheckBelowList = 133;
        m_nButtonsBelowList = 127;
    } else if (view == 2 || view == 3) {
        m_nListHeight = 291;
        m_nCheckBelowList = 9;
        m_nButtonsBelowList = 3;
    } else {
        m_nListHeight = 246;
        m_nCheckBelowList = 34;
        m_nButtonsBelowList = 4;
    }
    Layout();
}

void CVCLRMngmtDlg::UpdateButtons()
{
    CHistoryBaseDlg<CVCLRListCtrl>::UpdateButtons();
    const int view = GetCurrentView();
    const std::vector<CVCLRMgrEntry*> selected = SelectedEntries();
    const size_t s = selected.size();
    CVCLRMgrEntry* first = s ? selected.front() : nullptr;
    bool open = false, failed = false, uploading = false, downloading = false;
    for (CVCLRMgrEntry* e : selected) {
        if (e->m_nPlayer) {
            open = true;
            break;
        }
        failed = failed || e->m_nStatus == CVCLRMgrEntry::kStatusFailed;
        uploading = uploading || e->m_nStatus == CVCLRMgrEntry::kStatusUploading;
        downloading = downloading || e->m_nStatus == CVCLRMgrEntry::kStatusDownloading;
    }
    if (s == 0) {
        for (CBtnEx* b : {&m_btnYouTube, &m_btnAction, &m_btnRemove, &m_btnEdit, &m_btnNew, &m_btnRetry})
            b->setEnabled(false);
    } else if (s > 1) {
        for (CBtnEx* b : {&m_btnYouTube, &m_btnAction, &m_btnNew, &m_btnEdit})
            b->setEnabled(false);
        m_btnRemove.setEnabled(!open);
    } else {
        if (open && view != 3)
            for (CBtnEx* b : {&m_btnYouTube, &m_btnAction, &m_btnRemove, &m_btnEdit})
                b->setEnabled(false);
        if (failed) {
            m_btnRetry.setEnabled(true);
            m_btnCancel.setEnabled(true);
        }
        if (uploading)
            m_btnRemove.setEnabled(false);
    }
    if (view == 2) {
        const bool stopped = s == 1 && (first->m_nStatus == CVCLRMgrEntry::kStatusUploadStopped ||
                                        first->m_nStatus == CVCLRMgrEntry::kStatusUploaded);
        m_btnPause.setEnabled(s == 1 && !stopped);
        m_btnResume.setEnabled(stopped);
    }
    if (view == 3 && s > 0) {
        if (s == 1) {
            std::u16string page;
            m_edEmbed.SetWindowText(first->GetEmbedHtml(page));
            m_edUrl.SetWindowText(page);
        } else {
            m_edEmbed.SetWindowText(u"");
            m_edUrl.SetWindowText(u"");
        }
        for (CBtnEx* b : {&m_btnCopyEmbed, &m_btnCopyUrl, &m_btnDownload})
            b->setEnabled(s == 1);
        if (downloading)
            m_btnRemove.setEnabled(false);
        for (win::ui::Window* w : std::initializer_list<win::ui::Window*>{&m_edEmbed, &m_edUrl, &m_btnCopyEmbed, &m_btnCopyUrl})
            w->show();
        LayoutForView(3);
    } else {
        if (view == 0 && s == 1 && !m_bYouTubeHidden)
            m_btnYouTube.setEnabled(true);
        m_edEmbed.SetWindowText(u"");
        m_edUrl.SetWindowText(u"");
        for (CBtnEx* b : {&m_btnCopyEmbed, &m_btnCopyUrl, &m_btnDownload})
            b->setEnabled(false);
        if (!(view == 3 && m_List.GetItemCount() > 0)) {
            for (win::ui::Window* w :
                 std::initializer_list<win::ui::Window*>{&m_edEmbed, &m_edUrl, &m_btnCopyEmbed, &m_btnCopyUrl})
                w->hide();
            LayoutForView(view);
        }
    }
    m_btnCancel.setEnabled(s > 0);
}

void CVCLRMngmtDlg::UpdateViewCounts()
{
    const CVCLRMgr::Counts c = hist::GetVCLRMgr()->GetCounts();
    const int counts[] = {c.converted, c.live, c.published, c.server};
    for (int view = 0; view < 4 && view < m_Selector.GetItemCount(); ++view)
        m_Selector.SetItemCount(view, static_cast<unsigned>(counts[view]));
}

void CVCLRMngmtDlg::FillViews()
{
    for (const char16_t* name : {u"Local files", u"In process", u"Uploading files", u"Uploaded files"})
        m_Selector.AddItem(Tr(name), true, 0);
}

std::u16string CVCLRMngmtDlg::GetViewTitle(int view)
{
    static const char16_t* const kTitles[] = {u"Local files", u"Files in process", u"Uploading files", u"Uploaded files"};
    static const char16_t* const kEmpty[] = {u"No local files were found.", u"No files in process.",
                                             u"No files to upload.", u"No Uploaded files."};
    if (view < 0 || view > 3)
        return {};
    m_strNoItems = kEmpty[view];
    return Tr(kTitles[view]);
}

void CVCLRMngmtDlg::UpdateNoItemsText()
{
    const int view = GetCurrentView();
    CStateStatic& label = m_lblNoItems;
    if (view == 3 && m_nServerList == kServerLoading) {
        m_strNoItems = u"Retrieving data from the server...";
        label.m_bHotRectMode = false;
        label.SetIcon(nullptr);
        if (label.LoadAnimation())
            label.SetAnimating(true);
    } else if (view == 3 && m_nServerList == kServerFailed) {
        label.SetAnimating(false);
        label.m_bAnimation = false;
        label.SetIcon(LoadSkinIcon(kNoItemsIcon));
        m_strNoItems = u"<B><COLOR$153>Retrieving data from the server failed.  </COLOR></B><U><COLOR$13408512>Retry</COLOR></U>";
        SetRetryLinkArea();
    } else {
        label.m_bHotRectMode = false;
        label.SetAnimating(false);
        label.m_bAnimation = false;
        label.SetIcon(LoadSkinIcon(kNoItemsIcon));
        GetViewTitle(view);
    }
    CHistoryBaseDlg<CVCLRListCtrl>::UpdateNoItemsText();
}

void CVCLRMngmtDlg::SetRetryLinkArea()
{
    CStateStatic& label = m_lblNoItems;
    win::ui::CClientDC dc(&label);
    CDCEx out(dc);
    GdiTFont bold(u"Tahoma", 11, 1), underlined(u"Tahoma", 11, 4);
    const std::u16string failed = Tr(u"Retrieving data from the server failed.  "), retry = Tr(u"Retry");
    const int w1 = out.MeasureText(failed.c_str(), static_cast<int>(failed.size()), bold).cx;
    const int w2 = out.MeasureText(retry.c_str(), static_cast<int>(retry.size()), underlined).cx;
    const RECT client = label.GetClientRect();
    label.m_rcHot = RECT{client.left + w1 + 34, client.top, client.left + w1 + 34 + w2, client.bottom};
    label.m_bHotRectMode = true;
}

void CVCLRMngmtDlg::DrawFieldFrame(HDC dc, CEditMsg& field, CBtnEx& copy, const std::u16string& caption)
{
    (void)copy;
    // The field in body coordinates: the window's child places less the frame's offset.
    const RECT body = GetBodyInWindow();
    RECT b{};
    GetBodyRect(&b);
    const QRect g = field.geometry();
    const int dx = b.left - body.left, dy = b.top - body.top;
    RECT r{g.left() + dx - 1, g.top() + dy - 23, g.left() + dx + g.width() + 1, g.top() + dy + g.height() + 1};
    CDCEx out(dc);
    out.FillSolidRect(0xFFFFFF, r);
    out.FrameRect(GdiTPen(0xD3C2A9, 1), r);
    out.DrawLine(GdiTPen(0xE0E0E0, 1), POINT{r.left + 1, r.top + 21}, POINT{r.right - 1, r.top + 21});
    GdiTFont font(u"Tahoma", 11, 0);
    out.DrawText(caption, font, RECT{r.left + 4, r.top + 1, r.right - 4, r.top + 21}, DT_SINGLELINE | DT_VCENTER,
                 0x000000);
}

void CVCLRMngmtDlg::OnDraw(HDC dc)
{
    CHistoryBaseDlg<CVCLRListCtrl>::OnDraw(dc);
    if (GetCurrentView() == 3 && m_List.GetItemCount() > 0) {
        DrawFieldFrame(dc, m_edEmbed, m_btnCopyEmbed, Tr(u"Embed:"));
        DrawFieldFrame(dc, m_edUrl, m_btnCopyUrl, Tr(u"URL:"));
    }
}

CVCLRMgrEntry* CVCLRMngmtDlg::FirstSelected() const
{
    return m_List.GetEntry(m_List.GetNextItem(-1, win::ui::LVNI_SELECTED));
}

std::vector<CVCLRMgrEntry*> CVCLRMngmtDlg::SelectedEntries() const
{
    std::vector<CVCLRMgrEntry*> out;
    for (int row = m_List.GetNextItem(-1, win::ui::LVNI_SELECTED); row >= 0;
         row = m_List.GetNextItem(row, win::ui::LVNI_SELECTED))
        if (CVCLRMgrEntry* e = m_List.GetEntry(row))
            out.push_back(e);
    return out;
}

void CVCLRMngmtDlg::ShowView(int view)
{
    if (view == m_Selector.m_nCurrentRow)
        RefreshAfterServer();
    else
        m_Selector.Select(view);
}
