#include "guiutils/ComboBoxFlags.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "model/CountryTable.h"
#include "model/Languages.h"
#include "model/MsgCatalog.h"
#include "model/WindowHelpers.h"
#include "platform/win/Text.h"

#include <QComboBox>

using namespace win::ui;

BEGIN_MESSAGE_MAP(CComboBoxFlags, ComboBox)
ON_MESSAGE(OCM_DRAWITEM, &CComboBoxFlags::OnDrawItem)
ON_MESSAGE(OCM_COMMAND, &CComboBoxFlags::OnCloseUp)
END_MESSAGE_MAP()

namespace {
constexpr int kFlagSize = 16;
}

CComboBoxFlags::CComboBoxFlags() : ComboBox(CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_SORT | WS_CHILD | WS_TABSTOP)
{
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
    for (int i = 0; i < GetCount(); ++i)
        if (GetItemData(i) == country) {
            SetCurSel(i);
            return;
        }
    if (country == -1)
        SetCurSel(-1);
}

BOOL CComboBoxFlags::PreTranslateMessage(MSG* msg)
{
    if (msg->message != WM_CHAR || msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)
        return FALSE;
    const char16_t typed = win::WCharToLower(static_cast<char16_t>(msg->wParam));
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
    Invalidate();
    Box()->update();
    return TRUE;
}

LRESULT CComboBoxFlags::OnDrawItem(WPARAM, LPARAM lParam)
{
    const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    CDCEx dc(draw->hDC);
    GdiTFont font(u"Tahoma", 11, 0);
    const RECT r = draw->rcItem;
    const int index = static_cast<int>(draw->itemID);
    const int flagRoom = HasFlags() ? kFlagSize + 4 : 0;
    if (draw->itemState & ODS_COMBOBOXEDIT) {
        // The closed field: the selection's name and flag.
        dc.FillSolidRect(kBack, r);
        if (index < 0)
            return TRUE;
        const LPARAM data = GetItemData(index);
        dc.DrawText(ShownName(data), font, RECT{r.left + 2, r.top + 1, r.right - flagRoom, r.bottom},
                    DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS, kText);
        if (HasFlags() && data >= 0 && data < kCountryCount)
            GetCountryFlagsImage().DrawPart(draw->hDC, r.right - kFlagSize - 4, r.top + (r.bottom - r.top - kFlagSize) / 2,
                                            kFlagSize, kFlagSize, static_cast<int>(data) * kFlagSize, 0, kFlagSize,
                                            kFlagSize);
        return TRUE;
    }
    COLORREF back = kBack, text = kText;
    if (draw->itemState & ODS_DISABLED) {
        back = kDisabledBack;
        text = kDisabledText;
    } else if (draw->itemState & (ODS_FOCUS | ODS_SELECTED)) {
        back = kFocusBack;
        text = kFocusText;
    }
    dc.FillSolidRect(back, r);
    if (index < 0)
        return TRUE;
    const LPARAM data = GetItemData(index);
    if (HasFlags() && data >= 0 && data < kCountryCount)
        GetCountryFlagsImage().DrawPart(draw->hDC, r.right - kFlagSize - 4, r.top, kFlagSize, kFlagSize,
                                        static_cast<int>(data) * kFlagSize, 0, kFlagSize, kFlagSize);
    dc.DrawText(ShownName(data), font, RECT{r.left + 2, r.top + 1, r.right - flagRoom, r.bottom},
                DT_SINGLELINE | DT_END_ELLIPSIS, text);
    return TRUE;
}

LRESULT CComboBoxFlags::OnCloseUp(WPARAM wParam, LPARAM)
{
    if (HIWORD(wParam) != CBN_CLOSEUP)
        return 0;
    if (Window* parent = GetParentWindow())
        parent->SendMessage(WM_COMBO_CLOSEUP, 0, 0);
    Box()->update();
    return 0;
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
    return index;
}
