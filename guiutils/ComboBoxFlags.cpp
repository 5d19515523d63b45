#include "guiutils/ComboBoxFlags.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "model/CountryTable.h"
#include "model/Languages.h"
#include "model/MsgCatalog.h"
#include "model/WindowHelpers.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"

using namespace win::ui;

BEGIN_MESSAGE_MAP(CComboBoxFlags, CComboBoxSkin)
ON_WM_PAINT()
END_MESSAGE_MAP()

namespace {
constexpr int kFlagSize = 16;
constexpr UINT kFlagsTextFormat = DT_SINGLELINE | DT_END_ELLIPSIS;

void DrawFlag(HDC dc, LPARAM country, int x, int y)
{
    if (country >= 0 && country < kCountryCount)
        GetCountryFlagsImage().DrawPart(dc, x, y, kFlagSize, kFlagSize, static_cast<int>(country) * kFlagSize, 0,
                                        kFlagSize, kFlagSize);
}

void LogFailure(const char16_t* where)
{
    LogWrite(LOG_SITE("guts", LOG_EXCEPTION), u"Exception in %s", where);
}
} // namespace

CComboBoxFlags::CComboBoxFlags()
    : CComboBoxSkin(CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_SORT | WS_CHILD | WS_TABSTOP, false)
{
    UseSkin(comboskin::LoadPicture(m_Skin, kSkinPicture));
}

void CComboBoxFlags::UseSkin(bool skinned)
{
    m_bSkinned = skinned && !m_Skin.IsEmpty();
    SetPaintsBox(m_bSkinned);
}

std::u16string CComboBoxFlags::ShownName(LPARAM data) const
{
    std::u16string name = data >= 0 && data < kCountryCount ? GetCountryName(static_cast<uint32_t>(data)) : u"";
    if (name.empty() && m_bShowAll)
        name = i18n::Locale::Translate(u"<All countries>");
    return name;
}

void CComboBoxFlags::SetSelByIndex(int country)
{
    try {
        for (int i = 0; i < GetCount(); ++i)
            if (GetItemData(i) == country) {
                SetCurSel(i);
                return;
            }
        if (country == -1)
            SetCurSel(-1);
    } catch (...) {
        LogFailure(u"CComboBoxFlags::SetSelByIndex");
    }
}

BOOL CComboBoxFlags::PreTranslateMessage(MSG* msg)
{
    if (msg->message != WM_CHAR || msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)
        return CComboBoxSkin::PreTranslateMessage(msg);
    try {
        TypeAhead(static_cast<char16_t>(msg->wParam));
    } catch (...) {
        LogFailure(TypeAheadName());
    }
    return TRUE;
}

void CComboBoxFlags::TypeAhead(char16_t typedChar)
{
    const char16_t typed = win::WCharToLower(typedChar);
    const int current = GetCurSel();
    int first = -1, next = -1;
    for (int i = 0; i < GetCount() && next < 0; ++i) {
        const LPARAM data = GetItemData(i);
        if (data == -1)
            continue;
        const std::u16string name = ShownName(data);
        if (name.empty() || win::WCharToLower(name[0]) != typed)
            continue;
        if (first < 0)
            first = i;
        if (i > current)
            next = i;
    }
    SetCurSel(next >= 0 ? next : first);
    RepaintBox();
}

void CComboBoxFlags::DrawItem(const DRAWITEMSTRUCT& draw)
{
    try {
        CDCEx dc(draw.hDC);
        GdiTFont font(u"Tahoma", 11, 0);
        const RECT r = draw.rcItem;
        const int index = static_cast<int>(draw.itemID);
        const int flagRoom = HasFlags() ? kFlagSize + 4 : 0;
        if (draw.itemState & ODS_COMBOBOXEDIT) {
            // The closed box of the plain look: the selection's name and flag.
            dc.FillSolidRect(kBack, r);
            if (index < 0)
                return;
            const LPARAM data = GetItemData(index);
            dc.DrawText(ShownName(data), font, RECT{r.left + 2, r.top + 1, r.right - flagRoom, r.bottom},
                        kFlagsTextFormat | DT_VCENTER, kText);
            if (HasFlags())
                DrawFlag(draw.hDC, data, r.right - kFlagSize - 4, r.top - 1 + (r.bottom - r.top - kFlagSize) / 2);
            return;
        }
        COLORREF text = kText;
        if (draw.itemState & ODS_DISABLED) {
            dc.FillSolidRect(kDisabledBack, r);
            text = kDisabledText;
        } else if (!(draw.itemState & (ODS_FOCUS | ODS_SELECTED))) {
            dc.FillSolidRect(kBack, r);
        } else if (m_bSkinned) {
            dc.FillSolidRect(kFocusBack, r);
            text = kFocusText;
        } else {
            dc.FillSolidRect(kBack, r);
            comboskin::DrawHighlight(draw.hDC, r);
        }
        if (index < 0)
            return;
        const LPARAM data = GetItemData(index);
        if (HasFlags())
            DrawFlag(draw.hDC, data, r.right - kFlagSize - 4, r.top);
        dc.DrawText(ShownName(data), font, RECT{r.left + 2, r.top + 1, r.right - flagRoom, r.bottom}, kFlagsTextFormat, text);
    } catch (...) {
        LogFailure(DrawItemName());
    }
}

void CComboBoxFlags::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(GetSafeHwnd(), &ps);
    COMBOBOXINFO info;
    if (m_bSkinned && GetComboBoxInfo(&info)) {
        // The skin's cell at the left edge, centred, with the selection over it.
        const RECT client = GetClientRect();
        const int cell = (info.stateButton & STATE_SYSTEM_PRESSED) ? 2 : 0;
        comboskin::DrawCell(m_Skin, kSkinCells, cell, dc, client.left,
                            client.top + (RectHeight(client) - m_Skin.GetHeight()) / 2);
        if (const int sel = GetCurSel(); sel >= 0) {
            const LPARAM data = GetItemData(sel);
            GdiTFont font(u"Tahoma", 11, 0);
            CDCEx(dc).DrawText(ShownName(data), font, RECT{client.left + 3, client.top + 3, client.right, client.bottom},
                               kFlagsTextFormat, kText);
            if (HasFlags())
                DrawFlag(dc, data, client.right - kFlagSize - 22, client.top + 2);
        }
    }
    EndPaint(GetSafeHwnd(), &ps);
}

void CComboBoxFlags::OnCloseUp()
{
    SendCloseUp();
    RepaintBox();
}

std::u16string CComboBoxLang::ShownName(LPARAM data) const
{
    if (data == -1)
        return m_bShowAll ? i18n::Locale::Translate(u"<All languages>") : std::u16string();
    const i18n::LanguageInfo* info = i18n::GetSelectableLanguage(static_cast<int>(data));
    return info ? i18n::Locale::Translate(info->name) : std::u16string();
}

int CComboBoxLang::AddLanguage(const std::u16string& name)
{
    int index;
    if (!m_bEnglishAdded && name == i18n::Locale::Translate(u"English")) {
        m_bEnglishAdded = true;
        index = AddString(u"<English");
    } else {
        index = AddString(name);
    }
    SetItemHeight(index, 15);
    return index;
}
