#include "guidlgs/DownloadRecDlg.h"

#include "guiutils/MarkupText.h"
#include "guiutils/SkinPictures.h"
#include "guiutils/SndMan.h"
#include "model/AppHelpers.h"
#include "model/FormatFileSize.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/XmlChildReaders.h"
#include "platform/threads/File.h"
#include "platform/ui/Messages.h"
#include "platform/win/Format.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/Streams.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"
#include "services/SoapMethods.h"

#include <algorithm>

using namespace win::ui;

namespace {

constexpr UINT kDownloadRecCallNoteIcon = 6944;
constexpr UINT kFailureIcon = 6945;
constexpr UINT kSuccessIcon = 2049;
constexpr DWORD kErrorInvalidName = 123;
constexpr DWORD kNumberedNames = 100;

using i18n::Tr;

} // namespace

namespace recdl {

// ---- the target file ----------------------------------------------------------------------------------

bool DLoadFile::IsPlainName(const std::u16string& name)
{
    if (name.empty() || name == u"." || name == u"..")
        return false;
    return std::none_of(name.begin(), name.end(),
                        [](char16_t c) { return c == u'/' || c == u'\\' || c < 0x20 || c == 0x7F; });
}

DWORD DLoadFile::Create(const std::u16string& folder, const std::u16string& name)
{
    if (!IsPlainName(name))
        return kErrorInvalidName;
    std::u16string path = folder;
    if (!path.empty() && path.back() != u'/' && path.back() != u'\\')
        path += u'/';
    path += name + u".flv";
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error ? error : ERROR_ACCESS_DENIED;
    }
    m_hFile = file;
    m_sPath = path;
    return 0;
}

DWORD DLoadFile::Map(uint64_t size)
{
    if (m_hFile == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    // An empty mapping cannot be made.
    if (size == 0)
        return ERROR_INVALID_PARAMETER;
    if (!SetFilePointerEx(m_hFile, static_cast<LONGLONG>(size), nullptr, FILE_BEGIN) || !SetEndOfFile(m_hFile))
        return GetLastError();
    m_bMapped = true;
    return 0;
}

BYTE* DLoadFile::MapView(uint64_t offset, DWORD length, DWORD& error)
{
    error = 0;
    if (!m_bMapped) {
        error = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    void* view = win::MapFileView(m_hFile, offset, length, true);
    if (!view)
        error = GetLastError() ? GetLastError() : ERROR_ACCESS_DENIED;
    return static_cast<BYTE*>(view);
}

DLoadFile::~DLoadFile()
{
    if (m_hFile == INVALID_HANDLE_VALUE)
        return;
    CloseHandle(m_hFile);
    // An unfinished download leaves no file.
    if (!m_sPath.empty())
        DeleteFileW(m_sPath.c_str());
}

FileWMapping::~FileWMapping() { win::UnmapFileView(m_view, m_length); }

// ---- the parts ------------------------------------------------------------------------------------------

void DLoadPartMan::OnProgress(DWORD done, DWORD total)
{
    // An unknown or empty total counts nothing.
    if (total == 0 || total == 0xFFFFFFFF || !m_data)
        return;
    const DWORD bytes =
        static_cast<DWORD>(static_cast<uint64_t>(m_length) * std::min(done, total) / static_cast<uint64_t>(total));
    m_data->PartProgress(*this, bytes);
}

void DLoadPartMan::OnWebFinishedDL()
{
    // The download lets the part go while it handles its end.
    ComPtr<DLoadPartMan> keep(this);
    if (m_data)
        m_data->PartFinished(*this);
}

void DLoadPartMan::OnWebErr(SYSUtils::IErrorInfoEx* error)
{
    ComPtr<DLoadPartMan> keep(this);
    if (m_data)
        m_data->PartFailed(error);
}

// ---- the download ---------------------------------------------------------------------------------------

DLoadData::DLoadData(CDownloadRecDlg* owner, hist::CVCLRMgrEntry* entry)
    : m_owner(owner), m_entry(entry), m_file(new DLoadFile)
{
}

DLoadData::~DLoadData()
{
    for (ComPtr<DLoadPartMan>& part : m_parts) {
        part->m_data = nullptr;
        part->m_usage.Abort();
    }
    m_parts.clear();
}

DWORD DLoadData::GetSize() const { return m_entry ? m_entry->m_nSize : 0; }

bool DLoadData::Pump()
{
    const DWORD size = GetSize();
    if (m_nReceived == size) {
        if (m_owner)
            m_owner->OnCompleted();
        return true;
    }
    while (m_parts.size() < kMaxParts && m_nNextOffset < size)
        if (!StartPart())
            return false;
    return true;
}

bool DLoadData::StartPart()
{
    const DWORD size = GetSize();
    const DWORD length = std::min(size - m_nNextOffset, kPartBytes);
    DWORD error = 0;
    BYTE* view = m_file->MapView(m_nNextOffset, length, error);
    if (!view) {
        LogWrite(LOG_SITE("hist", LOG_ERROR), u"DLoadData::Pump() - a part's view could not be mapped: %u",
                 static_cast<unsigned>(error));
        return false;
    }
    ComPtr<FileWMapping> mapping(new FileWMapping(m_file.Get(), view, length));
    // The stream writes straight into the view and keeps it mapped until the transfer lets it go.
    ComPtr<SYSUtils::IStreamMem> stream;
    SYSUtils::NewStreamMem(&stream);
    stream->SetBuffer(SYSUtils::BufferRef(view, length, static_cast<IUnknown*>(mapping.Get())));
    ComPtr<DLoadPartMan> part(new DLoadPartMan(this, m_nNextOffset, length));
    part->m_stream = stream;
    m_parts.push_back(part);
    ++m_nStarted;
    m_nMostInFlight = std::max(m_nMostInFlight, m_parts.size());
    const DWORD start = m_nNextOffset, end = m_nNextOffset + length;
    m_nNextOffset = end;
    if (m_bUrlRoute) {
        if (!StartDLoadUrl(win::Utf8ToUtf16(m_sUrl), stream.Get(), part.Get(), part->m_usage, part.Get(), start, end)) {
            LogWrite(LOG_SITE("hist", LOG_ERROR), u"DLoadData::Pump() - the address cannot be fetched");
            return false;
        }
    } else {
        StartDLoadFile(m_sUrl, stream.Get(), part.Get(), part->m_usage, part.Get(), start, end);
    }
    return true;
}

void DLoadData::PartProgress(DLoadPartMan& part, DWORD bytes)
{
    m_nReceived += bytes - part.m_received;
    part.m_received = bytes;
}

void DLoadData::PartFinished(DLoadPartMan& part)
{
    ComPtr<DLoadData> keep(this);
    // A part whose answer ended before its range did would leave a hole in the file.
    if (part.m_stream && part.m_stream->GetSize() != 0) {
        LogWrite(LOG_SITE("hist", LOG_ERROR), u"DLoadData::PartFinished() - a part at %u ended short",
                 static_cast<unsigned>(part.m_offset));
        PartFailed(nullptr);
        return;
    }
    m_nReceived += part.m_length - part.m_received;
    part.m_received = part.m_length;
    for (auto it = m_parts.begin(); it != m_parts.end(); ++it) {
        if (it->Get() != &part)
            continue;
        ComPtr<DLoadPartMan> gone = *it;
        m_parts.erase(it);
        gone->m_data = nullptr;
        gone->m_usage.Abort();
        break;
    }
    if (!Pump() && m_owner)
        m_owner->OnWebErr(nullptr);
}

void DLoadData::PartFailed(SYSUtils::IErrorInfoEx* error)
{
    ComPtr<DLoadData> keep(this);
    if (m_owner)
        m_owner->OnWebErr(error);
}

} // namespace recdl

// ---- the window -------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDownloadRecDlg, CTransferDlg)
ON_MESSAGE(WM_CREATE, &CDownloadRecDlg::OnCreateMsg)
ON_MESSAGE(WM_CLOSE, &CDownloadRecDlg::OnCloseMsg)
ON_MESSAGE(WM_DESTROY, &CDownloadRecDlg::OnDestroyMsg)
ON_MESSAGE(WM_TIMER, &CDownloadRecDlg::OnTimerMessage)
ON_MESSAGE(WM_CLOSE_NO_CONFIRM, &CDownloadRecDlg::OnCloseNoConfirm)
ON_COMMAND(IDC_TRANSFER_CANCEL, &CDownloadRecDlg::OnButton)
END_MESSAGE_MAP()

CDownloadRecDlg::CDownloadRecDlg(hist::CVCLRMgrEntry* entry, win::ui::Window* parent)
    : CTransferDlg(IDD, kKindRecordingDownload, parent), m_pEntry(entry)
{
    m_nTitleLeft = kTitleOffset + 15;
}

CDownloadRecDlg::~CDownloadRecDlg()
{
    Unregister();
    m_usage.Abort();
    m_pData = nullptr;
}

BOOL CDownloadRecDlg::Create()
{
    if (!CreateModeless())
        return FALSE;
    show();
    return TRUE;
}

LRESULT CDownloadRecDlg::OnCreateMsg(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    resize(kWidth, kHeight);
    CentreInWorkArea();
    return 0;
}

BOOL CDownloadRecDlg::OnInitDialog()
{
    CTransferDlg::OnInitDialog();
    m_FileName.m_crBack = kBodyColour;
    m_Activity.m_crBack = kBodyColour;
    m_Sizes.m_crBack = kBodyColour;
    m_Sizes.m_nAlign = 2;
    m_Bar.SetBkColor(kBodyColour);
    m_AutoClose.m_crBack = kBodyColour;
    m_AutoClose.m_crText = 0x000000;
    m_AutoClose.SetState(2);
    m_Result.hide();
    m_CallNote.m_crBack = 0xF7F3EE;
    m_CallNote.SetIcon(LoadSkinIcon(kDownloadRecCallNoteIcon));
    OnTrafficChanged();
    return FALSE;
}

void CDownloadRecDlg::CreateControls()
{
    CTransferDlg::CreateControls();
    m_FileName.Create(u"", 0, RECT{0, 0, 380, 15}, this, IDC_DLREC_FILENAME);
    m_Activity.Create(u"", 0, RECT{0, 0, 380, 15}, this, IDC_DLREC_ACTIVITY);
    m_Sizes.Create(u"", 0, RECT{0, 0, 96, 15}, this, IDC_DLREC_SIZES);
    m_Result.Create(u"", RECT{0, 0, 366, 22}, this, IDC_DLREC_RESULT);
    m_Bar.Create(0, RECT{0, 0, 355, 15}, this, IDC_DLREC_BAR);
    m_CallNote.Create(u"", RECT{0, 0, 366, 22}, this, IDC_DLREC_CALLNOTE);
    m_AutoClose.Create(u"", this, IDC_DLREC_AUTOCLOSE, RECT{0, 0, 402, 15}, 0);
}

void CDownloadRecDlg::SetTexts()
{
    CTransferDlg::SetTexts();
    SetCaption(Tr(u"Download file"));
    m_AutoClose.SetWindowText(Tr(u"Automatically close window when completed."));
    m_CallNote.SetWindowText(Tr(u"During a video call the download process will be slow."));
}

void CDownloadRecDlg::LayoutControls()
{
    CTransferDlg::LayoutControls();
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    const int x = in.left() + body.left, y = in.top() + body.top;
    m_FileName.setGeometry(x + 12, y + 60, 380, 15);
    m_Activity.setGeometry(x + 12, y + 81, 380, 15);
    m_Sizes.setGeometry(x + 270, y + 81, 96, 15);
    m_Result.setGeometry(x + 12, y + 90, 366, 22);
    m_Bar.setGeometry(x + 12, y + 98, 355, 15);
    m_CallNote.setGeometry(x + 12, y + 124, 366, 22);
    m_AutoClose.setGeometry(x + 12, y + 155, 402, 15);
}

void CDownloadRecDlg::OnTrafficChanged()
{
    m_CallNote.setVisible(IsTrafficOn());
    update();
}

void CDownloadRecDlg::SetState(int state)
{
    switch (state) {
    case kDownloading:
        m_btnCancel.SetText(Tr(u"Cancel"));
        m_Activity.SetWindowText(Tr(u"Downloading file..."));
        m_AutoClose.show();
        m_Bar.show();
        SetTitle(win::FormatW(Tr(u"Downloading recorded file %s").c_str(),
                              m_pEntry ? m_pEntry->GetStatusText().c_str() : u""));
        break;
    case kFailed:
        if (isMinimized())
            showNormal(); // restored to show the failure
        PlaySound_SendVMOrFilesFailed();
        ShowResult(Tr(u"The file could not be downloaded"), kFailureIcon, 0x000099, 0xE8FFFF);
        update();
        break;
    case kCompleted:
        PlaySound_DownloadingVMCompleted();
        ShowResult(Tr(u"Downloading completed"), kSuccessIcon, 0x000000, 0xF7FDF7);
        m_btnCancel.SetText(Tr(u"OK"));
        update();
        break;
    default:
        return;
    }
    m_nState = state;
}

void CDownloadRecDlg::ShowResult(const std::u16string& text, UINT icon, COLORREF textColour, COLORREF back)
{
    m_Result.SetWindowText(text);
    m_Result.SetIcon(LoadSkinIcon(icon));
    m_Result.m_crText = textColour;
    m_Result.m_crBack = back;
    m_Result.show();
    m_Activity.SetWindowText(u"");
    m_Activity.hide();
    m_Sizes.hide();
    m_Bar.hide();
}

bool CDownloadRecDlg::CreateTarget()
{
    recdl::DLoadFile* file = m_pData->File();
    const std::u16string folder = GetRecordedFilesFolder(true);
    const std::u16string published = m_pEntry->m_sTitle;
    const auto tryName = [&](const std::u16string& name) {
        if (file->Create(folder, name) != 0)
            return false;
        m_sFileName = name;
        return true;
    };
    const DWORD first = file->Create(folder, published);
    if (first == 0) {
        m_sFileName = published;
        return true;
    }
    if (first != kErrorInvalidName)
        for (DWORD n = 1; n <= kNumberedNames; ++n)
            if (tryName(win::FormatW(u"%s_%u", published.c_str(), static_cast<unsigned>(n))))
                return true;
    std::u16string id = m_pEntry->m_sFileId;
    if (const size_t dot = id.rfind(u'.'); dot != std::u16string::npos)
        id.resize(dot);
    return tryName(id);
}

void CDownloadRecDlg::StartDownload()
{
    if (!m_pEntry)
        return;
    SetState(kDownloading);
    m_Bar.SetRange32(0, static_cast<int>(std::min<DWORD>(m_pEntry->m_nSize, INT32_MAX)));
    SOAPUtils::Messages::CInput_GetUrlOfFile request;
    request.Iq().Group("file")["id"] = m_pEntry->m_sFileId;
    request.Send(this, SOAPUtils::COwner{m_usage});
    m_pEntry->m_nStatus = hist::CVCLRMgrEntry::kStatusDownloading;
    m_pEntry->SaveAndNotify();
    m_pData = new recdl::DLoadData(this, m_pEntry.Get());
    if (!CreateTarget()) {
        LogWrite(LOG_SITE("hist", LOG_ERROR), u"CDownloadRecDlg::StartDownload() - no file name can be used");
        Fail(nullptr);
        return;
    }
    m_FileName.SetWindowText(
        win::FormatW(Tr(u"File name: <B>%s.flv</B>").c_str(), MarkupText::Literal(m_sFileName).c_str()));
    m_FileName.update();
}

void CDownloadRecDlg::OnSoapRes(NETUtils::IXmlNamedNode* result)
{
    if (!m_pData || m_nState != kDownloading)
        return;
    NETUtils::IXmlNamedNode* url = NETUtils::FindObjectByName(result, u"url");
    const std::u16string address = url ? XmlElementText(url) : std::u16string();
    if (address.empty()) {
        LogWrite(LOG_SITE("hist", LOG_ERROR), u"CDownloadRecDlg::OnSoapRes() - the reply names no address");
        Fail(nullptr);
        return;
    }
    m_pData->m_sUrl = win::Utf16ToUtf8(address);
    m_pData->m_bUrlRoute = address.find(u"//") != std::u16string::npos;
    if (const DWORD error = m_pData->File()->Map(m_pData->GetSize())) {
        LogWrite(LOG_SITE("hist", LOG_ERROR), u"CDownloadRecDlg::OnSoapRes() - the file cannot be mapped: %u",
                 static_cast<unsigned>(error));
        Fail(nullptr);
        return;
    }
    ComPtr<recdl::DLoadData> keep(m_pData);
    if (!keep->Pump()) {
        Fail(nullptr);
        return;
    }
    if (!m_bTimer && !IsDestroyed()) {
        SetTimer(kRefreshTimer, kRefreshMs);
        m_bTimer = true;
    }
}

void CDownloadRecDlg::OnCompleted()
{
    if (!m_pData)
        return;
    m_pData->File()->Keep();
    SetState(kCompleted);
    if (hist::CVCLRMgr* mgr = hist::GetVCLRMgr()) {
        const bool live = mgr->ScanFolder(hist::CVCLRMgr::kScanLive);
        const bool converted = mgr->ScanFolder(hist::CVCLRMgr::kScanConverted);
        if (live || converted)
            mgr->OnChanged(0);
    }
    if (m_AutoClose.IsChecked())
        CloseWindow();
}

void CDownloadRecDlg::OnWebErr(SYSUtils::IErrorInfoEx* error) { Fail(error); }

void CDownloadRecDlg::Fail(SYSUtils::IErrorInfoEx* error)
{
    // The parts are aborted and the unfinished file goes with the download.
    m_pData = nullptr;
    GUID guid = GUID_NULL;
    HRESULT hr = S_OK;
    if (error) {
        error->GetGUID(guid);
        hr = error->GetHResult();
    }
    if (error && guid == GUID_NULL && hr == E_ABORT) {
        CloseWindow();
        return;
    }
    if (m_nState != kFailed)
        SetState(kFailed);
}

void CDownloadRecDlg::RefreshProgress()
{
    if (!m_pData)
        return;
    const DWORD received = m_pData->m_nReceived;
    m_Sizes.SetWindowText(win::FormatW(u"%s/%s", FormatFileSize(received).c_str(),
                                       FormatFileSize(m_pData->GetSize()).c_str()));
    m_Sizes.update();
    m_Bar.SetPos(static_cast<int>(std::min<DWORD>(received, INT32_MAX)));
}

LRESULT CDownloadRecDlg::OnTimerMessage(WPARAM id, LPARAM)
{
    if (id == kRefreshTimer)
        RefreshProgress();
    OnTimer(static_cast<UINT_PTR>(id));
    return 0;
}

LRESULT CDownloadRecDlg::OnCloseNoConfirm(WPARAM, LPARAM)
{
    m_bNoConfirm = true;
    return 0;
}

void CDownloadRecDlg::OnButton() { SendMessage(WM_CLOSE, 0, 0); }

LRESULT CDownloadRecDlg::OnCloseMsg(WPARAM, LPARAM)
{
    CloseWindow();
    return 0;
}

void CDownloadRecDlg::CloseWindow()
{
    if (IsDestroyed())
        return;
    if (m_nState != kCompleted && !m_bNoConfirm) {
        // A question already on screen is answered "Cancel" first.
        if (m_pBox)
            m_pBox->EndDialog(win::ui::IDCANCEL);
        CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxYesNoKind, Tr(u"Downloading recorded file"),
                           Tr(u"Are you sure you want to cancel the download?"), false);
        m_pBox = &box;
        const int answer = box.DoModal();
        if (m_pBox == &box)
            m_pBox = nullptr;
        if (answer != IDYES || IsDestroyed())
            return;
        m_usage.SoftAbort();
        hide();
    }
    if (m_pEntry) {
        m_pEntry->m_nStatus = hist::CVCLRMgrEntry::kStatusOnServer;
        if (hist::CVCLRMgr* mgr = m_pEntry->GetOwner())
            mgr->OnChanged(0);
    }
    m_usage.Abort();
    DestroyWindow();
}

LRESULT CDownloadRecDlg::OnDestroyMsg(WPARAM, LPARAM)
{
    try {
        if (m_bTimer)
            KillTimer(kRefreshTimer);
        // The parts still in flight end with the window; an unfinished file goes with them.
        m_pData = nullptr;
        if (IMainDlgHost* host = GetMainDlgHost())
            host->OnModuleIsClosing(kModule, reinterpret_cast<LPARAM>(this));
    } catch (...) {
        LogWrite(LOG_SITE("hist", LOG_EXCEPTION), u"CDownloadRecDlg::OnDestroy()");
    }
    return Window::DefWindowProc(WM_DESTROY, 0, 0);
}
