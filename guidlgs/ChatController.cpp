#include "guidlgs/ChatController.h"

#include "guidlgs/ChatEvents.h"
#include "guidlgs/ChatWnd.h"
#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "services/Dialogs.h"

namespace {

// Pictures: the button strips, the centre and the slice of the background, the product logo, the
// lock and the small product logo shown beside a partner's logo.
constexpr UINT kRecordStrip = 2196;
constexpr UINT kCallStrip = 2195;
constexpr UINT kFilesStrip = 2194;
constexpr UINT kChatControllerCentrePicture = 6910;
constexpr UINT kSlicePicture = 6929;
constexpr UINT kProductLogo = 6930;
constexpr UINT kLockPicture = 6991;
constexpr UINT kSmallProductLogo = 5709;
constexpr UINT kLockTool = 1;
constexpr COLORREF kSecurityTextColour = 0xCCCCCC;
// Module windows the buttons open.
constexpr int kModuleVideoMessage = 1;
constexpr int kModuleSelectFiles = 5;

using i18n::Tr;

} // namespace

BEGIN_MESSAGE_MAP(CChatController, win::ui::Dialog)
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_MOUSEMOVE()
ON_COMMAND(IDC_CHAT_RECORD, &CChatController::OnRecordVideoMessage)
ON_COMMAND(IDC_CHAT_CALL, &CChatController::OnStartVideoCall)
ON_COMMAND(IDC_CHAT_FILES, &CChatController::OnSendFiles)
END_MESSAGE_MAP()

CChatController::CChatController()
{
    m_Centre.LoadPngResource(nullptr, kChatControllerCentrePicture);
    m_Slice.LoadPngResource(nullptr, kSlicePicture);
    m_Lock.LoadPngResource(nullptr, kLockPicture);
    CGlobalParams* params = CGlobalParams::GetInstance();
    if (params->m_pLogo && !params->m_pLogo->IsEmpty()) {
        params->m_pLogo->CopyTo(m_Logo);
        m_SmallLogo.LoadPngResource(nullptr, kSmallProductLogo);
    } else {
        m_Logo.LoadPngResource(nullptr, kProductLogo);
    }
}

CChatController::~CChatController()
{
    if (!IsDestroyed())
        DestroyWindow();
}

BOOL CChatController::Create(CChatWnd* chat, const RECT& rect)
{
    m_pChatDlg = chat;
    ModifyStyle(~0u, WS_CHILD);
    setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    if (!CreateModeless())
        return FALSE;
    m_ToolTip.Create(this, win::ui::TTS_ALWAYSTIP);
    show();
    return TRUE;
}

BOOL CChatController::OnInitDialog()
{
    win::ui::Dialog::OnInitDialog();
    m_Record.Create(u"", kRecordStrip, this, IDC_CHAT_RECORD, 0, 6, 0);
    m_Call.Create(u"", kCallStrip, this, IDC_CHAT_CALL, 0, 6, 0);
    m_Files.Create(u"", kFilesStrip, this, IDC_CHAT_FILES, 0, 6, 0);
    m_bCreated = true;
    SetTexts();
    Layout();
    return TRUE;
}

void CChatController::SetTexts()
{
    m_Record.SetToolTipText(true, Tr(u"Record & send video message"));
    m_Call.SetToolTipText(true, Tr(u"Start video call"));
    m_Files.SetToolTipText(true, Tr(u"Send files"));
}

void CChatController::OnLangChanged()
{
    SetTexts();
    update();
}

void CChatController::Layout()
{
    const int c = (width() - m_Centre.GetWidth()) >> 1;
    m_Files.MoveTo(c + 54, 6);
    m_Call.MoveTo(c + 90, 6);
    m_Record.MoveTo(c + 140, 6);
    for (CBtnEx* b : {&m_Files, &m_Call, &m_Record}) {
        b->ApplyRect();
        b->update();
    }
    update();
}

void CChatController::OnSize(UINT, int, int)
{
    if (m_bCreated)
        Layout();
}

bool CChatController::IsSecure()
{
    return m_pChatDlg && SendChatEvent<CEvChat_GetConnectionSecureState>(*m_pChatDlg)->m_Result == 1;
}

LRESULT CChatController::OnEraseBkgnd(HDC dc)
{
    const int w = width();
    m_Slice.Draw(dc, 0, 0, w, m_Slice.GetHeight());
    m_Centre.DrawAt(dc, (w - m_Centre.GetWidth()) / 2, 0);
    if (!m_Logo.IsEmpty())
        m_Logo.DrawAt(dc, w - m_Logo.GetWidth() - 5, 1);
    if (!m_SmallLogo.IsEmpty())
        m_SmallLogo.DrawAt(dc, 4, 1);
    if (IsSecure()) {
        m_Lock.DrawAt(dc, kLockArea.left, kLockArea.top);
        CDCEx d(dc);
        GdiTFont font(u"Tahoma", 11, 0);
        const std::u16string text = Tr(u"IM security");
        const SIZE size = d.MeasureText(text.c_str(), static_cast<int>(text.size()), font);
        const int left = m_Lock.GetWidth() + 3;
        d.DrawText(text, font, RECT{left, 36, left + size.cx, 36 + size.cy}, DT_SINGLELINE, kSecurityTextColour);
    }
    return TRUE;
}

void CChatController::OnMouseMove(UINT, POINT pt)
{
    if (!IsSecure())
        return;
    const bool inside = pt.x >= kLockArea.left && pt.x < kLockArea.right && pt.y >= kLockArea.top &&
                        pt.y < kLockArea.bottom;
    if (inside) {
        m_ToolTip.AddTool(kLockTool, kLockArea,
                          Tr(u"Text chats are encrypted when chatting with other users with a secure plan."));
        m_ToolTip.SetMaxTipWidth(150);
        m_ToolTip.Activate(true);
        m_ToolTip.RelayEvent(WM_MOUSEMOVE, pt);
        m_bTipShown = true;
    } else if (m_bTipShown) {
        m_ToolTip.DelTool(kLockTool);
        m_bTipShown = false;
    }
}

void CChatController::SendSavedTree()
{
    SendChatEvent<CEvGEN_SetSavedTree>(*m_pChatDlg, 0, nullptr);
}

void CChatController::OnRecordVideoMessage()
{
    try {
        m_Files.setFocus();
        if (!m_pChatDlg)
            return;
        SendSavedTree();
        CObjPtr<CGUIUsers> users = m_pChatDlg->GetUsers();
        SendChatEvent<CEvGEN_ShowModule>(*m_pChatDlg, kModuleVideoMessage, users.Get());
    } catch (const std::exception&) {
    }
}

void CChatController::OnStartVideoCall()
{
    try {
        m_Files.setFocus();
        if (!m_pChatDlg)
            return;
        CObjPtr<CGUIUsers> users = m_pChatDlg->GetUsers();
        if (users->GetCount() == 0) {
            CMessageBoxDlg box(m_pChatDlg->GetSafeHwnd(), kMsgBoxOk, Tr(u"Chat"),
                               Tr(u"There are currently no users in the Chat session\nto start a video conversation with."),
                               false);
            box.DoModal();
            return;
        }
        SendChatEvent<CEvGEN_SetModelUsersMenu>(*m_pChatDlg, nullptr, users.Get());
        SendSavedTree();
        SendChatEvent<CEvGEN_StartVideoCall>(*m_pChatDlg, users.Get());
    } catch (const std::exception&) {
    }
}

void CChatController::OnSendFiles()
{
    try {
        if (!m_pChatDlg)
            return;
        SendSavedTree();
        CObjPtr<CGUIUsers> users = m_pChatDlg->GetUsers();
        SendChatEvent<CEvGEN_ShowModule>(*m_pChatDlg, kModuleSelectFiles, users.Get());
    } catch (const std::exception&) {
    }
}

void CChatController::UpdateButtons(bool allUsersOnline, bool anyUserUnknownOrFacebook)
{
    const size_t count = m_pChatDlg ? m_pChatDlg->GetUsers()->GetCount() : 0;
    m_Call.setEnabled(count > 0 && allUsersOnline);
    m_Record.setEnabled(!anyUserUnknownOrFacebook);
    m_Files.setEnabled(!anyUserUnknownOrFacebook);
}
