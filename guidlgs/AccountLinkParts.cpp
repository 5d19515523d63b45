#include "guidlgs/AccountLinkParts.h"

#include "guiutils/DCEx.h"
#include "model/MsgCatalog.h"
#include "runtime/StrRef.h"
#include "services/Soap.h"

namespace account_link {

RECT ClientRect(const CVelmoBaseDlg& dlg, int left, int top, int right, int bottom)
{
    RECT body;
    dlg.GetBodyRect(&body);
    const QMargins in = dlg.NonClientInsets();
    const int x = body.left + in.left(), y = body.top + in.top();
    return RECT{x + left, y + top, x + right, y + bottom};
}

SIZE MeasureText(const std::u16string& text, GdiTFont& font, int maxWidth)
{
    HDC screen = win::ui::GetDC(nullptr);
    const SIZE size = CDCEx(screen).MeasureText(text.c_str(), static_cast<int>(text.size()), font, maxWidth);
    win::ui::ReleaseDC(nullptr, screen);
    return size;
}

void SetupButton(CAnimBtn& button, win::ui::Window* parent, UINT id, COLORREF plate)
{
    button.m_strFontFace = u"Arial";
    button.m_nFontStyle = 1;
    button.m_crText = 0x1EA5F8;
    button.m_crBack = plate;
    button.m_bUseBackColour = true;
    button.Create(u"", 17042, parent, id, 0, 0, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    button.InitAnimation(0, button.width() - 30, 15);
}

int ButtonTextHeight(const std::u16string& text, int limit, int large, int small)
{
    GdiTFont font(u"Arial", large, 0);
    return MeasureText(text, font).cx < limit ? large : small;
}

RECT CancelLinkUnder(const RECT& button)
{
    GdiTFont link(u"Arial", 12, 4);
    const int width = MeasureText(i18n::MsgCatalog::GetText(u"Cancel"), link).cx + 2;
    const int left = button.left + (button.right - button.left - width) / 2;
    return RECT{left, button.bottom + 8, left + width, button.bottom + 24};
}

ComPtr<NETUtils::IXmlElement> NewGroup(const WCHAR* name, NETUtils::IXmlElement* first)
{
    ComPtr<NETUtils::IXmlElement> group;
    NETUtils::CreateXmlElementObject(NETUtils::IXmlElement::kIID, group.OutVoid());
    group->SetName(SYSUtils::WStr(name));
    group->SetFirstChild(first);
    return group;
}

std::u16string Payload(NETUtils::IXmlElement* vcard, NETUtils::IXmlElement* account)
{
    vcard->SetNext(account);
    std::u16string user, password, key;
    GetSignedInCredentials(user, password, key);
    std::u16string text;
    SOAPUtils::XmlToStr_UserPass(vcard, user, password, key, u"", text, u"-1");
    return text;
}

} // namespace account_link
