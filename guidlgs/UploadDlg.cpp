#include "guidlgs/UploadDlg.h"

#include "guiutils/SkinPictures.h"
#include "model/FormatFileSize.h"
#include "model/MsgCatalog.h"
#include "model/WindowHelpers.h"
#include "platform/ui/Messages.h"
#include "runtime/Log.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"

#include <algorithm>

namespace {
constexpr UINT kUploadCallNoteIcon = 6944;

void LogFailure(const WCHAR* where, bool asError)
{
    if (asError)
        LogWrite(LOG_SITE("gdgs", LOG_ERROR), where);
    else
        LogWrite(LOG_SITE("gdgs", LOG_EXCEPTION), where);
}
} // namespace

BEGIN_MESSAGE_MAP(CUploadDlg, CTransferDlg)
ON_MESSAGE(WM_CREATE, &CUploadDlg::OnCreateMsg)
ON_COMMAND(IDC_TRANSFER_CANCEL, &CUploadDlg::OnActionButton)
END_MESSAGE_MAP()

CUploadDlg::CUploadDlg(UINT templateId, int kind, ControlIds ids, win::ui::Window* parent)
    : CTransferDlg(templateId, kind, parent), m_ids(ids)
{
    m_bHelpShown = FALSE;
}

CUploadDlg::~CUploadDlg()
{
    Unregister();
    m_usage.Abort();
}

BOOL CUploadDlg::Create()
{
    if (!CreateModeless())
        return FALSE;
    show();
    return TRUE;
}

LRESULT CUploadDlg::OnCreateMsg(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    resize(kWidth, kHeight);
    CentreInWorkArea();
    return 0;
}

void CUploadDlg::OnActionButton() { SendMessage(WM_CLOSE, 0, 0); }

void CUploadDlg::CreateControls()
{
    CTransferDlg::CreateControls();
    m_Status.Create(u"", 0, RECT{0, 0, 340, 15}, this, m_ids.status);
    m_AutoClose.Create(u"", this, m_ids.autoClose, RECT{0, 0, 402, 15}, 0);
    m_CallNote.Create(u"", RECT{0, 0, 355, 22}, this, m_ids.callNote);
}

void CUploadDlg::SetTexts()
{
    CTransferDlg::SetTexts();
    m_AutoClose.SetWindowText(i18n::MsgCatalog::GetText(u"Automatically close window when completed."));
    m_CallNote.SetWindowText(i18n::MsgCatalog::GetText(u"During a video conversation the sending process will be slow."));
}

void CUploadDlg::OpenControls()
{
    CreateControls();
    m_AutoClose.SetState(2);
    m_Status.m_crBack = kBodyColour;
    m_AutoClose.m_crBack = kBodyColour;
    m_AutoClose.m_crText = 0x000000;
    m_CallNote.SetIcon(LoadSkinIcon(kUploadCallNoteIcon));
    SetTexts();
    m_Progress.Create(this);
    m_Progress.show();
    LayoutControls();
}

void CUploadDlg::LayoutControls()
{
    CTransferDlg::LayoutControls();
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    const int x = in.left() + body.left, y = in.top() + body.top;
    m_Status.setGeometry(x + 18, y + 62, 340, 15);
    if (m_Progress.GetSafeHwnd())
        m_Progress.move(x + 18, y + 82);
    m_CallNote.setGeometry(x + 18, y + 127, 355, 22);
    m_AutoClose.setGeometry(x + 18, y + 160, 402, 15);
    OnTrafficChanged();
}

void CUploadDlg::OnTrafficChanged()
{
    if (!IsDestroyed())
        m_CallNote.setVisible(IsTrafficOn());
}

void CUploadDlg::ShowFileProgress(ULONGLONG size, DWORD done, DWORD total)
{
    // An unknown or empty total shows nothing done yet.
    const bool known = total != 0 && total != 0xFFFFFFFF;
    m_Progress.SetProgress(known ? total : 1, known ? std::min(done, total) : 0);
    const ULONGLONG part = known ? size * std::min(done, total) / total : 0;
    WCHAR text[256]{};
    i18n::FormatPositional(text, std::size(text), i18n::MsgCatalog::GetText(u"%s / %s").c_str(),
                           FormatFileSize(part).c_str(), FormatFileSize(size).c_str());
    m_Progress.RightCaption().SetWindowText(text);
}

void CUploadDlg::CloseAsking(bool ask, const std::u16string& caption, int defaultButton, const WCHAR* where,
                             bool asError)
{
    try {
        if (ask) {
            if (windowHandle())
                BringWindowToForeground(windowHandle());
            CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxYesNo, caption,
                               i18n::MsgCatalog::GetText(u"Are you sure you want to cancel sending?"), false);
            box.m_nDefaultButton = defaultButton;
            if (box.DoModal() != IDYES)
                return;
        }
    } catch (...) {
        LogFailure(where, asError);
    }
    m_usage.Abort();
    DestroyWindow();
}

void CUploadDlg::AnnounceClosing(int module, const WCHAR* where, bool asError)
{
    try {
        if (IMainDlgHost* host = GetMainDlgHost())
            host->OnModuleIsClosing(module, reinterpret_cast<LPARAM>(this));
    } catch (...) {
        LogFailure(where, asError);
    }
}
