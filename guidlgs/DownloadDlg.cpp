#include "guidlgs/DownloadDlg.h"

#include "guidlgs/TransferDlg.h"
#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "model/AppHelpers.h"
#include "model/FormatFileSize.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/WindowHelpers.h"
#include "platform/ui/OpenAddress.h"
#include "platform/ui/Screen.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/win/Format.h"
#include "runtime/Log.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"

#include <QPainter>

using namespace win::ui;

namespace {

constexpr UINT kFolderTool = 1;
constexpr COLORREF kDownloadBody = 0xF0F0F0;

using i18n::Tr;

// A catalogue text with its plural chosen for `n`.
std::u16string Plural(std::u16string_view one, std::u16string_view many, UINT n)
{
    return i18n::Locale::Get().Translate(one, many, static_cast<int>(n));
}

#define DLG_SITE(level) LOG_SITE_NAMED("gdgs", u"DownloadDlg", level)
#define LIST_SITE(level) LOG_SITE_NAMED("gdgs", u"DownloadFileScrollDlg", level)

SIZE MeasureTahoma11(const std::u16string& text)
{
    GdiTFont font(u"Tahoma", 11, 0);
    CClientDC dc(nullptr);
    return CDCEx(dc).MeasureText(text.c_str(), static_cast<int>(text.size()), font.GetSafeHandle());
}

} // namespace

// ---- the rows' list -------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDownloadFileScrollDlg, CScrollDialog)
ON_WM_ERASEBKGND()
ON_MESSAGE(WM_DESTROY, &CDownloadFileScrollDlg::OnDestroyMsg)
END_MESSAGE_MAP()

CDownloadFileScrollDlg::CDownloadFileScrollDlg(CDownloadDlg* owner) : CScrollDialog(nullptr), m_pOwner(owner) {}

CDownloadFileScrollDlg::~CDownloadFileScrollDlg() = default;

BOOL CDownloadFileScrollDlg::Create()
{
    setParent(m_pOwner);
    SetDlgCtrlID(static_cast<int>(IDD));
    ModifyStyle(~0u, WS_CHILD);
    return CreateModeless();
}

BOOL CDownloadFileScrollDlg::OnInitDialog()
{
    CScrollDialog::OnInitDialog();
    setAutoFillBackground(false);
    return TRUE;
}

LRESULT CDownloadFileScrollDlg::OnEraseBkgnd(HDC dc)
{
    CDCEx(dc).FillSolidRect(0xFFFFFF, GetClientRect());
    return TRUE;
}

void CDownloadFileScrollDlg::OnCancel()
{
    if (m_pOwner && !m_pOwner->IsDestroyed())
        m_pOwner->SendMessage(WM_CLOSE, 0, 0);
}

void CDownloadFileScrollDlg::AddFile(const std::u16string& wid, const std::u16string& name,
                                     const std::u16string& folder, ULONGLONG size)
{
    auto row = std::make_unique<CDownloadInfoDlg>(this);
    if (!row->Create())
        return;
    const int index = static_cast<int>(m_Rows.size());
    CDownloadInfoDlg* added = row.get();
    // The row counts before it starts: one that fails at once must not find its list complete.
    m_Rows.push_back(std::move(row));
    added->Start(wid, name, folder, size);
    added->setGeometry(0, kRowHeight * index, kRowWidth, kRowHeight);
    added->show();
    SetVirtualSize(kRowWidth, kRowHeight * static_cast<int>(m_Rows.size()) + 4);
}

bool CDownloadFileScrollDlg::CloseOK()
{
    try {
        for (const auto& row : m_Rows) {
            const int state = row->GetState();
            if (state == CDownloadInfoDlg::kCompleted || state == CDownloadInfoDlg::kFailed)
                continue;
            IMainDlgHost* host = GetMainDlgHost();
            if (!host || !host->MainDlg() || !host->WasSignedIn() || !m_pOwner || m_pOwner->IsClosingByIcon())
                return true;
            if (QWindow* window = m_pOwner->windowHandle())
                BringWindowToForeground(window);
            CMessageBoxDlg box(m_pOwner->GetSafeHwnd(), kMsgBoxYesNo, Tr(u"Download files"),
                               Tr(u"Are you sure you want to cancel the download?"), false);
            box.m_nDefaultButton = 2;
            return box.DoModal() == IDYES;
        }
        return true;
    } catch (...) {
        LogWrite(LIST_SITE(LOG_ERROR), u"CDownloadFileScrollDlg::CloseOK()");
        return false;
    }
}

LRESULT CDownloadFileScrollDlg::OnDestroyMsg(WPARAM, LPARAM)
{
    const size_t rows = m_Rows.size();
    for (auto& row : m_Rows)
        if (row->GetSafeHwnd())
            row->DestroyWindow();
    m_Rows.clear();
    try {
        if (hist::CFilesMgrEntry* entry = m_pEntry.Get()) {
            if (entry->IsInUse())
                entry->SetInUse(false);
            if (hist::CFilesMgr* mgr = entry->GetOwner()) {
                if (m_nArrived == rows) {
                    mgr->RemoveEntry(entry);
                    mgr->OnChanged(0);
                } else {
                    mgr->OnChanged(1);
                }
            }
        }
    } catch (...) {
        LogWrite(LIST_SITE(LOG_ERROR), u"CDownloadFileScrollDlg::OnClose()");
    }
    m_pEntry = {};
    return Window::DefWindowProc(WM_DESTROY, 0, 0);
}

// ---- the window -----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDownloadDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CDownloadDlg::OnCreateMsg)
ON_MESSAGE(WM_CLOSE, &CDownloadDlg::OnCloseMsg)
ON_MESSAGE(WM_DESTROY, &CDownloadDlg::OnDestroyMsg)
ON_COMMAND(IDC_DOWNLOAD_BUTTON, &CDownloadDlg::OnButton)
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CDownloadDlg::CDownloadDlg(hist::CFilesMgrEntry* entry, Window* parent)
    : CVelmoBaseDlg(IDD, parent), m_pEntry(entry)
{
    EnsureSkinPictures();
    if (entry && !entry->IsInUse()) {
        // While the window is open the file history stays loaded.
        entry->SetInUse(true);
        if (hist::CFilesMgr* mgr = entry->GetOwner())
            mgr->OnChanged(1);
    }
    m_Header.LoadPngResource(nullptr, kHeaderPicture);
    m_Picture.SetOwner([this](const QRect& area) {
        if (GetSafeHwnd())
            update(area.translated(NonClientInsets().left(), NonClientInsets().top()));
    });
}

CDownloadDlg::~CDownloadDlg()
{
    Unregister();
    // A window deleted without its destruction still gives back its rows and its hold on the history.
    if (m_List.GetSafeHwnd())
        m_List.DestroyWindow();
    m_Picture.SetUser(nullptr);
}

BOOL CDownloadDlg::Create()
{
    if (!CreateModeless())
        return FALSE;
    show();
    return TRUE;
}

LRESULT CDownloadDlg::OnCreateMsg(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    return 0;
}

BOOL CDownloadDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    if (!m_List.Create() || !m_Tip.Create(this, TTS_ALWAYSTIP))
        return TRUE;
    m_Tip.Activate(false);
    m_btnClose.Create(u"", kButtonStrip, this, IDC_DOWNLOAD_BUTTON, 0, 0, 0);
    m_From.Create(u"", 0, RECT{0, 0, 365, 15}, this, IDC_DOWNLOAD_FROM);
    m_Subject.Create(u"", 0, RECT{0, 0, 365, 15}, this, IDC_DOWNLOAD_SUBJECT);
    m_FolderLabel.Create(u"", 0, RECT{0, 0, 110, 15}, this, IDC_DOWNLOAD_FOLDER_LABEL);
    m_Folder.Create(u"", 0, RECT{0, 0, 295, 15}, this, IDC_DOWNLOAD_FOLDER);
    // As plain statics, the link and the subject let the pointer through to the window, whose hot
    // areas and tips they are.
    m_Folder.setAttribute(Qt::WA_TransparentForMouseEvents);
    m_Subject.setAttribute(Qt::WA_TransparentForMouseEvents);
    SetTexts();
    // The work area's size, not its place: the window stays where the size alone puts it.
    const RECT work = GetWorkArea();
    setGeometry(((work.right - work.left) - kWidth) / 2, ((work.bottom - work.top) - kHeight) / 2, kWidth, kHeight);
    Layout();
    SetParams();
    return TRUE;
}

void CDownloadDlg::SetTexts()
{
    SetCaption(Tr(u"Downloading files"));
    m_btnClose.SetText(m_List.GetRowCount() > 0 && m_List.m_nArrived == m_List.GetRowCount() ? Tr(u"Close")
                                                                                               : Tr(u"Cancel"));
    for (CStaticEx* text : {&m_From, &m_Subject, &m_FolderLabel, &m_Folder}) {
        text->m_nFontHeight = 11;
        text->m_crBack = kDownloadBody;
        text->m_bOwnBack = true;
        text->m_bEndEllipsis = true;
        text->m_bWordWrap = false;
    }
    m_From.m_bBold = true;
    m_Folder.m_bUnderline = true;
    m_Folder.m_crText = 0xD3983B;
}

void CDownloadDlg::Layout()
{
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    const int x = in.left() + body.left, y = in.top() + body.top;
    m_From.setGeometry(x + 50, y + 62, 365, 15);
    m_Subject.setGeometry(x + 50, y + 75, 365, 15);
    m_FolderLabel.setGeometry(x + 7, y + 110, 110, 15);
    m_Folder.setGeometry(x + 117, y + 110, 295, 15);
    m_List.setGeometry(x + 7, y + 129, 400, 113);
    m_btnClose.MoveTo(in.left() + 328, in.top() + 284);
    m_btnClose.ApplyRect();
    m_btnClose.resize(80, 21);
    // The picture is drawn with the body, in client coordinates.
    m_Picture.m_dwStyle &= ~static_cast<DWORD>(PIC_STYLE_PRESENCE | PIC_STYLE_88X72);
    m_Picture.Place(m_pEntry ? m_pEntry->m_pUser.Get() : nullptr, body.left + 8, body.top + 62);
}

void CDownloadDlg::SetOfferTexts()
{
    hist::CFilesMgrEntry* entry = m_pEntry.Get();
    const std::u16string sender = entry && entry->m_pUser ? entry->m_pUser->GetGuiName() : std::u16string();
    m_From.SetWindowText(win::FormatW(Tr(u"From: %s").c_str(), sender.c_str()));
    WCHAR title[200]{};
    i18n::FormatPositional(title, std::size(title),
                           Plural(u"Downloading %u file (%s)", u"Downloading %u files (%s)", m_nFiles).c_str(),
                           m_nFiles, m_sTotalSize.c_str());
    m_sTitle = title;
    m_FolderLabel.SetWindowText(Plural(u"Downloading file to:", u"Downloading files to:", m_nFiles));
    m_Folder.SetWindowText(m_sFolder);
    m_Subject.SetWindowText(win::FormatW(Tr(u"Subject: %s").c_str(), m_sSubject.c_str()));
    for (CStaticEx* text : {&m_From, &m_Subject, &m_FolderLabel, &m_Folder})
        text->Invalidate();
}

void CDownloadDlg::SetParams()
{
    try {
        hist::CFilesMgrEntry* entry = m_pEntry.Get();
        m_List.SetEntry(entry);
        show();
        if (!entry)
            return;
        m_sFolder = GetReceivedFilesFolder(true);
        m_FolderText = MeasureTahoma11(m_sFolder);
        m_nFiles = static_cast<UINT>(entry->GetFileCount());
        m_sTotalSize = FormatFileSize(entry->m_nSize);
        m_sSubject = entry->m_sSubject;
        for (char16_t& c : m_sSubject)
            if (c == u'\n')
                c = u' ';
        SetOfferTexts();
        m_SubjectText = MeasureTahoma11(m_Subject.GetWindowText());
        m_bParamsSet = true;
        for (const hist::CFilesMgrEntry::FileInfo& file : entry->m_Files)
            m_List.AddFile(file.m_sWid, file.m_sName, m_sFolder, file.m_nSize);
        m_List.show();
        update();
    } catch (...) {
        LogWrite(DLG_SITE(LOG_ERROR), u"CDownloadDlg::SetParams");
    }
}

void CDownloadDlg::OnAllDownloaded()
{
    m_btnClose.SetText(Tr(u"Close"));
    m_btnClose.Invalidate();
    if (QWindow* window = windowHandle())
        BringWindowToForeground(window);
}

void CDownloadDlg::OnLangChanged()
{
    if (!GetSafeHwnd())
        return;
    SetTexts();
    if (m_bParamsSet)
        SetOfferTexts();
    m_btnClose.Invalidate();
    update();
}

void CDownloadDlg::OnButton() { SendMessage(WM_CLOSE, 0, 0); }

LRESULT CDownloadDlg::OnCloseMsg(WPARAM, LPARAM)
{
    if (m_List.CloseOK())
        DestroyWindow();
    return 0;
}

LRESULT CDownloadDlg::OnDestroyMsg(WPARAM, LPARAM)
{
    try {
        if (m_List.GetSafeHwnd())
            m_List.DestroyWindow();
        if (IMainDlgHost* host = GetMainDlgHost(); host && host->MainDlg())
            host->OnModuleIsClosing(kModule, reinterpret_cast<LPARAM>(this));
    } catch (...) {
        LogWrite(DLG_SITE(LOG_ERROR), u"CDownloadDlg::OnDestroy()");
    }
    return Window::DefWindowProc(WM_DESTROY, 0, 0);
}

QRect CDownloadDlg::FolderHotArea() const
{
    const QRect link = m_Folder.geometry();
    return QRect(link.topLeft(), QSize(std::min<int>(link.width(), m_FolderText.cx), link.height()));
}

QRect CDownloadDlg::SubjectHotArea() const
{
    const QRect line = m_Subject.geometry();
    return QRect(line.topLeft(), QSize(std::min<int>(line.width(), m_SubjectText.cx), line.height()));
}

void CDownloadDlg::OnMouseMove(UINT flags, POINT point)
{
    // The point is in client coordinates, the hot areas in the window's.
    const QPoint at = QPoint(point.x, point.y) + QPoint(NonClientInsets().left(), NonClientInsets().top());
    const QRect folder = FolderHotArea(), subject = SubjectHotArea();
    m_bFolderHover = folder.contains(at);
    if (m_bFolderHover)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    if (m_Tip.IsCreated()) {
        const QRect* area = m_bFolderHover ? &folder : subject.contains(at) ? &subject : nullptr;
        if (area) {
            m_Tip.AddTool(kFolderTool, RECT{area->left(), area->top(), area->right() + 1, area->bottom() + 1},
                          m_bFolderHover ? m_sFolder : m_sSubject);
            m_Tip.Activate(true);
            m_Tip.SetTopmost();
            m_Tip.RelayEvent(WM_MOUSEMOVE, point);
        } else if (m_Tip.HasTool(kFolderTool)) {
            m_Tip.DelTool(kFolderTool);
        }
    }
    CVelmoBaseDlg::OnMouseMove(flags, point);
}

void CDownloadDlg::OnLButtonUp(UINT flags, POINT point)
{
    // The folder opens in the desktop's file manager, the path as one argument.
    if (m_bFolderHover && !m_sFolder.empty() && !StartProgram({u"xdg-open", m_sFolder}))
        LogWrite(DLG_SITE(LOG_WARNING), u"CDownloadDlg: could not open %s", m_sFolder.c_str());
    CVelmoBaseDlg::OnLButtonUp(flags, point);
}

void CDownloadDlg::OnDraw(HDC target)
{
    RECT body;
    GetBodyRect(&body);
    CDCEx dc(target);
    dc.FillSolidRect(kDownloadBody, body);
    if (!m_Header.IsEmpty())
        m_Header.DrawAt(target, body.right - 1 - m_Header.GetWidth(), body.top);
    if (QPainter* painter = win::gdi::PreparePainter(target)) {
        m_Picture.Draw(*painter);
        try {
            if (IMainDlgHost* host = GetMainDlgHost(); host && host->MainDlg())
                host->DrawIconFromStrip(*painter, body.left + 7, body.top + 10, kStripCell);
        } catch (...) {
        }
    }
    DrawTransferBand(dc, body, 30);
    {
        GdiTPen list(0xD3C2A9, 1);
        dc.FrameRect(list, RECT{body.left + 6, body.top + 128, body.left + 408, body.top + 243});
        GdiTPen line(0xCCCCCC, 1);
        dc.DrawLine(line, POINT{body.left + 6, body.top + 97}, POINT{body.left + 406, body.top + 97});
    }
    DrawTransferTitle(dc, body, 50, m_sTitle);
}
