// An address from a peer, a roster or the call history (UTF-16 from the input bytes, two bytes a
// character, little-endian) through the contact model: type, parts, names, phone kind and owner, the
// user directory and the call-history identity.
#include "model/GUIUsers.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool initialized = (SetSocialChatDomain(u"chat.facebook.com"), GetSignedInUser()->SetJid(u"me@velmo.com"), true);
    (void)initialized;
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));

    const ParsedJid parsed = CGUIUser::ParseJid(text, true);
    CGUIUser::MakeNameFromId(parsed.type, parsed.userName);
    CGUIUser::NameFromJid(text);
    int created = 0;
    CObjPtr<CGUIUser> user = GetOrCreateUser(text, created, true);
    if (user) {
        user->GetGuiName();
        user->GetPhoneKind();
        user->GetBaseUser();
        user->GetFullJid();
        user->SetVCard(*user);
        CGUIUser::FromPhoneCallId(user->GetPhoneCallId())->GetGuiName();
    }
    GetOrCreateUser(text, created, false);
    CGUIUser::FromPhoneCallId(text)->GetGuiName();
    GetUserDirectory().RemoveAll();
    return 0;
}
