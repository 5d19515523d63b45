// What the two dialogs about the social-network account link share: the animated button on its dark
// plate, the "Cancel" link under it, the sizes of their texts, and the payload their requests carry
// (the account's "vcard" with the social-network account after it, inside the signed-in user's "iq").
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/VelmoBaseDlg.h"
#include "netutils/Xml.h"
#include "runtime/ComPtr.h"

#include <string>

namespace account_link {

// The client rectangle of body coordinates (left, top, right, bottom) of `dlg`.
RECT ClientRect(const CVelmoBaseDlg& dlg, int left, int top, int right, int bottom);

// The text's size on the screen in `font` (wrapped at `maxWidth` when not 0).
SIZE MeasureText(const std::u16string& text, GdiTFont& font, int maxWidth = 0);

// The button of strip 17042 with its bold "Arial" text in 0x1EA5F8 on a plate of `plate` behind its
// image, made at (0, 0) of `parent`, its progress animation 30 pixels left of its right edge and 15 down.
void SetupButton(CAnimBtn& button, win::ui::Window* parent, UINT id, COLORREF plate);
// The button's text height: `large` while `text` measures less than `limit` pixels in `large`-pixel
// "Arial", else `small`.
int ButtonTextHeight(const std::u16string& text, int limit, int large, int small);
// The "Cancel" link centred under the button `button` (any coordinates; the answer is in the same),
// from 8 to 24 pixels below it and as wide as the word in underlined 12-pixel "Arial" plus 2.
RECT CancelLinkUnder(const RECT& button);

// An element `name` holding `first` and its siblings.
ComPtr<NETUtils::IXmlElement> NewGroup(const WCHAR* name, NETUtils::IXmlElement* first);
// The request text: `vcard` and then `account` inside the "iq" with the signed-in user's fields.
std::u16string Payload(NETUtils::IXmlElement* vcard, NETUtils::IXmlElement* account);

} // namespace account_link
