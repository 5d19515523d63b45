#include "guidlgs/VMDownloadDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/SndMan.h"
#include "model/FormatFileSize.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/threads/Sync.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/ui/Messages.h"
#include "platform/win/Text.h"
#include "runtime/ComPtr.h"
#include "runtime/Log.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"
#include "services/SoapMethods.h"

#include <algorithm>

namespace {

#define VMDL_SITE(level) LOG_SITE_NAMED("gdgs", u"VMDownloadDlg", level)

using i18n::Tr;

template <class... Args>
std::u16string VMDownloadFormat(const std::u16string& format, Args... args)
{
    return i18n::FormatPositionalText(format, args...);
}

constexpr HRESULT kVMDownloadDiskFull = static_cast<HRESULT>(0x80070070);

} // namespace

BEGIN_MESSAGE_MAP(CVMDownloadDlg, CTransferDlg)
ON_MESSAGE(WM_CREATE, &CVMDownloadDlg::OnCreateMsg)
ON_MESSAGE(WM_CLOSE, &CVMDownloadDlg::OnCloseMsg)
ON_MESSAGE(WM_DESTROY, &CVMDownloadDlg::OnDestroyMsg)
ON_MESSAGE(WM_TRANSFER_FILE_STATUS, &CVMDownloadDlg::OnUrlDownloadEvent)
ON_COMMAND(IDC_TRANSFER_CANCEL, &CVMDownloadDlg::OnCancelButton)
END_MESSAGE_MAP()

CVMDownloadDlg::CVMDownloadDlg(hist::CVODMgrEntry* entry, win::ui::Window* parent)
    : CTransferDlg(IDD, kKindVideoMessageDownload, parent), m_pEntry(entry)
{
    if (m_pEntry && m_pEntry->m_pUsers && m_pEntry->m_pUsers->GetCount() > 0)
        if (CObjPtr<CGUIUser> sender = m_pEntry->m_pUsers->GetAt(0))
            m_bBuddy = sender->IsBuddyUser();
    m_bEmailOnly =
        m_pEntry && (m_pEntry->m_dwFlags & (hist::CVODMgrEntry::kFlagEmailOnly | hist::CVODMgrEntry::kFlagAllByEmail)) != 0;
    m_hAbort = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_sTitle = Tr(u"Downloading video message");
    m_Picture.SetOwner([this](const QRect& area) {
        if (GetSafeHwnd())
            update(area.translated(NonClientInsets().left(), NonClientInsets().top()));
    });
}

CVMDownloadDlg::~CVMDownloadDlg()
{
    m_usage.Abort();
    ReleaseStream();
    m_Picture.SetUser(nullptr);
    if (m_hAbort)
        CloseHandle(m_hAbort);
}

BOOL CVMDownloadDlg::Create() { return CreateModeless(); }

LRESULT CVMDownloadDlg::OnCreateMsg(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    resize(kWidth + 2 * m_nFrameWidth, kBodyHeight + m_nFrameHeight + m_nCaptionHeight);
    CentreInWorkArea();
    return 0;
}

void CVMDownloadDlg::CreateControls()
{
    CTransferDlg::CreateControls();
    m_Status.Create(u"", 0, RECT{0, 0, 200, 15}, this, IDC_VMDL_STATUS);
    m_Sizes.Create(u"", 0, RECT{0, 0, 91, 12}, this, IDC_VMDL_SIZES);
    m_Bar.Create(0, RECT{0, 0, 355, 15}, this, IDC_VMDL_BAR);
    m_From.Create(u"", 0, RECT{0, 0, 314, 15}, this, IDC_VMDL_FROM);
    m_Subject.Create(u"", 0, RECT{0, 0, 314, 15}, this, IDC_VMDL_SUBJECT);
}

void CVMDownloadDlg::SetTexts()
{
    CTransferDlg::SetTexts();
    SetCaption(Tr(u"Receiving video message"));
    m_Status.SetWindowText(Tr(u"Downloading a video message ...."));
}

void CVMDownloadDlg::LayoutControls()
{
    CTransferDlg::LayoutControls();
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    const int x = in.left() + body.left, y = in.top() + body.top;
    m_Status.setGeometry(x + 15, y + 113, 200, 15);
    m_Sizes.setGeometry(x + 279, y + 113, 91, 12);
    m_Bar.setGeometry(x + 15, y + 131, 355, 15);
    m_From.setGeometry(x + 58, y + 62, 314, 15);
    m_Subject.setGeometry(x + 58, y + 75, 314, 15);
}

BOOL CVMDownloadDlg::OnInitDialog()
{
    CTransferDlg::OnInitDialog();
    for (CStaticEx* line : {&m_Status, &m_Sizes, &m_From, &m_Subject})
        line->m_crBack = kBodyColour;
    m_Bar.SetBkColor(kBodyColour);
    m_Bar.SetRange32(0, 100);
    m_Subject.hide();
    return FALSE;
}

void CVMDownloadDlg::SetParams()
{
    try {
        if (!m_pEntry || !m_pEntry->m_pUsers || m_pEntry->m_pUsers->GetCount() == 0)
            return;
        CObjPtr<CGUIUser> sender = m_pEntry->m_pUsers->GetAt(0);
        if (!sender)
            return;
        // The picture is drawn with the body, in its coordinates.
        RECT body;
        GetBodyRect(&body);
        m_Picture.m_dwStyle &= ~static_cast<DWORD>(PIC_STYLE_PRESENCE | PIC_STYLE_88X72);
        m_Picture.Place(sender.Get(), body.left + 16, body.top + 62);
        std::u16string subject;
        for (char16_t c : m_pEntry->m_sSubject)
            if (c != u'\r')
                subject += c == u'\n' ? u' ' : c;
        m_Subject.SetWindowText(VMDownloadFormat(Tr(u"Subject: %s"), subject.c_str()));
        m_From.SetWindowText(VMDownloadFormat(Tr(u"From: %s"), sender->GetGuiName().c_str()));
    } catch (...) {
        LogWrite(VMDL_SITE(LOG_EXCEPTION), u"CVMDownloadDlg::SetParams()");
    }
}

int CVMDownloadDlg::StartDownload()
{
    m_usage.Abort();
    m_bFinished = false;
    SetParams();
    if (!m_pEntry)
        return 1;
    const std::u16string path = m_pEntry->GetCurrentFilePath(true);
    if (m_bBuddy) {
        m_Downloader.SetQuitEvent(m_hAbort);
        m_Downloader.Start(m_pEntry->m_sBuddyPath, path, GetSafeHwnd());
        return 1;
    }
    try {
        ReleaseStream();
        WEBUtils::IStreamFileAutoDelete::Create(path, &m_pStream, true);
        auto send = [&](SOAPUtils::CInputTable& request) {
            request.Group("msg")["id"] = m_pEntry->m_sId;
            request.Send(this, SOAPUtils::COwner{m_usage, nullptr, this}, m_pStream.Get());
        };
        if (m_bEmailOnly) {
            SOAPUtils::Messages::CInput_DownloadNonSecureVodFile request;
            send(request);
        } else {
            SOAPUtils::Messages::CInput_DownloadVodFile request;
            send(request);
        }
    } catch (...) {
        // The error object is this caller's to release.
        ComPtr<SYSUtils::IErrorInfoEx> error;
        error.Attach(ErrorInfoFromCurrentException());
        OnWebErr(error.Get());
    }
    return 1;
}

void CVMDownloadDlg::ShowProgress(ULONGLONG received, ULONGLONG total)
{
    // A message of unknown size shows no progress until it is complete.
    const int position = total ? static_cast<int>(std::min<ULONGLONG>(received * 100 / total, 100)) : 0;
    m_Bar.SetPos(position);
    SetTitle(VMDownloadFormat(Tr(u"Receiving video message (%s)"), FormatFileSize(total).c_str()));
    m_Sizes.SetWindowText(VMDownloadFormat(u"%s/%s", FormatFileSize(received).c_str(), FormatFileSize(total).c_str()));
    Invalidate();
}

void CVMDownloadDlg::OnProgress(DWORD received, DWORD total)
{
    if (total == 0xFFFFFFFF)
        total = 0;
    ShowProgress(received, total);
}

LRESULT CVMDownloadDlg::OnUrlDownloadEvent(WPARAM code, LPARAM value)
{
    switch (code) {
    case 1: ShowProgress(static_cast<ULONGLONG>(std::max<LPARAM>(value, 0)), m_pEntry ? m_pEntry->m_nSize : 0); break;
    case 2: OnDownloadFinished(); break;
    case 3:
        m_bFailed = true;
        ShowFailure(Tr(u"The operation has failed. please try again"));
        break;
    default: break;
    }
    return 0;
}

void CVMDownloadDlg::OnDownloadFinished()
{
    try {
        hide();
        m_pEntry->SetInUse(false);
        m_pEntry->SetState(hist::CVODMgrEntry::kStateDownloaded, false);
        m_pEntry->SetNew(false);
        // The written file stays.
        if (m_pStream)
            m_pStream->Close();
        IMainDlgHost* host = GetMainDlgHost();
        if (m_bEmailOnly) {
            if (host)
                host->ShowModuleVideoMessage(MODULE_VIEW_VIDEO_MESSAGE, m_pEntry.Get());
            PostMessage(WM_CLOSE, 0, 0);
        } else {
            if (hist::CVODMgr* mgr = m_pEntry->GetOwner()) {
                mgr->SaveNow();
                mgr->OnChanged(1);
            }
            if (host) {
                PlaySound_DownloadingVMCompleted();
                host->ShowModuleVideoMessage(MODULE_VIEW_VIDEO_MESSAGE, m_pEntry.Get());
            }
        }
        m_bFinished = true;
        if (host && host->WasSignedIn() && !m_bEmailOnly) {
            CObjPtr<CGUIUser> me = GetSignedInUser();
            SOAPUtils::Messages::CInput_SetWatched2 watched;
            watched.texts = {m_pEntry->m_sId, me ? me->GetUserName() : std::u16string(),
                             me ? me->GetPassword() : std::u16string(), me ? me->GetAuthKey() : std::u16string()};
            watched.Send(this, SOAPUtils::COwner{m_usage});
        }
    } catch (...) {
        LogWrite(VMDL_SITE(LOG_EXCEPTION), u"CVMDownloadDlg::OnSoapRes() - failed to create xml");
    }
}

void CVMDownloadDlg::OnSoapRes(NETUtils::IXmlNamedNode*)
{
    m_bFailed = false;
    m_bReplyReceived = true;
    if (!m_bFinished)
        OnDownloadFinished();
    else
        PostMessage(WM_CLOSE, 0, 0);
}

std::u16string CVMDownloadDlg::FailureText(SYSUtils::IErrorInfoEx* error)
{
    if (error) {
        GUID id{};
        error->GetGUID(id);
        if (id == IID_HttpEngError) {
            SYSUtils::WStrRef description;
            error->GetDescription(description);
            if (std::u16string(description.View()).rfind(u"Code=404,", 0) == 0)
                return Tr(u"This video message cannot be viewed because a different user is logged into Velmo or the "
                          u"video message was sent to you a long time ago and was deleted.");
        } else if (id == GUID_NULL && error->GetHResult() == kVMDownloadDiskFull) {
            return Tr(u"You don't have enough storage space. You can either free up space on your disk or choose "
                      u"another location from the Settings window.");
        }
    }
    return Tr(u"The operation has failed. please try again");
}

void CVMDownloadDlg::OnWebErr(SYSUtils::IErrorInfoEx* error)
{
    try {
        // A partly written file goes with its stream; a closed one stays.
        ReleaseStream();
        m_bFailed = true;
        ShowFailure(FailureText(error));
    } catch (...) {
        LogWrite(VMDL_SITE(LOG_EXCEPTION), u"CVMDownloadDlg::OnWebErr");
    }
}

void CVMDownloadDlg::ShowFailure(const std::u16string& text)
{
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, Tr(u"Download video message"), text, false);
    box.DoModal();
    if (!IsDestroyed())
        PostMessage(WM_CLOSE, 0, 0);
}

void CVMDownloadDlg::ReleaseStream()
{
    // A partly written file goes now, even while the web worker still holds the stream; a closed one
    // stays.
    if (m_pStream)
        m_pStream->Discard();
    m_pStream = nullptr;
}

void CVMDownloadDlg::OnCancelButton() { SendMessage(WM_CLOSE, 0, 0); }

LRESULT CVMDownloadDlg::OnCloseMsg(WPARAM, LPARAM)
{
    if (IsDestroyed())
        return 0;
    try {
        IMainDlgHost* host = GetMainDlgHost();
        auto giveUp = [&] {
            m_usage.Abort();
            if (m_pEntry) {
                m_pEntry->SetInUse(false);
                if (!m_bEmailOnly)
                    if (hist::CVODMgr* mgr = m_pEntry->GetOwner())
                        mgr->OnChanged(1);
            }
        };
        if (m_bReplyReceived) {
            m_usage.Abort();
        } else if (!host || !host->MainDlg() || !host->WasSignedIn() || m_bFailed || m_bClosing) {
            giveUp();
        } else {
            activateWindow();
            raise();
            CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxYesNoKind, Tr(u"Download video message"),
                               Tr(u"Are you sure you want to cancel the download?"), false);
            box.m_nDefaultButton = 2;
            if (box.DoModal() != IDYES) {
                // The transfer goes on.
                ResetEvent(m_hAbort);
                return 0;
            }
            if (IsDestroyed())
                return 0;
            giveUp();
        }
    } catch (...) {
        LogWrite(VMDL_SITE(LOG_EXCEPTION), u"CVMDownloadDlg::OnClose()");
    }
    // The direct download's thread ends its transfer at its next progress report.
    SetEvent(m_hAbort);
    ReleaseStream();
    DestroyWindow();
    return 0;
}

LRESULT CVMDownloadDlg::OnDestroyMsg(WPARAM, LPARAM)
{
    try {
        if (IMainDlgHost* host = GetMainDlgHost())
            host->OnModuleIsClosing(kModule, reinterpret_cast<LPARAM>(this));
    } catch (...) {
        LogWrite(VMDL_SITE(LOG_EXCEPTION), u"CVMDownloadDlg::OnDestroy()");
    }
    return win::ui::Window::DefWindowProc(WM_DESTROY, 0, 0);
}

void CVMDownloadDlg::OnDraw(HDC target)
{
    CTransferDlg::OnDraw(target);
    RECT body;
    GetBodyRect(&body);
    if (QPainter* painter = win::gdi::PreparePainter(target))
        m_Picture.Draw(*painter);
    CDCEx dc(target);
    GdiTPen line(0xCCCCCC, 1);
    dc.DrawLine(line, POINT{body.left + 15, body.top + 100}, POINT{body.left + 370, body.top + 100});
}
