#include "guidlgs/DownloadInfoDlg.h"

#include "guidlgs/DownloadDlg.h"
#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "guiutils/SndMan.h"
#include "guiutils/ValidatePaint.h"
#include "model/AppHelpers.h"
#include "model/FormatFileSize.h"
#include "model/HistXml.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/FileIcon.h"
#include "platform/threads/File.h"
#include "platform/ui/OpenAddress.h"
#include "platform/win/Format.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"
#include "runtime/SettingsFolders.h"
#include "services/Dialogs.h"
#include "services/SoapMethods.h"

#include <cerrno>

using namespace win::ui;

namespace {

constexpr UINT kNameTool = 1;
constexpr HRESULT kDownloadInfoDiskFull = static_cast<HRESULT>(0x80070070);

using i18n::Tr;

#define DINFO_SITE(level) LOG_SITE_NAMED("gdgs", u"DownloadInfoDlg", level)

// What a row's request writes into: the target file, up to the offered size. A byte past it is no
// part of the offered file, whatever the service sends: that write raises, which ends the request as
// a failure, and the row discards what it wrote. Written on the web worker only.
class CCappedFileStream final : public SYSUtils::CImplObj<SYSUtils::IStreamSeq> {
public:
    // The error of a body longer than the offer: the system's "file too large".
    static constexpr HRESULT kLonger = static_cast<HRESULT>(0x800700DF);

    CCappedFileStream(SYSUtils::IStreamSeq* file, ULONGLONG size) : m_file(file), m_room(size) {}
    void Write(const void* data, DWORD length) override
    {
        if (length > m_room)
            SYSUtils::RaiseError(kLonger, &SYSUtils::IStreamSeq::kIID);
        m_file->Write(data, length);
        m_room -= length;
    }
    // The request only writes.
    DWORD Read(void*, DWORD) override { SYSUtils::RaiseError(E_NOTIMPL, &SYSUtils::IStreamSeq::kIID); }

private:
    ComPtr<SYSUtils::IStreamSeq> m_file;
    ULONGLONG m_room;
};

// The extension of a name with its dot; empty without one.
std::u16string ExtensionOf(const std::u16string& name)
{
    const size_t dot = name.rfind(u'.');
    return dot == std::u16string::npos || dot == 0 ? std::u16string() : name.substr(dot);
}

} // namespace

BEGIN_MESSAGE_MAP(CDownloadInfoDlg, Dialog)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_MESSAGE(WM_DESTROY, &CDownloadInfoDlg::OnDestroyMsg)
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CDownloadInfoDlg::CDownloadInfoDlg(CDownloadFileScrollDlg* list) : Dialog(nullptr), m_pList(list)
{
    EnsureSkinPictures();
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
}

CDownloadInfoDlg::~CDownloadInfoDlg()
{
    Unregister();
    m_usage.Abort();
    // A file still being written goes now, whoever still holds its stream.
    if (m_pFile)
        m_pFile->Discard();
    m_pFile.Reset();
}

BOOL CDownloadInfoDlg::Create()
{
    setParent(m_pList);
    SetDlgCtrlID(static_cast<int>(IDD));
    ModifyStyle(~0u, WS_CHILD);
    return CreateModeless();
}

BOOL CDownloadInfoDlg::OnInitDialog()
{
    setGeometry(0, 0, kWidth, kHeight);
    m_Name.Create(u"", 0, RECT{38, 16, 38 + 65, 16 + 15}, this, IDC_DINFO_NAME);
    m_Downloading.Create(u"", 0, RECT{115, 1, 115 + 100, 1 + 14}, this, IDC_DINFO_DOWNLOADING);
    m_Size.Create(u"", 0, RECT{280, 1, 280 + 85, 1 + 10}, this, IDC_DINFO_SIZE);
    m_Progress.Create(WS_VISIBLE, RECT{115, 15, 115 + 250, 15 + 15}, this, IDC_DINFO_PROGRESS);
    m_StateLine.Create(u"", RECT{110, 8, 110 + 175, 8 + 25}, this, IDC_DINFO_STATE);
    // As a plain static, the name lets the pointer through to the row, which shows its tip.
    m_Name.setAttribute(Qt::WA_TransparentForMouseEvents);
    RefreshTexts();
    if (!m_Tip.IsCreated())
        m_Tip.Create(this, TTS_ALWAYSTIP);
    m_Tip.Activate(false);
    m_Progress.SetRange32(0, 100);
    m_Progress.SetBkColor(0xFFFFFF);
    m_Progress.SetPos(0);
    Layout();
    SetStyles();
    ShowStateControls(kShowProgress);
    return TRUE;
}

void CDownloadInfoDlg::Layout()
{
    m_Name.setGeometry(38, 16, 65, 15);
    m_Downloading.setGeometry(115, 1, 100, 14);
    m_Size.setGeometry(280, 1, 85, 10);
    m_Progress.setGeometry(115, 15, 250, 15);
    m_StateLine.setGeometry(110, 8, 175, 25);
}

void CDownloadInfoDlg::SetStyles()
{
    for (CStaticEx* text : {&m_Name, &m_Downloading, &m_Size}) {
        text->m_nFontHeight = 10;
        text->m_crText = 0x000000;
        text->m_crBack = 0xFFFFFF;
        text->m_bOwnBack = true;
        text->m_nAlign = 0;
    }
    m_Size.m_nAlign = 2;
    m_Name.m_bEndEllipsis = true;
    m_Name.m_bWordWrap = false;
    m_StateLine.m_nLeftMargin = 10;
    m_StateLine.m_bFrame = false;
    m_StateLine.m_crBack = 0xFFFFFF;
}

std::u16string CDownloadInfoDlg::ShownName() const
{
    if (m_sTargetPath.empty())
        return m_sFileName;
    const size_t slash = m_sTargetPath.find_last_of(u"/\\");
    return slash == std::u16string::npos ? m_sTargetPath : m_sTargetPath.substr(slash + 1);
}

void CDownloadInfoDlg::RefreshTexts()
{
    m_Name.SetWindowText(ShownName());
    m_Size.SetWindowText(win::FormatW(Tr(u"0KB/%s").c_str(), FormatFileSize(m_nSize).c_str()));
    m_Downloading.SetWindowText(Tr(u"Downloading..."));
    for (CStaticEx* text : {&m_Name, &m_Downloading, &m_Size})
        text->Invalidate();
}

void CDownloadInfoDlg::Start(const std::u16string& wid, const std::u16string& name, const std::u16string& folder,
                             ULONGLONG size)
{
    m_sFileName = name;
    m_nSize = size;
    const QImage icon = FileTypeIcon(ExtensionOf(name), 32);
    if (!icon.isNull())
        m_Icon.CreateFromImage(icon);
    try {
        // The offered name reaches the folder as one plain name, never as a path of its own.
        const std::u16string plain = hist::PlainFileName(name);
        if (!hist::IsSingleFileName(plain) || plain.empty())
            throw std::runtime_error("offered name");
        std::u16string target = folder;
        AppendPathComponent(target, plain);
        // Only a new file: a discard after a failure or a cancel then removes nothing but what this row
        // wrote, never the user's earlier file of that name.
        WEBUtils::IStreamFileAutoDelete::Create(target, &m_pFile, true,
                                                WEBUtils::IStreamFileAutoDelete::CreateMode::New);
        m_sTargetPath = m_pFile->GetPath();
        // The file may have been saved under another name than the offered one (a "_1" copy beside
        // an earlier file): the row names what the user will find and open.
        m_Name.SetWindowText(ShownName());
        m_Name.Invalidate();
        SOAPUtils::FileSender::CInput_DownloadFile request;
        request.Iq().Group("file")["name"] = wid;
        const ComPtr<SYSUtils::IStreamSeq> capped(new CCappedFileStream(m_pFile.Get(), m_nSize));
        request.Send(this, SOAPUtils::COwner{m_usage, nullptr, this}, capped.Get());
        SetState(kShowProgress);
    } catch (...) {
        OnWebErr(nullptr);
    }
}

void CDownloadInfoDlg::OnProgress(DWORD done, DWORD total)
{
    // A report that comes after the outcome is stale: the row shows its end and keeps it.
    if (m_nState == kCompleted || m_nState == kFailed)
        return;
    SetProgress(total, done);
}

void CDownloadInfoDlg::SetProgress(DWORD total, DWORD transferred)
{
    LogWrite(DINFO_SITE(LOG_INFO), u"DINFODLG: SetProgress dwFileSize: %ld dwBytesTransfered: %ld",
             static_cast<long>(total), static_cast<long>(transferred));
    try {
        // A total under 100 bytes counts as 100, so that the step is never 0.
        const DWORD step = std::max<DWORD>(total, 100) / 100;
        m_Progress.SetPos(static_cast<int>(std::min<DWORD>(transferred / step, 100)));
        m_Size.SetWindowText(win::FormatW(u"%s/%s", FormatFileSize(transferred).c_str(), FormatFileSize(total).c_str()));
        m_Size.Invalidate();
    } catch (...) {
        LogWrite(DINFO_SITE(LOG_ERROR), u"CDownloadInfoDlg::SetProgress(%u,%u)", total, transferred);
    }
}

void CDownloadInfoDlg::ShowStateControls(int kind)
{
    const bool progress = kind == kShowProgress;
    m_Downloading.setVisible(progress);
    m_Size.setVisible(progress);
    m_Progress.setVisible(progress);
    m_StateLine.setVisible(!progress);
    Invalidate();
}

void CDownloadInfoDlg::SetState(int kind)
{
    ShowStateControls(kind);
    switch (kind) {
    case kShowProgress:
        m_nState = kDownloading;
        break;
    case kShowFailed:
        m_StateLine.SetWindowText(Tr(u"Download failed"));
        m_StateLine.SetIcon(LoadSkinIcon(kFailedIcon));
        m_StateLine.m_crText = kFailedText;
        m_StateLine.m_crBack = kFailedBack;
        m_nState = kFailed;
        break;
    case kShowCompleted:
        m_StateLine.SetWindowText(Tr(u"Download completed"));
        m_StateLine.SetIcon(LoadSkinIcon(kCompletedIcon));
        m_StateLine.m_crText = 0x000000;
        m_StateLine.m_crBack = kCompletedBack;
        m_nState = kCompleted;
        if (m_pList)
            ++m_pList->m_nArrived;
        break;
    default:
        break;
    }
    m_StateLine.Invalidate();
    if (kind != kShowProgress && m_pList && m_pList->m_nArrived == m_pList->GetRowCount()) {
        PlaySound_DownloadingVMCompleted();
        if (CDownloadDlg* owner = m_pList->GetOwner())
            owner->OnAllDownloaded();
    }
    RefreshTexts();
}

void CDownloadInfoDlg::OnSoapRes(NETUtils::IXmlNamedNode*)
{
    // Only the whole offered file counts as arrived: a shorter or longer body is not that file.
    LONGLONG written = -1;
    if (!m_pFile || !GetFileSizeEx(m_pFile->GetHandle(), &written) || static_cast<ULONGLONG>(written) != m_nSize) {
        LogWrite(DINFO_SITE(LOG_ERROR), u"DINFODLG: %lld bytes arrived of %llu", static_cast<long long>(written),
                 static_cast<unsigned long long>(m_nSize));
        OnWebErr(nullptr);
        return;
    }
    m_pFile->Close();
    SetState(kShowCompleted);
}

void CDownloadInfoDlg::OnWebErr(SYSUtils::IErrorInfoEx* error)
{
    // The file is still open: what was written goes now, whoever still holds its stream.
    if (m_pFile)
        m_pFile->Discard();
    m_pFile.Reset();
    SetState(kShowFailed);
    if (!error)
        return;
    GUID id{};
    error->GetGUID(id);
    if (id == GUID_NULL && error->GetHResult() == kDownloadInfoDiskFull) {
        CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, Tr(u"Download files"),
                           Tr(u"You don't have enough storage space. You can either free up space on your disk or "
                              u"choose another location from the Settings window."),
                           false);
        box.DoModal();
    }
}

void CDownloadInfoDlg::OnLangChanged()
{
    if (m_nState == kCompleted)
        m_StateLine.SetWindowText(Tr(u"Download completed"));
    else if (m_nState == kFailed)
        m_StateLine.SetWindowText(Tr(u"Download failed"));
    m_StateLine.Invalidate();
    Invalidate();
    RefreshTexts();
}

LRESULT CDownloadInfoDlg::OnEraseBkgnd(HDC target)
{
    const RECT client = GetClientRect();
    CMemDcAuto dc(target, &client);
    CDCEx d(dc);
    d.FillSolidRect(0xFFFFFF, client);
    if (!m_Icon.IsEmpty())
        m_Icon.DrawInRect(dc, RECT{5, 8, 5 + 31, 8 + 27});
    if (m_nState == kCompleted || m_nState == kFailed) {
        d.FillSolidRect(m_nState == kCompleted ? kCompletedBack : kFailedBack, RECT{109, 7, 360, 33});
        GdiTPen frame(0xB8ABAB, 1);
        d.FrameRect(frame, RECT{109, 7, 361, 34});
    }
    if (m_nState == kCompleted) {
        GdiTFont link(u"Tahoma", 11, 4);
        d.DrawText(Tr(u"Open"), link, kLinkRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE, 0xFF9900, CLR_INVALID, true);
    }
    return TRUE;
}

void CDownloadInfoDlg::OnPaint() { ValidatePaint(this); }

LRESULT CDownloadInfoDlg::OnDestroyMsg(WPARAM, LPARAM)
{
    m_usage.Abort();
    return Window::DefWindowProc(WM_DESTROY, 0, 0);
}

void CDownloadInfoDlg::OnMouseMove(UINT, POINT point)
{
    const QPoint at(point.x, point.y);
    const QRect link(kLinkRect.left, kLinkRect.top, kLinkRect.right - kLinkRect.left, kLinkRect.bottom - kLinkRect.top);
    if (m_nState == kCompleted && link.contains(at))
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    if (!m_Tip.IsCreated())
        return;
    const QRect name = m_Name.geometry();
    if (name.contains(at)) {
        m_Tip.AddTool(kNameTool, RECT{name.left(), name.top(), name.right() + 1, name.bottom() + 1}, NameTip());
        m_Tip.Activate(true);
        m_Tip.SetTopmost();
        m_Tip.RelayEvent(WM_MOUSEMOVE, point);
        m_bToolShown = true;
    } else if (m_bToolShown) {
        m_Tip.DelTool(kNameTool);
        m_bToolShown = false;
    }
}

void CDownloadInfoDlg::OnLButtonDown(UINT, POINT point)
{
    const QRect link(kLinkRect.left, kLinkRect.top, kLinkRect.right - kLinkRect.left, kLinkRect.bottom - kLinkRect.top);
    if (m_nState != kCompleted || !link.contains(QPoint(point.x, point.y)))
        return;
    try {
        OpenArrivedFile();
    } catch (...) {
        LogWrite(DINFO_SITE(LOG_ERROR), u"CDownloadInfoDlg::OnLButtonDown");
    }
}

void CDownloadInfoDlg::OpenArrivedFile()
{
    CRegSettings general;
    const bool opened = general.OpenSection(u"General", true, KEY_ALL_ACCESS);
    const DWORD warned = opened ? general.ReadDword(u"MBWarning") : static_cast<DWORD>(-1);
    if (warned == static_cast<DWORD>(-1) || warned == 0) {
        CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxYesNo, Tr(u"Accept files"),
                           Tr(u"<B>Accept file(s)</B>\n\nFiles may contain viruses. \n\nIt is recommended that you use "
                              u"anti-virus software to scan received files. Are you sure that you want to accept the "
                              u"file(s)?"),
                           true);
        box.m_nDefaultButton = 1;
        box.m_bCheckBox = true;
        box.m_strCheckBox = Tr(u"Don't show me this warning again");
        const int answer = box.DoModal();
        if (answer != -1 && opened)
            general.WriteDword(u"MBWarning", box.IsChecked() ? 1 : 0);
        if (answer != IDYES)
            return;
    }
    const std::u16string path = m_sTargetPath;
    std::vector<std::u16string> args;
    if (!GetOpenCommandArgs(path, args)) {
        LogWrite(DINFO_SITE(LOG_ERROR), u"CDownloadInfoDlg::OnLButtonDown: no association for %s", path.c_str());
        return;
    }
    if (!StartProgram(args))
        LogWrite(DINFO_SITE(LOG_ERROR), u"CDownloadInfoDlg::OnLButtonDown: start failed %u",
                 static_cast<unsigned>(errno));
}
