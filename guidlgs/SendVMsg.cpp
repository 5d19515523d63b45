#include "guidlgs/SendVMsg.h"

#include "guidlgs/UploadBrowserDlg.h"
#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/SkinPictures.h"
#include "guiutils/SndMan.h"
#include "model/ClientMetric.h"
#include "model/FormatFileSize.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/threads/File.h"
#include "platform/ui/Messages.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/Streams.h"
#include "runtime/SysUtilsException.h"
#include "services/AppShell.h"
#include "services/Dialogs.h"
#include "services/HttpUploadFile.h"
#include "services/MainDlg.h"
#include "services/MetricEvents.h"
#include "services/SoapMethods.h"
#include "services/UsageReporting.h"

#include <algorithm>

namespace {

#define SENDVMSG_SITE(level) LOG_SITE_NAMED("gdgs", u"SendVMsg", level)

constexpr UINT kSendVMsgCallNoteIcon = 6944, kSendVMsgFailedIcon = 6945, kSendVMsgDoneIcon = 2049;
constexpr COLORREF kBarBack = 0xF0F0F0, kSendVMsgNoteColour = 0xF7F3EE;

using i18n::Tr;

template <class... Args>
std::u16string SendVMsgFormat(const std::u16string& format, Args... args)
{
    return i18n::FormatPositionalText(format, args...);
}

} // namespace

BEGIN_MESSAGE_MAP(CSendVMsg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CSendVMsg::OnCreateMsg)
ON_MESSAGE(WM_CLOSE, &CSendVMsg::OnCloseMsg)
ON_MESSAGE(WM_DESTROY, &CSendVMsg::OnDestroyMsg)
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_COMMAND(IDC_SENDVMSG_CLOSE, &CSendVMsg::OnCloseCommand)
END_MESSAGE_MAP()

CSendVMsg::CSendVMsg(hist::CVODMgrEntry* entry, win::ui::Window* parent)
    : CVelmoBaseDlg(IDD, parent), m_pEntry(entry), m_iconFailed(LoadSkinIcon(kSendVMsgFailedIcon)),
      m_iconDone(LoadSkinIcon(kSendVMsgDoneIcon))
{
    EnsureSkinPictures();
    if (!m_pEntry)
        return;
    size_t recipients = 0, channels = 0;
    if (m_pEntry->m_pUsers)
        for (const auto& [key, user] : m_pEntry->m_pUsers->Entries()) {
            ++recipients;
            channels += user && user->IsYouTubeUser() ? 1 : 0;
        }
    m_nMode = channels == 0 ? kModeServer : (recipients == 1 ? kModeYouTubeOnly : kModeBoth);
    m_bEmailOnly = (m_pEntry->m_dwFlags & (hist::CVODMgrEntry::kFlagEmailOnly | hist::CVODMgrEntry::kFlagAllByEmail)) != 0;
    m_nFileSize = OpenMessageFile()->GetSize();
}

CSendVMsg::~CSendVMsg()
{
    Unregister();
    m_usage.Abort();
    if (m_pPage && !m_pPage->IsDestroyed())
        m_pPage->DestroyWindow();
    m_pPage.reset();
}

ComPtr<SYSUtils::IStreamFile> CSendVMsg::OpenMessageFile() const
{
    const std::u16string path = m_pEntry ? m_pEntry->GetCurrentFilePath(true) : std::u16string();
    ComPtr<SYSUtils::IStreamFile> stream;
    const HRESULT hr = SYSUtils::GetStreamFileFactory()->CreateFile(&stream, path.c_str(), GENERIC_READ,
                                                                     FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                                                                     FILE_FLAG_SEQUENTIAL_SCAN, nullptr, nullptr);
    if (FAILED(hr) || !stream)
        SYSUtils::RaiseError(FAILED(hr) ? hr : E_FAIL, nullptr);
    return stream;
}

bool CSendVMsg::HasYouTubeRecipient() const
{
    if (m_pEntry && m_pEntry->m_pUsers)
        for (const auto& [key, user] : m_pEntry->m_pUsers->Entries())
            if (user && user->IsYouTubeUser())
                return true;
    return false;
}

BOOL CSendVMsg::Create() { return CreateModeless(); }

LRESULT CSendVMsg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The upload page's notifications come under a registered number, outside the message map.
    if (message == WM_HTTPUPLOADFILE)
        return OnHttpUploadFile(wParam, lParam);
    return CVelmoBaseDlg::WindowProc(message, wParam, lParam);
}

LRESULT CSendVMsg::OnCreateMsg(WPARAM wParam, LPARAM lParam)
{
    if (!m_pEntry)
        return -1;
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    const CGlobalParams* params = CGlobalParams::GetInstance();
    const bool audioOnly = (m_pEntry->m_dwFlags & hist::CVODMgrEntry::kFlagAudioOnly) != 0;
    m_bCompact = params->m_bShowYouTube == 0 || (audioOnly && HasYouTubeRecipient());
    m_bYouTubePending = !m_bCompact;
    // The page signs in to the video site: linking an account in mode 1, with the login otherwise.
    const bool loginLink = m_nMode != kModeServer;
    m_sPageAddress = CUploadBrowserDlg::PageAddress(loginLink);
    if (!m_pPage && !m_bCompact && !m_sPageAddress.empty()) {
        m_pPage = std::make_unique<CUploadBrowserDlg>(m_sPageAddress, this);
        if (!m_pPage->Create(this))
            m_pPage.reset();
    }
    int body = !m_sPageAddress.empty() && !m_bCompact ? kBodyHeight : kCompactBodyHeight;
    if (IsTrafficOn())
        body += kCallNoteHeight;
    resize(kWidth + 2 * m_nFrameWidth, body + m_nFrameHeight + m_nCaptionHeight);
    CentreInWorkArea();
    return 0;
}

BOOL CSendVMsg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    // The base draws the caption itself.
    ModifyStyle(WS_CAPTION, 0);
    m_barServer.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 287, 15}, this, IDC_SENDVMSG_SERVER_BAR);
    m_barYouTube.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 287, 15}, this, IDC_SENDVMSG_YOUTUBE_BAR);
    m_CallNote.Create(u"", RECT{0, 0, 416, 22}, this, IDC_SENDVMSG_CALLNOTE);
    OnLangChanged();
    if (m_nMode == kModeYouTubeOnly) {
        m_barServer.hide();
        m_CallNote.hide();
    }
    LayoutControls();
    return TRUE;
}

void CSendVMsg::OnLangChanged()
{
    if (!GetSafeHwnd())
        return;
    SetCaption(Tr(u"Sending video message"));
    m_sServerTitle = Tr(u"Uploading to Velmo");
    m_sYouTubeTitle = Tr(u"Uploading to Youtube");
    m_sServerPercent = m_sYouTubePercent = u"0%";
    m_sServerSizes = m_sYouTubeSizes = SizesText(0);
    m_barServer.SetBkColor(kBarBack);
    if (m_bCompact)
        m_barYouTube.hide();
    else
        m_barYouTube.SetBkColor(kBarBack);
    m_CallNote.SetWindowText(Tr(u"During a video conversation the sending process will be slow."));
    m_CallNote.m_crBack = kSendVMsgNoteColour;
    m_CallNote.SetIcon(LoadSkinIcon(kSendVMsgCallNoteIcon));
    m_CallNote.setVisible(IsTrafficOn());
    Invalidate();
}

void CSendVMsg::LayoutControls()
{
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    const int L = in.left() + body.left, T = in.top() + body.top, R = in.left() + body.right, B = in.top() + body.bottom;
    InvalidateBody(body.left, body.top, body.right, body.top + 39);
    m_barServer.setGeometry(L + 8, T + 51, 287, 15);
    m_barYouTube.setGeometry(L + 8, T + (m_nMode == kModeYouTubeOnly ? 66 : 88), 287, 15);
    m_CallNote.setGeometry(L + 8, B - 27, 416, 22);
    if (m_pPage && !m_pPage->IsDestroyed())
        m_pPage->setGeometry(L + 9, T + 124, R - L - 18, (B - (IsTrafficOn() ? 34 : 9)) - (T + 124));
}

void CSendVMsg::OnTrafficChanged()
{
    if (IsDestroyed() || !GetSafeHwnd())
        return;
    const bool on = IsTrafficOn();
    resize(width(), height() + (on ? kCallNoteHeight : -kCallNoteHeight));
    LayoutControls();
    RECT body;
    GetBodyRect(&body);
    InvalidateBody(body.left, body.bottom - (on ? 32 : 7), body.right, body.bottom);
    m_CallNote.setVisible(on);
}

std::u16string CSendVMsg::SizesText(ULONGLONG bytes) const
{
    return SendVMsgFormat(u"%s/%s", FormatFileSize(bytes).c_str(), FormatFileSize(m_nFileSize).c_str());
}

std::u16string CSendVMsg::PercentText(ULONGLONG bytes) const
{
    // An empty file has nothing to show until it is done.
    const int percent = m_nFileSize ? static_cast<int>(std::min<ULONGLONG>(bytes * 100 / m_nFileSize, 100)) : 0;
    return SendVMsgFormat(Tr(u"%d%% completed"), percent);
}

void CSendVMsg::InvalidateBody(int left, int top, int right, int bottom)
{
    // Drawing coordinates to the widget's.
    const QMargins in = NonClientInsets();
    const RECT r{left + in.left(), top + in.top(), right + in.left(), bottom + in.top()};
    InvalidateRect(&r);
}

void CSendVMsg::InvalidateServerStatus()
{
    RECT body;
    GetBodyRect(&body);
    InvalidateBody(body.right - 130, body.top + 51, body.right, body.top + 91);
    InvalidateBody(body.left + 177, body.top + 35, body.left + 294, body.top + 48);
}

void CSendVMsg::BuildRecipientTexts()
{
    m_sRecipients.clear();
    m_sRecipientsTip.clear();
    const auto users = m_pEntry->m_pUsers ? m_pEntry->m_pUsers->Entries() : decltype(m_pEntry->m_pUsers->Entries()){};
    if (m_nMode == kModeServer && users.size() > 1) {
        m_sRecipients = Tr(u"Multiple contacts");
    } else if (m_nMode == kModeBoth && users.size() > 2) {
        m_sRecipients = u"YouTube; " + Tr(u"Multiple contacts");
    }
    // The tool tip always names everyone; the line does when it is not a summary.
    const bool summary = !m_sRecipients.empty();
    for (const auto& [key, user] : users) {
        if (!user)
            continue;
        const std::u16string name = user->IsYouTubeUser()                         ? std::u16string(u"YouTube")
                                    : user->IsEmailUser() || user->IsPhoneUser() ? user->GetUserName()
                                                                                 : user->GetGuiName();
        if (!summary)
            m_sRecipients += name + u"; ";
        m_sRecipientsTip += name + u";\r\n";
    }
    if (!summary && m_sRecipients.size() >= 2)
        m_sRecipients.resize(m_sRecipients.size() - 2);
    if (m_sRecipientsTip.size() >= 3)
        m_sRecipientsTip.resize(m_sRecipientsTip.size() - 3);
}

int CSendVMsg::SendMsg()
{
    try {
        m_pEntry->SetInUse(true);
        if (hist::CVODMgr* mgr = m_pEntry->GetOwner())
            mgr->OnChanged(0);
        // The description names the sender by user name and carries the account for the service.
        const std::u16string description = m_pEntry->BuildSendXml(true);
        BuildRecipientTexts();
        if (m_nMode == kModeYouTubeOnly) {
            if (m_pPage && !m_pPage->IsDestroyed())
                m_pPage->SetUploadFile(m_pEntry->GetCurrentFilePath(true));
            Invalidate();
            return 1;
        }
        ComPtr<SYSUtils::IStreamFile> file = OpenMessageFile();
        SetCaption(Tr(u"Sending video message"));
        m_barServer.SetRange32(0, static_cast<int>(std::min<DWORD>(m_nFileSize, 0x7FFFFFFF)));
        m_bServerFailed = false;
        m_bServerDone = false;
        m_rcRetry = RECT{};
        auto send = [&](SOAPUtils::CInputTable& request) {
            request.data = file.Get();
            request.text() = description;
            request.Send(this, SOAPUtils::COwner{m_usage, this});
        };
        if (m_bEmailOnly) {
            SOAPUtils::Messages::CInput_Send2 request;
            send(request);
        } else {
            SOAPUtils::Messages::CInput_Send request;
            send(request);
        }
        Invalidate();
        return 1;
    } catch (...) {
        LogWrite(SENDVMSG_SITE(LOG_EXCEPTION), u"CSendVMsg::SendMsg");
        ShowSendFailed();
        return 0;
    }
}

void CSendVMsg::OnProgress(DWORD sent, DWORD total)
{
    m_bServerRunning = true;
    const ULONGLONG position = total ? static_cast<ULONGLONG>(std::min(sent, total)) * m_nFileSize / total : 0;
    m_sServerSizes = SizesText(position);
    m_barServer.SetPos(static_cast<int>(position));
    m_sServerPercent = PercentText(position);
    InvalidateServerStatus();
}

void CSendVMsg::OnSoapRes(NETUtils::IXmlNamedNode*)
{
    try {
        m_bServerRunning = false;
        m_bServerFailed = false;
        m_bServerDone = true;
        m_sServerSizes = SizesText(m_nFileSize);
        m_sServerPercent = SendVMsgFormat(Tr(u"%d%% completed"), 100);
        m_barServer.SetPos(static_cast<int>(std::min<DWORD>(m_nFileSize, 0x7FFFFFFF)));
        if (IMainDlgHost* host = GetMainDlgHost(); host && host->MainDlg())
            host->SendVMsg_OnSendFinish(m_pEntry.Get());
        if (m_bCancelled) {
            // The cancel came once the whole message was with the service, which took it: it is sent,
            // and the hidden window has nothing left to show.
            DestroyWindow();
            return;
        }
        if (m_bYouTubePending && m_pPage && !m_pPage->IsDestroyed())
            m_pPage->SetUploadFile(m_pEntry->GetCurrentFilePath(true));
        InvalidateServerStatus();
    } catch (...) {
        LogWrite(SENDVMSG_SITE(LOG_EXCEPTION), u"CSendVMsg::OnSoapRes");
    }
}

void CSendVMsg::OnWebErr(SYSUtils::IErrorInfoEx* error)
{
    m_bServerFailed = true;
    if (error) {
        GUID id{};
        error->GetGUID(id);
        if (id == GUID_NULL && error->GetHResult() == E_ABORT) {
            // The user cancelled: the hidden window goes.
            DestroyWindow();
            return;
        }
    }
    ShowSendFailed();
    // The channel's upload goes ahead although the service's failed.
    if (m_bYouTubePending && m_pPage && !m_pPage->IsDestroyed())
        m_pPage->SetUploadFile(m_pEntry->GetCurrentFilePath(true));
}

void CSendVMsg::ShowSendFailed()
{
    if (!GetSafeHwnd() || IsDestroyed())
        return;
    showNormal();
    m_bServerRunning = false;
    m_bServerFailed = true;
    RECT body;
    GetBodyRect(&body);
    GdiTFont font(u"Tahoma", 11, 0);
    win::ui::CClientDC screen(nullptr);
    const std::u16string retry = Tr(u"Retry");
    const SIZE size = CDCEx(screen).MeasureText(retry.c_str(), static_cast<int>(retry.size()), font.GetSafeHandle());
    m_rcRetry = RECT{body.right - 105, body.top + 63, body.right - 105 + size.cx, body.top + 63 + size.cy};
    PlaySound_SendVMOrFilesFailed();
    InvalidateServerStatus();
}

LRESULT CSendVMsg::OnHttpUploadFile(WPARAM wParam, LPARAM lParam)
{
    switch (wParam) {
    case kUploadStarted:
        m_bYouTubePending = true;
        m_barYouTube.SetRange32(0, static_cast<int>(std::min<DWORD>(m_nFileSize, 0x7FFFFFFF)));
        break;
    case kUploadProgress: {
        const ULONGLONG position = std::min<ULONGLONG>(lParam < 0 ? 0 : static_cast<ULONGLONG>(lParam), m_nFileSize);
        m_sYouTubeSizes = SizesText(position);
        m_barYouTube.SetPos(static_cast<int>(position));
        m_sYouTubePercent = PercentText(position);
        break;
    }
    case kUploadFinished: {
        m_bYouTubeFailed = false;
        m_bYouTubePending = false;
        m_sYouTubeSizes = SizesText(m_nFileSize);
        m_sYouTubePercent = SendVMsgFormat(Tr(u"%d%% completed"), 100);
        // Only the channel was to get it: the message is sent. Once the service's upload failed the
        // message also moves, with its file, so that the record never loses it.
        const bool sendsItself = m_nMode == kModeYouTubeOnly || m_bServerFailed;
        if (sendsItself && m_pEntry->GetState() == hist::CVODMgrEntry::kStateOutbox) {
            if (m_pEntry->SetState(hist::CVODMgrEntry::kStateSent, true)) {
                if (hist::CVODMgr* mgr = m_pEntry->GetOwner())
                    mgr->OnChanged(0);
            } else {
                LogWrite(SENDVMSG_SITE(LOG_ERROR), u"CSendVMsg - the uploaded message could not be moved to the sent ones");
            }
        }
        PlaySound_SendVMCompleted();
        PostStatistic(kYouTubeStatistic, 0);
        std::unique_ptr<CMetricEvent_VMUploadYT> metric = NewClientMetric<CMetricEvent_VMUploadYT>();
        metric->m_strVMsgID = win::Utf16ToUtf8(m_pEntry->m_sId);
        AddMetric(metric.release());
        break;
    }
    case kUploadFailed:
        m_bYouTubeFailed = true;
        m_bYouTubePending = false;
        break;
    default: break;
    }
    RECT body;
    GetBodyRect(&body);
    const int y = m_nMode == kModeYouTubeOnly ? body.top - 22 : body.top;
    InvalidateBody(body.right - 130, y + 88, body.right, y + 98);
    InvalidateBody(body.left + 177, y + 72, body.left + 294, y + 85);
    return 0;
}

void CSendVMsg::OnLButtonDown(UINT flags, POINT pt)
{
    CVelmoBaseDlg::OnLButtonDown(flags, pt);
    // `pt` is in client coordinates; the body rectangle too.
    const QMargins in = NonClientInsets();
    const POINT p{pt.x - in.left(), pt.y - in.top()};
    if (m_rcRetry.right > m_rcRetry.left && p.x >= m_rcRetry.left && p.x < m_rcRetry.right && p.y >= m_rcRetry.top &&
        p.y < m_rcRetry.bottom) {
        m_rcRetry = RECT{};
        m_bServerRunning = true;
        SendMsg();
    }
}

void CSendVMsg::OnMouseMove(UINT flags, POINT pt)
{
    CVelmoBaseDlg::OnMouseMove(flags, pt);
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    const POINT p{pt.x - in.left(), pt.y - in.top()};
    const bool overLine = p.x >= body.left + 12 && p.x < body.left + 427 && p.y >= body.top + 5 && p.y < body.top + 23;
    setToolTip(overLine ? QString::fromStdU16String(m_sRecipientsTip) : QString());
    const bool overRetry = m_rcRetry.right > m_rcRetry.left && p.x >= m_rcRetry.left && p.x < m_rcRetry.right &&
                           p.y >= m_rcRetry.top && p.y < m_rcRetry.bottom;
    if (overRetry)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void CSendVMsg::OnCloseCommand() { SendMessage(WM_CLOSE, 0, 0); }

LRESULT CSendVMsg::OnCloseMsg(WPARAM, LPARAM)
{
    CloseWindow();
    return 0;
}

void CSendVMsg::CloseWindow()
{
    if (IsDestroyed())
        return;
    try {
        IMainDlgHost* host = GetMainDlgHost();
        const bool signedOut = host && host->MainDlg() && !host->WasSignedIn();
        if (m_bServerDone || m_bServerFailed || m_bClosing || signedOut)
            m_usage.Abort();
        if (m_bClosing) {
            DestroyWindow();
            return;
        }
        const bool youTubeAtStake = m_bYouTubePending && HasYouTubeRecipient();
        if (!(m_usage.GetToken() != nullptr) && !youTubeAtStake) {
            DestroyWindow();
            return;
        }
        activateWindow();
        raise();
        CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxYesNoKind, Tr(u"Sending video message"),
                           Tr(u"Are you sure you want to cancel sending?"), false);
        box.m_nDefaultButton = 2;
        if (box.DoModal() != IDYES || IsDestroyed())
            return;
        if ((m_usage.GetToken() != nullptr) && m_bServerRunning) {
            // Destroyed when the aborted request reports back.
            m_bCancelled = true;
            m_usage.SoftAbort();
            hide();
        } else if (youTubeAtStake) {
            DestroyWindow();
        }
    } catch (...) {
        LogWrite(SENDVMSG_SITE(LOG_EXCEPTION), u"CSendVMsg::CloseWindow()");
    }
}

LRESULT CSendVMsg::OnDestroyMsg(WPARAM, LPARAM)
{
    try {
        if (m_pPage && !m_pPage->IsDestroyed())
            m_pPage->DestroyWindow();
        m_pPage.reset();
        if (m_pEntry) {
            m_pEntry->SetInUse(false);
            if (hist::CVODMgr* mgr = m_pEntry->GetOwner())
                mgr->OnChanged(0);
        }
        if (IMainDlgHost* host = GetMainDlgHost())
            host->OnModuleIsClosing(kModule, reinterpret_cast<LPARAM>(this));
    } catch (...) {
        LogWrite(SENDVMSG_SITE(LOG_EXCEPTION), u"CSendVMsg::OnDestroy()");
    }
    return win::ui::Window::DefWindowProc(WM_DESTROY, 0, 0);
}

void CSendVMsg::OnDraw(HDC target)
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
        GdiTPen rule(0x999999, 1);
        dc.DrawLine(rule, POINT{L + 8, T + 113}, POINT{R - 8, T + 113});
    }
    GdiTFont bold(u"Arial", 14, 1);
    dc.DrawText(SendVMsgFormat(Tr(u"To: %s"), m_sRecipients.c_str()), bold, RECT{L + 12, T + 5, L + 427, T + 23},
                DT_LEFT | DT_END_ELLIPSIS | DT_WORDBREAK, 0xFFFFFF, CLR_INVALID, true);
    GdiTFont font(u"Tahoma", 11, 0);
    auto text = [&](const std::u16string& s, const RECT& r, UINT format) {
        dc.DrawText(s, font, r, format, 0x000000, CLR_INVALID, true);
    };
    auto result = [&](bool failed, int y) {
        if (const BitmapCore* icon = failed ? m_iconFailed.get() : m_iconDone.get())
            icon->DrawAt(target, R - 130, y);
        text(failed ? Tr(u"Failed") : Tr(u"Completed"), RECT{R - 105, y, R + 15, y + 20}, DT_LEFT | DT_SINGLELINE);
    };
    if (m_nMode != kModeYouTubeOnly) {
        text(m_sServerTitle, RECT{L + 8, T + 35, L + 423, T + 55}, DT_LEFT | DT_SINGLELINE);
        text(m_sServerSizes, RECT{L + 177, T + 35, L + 294, T + 55}, DT_RIGHT | DT_SINGLELINE);
        if (m_bServerRunning) {
            text(m_sServerPercent, RECT{R - 130, T + 51, R - 10, T + 71}, DT_LEFT | DT_SINGLELINE);
        } else if (m_bServerFailed) {
            result(true, T + 51);
            GdiTFont link(u"Tahoma", 11, 4);
            dc.DrawText(Tr(u"Retry"), link, m_rcRetry, DT_LEFT | DT_SINGLELINE, 0xFF9900, CLR_INVALID, true);
        } else {
            result(false, T + 51);
        }
    }
    if (!m_bCompact) {
        const int y = m_nMode == kModeYouTubeOnly ? T - 22 : T;
        text(m_sYouTubeTitle, RECT{L + 8, y + 72, L + 423, y + 92}, DT_LEFT | DT_SINGLELINE);
        text(m_sYouTubeSizes, RECT{L + 177, y + 72, L + 294, y + 92}, DT_RIGHT | DT_SINGLELINE);
        if (m_bYouTubePending)
            text(m_sYouTubePercent, RECT{R - 130, y + 88, R - 10, y + 108}, DT_LEFT | DT_SINGLELINE);
        else
            result(m_bYouTubeFailed, y + 88);
    }
}
