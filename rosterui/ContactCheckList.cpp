#include "rosterui/ContactCheckList.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"

using namespace win::ui;

CContactCheckList::~CContactCheckList()
{
    if (!IsDestroyed())
        DestroyWindow();
}

void CContactCheckList::Make(Window* parent, const RECT& rect, UINT id)
{
    setParent(parent);
    SetDlgCtrlID(static_cast<int>(id));
    setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    Setup(false);
    show();
}

void CContactCheckList::AddContact(CGUIUser* contact, bool checked)
{
    if (!contact)
        return;
    LVITEMW item;
    item.mask = LVIF_PARAM;
    item.iItem = GetItemCount();
    item.lParam = static_cast<LPARAM>(m_rows.size());
    m_rows.emplace_back(contact);
    const int row = InsertItem(item);
    if (checked && row >= 0)
        SetRowCheck(row, TRUE);
}

CGUIUser* CContactCheckList::ContactAt(int row) const
{
    if (row < 0 || row >= GetItemCount())
        return nullptr;
    const auto index = static_cast<size_t>(GetItemData(row));
    return index < m_rows.size() ? m_rows[index].Get() : nullptr;
}

CObjPtr<CGUIUsers> CContactCheckList::GetChecked() const
{
    CObjPtr<CGUIUsers> list(new CGUIUsers);
    for (int row = 0; row < GetItemCount(); ++row)
        if (GetCheck(row))
            if (CGUIUser* c = ContactAt(row))
                list->SetAt(c->GetUserName(), CObjPtr<CGUIUser>(c));
    return list;
}

void CContactCheckList::DrawRowContent(HDC dc, int row, const RECT& content)
{
    CGUIUser* c = ContactAt(row);
    if (!c)
        return;
    GdiTFont font(u"Tahoma", 13, 0);
    RECT text = content;
    text.left += 4;
    CDCEx(dc).DrawPlainText(c->GetGuiName(), font, text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, 0);
}
