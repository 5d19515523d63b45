#include "guidlgs/UploadRecDlg.h"

#include "guidlgs/UploadBrowserDlg.h"
#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/SkinPictures.h"
#include "guiutils/SndMan.h"
#include "model/FormatFileSize.h"
#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/XmlChildReaders.h"
#include "platform/threads/File.h"
#include "platform/ui/Messages.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/Streams.h"
#include "runtime/SysUtilsException.h"
#include "services/AppShell.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"
#include "services/SoapMethods.h"

#include <algorithm>
#include <string>

namespace {

constexpr UINT kUploadRecCallNoteIcon = 6944, kUploadRecFailedIcon = 6945, kUploadRecDoneIcon = 2049;
constexpr UINT kUploadStrip = 9730, kPauseStrip = 2017;
constexpr COLORREF kUploadRecNoteColour = 0xF7F3EE;
constexpr DWORD kMinPart = 102400, kMaxPart = 1048576;

using i18n::Tr;

template <class... Args>
std::u16string UploadRecFormat(const std::u16string& format, Args... args)
{
    return i18n::FormatPositionalText(format, args...);
}

std::u16string Decimal(ULONGLONG value) { return win::Utf8ToUtf16(std::to_string(value)); }

std::u16string NodeName(NETUtils::IXmlNamedNode* node)
{
    SYSUtils::WStrRef name;
    node->GetName(name);
    return std::u16string(name.View());
}

// The "size" element of a reply: the result itself, one of its siblings, or a child of one of them.
NETUtils::IXmlNamedNode* FindSize(NETUtils::IXmlNamedNode* result)
{
    for (NETUtils::IXmlNamedNode* n = result; n; n = n->GetNext()) {
        if (n->GetKind() != NETUtils::XML_NODE_ELEMENT)
            continue;
        if (NodeName(n) == u"size")
            return n;
        ComQIPtr<NETUtils::IXmlElement> element(n);
        for (NETUtils::IXmlNamedNode* c = element ? element->GetFirstChild() : nullptr; c; c = c->GetNext())
            if (c->GetKind() == NETUtils::XML_NODE_ELEMENT && NodeName(c) == u"size")
                return c;
    }
    return nullptr;
}

// The leading decimal digits of a text (white space before them skipped), held to 32 bits; 0 for none.
DWORD LeadingNumber(const std::u16string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\r' || text[i] == u'\n'))
        ++i;
    ULONGLONG value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min<ULONGLONG>(value * 10 + (text[i] - u'0'), 0xFFFFFFFFull);
    return static_cast<DWORD>(value);
}

std::u16string Trim(const std::u16string& text)
{
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x3000; };
    size_t first = 0, last = text.size();
    while (first < last && blank(text[first]))
        ++first;
    while (last > first && blank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// A participant as the service lists it: a telephone number in its telephone form, everyone else by
// the bare jid.
std::u16string ServiceId(CGUIUser* user)
{
    return user->IsPhoneNumberUser() ? user->GetPhoneCallId() : user->GetJid();
}

void LogException(const WCHAR* text) { LogWrite(LOG_SITE_NAMED("hist", u"UploadRecDlg", LOG_ERROR), text); }

} // namespace

// ---- The recording's mapping ----------------------------------------------------------------------

void FileMappingGlobal::Open(const std::u16string& path)
{
    m_hFile = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (m_hFile == INVALID_HANDLE_VALUE)
        SYSUtils::RaiseLastError();
    LONGLONG size = 0;
    if (!GetFileSizeEx(m_hFile, &size))
        SYSUtils::RaiseLastError();
    if (static_cast<ULONGLONG>(size) > 0xFFFFFFFFull)
        SYSUtils::RaiseHResult(E_INVALIDARG);
    m_nSize = static_cast<uint64_t>(size);
}

FileMappingGlobal::~FileMappingGlobal()
{
    if (m_hFile != INVALID_HANDLE_VALUE)
        CloseHandle(m_hFile);
}

void FileMappingPart::Map(DWORD offset, DWORD length)
{
    const DWORD granularity = win::MapViewGranularity();
    const DWORD start = offset - offset % granularity;
    m_nSkip = offset - start;
    m_nViewLength = static_cast<size_t>(m_nSkip) + length;
    m_pView = static_cast<BYTE*>(win::MapFileView(m_pGlobal->GetFile(), start, m_nViewLength, false));
    if (!m_pView) {
        m_nViewLength = 0;
        SYSUtils::RaiseLastError();
    }
}

FileMappingPart::~FileMappingPart()
{
    if (m_pView)
        win::UnmapFileView(m_pView, m_nViewLength);
}

// ---- The window ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CUploadRecDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CUploadRecDlg::OnCreateMsg)
ON_MESSAGE(WM_CLOSE, &CUploadRecDlg::OnCloseMsg)
ON_MESSAGE(WM_DESTROY, &CUploadRecDlg::OnDestroyMsg)
ON_COMMAND(IDC_UPLOADREC_PAUSE, &CUploadRecDlg::OnPauseResume)
ON_COMMAND(IDC_UPLOADREC_UPLOAD, &CUploadRecDlg::OnUpload)
END_MESSAGE_MAP()

CUploadRecDlg::Part CUploadRecDlg::ComputePart(DWORD size, DWORD offset)
{
    Part p;
    p.size = std::clamp<DWORD>(size / 10, kMinPart, kMaxPart);
    // (size + P - 1) in 32 bits, as the service counts; sizes near 4 GiB are refused before this.
    p.count = (size + p.size - 1) / p.size;
    p.index = offset / p.size;
    p.length = offset < size ? std::min(p.size, size - offset) : 0;
    return p;
}

CUploadRecDlg::CUploadRecDlg(hist::CVCLRMgrEntry* entry, bool startFlag, const std::u16string& name,
                             bool youTubeMode, win::ui::Window* parent)
    : CVelmoBaseDlg(IDD, parent), m_pEntry(entry), m_bStartFlag(startFlag), m_bYouTubeMode(youTubeMode),
      m_iconFailed(LoadSkinIcon(kUploadRecFailedIcon)), m_iconDone(LoadSkinIcon(kUploadRecDoneIcon))
{
    // The store stays while the window works on one of its entries (an unheld store lets itself go).
    if (m_pEntry && (m_pStore = m_pEntry->GetOwner()) != nullptr)
        m_pStore->AddHolder();
    if (m_bStartFlag && m_pEntry)
        m_pEntry->m_sTitle = name.empty() ? m_pEntry->m_sName : name;
}

CUploadRecDlg::~CUploadRecDlg()
{
    Unregister();
    m_usage.Abort();
    if (m_pPage && !m_pPage->IsDestroyed())
        m_pPage->DestroyWindow();
    m_pPage.reset();
    m_pEntry = hist::DynObjPtr<hist::CVCLRMgrEntry>();
    if (m_pStore)
        m_pStore->DropHolder();
}

BOOL CUploadRecDlg::Create() { return CreateModeless(); }

LRESULT CUploadRecDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The upload page's notifications come under a registered number, outside the message map.
    if (message == WM_HTTPUPLOADFILE)
        return OnHttpUploadFile(wParam, lParam);
    return CVelmoBaseDlg::WindowProc(message, wParam, lParam);
}

LRESULT CUploadRecDlg::OnCreateMsg(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    CGlobalParams* params = CGlobalParams::GetInstance();
    m_bYouTubeHidden = params->m_bShowYouTube == 0;
    const bool loginLink = m_bYouTubeMode || (m_pEntry && m_pEntry->m_nStatus == hist::CVCLRMgrEntry::kStatusOnServer);
    m_sPageAddress = CUploadBrowserDlg::PageAddress(loginLink);
    bool sized = true;
    if (!m_pPage) {
        m_pPage = std::make_unique<CUploadBrowserDlg>(m_sPageAddress, this);
        if (m_pEntry)
            sized = m_pPage->Create(this) != FALSE;
    }
    if (sized) {
        int body = m_bYouTubeHidden || m_sPageAddress.empty() ? kBodyHeight : kBodyHeightWithPage;
        if (IsTrafficOn())
            body += kCallNoteHeight;
        resize(kWidth + 2 * m_nFrameWidth, m_nCaptionHeight + m_nFrameHeight + body);
    }
    CentreInWorkArea();
    return 0;
}

BOOL CUploadRecDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    // The base draws the caption itself.
    ModifyStyle(WS_CAPTION, 0);
    m_editName.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT{0, 0, 214, 20}, this, IDC_UPLOADREC_NAME);
    m_btnUpload.Create(Tr(u"Upload"), kUploadStrip, this, IDC_UPLOADREC_UPLOAD, 0, 0, 0);
    m_btnPause.Create(Tr(u"Pause"), kPauseStrip, this, IDC_UPLOADREC_PAUSE, 0, 0, 0);
    m_CallNote.Create(u"", RECT{0, 0, 416, 22}, this, IDC_UPLOADREC_CALLNOTE);
    m_barService.Create(WS_CHILD, RECT{0, 0, 287, 15}, this, IDC_UPLOADREC_SERVICE_BAR);
    m_barYouTube.Create(WS_CHILD, RECT{0, 0, 287, 15}, this, IDC_UPLOADREC_YOUTUBE_BAR);
    m_btnPause.hide();
    InitControls();
    SetTexts();
    Layout();
    if (m_pEntry && (m_pEntry->m_nStatus == hist::CVCLRMgrEntry::kStatusUploaded || m_bStartFlag)) {
        try {
            StartUpload();
        } catch (...) {
            LogException(u"CUploadRecDlg::OnInitDialog()");
        }
    }
    return TRUE;
}

void CUploadRecDlg::InitControls()
{
    m_sServicePercent = m_sYouTubePercent = u"0%";
    for (win::ui::ProgressCtrl* bar : {&m_barService, &m_barYouTube}) {
        bar->SetBkColor(0xFFFFFF);
        bar->hide();
    }
    m_barService.SetRange32(0, 100);
    m_CallNote.m_crBack = kUploadRecNoteColour;
    m_CallNote.SetIcon(LoadSkinIcon(kUploadRecCallNoteIcon));
    m_editName.SetLimitText(30);
}

void CUploadRecDlg::SetTexts()
{
    SetCaption(Tr(u"Upload file"));
    m_btnUpload.SetText(Tr(u"Upload"));
    m_CallNote.SetWindowText(Tr(u"During a video call the upload process will be slow."));
    const bool published = m_pEntry && m_pEntry->m_nStatus == hist::CVCLRMgrEntry::kStatusOnServer;
    if (m_bYouTubeMode || published) {
        // The recording is on the service already: only the video-site row is left.
        m_bYouTubeMode = true;
        m_nState = kCompleted;
        m_btnUpload.hide();
        m_editName.hide();
        m_bYouTubeRunning = true;
        m_sYouTubeLabel = Tr(u"Uploading to Youtube");
        m_sYouTubeSizes = SizesText(0);
        m_barYouTube.SetRange32(0, static_cast<int>(std::min<DWORD>(RecordingSize(), 0x7FFFFFFF)));
        m_barYouTube.setVisible(!m_bYouTubeHidden);
        if (m_pPage && m_pEntry)
            m_pPage->SetUploadFile(m_pEntry->GetFilePath());
    } else {
        SetState(kReady);
    }
}

void CUploadRecDlg::Layout()
{
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    const int L = in.left() + body.left, T = in.top() + body.top, R = in.left() + body.right,
              B = in.top() + body.bottom;
    const int Y = m_bYouTubeMode ? 0 : 34;
    m_editName.setGeometry(L + 94, T + 58, 214, 20);
    m_barService.setGeometry(L + 8, T + 61, 287, 15);
    m_barYouTube.setGeometry(L + 8, T + 76 + Y, 287, 15);
    m_CallNote.setGeometry(L + 8, B - 27, 416, 22);
    m_CallNote.setVisible(IsTrafficOn());
    for (CBtnEx* button : {&m_btnUpload, &m_btnPause}) {
        button->MoveTo(R - 108, T + 58);
        button->ApplyRect();
    }
    if (m_pPage && !m_pPage->IsDestroyed())
        m_pPage->setGeometry(L + 9, T + 140, R - L - 18, (B - T) - (IsTrafficOn() ? 172 : 147));
}

void CUploadRecDlg::OnTrafficChanged()
{
    if (IsDestroyed())
        return;
    const bool on = IsTrafficOn();
    resize(width(), height() + (on ? kCallNoteHeight : -kCallNoteHeight));
    Layout();
    RECT body;
    GetBodyRect(&body);
    const RECT below{body.left, body.bottom - (on ? 32 : 7), body.right, body.bottom};
    InvalidateRect(&below);
}

std::u16string CUploadRecDlg::SizesText(ULONGLONG bytes) const
{
    return UploadRecFormat(u"%s/%s", FormatFileSize(bytes).c_str(), FormatFileSize(RecordingSize()).c_str());
}

void CUploadRecDlg::SetPauseText(const std::u16string& text)
{
    m_sPauseText = text;
    m_btnPause.SetText(text);
    m_btnPause.Invalidate();
}

void CUploadRecDlg::SetEntryStatus(int status)
{
    if (!m_pEntry)
        return;
    m_pEntry->m_nStatus = status;
    m_pEntry->SaveAndNotify();
}

void CUploadRecDlg::SetState(int state)
{
    RECT body;
    GetBodyRect(&body);
    const RECT top{body.left, body.top, body.right, body.top + 135};
    switch (state) {
    case kReady:
        m_sServicePercent.clear();
        m_sServiceSizes.clear();
        if (m_pEntry)
            m_editName.SetWindowText(m_pEntry->m_sName);
        m_editName.setFocus();
        m_btnUpload.show();
        break;
    case kUploading:
        m_bServiceActive = true;
        m_sServiceLabel = Tr(u"Uploading to Velmo");
        m_sServiceSizes = SizesText(0);
        m_sYouTubeLabel = Tr(u"Uploading to Youtube");
        m_sYouTubeSizes = SizesText(0);
        m_btnUpload.hide();
        SetPauseText(Tr(u"Pause"));
        m_btnPause.show();
        m_editName.hide();
        m_barService.show();
        m_barYouTube.setVisible(!m_bYouTubeHidden);
        break;
    case kPaused:
        SetPauseText(Tr(u"Resume"));
        break;
    case kFailed:
        if (isMinimized())
            showNormal();
        PlaySound_SendVMOrFilesFailed();
        SetPauseText(Tr(u"Retry"));
        break;
    case kCompleted:
        m_bServiceActive = false;
        PlaySound_SendVMCompleted();
        m_btnPause.hide();
        break;
    default: break;
    }
    m_nState = state;
    if (state == kUploading || state == kFailed || state == kCompleted)
        InvalidateRect(&top);
}

void CUploadRecDlg::StartUpload()
{
    if (!m_pEntry)
        return;
    m_nOffset = m_nPartLength = m_nPartIndex = 0;
    ComPtr<FileMappingGlobal> mapping(new FileMappingGlobal);
    mapping->Open(m_pEntry->GetFilePath());
    // The new mapping replaces the previous one, which goes with its last part.
    m_pMapping = mapping;
    m_barService.SetRange32(0, 100);
    SOAPUtils::Messages::CInput_QueryUploadVodPart query;
    query.Iq().Group("file")["id"] = m_pEntry->m_sFileId;
    query.Send(this, SOAPUtils::COwner{m_usage});
    m_pEntry->SaveAndNotify();
    SetState(kUploading);
    SetEntryStatus(hist::CVCLRMgrEntry::kStatusUploading);
}

void CUploadRecDlg::OnSoapRes(NETUtils::IXmlNamedNode* result)
{
    if (!m_pEntry)
        return;
    if (m_nPartLength != 0) {
        m_nOffset += m_nPartLength;
        ++m_nPartIndex;
    } else {
        NETUtils::IXmlNamedNode* size = FindSize(result);
        if (!size) {
            // A reply that does not say how much the service holds: the run cannot go on.
            LogWrite(LOG_SITE_NAMED("hist", u"UploadRecDlg", LOG_ERROR),
                     u"CUploadRecDlg::OnSoapRes() - the reply has no size");
            OnWebErr(nullptr);
            return;
        }
        m_nOffset = LeadingNumber(XmlElementText(size));
    }
    SendNextPart();
}

void CUploadRecDlg::SendNextPart()
{
    const DWORD size = RecordingSize();
    if (m_nOffset >= size) {
        Complete();
        return;
    }
    const Part part = ComputePart(size, m_nOffset);
    m_nPartIndex = part.index;
    m_nPartLength = part.length;

    SOAPUtils::Messages::CInput_UploadVodPart request;
    SOAPUtils::CSoapElement& file = request.Iq().Group("file");
    file["id"] = m_pEntry->m_sFileId;
    file["name"] = m_pEntry->m_sTitle;
    file["date"] = Decimal(m_pEntry->m_ftTime);
    file["duration"] = Decimal(m_pEntry->m_nDuration);
    file["size"] = Decimal(size);
    std::u16string users;
    if (CGUIUsers* list = m_pEntry->m_pUsers.Get()) {
        size_t count = 0;
        {
            CriticalSectionLock hold(list->Lock());
            count = list->GetCount();
        }
        for (size_t i = 0; i < count; ++i) {
            CObjPtr<CGUIUser> user = list->GetAt(i);
            if (!user)
                continue;
            users += (users.empty() ? u"" : u";") + ServiceId(user.Get());
        }
    }
    file["userlist"] = users;
    file["block_id"] = Decimal(part.index);
    file["block_total"] = Decimal(part.count);
    file["offset"] = Decimal(m_nOffset);
    file["block_size"] = Decimal(part.length);

    ComPtr<FileMappingPart> view(new FileMappingPart(m_pMapping.Get()));
    view->Map(m_nOffset, part.length);
    ComPtr<SYSUtils::IStreamMem> stream;
    SYSUtils::NewStreamMem(&stream);
    // The stream holds the view, so that it stays mapped until the request is written and released.
    stream->SetBuffer(SYSUtils::BufferRef(const_cast<BYTE*>(view->Data()), part.length, view.Get()));
    request.data = stream.Get();
    request.Send(this, SOAPUtils::COwner{m_usage, this});
    m_pEntry->SaveAndNotify();
}

void CUploadRecDlg::Complete()
{
    SetEntryStatus(hist::CVCLRMgrEntry::kStatusOnServer);
    SetState(kCompleted);
    hist::NotifyVCLRStatus(hist::CEvt_VCLR_STATUS::kUploaded, m_pEntry->m_sFileId);
    if (m_pPage && !m_pPage->IsDestroyed())
        m_pPage->SetUploadFile(m_pEntry->GetFilePath());
}

void CUploadRecDlg::OnProgress(DWORD sent, DWORD total)
{
    if (total == 0 || !m_pEntry)
        return; // nothing known yet
    const DWORD size = RecordingSize();
    const ULONGLONG bytes =
        m_nOffset + static_cast<ULONGLONG>(m_nPartLength) * std::min(sent, total) / total;
    m_sServiceSizes = SizesText(bytes);
    const DWORD percent = size ? static_cast<DWORD>(std::min<ULONGLONG>(bytes * 100 / size, 100)) : 0;
    if (size)
        m_pEntry->m_nProgress = percent;
    m_barService.SetPos(static_cast<int>(m_pEntry->m_nProgress));
    m_sServicePercent = UploadRecFormat(Tr(u"%d%% completed"), static_cast<int>(percent));
    RECT body;
    GetBodyRect(&body);
    const RECT a{body.left + 8, body.top + 78, body.left + 138, body.top + 91};
    const RECT b{body.left + 177, body.top + 45, body.left + 294, body.top + 58};
    InvalidateRect(&a);
    InvalidateRect(&b);
}

void CUploadRecDlg::Pause()
{
    m_usage.Abort();
    SetState(kPaused);
    SetEntryStatus(hist::CVCLRMgrEntry::kStatusUploaded);
}

void CUploadRecDlg::OnWebErr(SYSUtils::IErrorInfoEx* error)
{
    if (error) {
        GUID id{};
        error->GetGUID(id);
        if (id == GUID_NULL && error->GetHResult() == E_ABORT) {
            CloseWindow();
            return;
        }
    }
    SetEntryStatus(hist::CVCLRMgrEntry::kStatusUploadStopped);
    SetState(kFailed);
}

void CUploadRecDlg::OnPauseResume()
{
    try {
        if (m_nState == kUploading)
            Pause();
        else
            StartUpload();
    } catch (...) {
        LogException(u"CUploadRecDlg::OnPauseResume()");
    }
}

void CUploadRecDlg::OnUpload()
{
    try {
        const std::u16string name = Trim(m_editName.GetWindowText());
        if (name.empty()) {
            RunBox(kMsgBoxOk, Tr(u"Upload file"), Tr(u"The file name cannot be empty."));
            return;
        }
        if (m_pEntry)
            m_pEntry->m_sTitle = name;
        StartUpload();
    } catch (...) {
        LogException(u"CUploadRecDlg::OnUpload()");
    }
}

LRESULT CUploadRecDlg::OnHttpUploadFile(WPARAM wParam, LPARAM lParam)
{
    const DWORD size = RecordingSize();
    switch (wParam) {
    case 0:
        m_bYouTubeRunning = true;
        m_barYouTube.SetRange32(0, static_cast<int>(std::min<DWORD>(size, 0x7FFFFFFF)));
        break;
    case kUploadProgress: {
        const ULONGLONG bytes = std::min<ULONGLONG>(lParam < 0 ? 0 : static_cast<ULONGLONG>(lParam), size);
        m_sYouTubeSizes = SizesText(bytes);
        m_barYouTube.SetPos(static_cast<int>(bytes));
        m_sYouTubePercent = UploadRecFormat(Tr(u"%d%% completed"), static_cast<int>(size ? bytes * 100 / size : 0));
        break;
    }
    case kUploadFinished:
        m_bYouTubeCompleted = true;
        m_bYouTubeFailed = false;
        m_bYouTubeRunning = false;
        PlaySound_SendVMCompleted();
        PostStatistic(kYouTubeStatistic, 0);
        break;
    case kUploadFailed:
        m_bYouTubeFailed = true;
        m_bYouTubeRunning = false;
        break;
    case kUploadGatewayReady: OnUpload(); break;
    default: break;
    }
    RECT body;
    GetBodyRect(&body);
    const int Y = m_bYouTubeMode ? 0 : 34;
    const RECT a{body.right - 130, body.top + Y + 76, body.right, body.top + Y + 96};
    const RECT b{body.left + 177, body.top + Y + 60, body.left + 294, body.top + Y + 73};
    InvalidateRect(&a);
    InvalidateRect(&b);
    return 0;
}

int CUploadRecDlg::RunBox(int kind, const std::u16string& caption, const std::u16string& text)
{
    if (m_pOpenBox)
        m_pOpenBox->EndDialog(IDCANCEL);
    CMessageBoxDlg box(GetSafeHwnd(), kind, caption, text, false);
    m_pOpenBox = &box;
    int result = IDCANCEL;
    try {
        result = box.DoModal();
    } catch (...) {
        m_pOpenBox = nullptr;
        throw;
    }
    if (m_pOpenBox == &box)
        m_pOpenBox = nullptr;
    return result;
}

LRESULT CUploadRecDlg::OnCloseMsg(WPARAM, LPARAM)
{
    CloseWindow();
    return 0;
}

void CUploadRecDlg::CloseWindow()
{
    if (IsDestroyed())
        return;
    try {
        IMainDlgHost* host = GetMainDlgHost();
        if (!host || !host->WasSignedIn())
            m_bNoConfirm = true;
        if (!m_bNoConfirm && (m_nState != kCompleted || m_bYouTubeRunning)) {
            if (RunBox(kMsgBoxYesNo, Tr(u"Uploading recorded file"),
                       Tr(u"Are you sure you want to cancel the upload?")) != IDYES)
                return;
            if (IsDestroyed())
                return;
            if (m_bServiceActive) {
                SetEntryStatus(hist::CVCLRMgrEntry::kStatusConverted);
                m_usage.SoftAbort();
                hide();
            }
        }
    } catch (...) {
        LogException(u"CUploadRecDlg::CloseWindow()");
    }
    m_usage.Abort();
    DestroyWindow();
}

LRESULT CUploadRecDlg::OnDestroyMsg(WPARAM, LPARAM)
{
    try {
        if (m_pPage && !m_pPage->IsDestroyed())
            m_pPage->DestroyWindow();
        m_pPage.reset();
        if (IMainDlgHost* host = GetMainDlgHost())
            host->OnModuleIsClosing(kModule, reinterpret_cast<LPARAM>(this));
    } catch (...) {
        LogException(u"CUploadRecDlg::OnDestroy()");
    }
    return win::ui::Window::DefWindowProc(WM_DESTROY, 0, 0);
}

void CUploadRecDlg::OnDraw(HDC target)
{
    RECT body;
    GetBodyRect(&body);
    const int L = body.left, T = body.top, R = body.right;
    CDCEx dc(target);
    dc.FillSolidRect(0xFFFFFF, body);
    dc.FillSolidRect(0x00A6FF, RECT{L, T, R - 1, T + 25});
    {
        GdiTPen line(0x0085CC, 1);
        dc.DrawLine(line, POINT{L, T + 25}, POINT{R - 1, T + 25});
    }
    const std::u16string shownName = m_pEntry ? (m_nState == kReady ? m_pEntry->m_sName : m_pEntry->m_sTitle) : u"";
    const std::u16string title =
        m_bYouTubeMode ? Tr(u"Upload to YouTube") : UploadRecFormat(Tr(u"Upload to Velmo: %s"), shownName.c_str());
    GdiTFont bold(u"Tahoma", 14, 1);
    dc.DrawText(title, bold, RECT{L + 12, T + 5, L + 427, T + 25}, DT_LEFT | DT_WORDBREAK, 0xFFFFFF, CLR_INVALID, true);
    GdiTFont font(u"Tahoma", 11, 0);
    auto text = [&](const std::u16string& s, const RECT& r, UINT format) {
        dc.DrawText(s, font, r, format, 0x000000, CLR_INVALID, true);
    };
    auto result = [&](bool failed, int x, int y) {
        const BitmapCore* icon = failed ? m_iconFailed.get() : m_iconDone.get();
        if (icon)
            icon->DrawAt(target, x, y);
        text(failed ? Tr(u"Failed") : Tr(u"Completed"), RECT{x + 25, y, x + 145, y + 20}, DT_LEFT | DT_SINGLELINE);
    };
    if (m_nState == kReady) {
        text(Tr(u"Click the 'Upload' button to start. You may rename the file before uploading."),
             RECT{L + 10, T + 30, R, T + 56}, DT_LEFT | DT_WORDBREAK);
        text(Tr(u"Rename file:"), RECT{L + 10, T + 61, L + 90, T + 89}, DT_LEFT | DT_SINGLELINE);
        return;
    }
    if (!m_bYouTubeMode) {
        text(m_sServiceLabel, RECT{L + 8, T + 45, L + 423, T + 65}, DT_LEFT | DT_SINGLELINE);
        text(m_sServiceSizes, RECT{L + 177, T + 45, L + 294, T + 65}, DT_RIGHT | DT_SINGLELINE);
        if (m_bServiceActive)
            text(m_sServicePercent, RECT{L + 8, T + 78, L + 423, T + 98}, DT_LEFT | DT_SINGLELINE);
        if (m_nState == kFailed)
            result(true, R - 130, T + 61);
        else if (!m_bServiceActive)
            result(false, R - 130, T + 61);
    }
    if (!m_bYouTubeHidden) {
        const int Y = m_bYouTubeMode ? 0 : 34;
        text(m_sYouTubeLabel, RECT{L + 8, T + Y + 60, L + 423, T + Y + 80}, DT_LEFT | DT_SINGLELINE);
        text(m_sYouTubeSizes, RECT{L + 177, T + Y + 60, L + 294, T + Y + 80}, DT_RIGHT | DT_SINGLELINE);
        if (m_bYouTubeRunning)
            text(m_sYouTubePercent, RECT{R - 130, T + Y + 76, R - 10, T + Y + 96}, DT_LEFT | DT_SINGLELINE);
        else if (m_bYouTubeFailed)
            result(true, R - 130, T + Y + 76);
        else if (m_bYouTubeCompleted)
            result(false, R - 130, T + Y + 76);
    }
}
