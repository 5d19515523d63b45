#include "rosterui/ContactEditDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/SkinPictures.h"
#include "model/JabberCtx.h"
#include "model/MsgCatalog.h"
#include "platform/ui/Messages.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"

namespace {
constexpr COLORREF kContactEditBack = RGB(240, 240, 240);
}

BOOL CContactNameEdit::PreTranslateMessage(MSG* msg)
{
    if (msg->message != WM_KEYDOWN || (msg->wParam != VK_RETURN && msg->wParam != VK_ESCAPE))
        return FALSE;
    if (win::ui::Window* parent = GetParentWindow())
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(msg->wParam == VK_RETURN ? win::ui::IDOK : win::ui::IDCANCEL, 0), 0);
    return TRUE;
}

BEGIN_MESSAGE_MAP(CContactEditDlg, win::ui::Dialog)
ON_WM_ERASEBKGND()
ON_COMMAND(CContactEditDlg::IDC_OK_BUTTON, &CContactEditDlg::OnOkButton)
ON_COMMAND(CContactEditDlg::IDC_CANCEL_BUTTON, &CContactEditDlg::OnCancelButton)
END_MESSAGE_MAP()

CContactEditDlg::CContactEditDlg(int module, bool withEdit, win::ui::Window* parent, int height)
    : Dialog(parent), m_nModule(module), m_bWithEdit(withEdit), m_nHeight(height)
{
    EnsureSkinPictures();
    ModifyStyle(WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
    resize(kWidth, m_nHeight);
}

CContactEditDlg::~CContactEditDlg() { Unregister(); }

BOOL CContactEditDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    m_prompt.Create(u"", 0, RECT{12, 12, kWidth - 12, m_bWithEdit ? 52 : 84}, this, IDC_PROMPT);
    if (m_bWithEdit)
        m_edit.Create(WS_TABSTOP | ES_AUTOHSCROLL, RECT{12, 58, kWidth - 12, 80}, this, IDC_NAME);
    m_btnOk.Create(u"", kButtonStrip, this, IDC_OK_BUTTON, kWidth - 172, m_nHeight - 36, 0);
    m_btnCancel.Create(u"", kButtonStrip, this, IDC_CANCEL_BUTTON, kWidth - 88, m_nHeight - 36, 0);
    ApplyTexts();
    if (m_bWithEdit)
        m_edit.setFocus();
    return FALSE;
}

void CContactEditDlg::ApplyTexts()
{
    const Texts t = GetTexts();
    SetWindowText(t.caption);
    m_prompt.SetWindowText(t.prompt);
    m_btnOk.SetText(t.ok);
    m_btnCancel.SetText(t.cancel);
}

void CContactEditDlg::OnLangChanged()
{
    if (IsDestroyed())
        return;
    ApplyTexts();
    Invalidate();
}

void CContactEditDlg::OnOK()
{
    if (IsDestroyed())
        return;
    try {
        Apply();
    } catch (...) {
        LogWrite(LOG_SITE_NAMED("rstr", u"ContactEditDlg", LOG_ERROR), u"CContactEditDlg::OnOK()");
    }
    DestroyWindow();
}

void CContactEditDlg::OnCancel()
{
    if (!IsDestroyed())
        DestroyWindow();
}

LRESULT CContactEditDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        if (IMainDlgHost* host = GetMainDlgHost(); host && host->MainDlg())
            host->OnModuleIsClosing(m_nModule, reinterpret_cast<LPARAM>(this));
    }
    return Dialog::WindowProc(message, wParam, lParam);
}

BOOL CContactEditDlg::OnEraseBkgnd(HDC dc)
{
    CDCEx(dc).FillSolidRect(kContactEditBack, GetClientRect());
    return TRUE;
}

std::u16string FormatOne(const std::u16string& format, const std::u16string& value)
{
    std::u16string out = format;
    if (const size_t at = out.find(u"%s"); at != std::u16string::npos)
        out.replace(at, 2, value);
    return out;
}

CObjPtr<CGUIUsers> ContactsInGroup(const std::u16string& group)
{
    CObjPtr<CGUIUsers> list(new CGUIUsers());
    for (auto& [key, user] : GetUserDirectory().Entries())
        if (user && user->IsContact() && user->IsInGroup(group))
            list->SetAt(user->GetUserName(), user);
    return list;
}

IJabberCtx* MainJabber()
{
    IMainDlgHost* host = GetMainDlgHost();
    return host && host->MainDlg() ? host->MainJabberCtx() : nullptr;
}
