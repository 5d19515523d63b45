#include "guidlgs/VMsgWnd.h"

#include "devices/MediaDeviceMgr.h"
#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/HelpTopic.h"
#include "guiutils/SkinPictures.h"
#include "model/ClientMetric.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/Messages.h"
#include "platform/win/Format.h"
#include "platform/win/Text.h"
#include "platform/win/LocalTime.h"
#include "rosterui/AddContactsDlg.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "services/AppIds.h"
#include "services/AppShell.h"
#include "services/DeviceEvents.h"
#include "services/MainDlg.h"
#include "services/MetricEvents.h"
#include "services/UsageReporting.h"

#include <QApplication>
#include <QKeyEvent>

#include <cstdio>
#include <filesystem>
#include <system_error>

using namespace win::ui;

namespace {

#define VMSG_SITE(level) LOG_SITE_NAMED("vmsg", u"VMwsgWnd", level)

constexpr UINT kTopStrip = 17017, kCameraOnIcon = 5145, kCameraOffIcon = 5144, kDividerPicture = 5304,
               kDetailIcon = 5688, kLoadingGif = 2024;
constexpr UINT kBackStrip = 5113, kVMsgWndSendStrip = 5114, kVMsgWndRemoveStrip = 5126, kSaveAsStrip = 5303, kVMsgWndHelpStrip = 6911,
               kReplyStrip = 5714, kForwardStrip = 5713, kEmailStrip = 5139, kMobileStrip = 5693, kYouTubeStrip = 5718;

// Rectangles of the right-hand column and the time texts, relative to the body's top left.
constexpr RECT kHeaderRect{321, 36, 566, 57};
constexpr RECT kTreeRect{328, 63, 626, 400};
constexpr RECT kSubjectRect{326, 412, 628, 447};
constexpr RECT kDurationRect{10, 323, 190, 339};
constexpr RECT kCurrentTimeRect{277, 333, 317, 349};
constexpr RECT kMaxLengthRect{248, 349, 328, 365};
constexpr RECT kVideoArea{11, 64, 309, 306};
constexpr RECT kSliderRect{6, 339, 281, 343};
constexpr RECT kStatusArea{10, 35, 310, 61};

using i18n::Tr;

RECT Offset(const RECT& r, int dx, int dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

std::u16string VMsgWndFormat(const char* format, long a, long b = 0)
{
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return win::Utf8ToUtf16(text);
}

std::u16string MinSec(DWORD ms) { return VMsgWndFormat("%.2ld:%.2ld", static_cast<long>(ms / 60000), static_cast<long>((ms % 60000) / 1000)); }

// A subject as the edit shows it: its first line break as a Windows line end.
std::u16string EditSubject(std::u16string subject)
{
    const size_t at = subject.find(u'\n');
    if (at != std::u16string::npos && (at == 0 || subject[at - 1] != u'\r'))
        subject.insert(at, u"\r");
    return subject;
}

bool SameNameNoCase(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (win::WCharToLower(a[i]) != win::WCharToLower(b[i]))
            return false;
    return true;
}

std::u16string ReplaceFirst(std::u16string text, std::u16string_view what, const std::u16string& with)
{
    const size_t at = text.find(what);
    if (at != std::u16string::npos)
        text.replace(at, what.size(), with);
    return text;
}

} // namespace

BEGIN_MESSAGE_MAP(CVMsgWnd, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CVMsgWnd::OnCreateMsg)
ON_MESSAGE(WM_CLOSE, &CVMsgWnd::OnCloseMsg)
ON_MESSAGE(WM_DESTROY, &CVMsgWnd::OnDestroyMsg)
ON_MESSAGE(WM_NCDESTROY, &CVMsgWnd::OnNcDestroyMsg)
ON_MESSAGE(WM_TIMER, &CVMsgWnd::OnTimerMsg)
ON_WM_LBUTTONDOWN()
ON_MESSAGE(WM_VM_TIME, &CVMsgWnd::OnTimeChanged)
ON_MESSAGE(WM_VM_TIME_LIMIT, &CVMsgWnd::OnTimeLimit)
ON_MESSAGE(WM_VM_UPDATE_BTNS, &CVMsgWnd::OnVMUpdateBtns)
ON_MESSAGE(WM_VM_REC_STATE, &CVMsgWnd::OnRecStateChanged)
ON_MESSAGE(WM_VM_CAPTURE_OPENED, &CVMsgWnd::OnCaptureOpened)
ON_MESSAGE(WM_VM_RENDER_OPENED, &CVMsgWnd::OnRenderOpened)
ON_MESSAGE(WM_VM_VIDEO_STATE, &CVMsgWnd::OnVideoState)
ON_MESSAGE(WM_VM_FILE_LOADED, &CVMsgWnd::OnFileLoaded)
ON_MESSAGE(WM_VM_REC_MODE, &CVMsgWnd::OnRecMode)
ON_MESSAGE(WM_VM_MIC_LEVEL, &CVMsgWnd::OnMicLevel)
ON_MESSAGE(WM_VM_SPK_LEVEL, &CVMsgWnd::OnSpeakerLevel)
ON_MESSAGE(WM_CONTROLLER_NOTIFY, &CVMsgWnd::OnControllerNotify)
ON_MESSAGE(WM_ERRORMSG_CLOSE, &CVMsgWnd::OnErrorMsgClosed)
ON_MESSAGE(WM_CHECKBOX_TOGGLED, &CVMsgWnd::OnCheckBoxToggled)
ON_MESSAGE(WM_ADDCONTACTS_CLOSED, &CVMsgWnd::OnContactsPickerClosed)
ON_MESSAGE(WM_VC_ADDUSERS, &CVMsgWnd::OnAddUsers)
ON_MESSAGE(WM_VC_DROPUSERS, &CVMsgWnd::OnDropUsers)
ON_MESSAGE(WM_GROUPTREE_RBUTTONDOWN, &CVMsgWnd::OnTreeButtonDown)
ON_MESSAGE(WM_GROUPTREE_ITEM_RBUTTONDOWN, &CVMsgWnd::OnRButtonDownTree)
ON_MESSAGE(WM_GROUPTREE_ITEM_DBLCLK, &CVMsgWnd::OnLButtonDClickedTree)
ON_COMMAND(IDC_VM_BACK, &CVMsgWnd::OnBack)
ON_COMMAND(IDC_VM_SEND, &CVMsgWnd::OnSend)
ON_COMMAND(IDC_VM_REMOVE, &CVMsgWnd::OnRemoveRecipients)
ON_COMMAND(IDC_VM_SAVEAS, &CVMsgWnd::OnSaveAs)
ON_COMMAND(IDC_VM_REPLY, &CVMsgWnd::OnReply)
ON_COMMAND(IDC_VM_FORWARD, &CVMsgWnd::OnForward)
ON_COMMAND(IDC_VM_EMAIL, &CVMsgWnd::OnAddEmail)
ON_COMMAND(IDC_VM_MOBILE, &CVMsgWnd::OnAddMobile)
ON_COMMAND(IDC_VM_YOUTUBE, &CVMsgWnd::OnAddYouTube)
ON_COMMAND(IDC_VM_HELP, &CVMsgWnd::OnHelpButton)
ON_COMMAND(IDC_VM_CAMERA_ON, &CVMsgWnd::OnCameraOn)
ON_COMMAND(IDC_VM_CAMERA_OFF, &CVMsgWnd::OnCameraOff)
ON_CONTROL(EN_CHANGE, IDC_VM_SUBJECT, &CVMsgWnd::OnSubjectChanged)
END_MESSAGE_MAP()

CVMsgWnd::CVMsgWnd(int mode, hist::CVODMgrEntry* entry, std::shared_ptr<audio::IBackend> backend)
    : CVelmoBaseDlg(IDD, nullptr), m_nMode(mode), m_Controller(backend)
{
    EnsureSkinPictures();
    m_nFrameWidth = kBorder;
    m_nFrameHeight = kBorder;
    try {
        if (mode != kModeViewer && entry) {
            m_pEntry = hist::DynObjPtr<hist::CVODMgrEntry>(entry);
            entry->SetInUse(true);
            if (hist::CVODMgr* mgr = entry->GetOwner())
                mgr->OnChanged(1);
            m_sLanguage = entry->m_sLanguage;
            m_bEmailOnly = (entry->m_dwFlags & 0x3) != 0;
            if (mode == kModeOpen && entry->GetState() != hist::CVODMgrEntry::kStateOutbox &&
                entry->GetState() != hist::CVODMgrEntry::kStateDraft)
                m_bEmailOnly = false;
        }
        if (m_sLanguage.empty())
            m_sLanguage = i18n::MsgCatalog::GetLanguage();
        m_pRecorder = std::make_unique<CRecorder>(std::move(backend));
        m_pRecorder->SetNotify(this);
        m_TopStrip.LoadPngResource(nullptr, kTopStrip);
        m_CameraOnIcon.LoadPngResource(nullptr, kCameraOnIcon);
        m_CameraOffIcon.LoadPngResource(nullptr, kCameraOffIcon);
        m_Divider.LoadPngResource(nullptr, kDividerPicture);
        m_DetailIcon.LoadPngResource(nullptr, kDetailIcon);
        m_hTopPattern = MakePatternBitmap(m_TopStrip);
        if (g_pMediaDeviceMgr)
            g_pMediaDeviceMgr->Attach(this);
    } catch (...) {
        LogWrite(VMSG_SITE(LOG_EXCEPTION), u"CVMsgWnd::CVMsgWnd");
    }
    if (mode == kModeOpen || mode == kModeViewer) {
        m_nRecMode = 1;
        m_nStatus = kStMessageLoading;
    }
}

CVMsgWnd::~CVMsgWnd()
{
    try {
        Unregister();
        DetachAll();
        if (m_pDropTarget)
            Revoke();
        if (IMainDlgHost* host = GetMainDlgHost())
            host->OnModuleIsClosing(kModuleId, 1);
    } catch (...) {
        LogWrite(VMSG_SITE(LOG_EXCEPTION), u"CVMsgWnd::~CVMsgWnd");
    }
    try {
        if (m_pRecorder) {
            m_pRecorder->Destroy();
            m_pRecorder.reset();
        }
    } catch (...) {
        LogWrite(VMSG_SITE(LOG_EXCEPTION), u"CVMsgWnd::Destroy()");
    }
    if (m_hTopPattern)
        DeleteObject(m_hTopPattern);
    qApp->removeEventFilter(this);
}

BOOL CVMsgWnd::Create()
{
    if (!CreateModeless())
        return FALSE;
    show();
    return TRUE;
}

int CVMsgWnd::DoModal()
{
    m_bModal = true;
    return Dialog::DoModal();
}

void CVMsgWnd::SetLanguage(const std::u16string& code)
{
    m_sLanguage = code;
    LogWrite(VMSG_SITE(LOG_INFO), (u"CVMsgWnd::SetLanguage() - setting language to " + code).c_str());
}

CVMsgWnd::BusyGuard::BusyGuard(CVMsgWnd& wnd) : m_wnd(wnd)
{
    if (m_wnd.m_nBusy++ == 0 && m_wnd.GetSafeHwnd()) {
        m_wnd.setEnabled(false);
        m_wnd.setCursor(Qt::WaitCursor);
    }
}

CVMsgWnd::BusyGuard::~BusyGuard()
{
    if (--m_wnd.m_nBusy == 0 && m_wnd.GetSafeHwnd()) {
        m_wnd.setEnabled(true);
        m_wnd.unsetCursor();
    }
}

int CVMsgWnd::GetHelpTopic() const
{
    if (m_bEmailOnly)
        return 55;
    switch (m_nMode) {
    case kModeOpen:
    case kModeViewer: return 9;
    case kModeNew:
    case kModeReply:
    case kModeForward: return 8;
    default: return 25;
    }
}

BOOL CVMsgWnd::PreTranslateMessage(MSG* msg)
{
    if ((msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) &&
        (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE || msg->wParam == VK_SPACE)) {
        if (!m_Subject.GetSafeHwnd() || msg->hwnd != m_Subject.GetSafeHwnd())
            return TRUE;
    }
    return FALSE;
}

bool CVMsgWnd::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    const WPARAM vk = key == Qt::Key_Return || key == Qt::Key_Enter ? VK_RETURN
                      : key == Qt::Key_Escape                        ? VK_ESCAPE
                      : key == Qt::Key_Space                         ? VK_SPACE
                                                                     : 0;
    if (!vk)
        return false;
    // The target: the subject edit when the key is aimed at it or at its inner editor.
    MSG msg{};
    msg.hwnd = (widget == &m_Subject || m_Subject.isAncestorOf(widget)) ? m_Subject.GetSafeHwnd() : GetSafeHwnd();
    msg.message = event->type() == QEvent::KeyPress ? WM_KEYDOWN : WM_KEYUP;
    msg.wParam = vk;
    return PreTranslateMessage(&msg) != FALSE;
}

CBtnEx& CVMsgWnd::Button(UINT id)
{
    switch (id) {
    case IDC_VM_BACK: return m_btnBack;
    case IDC_VM_SEND: return m_btnSend;
    case IDC_VM_SAVEAS: return m_btnSaveAs;
    case IDC_VM_REPLY: return m_btnReply;
    case IDC_VM_FORWARD: return m_btnForward;
    case IDC_VM_REMOVE: return m_btnRemove;
    case IDC_VM_EMAIL: return m_btnEmail;
    case IDC_VM_MOBILE: return m_btnMobile;
    case IDC_VM_YOUTUBE: return m_btnYouTube;
    default: return m_btnHelp;
    }
}

RECT CVMsgWnd::BodyInWidget() const
{
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    return Offset(body, in.left(), in.top());
}

// ---- opening -------------------------------------------------------------------------------------

LRESULT CVMsgWnd::OnCreateMsg(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    Register(GetSafeHwnd(), nullptr);
    return 0;
}

BOOL CVMsgWnd::OnInitDialog()
{
    try {
        CVelmoBaseDlg::OnInitDialog();
        m_hSelf = GetSafeHwnd();
        if (IMainDlgHost* host = GetMainDlgHost()) {
            if (const DWORD seconds = host->GetMaxVMsgLength())
                m_nMaxSeconds = seconds;
            if (const DWORD seconds = host->GetMaxVMsgReplyLength())
                m_nReplyMaxSeconds = seconds;
        }
        qApp->installEventFilter(this);
        // The body is 634 x 526 inside the borders and the caption (the frame's insets are the
        // borders and the caption's top).
        resize(kBodyWidth + 2 * kBorder, kBodyHeight + kBorder + m_nCaptionHeight);
        CentreInWorkArea();
        if (IMainDlgHost* host = GetMainDlgHost())
            if (CSubject* subject = host->MainWindowSubject())
                subject->Attach(this);

        const RECT b = BodyInWidget();
        const int x = b.left, y = b.top;
        m_Controller.Create(x, b.bottom - 70, b.right, b.bottom, this);
        m_Slider.Create(WS_CHILD | WS_VISIBLE | TBS_NOTHUMB, Offset(kSliderRect, x, y), this, IDC_VM_SLIDER);
        m_Slider.SetRange(0, static_cast<int>(m_nMaxSeconds * 1000));
        m_Slider.SendMessage(TBM_SETPOS, TRUE, 0);

        for (CBtnEx* button : {&m_btnSend, &m_btnSaveAs, &m_btnReply, &m_btnForward, &m_btnRemove})
            button->m_crText = 0xFFFFFF;
        for (CBtnEx* button : {&m_btnSaveAs, &m_btnReply, &m_btnForward})
            button->m_nFontHeight = 12;
        m_btnBack.Create(u"", kBackStrip, this, IDC_VM_BACK, x + 6, y + 1, WS_DISABLED);
        m_btnSend.Create(u"", kVMsgWndSendStrip, this, IDC_VM_SEND, x + 42, y + 1, WS_DISABLED);
        m_btnSaveAs.Create(u"", kSaveAsStrip, this, IDC_VM_SAVEAS, x + 184, y + 1, WS_DISABLED);
        m_btnReply.Create(u"", kReplyStrip, this, IDC_VM_REPLY, x + 42, y + 1, WS_DISABLED);
        m_btnForward.Create(u"", kForwardStrip, this, IDC_VM_FORWARD, x + 184, y + 1, WS_DISABLED);
        m_btnRemove.Create(u"", kVMsgWndRemoveStrip, this, IDC_VM_REMOVE, x + 588, y + 32, WS_DISABLED);
        m_btnRemove.SetToolTipText(true, Tr(u"Remove selected items"));
        m_AddContacts.Create(Tr(u"Add"), this, IDC_VM_ADD, RECT{0, 0, 130, 26}, 0);
        m_AddContacts.hide();
        m_btnHelp.Create(u"", kVMsgWndHelpStrip, this, IDC_VM_HELP, x + 470, y + 6, 0);
        m_btnHelp.hide();
        m_btnEmail.Create(u"", kEmailStrip, this, IDC_VM_EMAIL, x + 542, y + 32, 0);
        m_btnYouTube.Create(u"", kYouTubeStrip, this, IDC_VM_YOUTUBE, x + 427, y + 32, 0);
        m_btnMobile.Create(u"", kMobileStrip, this, IDC_VM_MOBILE, x + 497, y + 32, 0);

        m_Error.Create(RECT{x + 8, y + 389, x + 308, y + 429}, this, IDC_VM_ERROR);
        m_AudioOnly.Create(Offset(kVideoArea, x, y), this, IDC_VM_AUDIOONLY);
        m_Loading.m_nResId = kLoadingGif;
        m_Loading.Create(u"", Offset(kVideoArea, x, y), this, IDC_VM_LOADING);
        m_Loading.hide();
        m_Subject.Create(WS_CHILD | WS_VISIBLE, Offset(kSubjectRect, x, y), this, IDC_VM_SUBJECT);
        m_Subject.m_crCueText = 0x797979;
        UpdateTexts(true);

        if (IsTreeShown()) {
            if (!m_Tree.CreateModeless())
                return -1;
            m_bTreeMade = true;
            const RECT t = Offset(kTreeRect, x, y);
            m_Tree.setGeometry(t.left, t.top, t.right - t.left, t.bottom - t.top);
            m_Tree.show();
            CGroupTree& tree = m_Tree.GetTree();
            tree.Init(FALSE);
            tree.SetViewMode(3);
            if (m_pEntry && m_pEntry->m_pUsers)
                tree.SetUsers(m_pEntry->m_pUsers.Get());
        }
        SetMode(m_nMode);

        // The recorder: the saved devices, audio only from its setting, the message's file.
        CSettingsReg::CVideo video;
        video.Load();
        RecorderDevices devices;
        devices.cameraName = video.Camera;
        if (devices.cameraName.empty() && g_pMediaDeviceMgr) {
            CVideoDeviceInfo first;
            if (g_pMediaDeviceMgr->GetFirstVideoDevice(first))
                devices.cameraName = first.strDevicePath;
        }
        CSettingsReg::CAudioDevices audio;
        audio.Reset();
        audio.Load();
        devices.microphone = audio.MicDeviceNameDS;
        devices.speakers = audio.SpkDeviceNameDS;
        CSettingsReg::CVideoMessages messages;
        messages.Load();
        std::u16string messageFile;
        if (m_nMode == kModeOpen && m_pEntry) {
            messageFile = m_pEntry->GetCurrentFilePath(false);
            m_sTimeText = m_pEntry->GetTimeText();
        }
        const RecorderParams params =
            VMsgWndRecorderParams(devices, messages.AudioOnly != 0, m_nMode, messageFile, m_sFilePath, m_nMaxSeconds);
        if (m_pRecorder && m_pRecorder->Create(params, this)) {
            if (CVideoWnd* preview = m_pRecorder->GetPreview()) {
                preview->hide();
                preview->setGeometry(x + kVideoArea.left, y + kVideoArea.top, 298, 242);
            }
        }
        m_Controller.Button(IDC_CTRL_PLAY).setFocus();
    } catch (...) {
        LogWrite(VMSG_SITE(LOG_EXCEPTION), u"CVMsgWnd::OnInitDialog()");
    }
    return TRUE;
}

bool CVMsgWnd::IsFromCase() const
{
    if (m_nMode == kModeViewer)
        return true;
    if (m_nMode != kModeOpen || !m_pEntry)
        return false;
    const int state = m_pEntry->GetState();
    return state != hist::CVODMgrEntry::kStateSent && state != hist::CVODMgrEntry::kStateOutbox &&
           state != hist::CVODMgrEntry::kStateDraft;
}

bool CVMsgWnd::AreRecipientsEditable() const
{
    if (m_nMode != kModeOpen && m_nMode != kModeViewer)
        return true;
    if (!m_pEntry)
        return false;
    const int state = m_pEntry->GetState();
    return state == hist::CVODMgrEntry::kStateOutbox || state == hist::CVODMgrEntry::kStateDraft;
}

std::u16string CVMsgWnd::HeaderText() const
{
    return Tr(IsFromCase() && m_nMode == kModeOpen ? u"From:" : u"To:");
}

void CVMsgWnd::ApplyLayout(bool allowAdd)
{
    const RECT b = BodyInWidget();
    const bool editable = AreRecipientsEditable();
    m_AddContacts.setGeometry(b.right - 134, b.top + 1, 130, 26);
    m_AddContacts.setVisible(editable && allowAdd);
    m_btnRemove.MoveTo(b.left + 588, b.top + 32);
    m_btnRemove.ApplyRect();
    m_btnEmail.MoveTo(b.left + 542, b.top + 32);
    m_btnEmail.ApplyRect();
    m_btnMobile.MoveTo(b.left + 497, b.top + 32);
    m_btnMobile.ApplyRect();
    m_btnYouTube.MoveTo(b.left + 427, b.top + 32);
    m_btnYouTube.ApplyRect();
    m_btnRemove.setVisible(editable);
    m_btnEmail.setVisible(editable);
    m_btnMobile.setVisible(editable);
    const CGlobalParams* params = CGlobalParams::GetInstance();
    m_btnYouTube.setVisible(editable && params && params->m_bShowYouTube != 0);
    if (m_Subject.GetSafeHwnd()) {
        const RECT s = Offset(kSubjectRect, b.left, b.top);
        m_Subject.setGeometry(s.left, s.top, s.right - s.left, s.bottom - s.top);
    }
}

void CVMsgWnd::SetPrompt(const std::u16string& prompt, bool force)
{
    if (m_pRecorder)
        if (CVideoWnd* preview = m_pRecorder->GetPreview())
            preview->SetText(prompt, force);
    m_AudioOnly.SetCaption(prompt);
}

void CVMsgWnd::UpdateTexts(bool replacePrompt)
{
    SetCaption(Tr(m_bEmailOnly ? u"Invite your friends by Velmo video message" : u"Record & send video message"));
    m_btnSend.SetText(Tr(u"Send"));
    m_btnSaveAs.SetText(Tr(u"Save As"));
    m_btnReply.SetText(Tr(u"Reply"));
    m_btnForward.SetText(Tr(u"Forward"));
    m_btnReply.SetToolTipText(true, Tr(u"Reply"));
    m_btnForward.SetToolTipText(true, Tr(u"Forward the message"));
    m_btnBack.SetToolTipText(true, Tr(u"Back"));
    if (m_btnRemove.isVisible())
        m_btnRemove.SetToolTipText(true, Tr(u"Remove contacts"));
    m_btnEmail.SetToolTipText(true, Tr(u"Add e-mail recipients"));
    m_btnMobile.SetToolTipText(true, Tr(u"Add mobile recipients"));
    m_btnYouTube.SetToolTipText(true, Tr(u"Click to upload your video message to YouTube"));
    m_btnHelp.SetToolTipText(true, Tr(u"Help"));
    m_AddContacts.m_strLabel = Tr(u"Add");
    m_AddContacts.SetWindowText(m_AddContacts.m_strLabel);
    const bool recording = m_nMode == kModeNew || m_nMode == kModeReply;
    const bool playing = m_nMode == kModeOpen || m_nMode == kModeViewer;
    if (recording || playing)
        SetPrompt(Tr(recording ? u"Click the red button to start recording" : u"Click 'Play' to start"), replacePrompt);
    m_Loading.SetWindowText(Tr(m_nMode == kModeOpen ? u"Message loading..." : u"Webcam loading..."));
    if (m_Controller.GetSafeHwnd())
        m_Controller.UpdateTexts();
    ApplyLayout(!m_bEmailOnly);
}

void CVMsgWnd::OnLangChanged()
{
    if (!GetSafeHwnd() || IsDestroyed())
        return;
    UpdateTexts(false);
    if (m_Subject.GetWindowText().empty())
        m_Subject.SetCueText(Tr(u"Enter a short message"));
    if (m_pEntry && m_nMode == kModeOpen)
        m_sTimeText = m_pEntry->GetTimeText();
    Invalidate();
}

std::u16string CVMsgWnd::GetSubject() const { return const_cast<CEditMsgVelmo&>(m_Subject).GetWindowText(); }

void CVMsgWnd::SetSubjectText(const std::u16string& subject) { m_Subject.SetWindowText(EditSubject(subject)); }

void CVMsgWnd::SetMode(int mode)
{
    LogWrite(VMSG_SITE(LOG_INFO), u"SetMode call m_pRecorder->Stop()");
    if (m_pRecorder)
        m_pRecorder->Stop();
    m_nMode = mode;
    if (!GetSafeHwnd() || IsDestroyed())
        return;
    const RECT b = BodyInWidget();
    if (!m_nReady)
        m_nStatus = kStWebcamLoading;
    m_btnSaveAs.MoveTo(b.left + 184, b.top + 1);
    m_btnSaveAs.ApplyRect();
    ApplyLayout(!m_bEmailOnly);
    m_btnYouTube.setEnabled(true);

    const int state = m_pEntry ? m_pEntry->GetState() : hist::CVODMgrEntry::kStateNone;
    const bool outboxOrDraft = state == hist::CVODMgrEntry::kStateOutbox || state == hist::CVODMgrEntry::kStateDraft;
    auto set = [](CBtnEx& button, bool shown, bool enabled) {
        button.setVisible(shown);
        button.setEnabled(enabled);
    };
    switch (mode) {
    case kModeNew:
        set(m_btnBack, true, false);
        set(m_btnSend, true, false);
        set(m_btnSaveAs, true, false);
        set(m_btnReply, false, m_btnReply.isEnabled());
        set(m_btnForward, false, false);
        m_Subject.setEnabled(true);
        break;
    case kModeOpen:
        set(m_btnBack, true, false);
        if (outboxOrDraft) {
            set(m_btnSend, true, true);
            set(m_btnSaveAs, true, true);
            set(m_btnReply, false, false);
            set(m_btnForward, false, false);
            m_Subject.setEnabled(true);
        } else {
            set(m_btnSend, false, false);
            m_btnSaveAs.MoveTo(b.left + 332, b.top + 1);
            m_btnSaveAs.ApplyRect();
            set(m_btnSaveAs, true, true);
            bool buddy = false;
            if (m_pEntry && m_pEntry->m_pUsers && m_pEntry->m_pUsers->GetCount() > 0)
                if (CObjPtr<CGUIUser> first = m_pEntry->m_pUsers->GetAt(0))
                    buddy = first->GetUserType() == 6;
            set(m_btnReply, !buddy,
                state == hist::CVODMgrEntry::kStateReceived || state == hist::CVODMgrEntry::kStateDownloaded);
            set(m_btnForward, true, true);
            m_Subject.setEnabled(false);
        }
        break;
    case kModeReply:
    case kModeForward:
        set(m_btnBack, true, true);
        set(m_btnSend, true, false);
        set(m_btnSaveAs, true, false);
        set(m_btnReply, false, false);
        set(m_btnForward, false, false);
        m_Subject.setEnabled(true);
        break;
    case kModeViewer:
        set(m_btnBack, true, false);
        set(m_btnSend, true, false);
        set(m_btnSaveAs, true, false);
        set(m_btnReply, false, m_btnReply.isEnabled());
        set(m_btnForward, false, m_btnForward.isEnabled());
        m_Subject.setEnabled(false);
        break;
    default: break;
    }
    if (mode == kModeOpen || mode == kModeViewer)
        m_Error.hide();

    CObjPtr<CGUIUser> self = GetSignedInUser();
    switch (mode) {
    case kModeNew:
        if (m_pEntry && m_pEntry->m_sEmailSubject.empty()) {
            if (!m_bEmailOnly) {
                const std::u16string name = self ? self->GetGuiName() : std::u16string();
                m_pEntry->m_sEmailSubject = ReplaceFirst(Tr(u"%s sent you an Velmo video message."), u"%s", name);
            } else {
                m_pEntry->m_sEmailSubject = Tr(u"Join me on Velmo.");
            }
        }
        SetPrompt(Tr(u"Click the red button to start recording"), false);
        if (!m_bRCreated) {
            ShowLoading(true);
            if (self)
                m_AudioOnly.SetUser(self);
            if (m_pEntry && (m_pEntry->m_dwFlags & hist::CVODMgrEntry::kFlagAllByEmail))
                SetSubjectText(m_pEntry->m_sSubject);
        }
        break;
    case kModeOpen: {
        SetStatus(kStMessageLoading);
        m_Controller.Button(IDC_CTRL_PLAY).setEnabled(false);
        m_AudioOnly.hide();
        ShowLoading(true);
        if (m_pEntry) {
            if (m_pRecorder && m_pRecorder->IsCreated())
                m_pRecorder->LoadFile(m_pEntry->GetCurrentFilePath(false));
            SetSubjectText(m_pEntry->m_sSubject);
            if (m_pEntry->m_pUsers) {
                // The YouTube recipient shows as the upload it stands for; a message has one upload.
                for (size_t i = 0; i < m_pEntry->m_pUsers->GetCount(); ++i) {
                    CObjPtr<CGUIUser> user = m_pEntry->m_pUsers->GetAt(i);
                    if (user && user->IsYouTubeUser()) {
                        user->SetDisplayName(Tr(u"YouTube - upload to my channel"));
                        m_btnYouTube.setEnabled(false);
                    }
                }
                if (m_bTreeMade)
                    m_Tree.GetTree().SetUsers(m_pEntry->m_pUsers.Get());
            }
            CObjPtr<CGUIUser> shown = self;
            if (IsFromCase() && m_pEntry->m_pUsers && m_pEntry->m_pUsers->GetCount() > 0)
                shown = m_pEntry->m_pUsers->GetAt(0);
            if (shown)
                m_AudioOnly.SetUser(shown);
        }
        break;
    }
    case kModeReply:
        LogWrite(VMSG_SITE(LOG_INFO), VMsgWndFormat("m_bRCreated = %ld, m_stVideoCap = %ld", m_bRCreated ? 1 : 0, static_cast<long>(m_stVideoCap)).c_str());
        if (!m_bRCreated) {
            ShowLoading(true);
        } else if (m_stVideoCap == 2) {
            m_Error.ShowMessage(g_pMediaDeviceMgr && g_pMediaDeviceMgr->GetVideoDeviceCount() > 0 ? 30 : 31);
            ShowPreview(false);
            SetStatus(kStNoCamera);
        } else {
            ShowPreview(true);
            SetStatus(m_stVideoCap == 1 ? kStCameraOff : kStCameraOn);
        }
        SetSubjectText(ReplaceFirst(Tr(u"RE: %s"), u"%s", GetSubject()));
        if (self)
            m_AudioOnly.SetUser(self);
        if (m_pRecorder)
            m_pRecorder->SetRecMode(0);
        SetPrompt(Tr(u"Click the red button to start recording"), false);
        break;
    case kModeForward: {
        SetStatus(kStMessageTime);
        m_bChanged = true;
        if (m_bTreeMade)
            m_Tree.GetTree().SetUsers(CObjPtr<CGUIUsers>(new CGUIUsers).Get());
        const std::u16string subject = GetSubject();
        SetSubjectText(subject.empty() ? Tr(u"FW: ") : ReplaceFirst(Tr(u"FW: %s"), u"%s", subject));
        SetPrompt(Tr(u"Click 'Play' to start"), false);
        break;
    }
    case kModeViewer:
        SetStatus(kStMessageLoading);
        ShowLoading(true);
        if (m_pRecorder && m_pRecorder->IsCreated()) {
            m_pRecorder->SetRecMode(1);
            m_pRecorder->LoadFile(m_sFilePath);
        }
        m_Controller.Button(IDC_CTRL_PLAY).setEnabled(false);
        break;
    default: break;
    }
    PostMessage(WM_VM_UPDATE_BTNS, 0, 0);
    Invalidate();
}

// ---- painting ------------------------------------------------------------------------------------

void CVMsgWnd::OnDraw(HDC target)
{
    RECT body;
    GetBodyRect(&body);
    const int x = body.left, y = body.top;
    CDCEx dc(target);
    dc.FillSolidRect(0x000000, body);
    if (m_hTopPattern)
        dc.TilePattern(m_hTopPattern, RECT{x, y, body.right, y + 30}, POINT{x, y});
    dc.FillSolidRect(0x333333, RECT{x, y + 29, x + 316, y + 458});
    {
        GdiTPen line(0x4D4D4D, 1);
        dc.DrawLine(line, POINT{x + 317, y + 458}, POINT{x + 317, y + 29});
    }
    if (m_Divider.GetWidth() > 0)
        m_Divider.DrawAt(target, x + (m_nMode == kModeOpen ? 322 : 177), y + 5);

    // Ticks under the slider: every fifth of its width.
    const int sliderLeft = x + kSliderRect.left, sliderRight = x + kSliderRect.right;
    const int step = (kSliderRect.right - kSliderRect.left) / 5 - 2;
    {
        GdiTPen tick(0x717171, 1);
        for (int t = sliderLeft + 10; step > 0 && t <= sliderRight; t += step)
            dc.DrawLine(tick, POINT{t, y + 349}, POINT{t, y + 346});
    }
    GdiTFont font(u"Tahoma", 11, 0);
    dc.DrawText(u"0", font, RECT{x + 8, y + 349, x + 48, y + 365}, DT_LEFT | DT_SINGLELINE, 0xB5B5B5, CLR_INVALID, true);
    dc.DrawText(ReplaceFirst(Tr(u"%d min."), u"%d", VMsgWndFormat("%ld", static_cast<long>(m_nMaxSeconds / 60))), font,
                Offset(kMaxLengthRect, x, y), DT_RIGHT | DT_SINGLELINE, 0xB5B5B5, CLR_INVALID, true);
    dc.DrawText(MinSec(m_nCurrentTime.load()), font, Offset(kCurrentTimeRect, x, y), DT_CENTER | DT_SINGLELINE, 0xB5B5B5,
                CLR_INVALID, true);

    const std::u16string duration = DurationText();
    if (!duration.empty())
        dc.DrawText(u"<B>" + Tr(u"Duration:") + u"</B> " + duration, font, Offset(kDurationRect, x, y),
                    DT_LEFT | DT_SINGLELINE, 0xD6D6D6);
    {
        GdiTPen frame(0xFFFFFF, 1);
        dc.FrameRect(frame, RECT{x + 10, y + 63, x + 310, y + 307});
    }
    DrawStatusLine(target, body);
    if (IsTreeShown()) {
        GdiTPen frame(0x4D4D4D, 1);
        dc.FrameRect(frame, RECT{x + kTreeRect.left - 2, y + kTreeRect.top - 2, x + kTreeRect.right + 2, y + kTreeRect.bottom + 2});
    }
    if (IsTreeShown() || m_nMode == kModeViewer) {
        std::u16string header = HeaderText();
        if (m_bTreeMade && !(IsFromCase() && m_nMode == kModeOpen)) {
            const UINT items = m_Tree.GetTree().GetCount();
            if (items > 0)
                header += VMsgWndFormat(" (%ld)", static_cast<long>(items));
        }
        const RECT h = Offset(kHeaderRect, x, y);
        dc.DrawText(header, font, RECT{h.left + 6, h.top + 2, h.right - 6, h.bottom - 2}, DT_LEFT | DT_VCENTER | DT_SINGLELINE,
                    0xC9C9C9, CLR_INVALID, true);
    }
    if (m_nMode == kModeViewer) {
        for (int top : {72, 261}) {
            if (m_DetailIcon.GetWidth() > 0)
                m_DetailIcon.DrawAt(target, x + 335, y + top);
            dc.DrawText(Tr(u"No details available"), font, RECT{x + 355, y + top, x + 505, y + top + 15},
                        DT_LEFT | DT_VCENTER | DT_SINGLELINE, 0x008CEA, CLR_INVALID, true);
        }
    }
}

std::u16string CVMsgWnd::DurationText()
{
    // The recorder's length once it holds one, the running time while recording.
    if (m_nRecState == CRecorderBase::rState_None || !m_pRecorder)
        return {};
    const bool content = HasContent();
    if (m_nRecState == CRecorderBase::rState_Stopped || m_nRecState == CRecorderBase::rState_Played ||
        (m_nRecState == CRecorderBase::rState_Recording && content)) {
        DWORD d = m_pRecorder->GetDuration();
        // A played message under one minute shows at least one second.
        if ((m_nMode == kModeOpen || m_nMode == kModeForward || m_nMode == kModeViewer) && d < 1000 && content)
            d = 1000;
        return MinSec(d);
    }
    return MinSec(m_nCurrentTime.load());
}

std::u16string CVMsgWnd::StatusText(int code) const
{
    switch (code) {
    case kStWebcamLoading: return Tr(u"Webcam loading...");
    case kStMessageLoading: return Tr(u"Message loading...");
    case kStCameraOn: return Tr(u"Camera on");
    case kStCameraOff: return Tr(u"Camera off");
    case kStNoCamera: return Tr(u"No camera");
    case kStRecording: return Tr(u"Recording...");
    case kStStoppedRecording: return Tr(u"Stopped recording");
    case kStStopped: return Tr(u"Stopped");
    case kStPlaying: return Tr(u"Playing...");
    case kStMessageTime: return m_nMode == kModeForward ? std::u16string() : m_sTimeText;
    default: return {};
    }
}

void CVMsgWnd::DrawStatusLine(HDC target, const RECT& body)
{
    CDCEx dc(target);
    const int x = body.left, y = body.top;
    const bool icon = m_nStatus >= kStCameraOn && m_nStatus <= kStNoCamera;
    if (icon) {
        const BitmapCore& picture = m_nStatus == kStCameraOn ? m_CameraOnIcon : m_CameraOffIcon;
        if (picture.GetWidth() > 0)
            picture.DrawAt(target, x + 10, y + 37);
    }
    const std::u16string text = StatusText(m_nStatus);
    if (text.empty())
        return;
    GdiTFont font(u"Tahoma", 11, m_nStatus == kStMessageTime ? 0 : 1);
    RECT r{x + 10, y + 39, x + 188, y + 54};
    if (icon)
        r = Offset(r, 27, 0);
    const SIZE size = dc.MeasureText(text.c_str(), static_cast<int>(text.size()), font.GetSafeHandle());
    UINT format = DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS;
    if (size.cx + (icon ? 29 : 2) > 137 || m_nStatus == kStMessageTime) {
        format = DT_LEFT | DT_WORDBREAK;
        r.top -= 5;
        r.right = x + 145;
        r.bottom += 15;
    }
    dc.DrawText(text, font, r, format, StatusColour(m_nStatus), CLR_INVALID, true);
}

void CVMsgWnd::RepaintHeader() { RepaintBody(kHeaderRect); }

void CVMsgWnd::MoveTreeToItsPlace()
{
    if (!m_bTreeMade)
        return;
    const RECT b = BodyInWidget();
    const RECT t = Offset(kTreeRect, b.left, b.top);
    m_Tree.setGeometry(t.left, t.top, t.right - t.left, t.bottom - t.top);
}

void CVMsgWnd::RepaintBody(const RECT& bodyRelative)
{
    const RECT b = BodyInWidget();
    const RECT r = Offset(bodyRelative, b.left, b.top);
    InvalidateRect(&r);
}

void CVMsgWnd::SetStatus(int code)
{
    m_nStatus = code;
    RepaintBody(kStatusArea);
}

// ---- the recorder's callbacks (recorder's threads) --------------------------------------------------

void CVMsgWnd::PostToSelf(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Posting by handle: a window already gone takes nothing.
    if (HWND self = m_hSelf.load())
        PostMessageW(self, message, wParam, lParam);
}

void CVMsgWnd::Recorder_OnStateChanged(DWORD state) { PostToSelf(WM_VM_REC_STATE, 0, state); }
void CVMsgWnd::Recorder_OnMicLevel(WORD level, bool voice) { PostToSelf(WM_VM_MIC_LEVEL, level & 0xFFFF, voice ? 1 : 0); }
void CVMsgWnd::Recorder_OnPlayLevel(DWORD level) { PostToSelf(WM_VM_SPK_LEVEL, level & 0xFFFF, 0); }
void CVMsgWnd::Recorder_OnRecordTime(DWORD ms)
{
    if (m_nCurrentTime.exchange(ms) != ms)
        PostToSelf(WM_VM_TIME, 0, 0);
}
void CVMsgWnd::Recorder_OnPlayTime(DWORD ms) { Recorder_OnRecordTime(ms); }
void CVMsgWnd::Recorder_OnTimeLimit() { PostToSelf(WM_VM_TIME_LIMIT, 0, 0); }
void CVMsgWnd::Recorder_OnAudioCaptureStatus(DWORD status) { PostToSelf(WM_VM_CAPTURE_OPENED, 0, status); }
void CVMsgWnd::Recorder_OnAudioRenderStatus(DWORD status) { PostToSelf(WM_VM_RENDER_OPENED, 0, status); }
void CVMsgWnd::Recorder_OnVideoStatus(DWORD status) { PostToSelf(WM_VM_VIDEO_STATE, 0, status); }
void CVMsgWnd::Recorder_OnVideoDevice(const std::u16string&) {}
void CVMsgWnd::Recorder_OnFileLoaded(DWORD result, const std::u16string& subject)
{
    {
        std::lock_guard<std::mutex> l(m_subjectLock);
        m_sFileSubject = subject;
    }
    PostToSelf(WM_VM_FILE_LOADED, 0, result);
}
void CVMsgWnd::Recorder_OnRecModeChanged(DWORD mode) { PostToSelf(WM_VM_REC_MODE, 0, mode); }
void CVMsgWnd::Recorder_OnPlayFinished() {}

// ---- the recorder's state on the GUI thread -------------------------------------------------------

bool CVMsgWnd::HasContent() { return m_pRecorder && m_pRecorder->HasAudio(); }

void CVMsgWnd::ShowPreview(bool video)
{
    if (m_pRecorder)
        if (CVideoWnd* preview = m_pRecorder->GetPreview())
            preview->setVisible(video);
    m_AudioOnly.setVisible(!video);
}

void CVMsgWnd::ShowLoading(bool show)
{
    m_Loading.setVisible(show);
    if (show)
        m_Loading.Play();
    RepaintBody(kStatusArea);
}

LRESULT CVMsgWnd::OnRecStateChanged(WPARAM, LPARAM lParam)
{
    try {
        const DWORD s = static_cast<DWORD>(lParam);
        const DWORD previous = m_nRecState;
        if (s == CRecorderBase::rState_Played) {
            SetStatus(kStPlaying);
            ShowPreview(!(m_pRecorder && m_pRecorder->IsVideoOff()));
            ReportPlayed();
        } else if (s == CRecorderBase::rState_Recording) {
            m_bChanged = true;
            SetStatus(kStRecording);
            m_btnSend.setEnabled(false);
            m_btnSaveAs.setEnabled(false);
            m_Subject.setEnabled(false);
            SetTimer(IDT_VM_NO_SPEECH, kNoSpeechMs);
        } else if (s == CRecorderBase::rState_Stopped) {
            if (m_nMode == kModeNew || m_nMode == kModeReply) {
                if (previous == CRecorderBase::rState_Recording) {
                    SetStatus(kStStoppedRecording);
                    // The new recording is kept in Drafts at once.
                    if (!m_bCloseWithoutAsking)
                        SafeMsgToDraft();
                } else if (previous == CRecorderBase::rState_Stopped) {
                    if (m_nMode == kModeNew)
                        SetStatus(kStMessageTime);
                } else
                    SetStatus(kStStopped);
            } else {
                SetStatus(kStMessageTime);
            }
            KillTimer(IDT_VM_NO_SPEECH);
            if (m_nMode == kModeNew || m_nMode == kModeReply)
                m_Subject.setEnabled(true);
            m_Controller.MicLevel().m_nLevel = 0;
            m_Controller.SpeakerLevel().m_nLevel = 0;
            m_Controller.MicLevel().Invalidate();
            m_Controller.SpeakerLevel().Invalidate();
            RepaintBody(kDurationRect);
        }
        m_nRecState = s;
        UpdateCameraButton();
        PostMessage(WM_VM_UPDATE_BTNS, 0, 0);
        const bool stopped = s == CRecorderBase::rState_Stopped;
        m_Controller.Button(IDC_CTRL_SPEAKER_MENU)
            .setEnabled(stopped && (m_nMode == kModeNew || m_nMode == kModeOpen || m_nMode == kModeReply));
        m_Controller.Button(IDC_CTRL_MIC_MENU).setEnabled(stopped && (m_nMode == kModeNew || m_nMode == kModeReply));
        if (m_stVideoCap == 2)
            UpdateCameraButton();
    } catch (...) {
        LogWrite(VMSG_SITE(LOG_EXCEPTION), u"CVMsgWnd::OnRecStateChanged()");
    }
    return 0;
}

LRESULT CVMsgWnd::OnCaptureOpened(WPARAM, LPARAM result)
{
    m_nMicResult = static_cast<DWORD>(result);
    if (m_nMicResult == 2) {
        ShowLoading(false);
        m_Error.IconKind = CErrorMsg::kMicrophoneIcon;
        m_Error.ShowMessage(68);
    } else if (m_Error.isVisible() && m_Error.GetCode() == 68) {
        m_Error.hide();
    }
    m_nReady |= kReadyMic;
    CheckReady();
    return 0;
}

LRESULT CVMsgWnd::OnRenderOpened(WPARAM, LPARAM result)
{
    m_nSpeakerResult = static_cast<DWORD>(result);
    if (m_nSpeakerResult == 2) {
        ShowLoading(false);
        m_Error.IconKind = CErrorMsg::kNoIcon;
        m_Error.ShowMessage(69);
    } else if (m_Error.isVisible() && m_Error.GetCode() == 69) {
        m_Error.hide();
    }
    m_nReady |= kReadySpeakers;
    CheckReady();
    return 0;
}

LRESULT CVMsgWnd::OnVideoState(WPARAM, LPARAM state)
{
    m_stVideoCap = static_cast<DWORD>(state);
    if (m_stVideoCap == 2 && (m_nMode == kModeNew || m_nMode == kModeReply)) {
        m_Error.ShowMessage(g_pMediaDeviceMgr && g_pMediaDeviceMgr->GetVideoDeviceCount() > 0 ? 30 : 31);
        SendMessage(WM_CONTROLLER_NOTIFY, CN_STOP, 0);
        m_bCameraOnRequest = true;
    } else if (m_Error.isVisible() && (m_Error.GetCode() == 30 || m_Error.GetCode() == 31)) {
        m_Error.hide();
    }
    UpdateCameraButton();
    m_nReady |= kReadyCamera;
    CheckReady();
    if (m_stVideoCap != 2 && m_bCameraOnRequest) {
        m_Controller.Button(IDC_CTRL_STOP_CAMERA).show();
        m_Controller.Button(IDC_CTRL_START_CAMERA).hide();
        m_Controller.Button(IDC_CTRL_CAMERA_MENU).setEnabled(true);
        SendMessage(WM_CONTROLLER_NOTIFY, CN_CAMERA, 1);
        m_bCameraOnRequest = false;
    }
    return 0;
}

LRESULT CVMsgWnd::OnFileLoaded(WPARAM, LPARAM result)
{
    m_nFileResult = static_cast<DWORD>(result);
    if (m_nFileResult == 1)
        m_Error.ShowMessage(13);
    else if (m_nFileResult == 2)
        m_Error.ShowMessage(14);
    m_nReady |= kReadyFile;
    CheckReady();
    std::u16string subject;
    {
        std::lock_guard<std::mutex> l(m_subjectLock);
        subject = m_sFileSubject;
    }
    const int state = m_pEntry ? m_pEntry->GetState() : hist::CVODMgrEntry::kStateNone;
    if (!subject.empty() && m_nMode != kModeReply && m_nMode != kModeForward &&
        state != hist::CVODMgrEntry::kStateOutbox && state != hist::CVODMgrEntry::kStateDraft)
        SetSubjectText(subject);
    return 0;
}

void CVMsgWnd::CheckReady()
{
    if (m_nRecMode == 1) {
        if ((m_nReady & kReadyAll) == kReadyAll) {
            m_bRCreated = true;
            ShowLoading(false);
            if (m_nFileResult == 0) {
                ShowPreview(!(m_pRecorder && m_pRecorder->IsVideoOff()));
                if (m_pRecorder)
                    m_Slider.SetRange(0, static_cast<int>(m_pRecorder->GetDuration()), true);
            }
            RepaintBody(kCurrentTimeRect);
            RepaintBody(kMaxLengthRect);
        }
    } else if (m_nReady & (kReadyMic | kReadySpeakers | kReadyCamera)) {
        if (HasContent() && (m_nMode == kModeNew || m_nMode == kModeReply))
            return;
        m_bRCreated = true;
        ShowLoading(false);
        if (m_pRecorder && m_pRecorder->IsVideoOff()) {
            ShowPreview(false);
            SetStatus(m_stVideoCap == 2 ? kStNoCamera : kStCameraOff);
        } else {
            SetStatus(kStCameraOn);
            ShowPreview(true);
        }
    }
    PostMessage(WM_VM_UPDATE_BTNS, 0, 0);
}

LRESULT CVMsgWnd::OnRecMode(WPARAM, LPARAM mode)
{
    m_nRecMode = static_cast<DWORD>(mode);
    ShowPreview(!(m_pRecorder && m_pRecorder->IsVideoOff()));
    if (m_nRecMode == 1)
        ShowLoading(false);
    m_Controller.Button(IDC_CTRL_PLAY).setEnabled(HasContent());
    m_nRecState = CRecorderBase::rState_Stopped;
    PostMessage(WM_VM_UPDATE_BTNS, 0, 0);
    return 0;
}

LRESULT CVMsgWnd::OnVMUpdateBtns(WPARAM, LPARAM)
{
    const bool c = HasContent();
    const DWORD s = m_nRecState;
    const bool stopped = s == CRecorderBase::rState_Stopped;
    const bool recipients = m_pEntry && m_pEntry->m_pUsers && m_pEntry->m_pUsers->GetCount() > 0;
    m_btnSend.setEnabled(c && recipients && stopped);
    m_btnSaveAs.setEnabled(c && stopped);
    m_btnForward.setEnabled(c && m_nMode == kModeOpen);
    if (m_bTreeMade && AreRecipientsEditable())
        m_btnRemove.setEnabled(!m_Tree.GetTree().m_selection.empty());
    LogWrite(VMSG_SITE(LOG_INFO), win::Utf8ToUtf16("OnVMUpdateBtns mode:" + std::to_string(m_nRecMode) +
                                                   " c:" + std::to_string(m_bRCreated ? 1 : 0) + " st:" + std::to_string(s)).c_str());
    m_Controller.Button(IDC_CTRL_RECORD)
        .setEnabled(m_nRecMode == 0 && m_nMicResult == 0 && (m_nReady & kReadyCamera) && stopped);
    m_Controller.Button(IDC_CTRL_PLAY).setEnabled(c && stopped && m_bRCreated && m_nSpeakerResult == 0);
    m_Controller.Button(IDC_CTRL_STOP).setEnabled(!stopped && m_bRCreated);
    UpdateCameraButton();
    return 0;
}

void CVMsgWnd::UpdateCameraButton()
{
    LogWrite(VMSG_SITE(LOG_INFO), VMsgWndFormat("camera state = %ld", static_cast<long>(m_nStatus)).c_str());
    auto showStart = [this](bool start) {
        m_Controller.Button(IDC_CTRL_START_CAMERA).setVisible(start);
        m_Controller.Button(IDC_CTRL_STOP_CAMERA).setVisible(!start);
    };
    switch (m_nStatus) {
    case kStWebcamLoading:
    case kStMessageLoading: m_Controller.EnableCameraButtons(false, true); break;
    case kStCameraOn:
        m_Controller.EnableCameraButtons(true, true);
        showStart(false);
        break;
    case kStCameraOff:
        m_Controller.EnableCameraButtons(true, true);
        showStart(true);
        break;
    case kStNoCamera:
        m_Controller.EnableCameraButtons(false, true);
        showStart(true);
        break;
    case kStStoppedRecording:
    case kStStopped:
        if (HasNewRecording())
            m_Controller.EnableCameraButtons(false, true);
        else if (m_stVideoCap != 2)
            m_Controller.EnableCameraButtons(true, true);
        else {
            m_Controller.EnableCameraButtons(false, true);
            showStart(true);
        }
        break;
    default:
        m_Controller.EnableCameraButtons(false, !(m_stVideoCap != 2 || m_nRecState == CRecorderBase::rState_Recording));
        break;
    }
    RepaintBody(kStatusArea);
}

void CVMsgWnd::OnCameraOn()
{
    if (m_stVideoCap == 2)
        return;
    if (m_pRecorder)
        m_pRecorder->SetVideoOn(true);
    ShowPreview(true);
    SetStatus(kStCameraOn);
    UpdateCameraButton();
}

void CVMsgWnd::OnCameraOff()
{
    if (m_stVideoCap == 2)
        return;
    if (m_pRecorder)
        m_pRecorder->SetVideoOn(false);
    ShowPreview(false);
    SetStatus(kStCameraOff);
    UpdateCameraButton();
}

void CVMsgWnd::SelectCamera(const std::u16string& name)
{
    if (!HasContent() || (m_nMode != kModeNew && m_nMode != kModeReply)) {
        ShowPreview(false);
        m_AudioOnly.hide();
        m_Controller.Button(IDC_CTRL_RECORD).setEnabled(false);
        ShowLoading(true);
    }
    std::u16string camera = name;
    if (camera.empty() && g_pMediaDeviceMgr) {
        CVideoDeviceInfo first;
        if (g_pMediaDeviceMgr->GetFirstVideoDevice(first))
            camera = first.strDevicePath;
    }
    if (m_pRecorder)
        m_pRecorder->SetVideoDevice(camera);
}

LRESULT CVMsgWnd::OnControllerNotify(WPARAM code, LPARAM value)
{
    LogWrite(VMSG_SITE(LOG_INFO), VMsgWndFormat("OnControllerNotify wParam:%ld", static_cast<long>(code)).c_str());
    if (!m_pRecorder)
        return 0;
    switch (static_cast<int>(code)) {
    case CN_PLAY:
        m_AudioOnly.SetCaption(u"");
        m_Slider.Mode = CVMSlider::kPlaying;
        m_pRecorder->Play();
        SetPrompt(u"", false);
        break;
    case CN_STOP:
        m_Slider.Mode = CVMSlider::kIdle;
        m_pRecorder->Stop();
        SetPrompt(u"", false);
        m_Controller.Button(IDC_CTRL_STOP).setEnabled(false);
        break;
    case CN_RECORD:
        if (IMainDlgHost* host = GetMainDlgHost())
            host->RecordFirstTimeActivity(kFirstRecordingActivity);
        PostMessage(WM_ERRORMSG_CLOSE, 0, 0);
        m_AudioOnly.SetCaption(u"");
        m_Slider.Mode = CVMSlider::kRecording;
        m_pRecorder->Record();
        SetPrompt(u"", false);
        UpdateCameraButton();
        break;
    case CN_MIC_VOLUME: m_pRecorder->SetOption(static_cast<DWORD>(value)); break;
    case CN_SPEAKER_VOLUME: m_pRecorder->SetVolume(static_cast<DWORD>(value)); break;
    case CN_CAMERA: value ? OnCameraOn() : OnCameraOff(); break;
    case CN_SPEAKERS:
        m_bMute = value == 0;
        m_pRecorder->SetMute(m_bMute);
        break;
    case CN_SELECT_CAMERA: {
        const auto* name = reinterpret_cast<const std::u16string*>(value);
        if (!name)
            break;
        CVideoDeviceInfo info;
        if (g_pMediaDeviceMgr && g_pMediaDeviceMgr->FindVideoDevice(*name, info)) {
            CSettingsReg::CVideo video;
            video.Load();
            video.Camera = *name;
            video.Save();
        }
        SelectCamera(*name);
        break;
    }
    case CN_SELECT_MICROPHONE:
    case CN_SELECT_SPEAKER: {
        const auto* device = reinterpret_cast<const DSDevice*>(value);
        if (!device)
            break;
        CSettingsReg::CAudioDevices audio;
        audio.Reset();
        audio.Load();
        if (code == CN_SELECT_MICROPHONE) {
            audio.MicDeviceNameDS = device->Id;
            audio.Save();
            m_pRecorder->SetAudioCaptureDevice(device->Id);
        } else {
            audio.SpkDeviceNameDS = device->Id;
            audio.Save();
            m_pRecorder->SetAudioRenderDevice(device->Id);
        }
        m_Controller.PostMessage(WM_CONTROLLER_DEVICES, 0, 0);
        break;
    }
    default: break;
    }
    return 0;
}

LRESULT CVMsgWnd::OnTimeChanged(WPARAM, LPARAM)
{
    m_Slider.SendMessage(TBM_SETPOS, TRUE, static_cast<LPARAM>(m_nCurrentTime.load()));
    m_Slider.Invalidate();
    if (m_Slider.isVisible()) {
        RepaintBody(kCurrentTimeRect);
        RepaintBody(kDurationRect);
    }
    return 0;
}

LRESULT CVMsgWnd::OnTimeLimit(WPARAM, LPARAM)
{
    m_Error.hide();
    return 0;
}

LRESULT CVMsgWnd::OnMicLevel(WPARAM level, LPARAM speech)
{
    m_Controller.MicLevel().m_nLevel = static_cast<int>(level & 0xFFFF);
    m_Controller.MicLevel().Invalidate();
    if (speech)
        KillTimer(IDT_VM_NO_SPEECH);
    return 0;
}

LRESULT CVMsgWnd::OnSpeakerLevel(WPARAM level, LPARAM)
{
    if (m_bMute)
        return 0;
    m_Controller.SpeakerLevel().m_nLevel = static_cast<int>(level & 0xFFFF);
    m_Controller.SpeakerLevel().Invalidate();
    return 0;
}

LRESULT CVMsgWnd::OnTimerMsg(WPARAM id, LPARAM)
{
    if (id == IDT_VM_NO_SPEECH) {
        KillTimer(IDT_VM_NO_SPEECH);
        // The list starts with the system's default entry; a capture device follows it.
        const bool anyMicrophone = m_Controller.SoundDevices().MicDevices.size() > 1;
        m_Error.IconKind = CErrorMsg::kMicrophoneIcon;
        m_Error.ShowMessage(anyMicrophone ? 32 : 33);
        return 0;
    }
    CVelmoBaseDlg::OnTimer(id);
    return 0;
}

LRESULT CVMsgWnd::OnErrorMsgClosed(WPARAM code, LPARAM)
{
    if (code == 0 || static_cast<int>(code) == m_Error.GetCode())
        m_Error.hide();
    return 0;
}

void CVMsgWnd::OnLButtonDown(UINT flags, POINT pt)
{
    CVelmoBaseDlg::OnLButtonDown(flags, pt);
    setFocus();
}

void CVMsgWnd::OnHelpButton() { OpenHelpTopic(9); }

void CVMsgWnd::OnSubjectChanged() { m_bChanged = true; }

void CVMsgWnd::ReportPlayed()
{
    if (!m_pEntry || m_pEntry->GetState() != hist::CVODMgrEntry::kStateDownloaded)
        return;
    PostStatistic(kPlayedStatistic, 0);
    std::unique_ptr<CMetricEvent_VMPlayed> metric = NewClientMetric<CMetricEvent_VMPlayed>();
    metric->m_strVMsgID = win::Utf16ToUtf8(m_pEntry->m_sId);
    AddMetric(metric.release());
}

void CVMsgWnd::OnNotify(CEvtBase* event)
{
    try {
        if (!event || IsDestroyed()) {
            CObserver::OnNotify(event); // the delivery's reference, given back
            return;
        }
        switch (event->GetType()) {
        case CEvtAudioDevChanged::kType: {
            // Other devices chosen in the main window: the recorder and the settings follow.
            const auto* changed = static_cast<CEvtAudioDevChanged*>(event);
            DSDevice microphone, speakers;
            microphone.Id = changed->m_Mic;
            speakers.Id = changed->m_Speaker;
            SendMessage(WM_CONTROLLER_NOTIFY, CN_SELECT_MICROPHONE, reinterpret_cast<LPARAM>(&microphone));
            SendMessage(WM_CONTROLLER_NOTIFY, CN_SELECT_SPEAKER, reinterpret_cast<LPARAM>(&speakers));
            break;
        }
        case EID_DEL_VIDEO: {
            const auto* pnp = static_cast<CEvtPnp*>(event);
            if (m_pRecorder && SameNameNoCase(pnp->strDevicePath, m_pRecorder->GetVideoDeviceName())) {
                if (m_nRecState == CRecorderBase::rState_Recording)
                    SendMessage(WM_CONTROLLER_NOTIFY, CN_STOP, 0);
                OnCameraOff();
            }
            break;
        }
        case EID_ADD_VIDEO: {
            const auto* pnp = static_cast<CEvtPnp*>(event);
            if (m_stVideoCap != 2 || (HasContent() && (m_nMode == kModeNew || m_nMode == kModeReply)))
                break;
            SendMessage(WM_CONTROLLER_NOTIFY, CN_SELECT_CAMERA, reinterpret_cast<LPARAM>(&pnp->strDevicePath));
            CSettingsReg::CVideoMessages messages;
            messages.Load();
            m_bCameraOnRequest = messages.AudioOnly == 0;
            break;
        }
        case EID_DEL_AUDIO: {
            CSettingsReg::CAudioDevices audio;
            audio.Reset();
            audio.Load();
            if (m_pRecorder) {
                m_pRecorder->SetAudioCaptureDevice(audio.MicDeviceNameDS);
                m_pRecorder->SetAudioRenderDevice(audio.SpkDeviceNameDS);
            }
            m_Controller.PostMessage(WM_CONTROLLER_DEVICES, 0, 0);
            break;
        }
        default: break;
        }
    } catch (...) {
    }
    CObserver::OnNotify(event);
}

// ---- closing -------------------------------------------------------------------------------------

void CVMsgWnd::PrepareClose()
{
    m_bClosingNow = true;
    BusyGuard busy(*this);
    if (m_bTreeMade && m_Tree.GetSafeHwnd())
        m_Tree.GetTree().UnadviseAllUsers();
    // From here on no recorder callback posts to the window.
    m_hSelf = nullptr;
    if (m_pRecorder)
        m_pRecorder->Destroy();
    if (m_pPicker && m_pPicker->GetSafeHwnd())
        m_pPicker->DestroyWindow();
    m_pPicker = nullptr;
}

LRESULT CVMsgWnd::OnDestroyMsg(WPARAM, LPARAM)
{
    try {
        m_bClosingNow = true;
        for (hist::CVODMgrEntry* entry : {m_pEntry.Get(), m_pSource.Get()}) {
            if (!entry)
                continue;
            entry->SetInUse(false);
            if (hist::CVODMgr* mgr = entry->GetOwner())
                mgr->OnChanged(1);
        }
        if (IMainDlgHost* host = GetMainDlgHost())
            if (CSubject* subject = host->MainWindowSubject())
                subject->Detach(this);
        Revoke();
        PrepareClose();
    } catch (...) {
        LogWrite(VMSG_SITE(LOG_EXCEPTION), u"CVMsgWnd::OnDestroy()");
    }
    return Window::DefWindowProc(WM_DESTROY, 0, 0);
}

LRESULT CVMsgWnd::OnNcDestroyMsg(WPARAM wParam, LPARAM lParam)
{
    return CVelmoBaseDlg::OnNcDestroy(wParam, lParam);
}
