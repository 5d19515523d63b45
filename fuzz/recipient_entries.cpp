// What the user types into the video-message window's recipient dialogs (UTF-16 from the input's byte
// pairs): the e-mail box's text cut into addresses, each checked and made an e-mail contact as the
// dialog makes it, and the same text read as a mobile entry "name;number".
#include "fuzz/FuzzSupport.h"
#include "guidlgs/AddEMailDlg.h"
#include "guidlgs/VMsgWnd.h"
#include "model/AppHelpers.h"
#include "model/GUIUsers.h"
#include "model/VCard.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));

    size_t letters = 0;
    for (const std::u16string& token : SplitEMailAddresses(text)) {
        fuzzsupport::Check(!token.empty(), "an empty address");
        fuzzsupport::Check(token.find_first_of(u", ;") == std::u16string::npos, "a separator inside an address");
        letters += token.size();
        if (!IsValidEmailAddress(token))
            continue;
        CObjPtr<CGUIUser> contact(new CGUIUser);
        contact->SetJid(contact_text::ToLower(u"EMAIL:" + token));
        contact->SetDisplayName(contact_text::Trim(token));
        fuzzsupport::Check(contact->IsEmailUser(), "a typed address that is no e-mail contact");
        fuzzsupport::Check(contact->GetUserName() == contact_text::ToLower(token), "the address is not the key");
    }
    fuzzsupport::Check(letters <= text.size(), "addresses longer than the text");

    std::u16string name, number;
    if (CVMsgWnd::SplitNameAndNumber(text, name, number))
        fuzzsupport::Check(name.size() + number.size() < text.size(), "an entry's parts longer than the entry");
    GetUserDirectory().RemoveAll();
    return 0;
}
