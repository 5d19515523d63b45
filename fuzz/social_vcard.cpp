// A friend's vCard as the social network's chat context reads it: the input's first line is the
// "TITLE" text, the rest the photo's "BINVAL" text. The picture never exceeds its limit, and a photo
// taken is exactly what the Base64 text (without its blanks) encodes.
#include "fuzz/FuzzSupport.h"
#include "im/JabberCtxFacebook.h"
#include "im/JabberCtxHelpers.h"
#include "model/VCard.h"
#include "netutils/JabberStanza.h"
#include "netutils/Sasl.h"

#include <string>

namespace jx = NETUtils::JabberXml;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string title = input.substr(0, newline);
    const std::string binval = newline == std::string::npos ? std::string() : input.substr(newline + 1);
    std::u16string title16(title.begin(), title.end()), binval16(binval.begin(), binval.end());

    ComPtr<NETUtils::IXmlElement> vcard = jx::NewElement(u"vCard");
    SYSUtils::WStrRef titleText = jx::MakeText(title16);
    jx::AddChild(vcard, u"TITLE", &titleText);
    NETUtils::IXmlElement* photo = jx::AddChild(vcard, u"PHOTO");
    SYSUtils::WStrRef binvalText = jx::MakeText(binval16);
    jx::AddChild(photo, u"BINVAL", &binvalText);

    constexpr size_t kLimit = 4096;
    std::string picture;
    const bool ok = DecodeVCardPhoto(binval16, kLimit, picture);
    fuzzsupport::Check(picture.size() <= kLimit, "a photo stays within its limit");
    if (ok) {
        std::string compact;
        for (char c : binval)
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                compact.push_back(c);
        std::string again;
        NETUtils::SaslBase64Encode(picture.data(), picture.size(), again);
        fuzzsupport::Check(again == compact, "a photo taken is what its text encodes");
    }

    bool failed = false;
    CObjPtr<CVCard> card = CJabberCtxFacebook::ReadVCard(static_cast<NETUtils::IXmlElement*>(vcard->GetFirstChild()),
                                                         u"friend@chat", picture, failed);
    fuzzsupport::Check(card != nullptr, "a card is always read");
    fuzzsupport::Check(picture.size() <= CJabberCtxFacebook::kMaxPictureBytes, "the picture stays within its limit");
    return 0;
}
