#include "settings/SettingsPageBase.h"

#include "guiutils/DCEx.h"
#include "guiutils/MemDc.h"
#include "model/MsgCatalog.h"
#include "platform/ui/Edit.h"
#include "settings/SettingsDlg.h"

#include <QPointer>

#include <algorithm>

CSettingsPageBase::CSettingsPageBase(UINT templateId, CSettingsDlg* owner, int pageId, std::u16string title,
                                     UINT iconId)
    : win::ui::Dialog(owner), m_pOwner(owner), m_nPageId(pageId), m_nTemplateId(templateId),
      m_strTitle(std::move(title))
{
    // A page lives inside the settings window's body, not as a window of its own.
    setWindowFlags(Qt::Widget);
    ModifyStyle(0, WS_CHILD);
    if (iconId != 0)
        m_TitleIcon.LoadPngResource(nullptr, iconId);
}

CSettingsPageBase::~CSettingsPageBase() { Unregister(); }

bool CSettingsPageBase::Create()
{
    hide();
    return CreateModeless() != FALSE;
}

BOOL CSettingsPageBase::OnInitDialog()
{
    win::ui::Dialog::OnInitDialog();
    InitControls();
    SetTexts();
    LayoutControls();
    m_bInitialised = true;
    LoadSettings();
    return FALSE;
}

void CSettingsPageBase::OnCancel()
{
    if (m_pOwner)
        m_pOwner->PostMessage(WM_CLOSE, 0, 0);
}

void CSettingsPageBase::OnLangChanged()
{
    if (IsDestroyed())
        return;
    SetTexts();
    Invalidate();
}

void CSettingsPageBase::SendSettingsEvent(CEvtBase* event)
{
    if (!event)
        return;
    const CObjPtr<CEvtBase> hold(event);
    if (m_pOwner)
        m_pOwner->Notify(event);
}

void CSettingsPageBase::DrawPage(HDC dc)
{
    const RECT c = GetClientRect();
    CDCEx out(dc);
    out.FillSolidRect(kBackground, c);
    const RECT frame{c.left, c.top + kFrameTop, c.right - 14, c.bottom - 14};
    out.FillSolidRect(RGB(0xFF, 0xFF, 0xFF), frame);
    out.FrameRect(GdiTPen(kOutline, 1), frame);
    int iconWidth = 0, iconHeight = 0;
    if (!m_TitleIcon.IsEmpty()) {
        m_TitleIcon.DrawAt(dc, c.left + 14, c.top);
        iconWidth = m_TitleIcon.GetWidth();
        iconHeight = m_TitleIcon.GetHeight();
    }
    GdiTFont font(u"Arial", 16, 0);
    out.DrawText(m_strTitle, font, RECT{c.left + iconWidth + 15, c.top, c.right, c.top + iconHeight - 10},
                 DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, kTitleText);
}

void CSettingsPageBase::DrawPageText(HDC dc, std::u16string_view english, const RECT& box, bool bold,
                                     UINT format) const
{
    GdiTFont font(u"Arial", 11, bold ? 1 : 0);
    CDCEx(dc).DrawText(i18n::MsgCatalog::GetText(english), font, box, format, kTitleText);
}

void CSettingsPageBase::DrawSeparator(HDC dc, int y) const
{
    CDCEx(dc).FillSolidRect(kSeparator, RECT{m_nLeft, y, m_nRight, y + 1});
}

void CSettingsPageBase::PlaceControl(win::ui::Window& control, int left, int top, int right, int bottom)
{
    control.setGeometry(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

LRESULT CSettingsPageBase::OnEraseBkgnd(HDC dc)
{
    const RECT client = GetClientRect();
    CMemDcAuto mem(dc, &client);
    DrawPage(mem);
    return TRUE;
}

void CSettingsPageBase::OnSize()
{
    const RECT c = GetClientRect();
    m_nLeft = c.left + 12;
    m_nIndent = c.left + 47;
    m_nRight = c.right - 26;
    if (m_bInitialised)
        LayoutControls();
}

LRESULT CSettingsPageBase::OnCtlColor(HDC dc, HWND control)
{
    auto* window = win::ui::Window::FromHandle(control);
    if (dynamic_cast<win::ui::Edit*>(window)) {
        if (window->isEnabled())
            return 0;
        SetBkColor(dc, kDisabledEdit);
        return reinterpret_cast<LRESULT>(m_DisabledEditBrush.GetSafeHandle());
    }
    SetTextColor(dc, kTitleText);
    SetBkColor(dc, RGB(0xFF, 0xFF, 0xFF));
    return reinterpret_cast<LRESULT>(m_WhiteBrush.GetSafeHandle());
}

void CSettingsPageBase::OnShowError()
{
    if (m_pOwner)
        m_pOwner->ShowPageError(m_sErrorText, this);
}

LRESULT CSettingsPageBase::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND: return OnEraseBkgnd(reinterpret_cast<HDC>(wParam));
    case WM_SIZE: {
        const LRESULT r = win::ui::Dialog::WindowProc(message, wParam, lParam);
        OnSize();
        return r;
    }
    case WM_CTLCOLOR: return OnCtlColor(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_SETTINGS_PAGE_ERROR: OnShowError(); return 0;
    default: break;
    }
    return win::ui::Dialog::WindowProc(message, wParam, lParam);
}
