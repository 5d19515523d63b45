// A contact's vCard as the own-service context reads it from a peer: three length-prefixed pieces for
// WORKCELL, TITLE and ONMOBILE, a choice byte, then the HOMECELL: the rest of the input as the element's
// text (choice even), or the rest enciphered behind the right marker and Base64-encoded (choice odd),
// so that the counted strings inside the block are what the input says. A card is always read, every
// number keeps at most 100 characters, and a block that cannot be read leaves all three numbers empty.
#include "fuzz/FuzzSupport.h"
#include "im/VCardXml.h"
#include "netutils/JabberStanza.h"
#include "netutils/Sasl.h"
#include "runtime/Streams.h"

#include <string>

namespace jx = NETUtils::JabberXml;

namespace {

std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

void AddText(NETUtils::IXmlElement* parent, const char16_t* name, const std::u16string& text)
{
    const SYSUtils::WStrRef value = jx::MakeText(text);
    jx::AddChild(parent, name, &value);
}

// The bytes enciphered as a number block is, then Base64.
std::u16string Enciphered(const std::string& bytes)
{
    ComPtr<SYSUtils::IStreamBufSolid> block;
    SYSUtils::NewStreamBufSolid(&block);
    {
        BYTE key[SYSUtils::kStoredSecretKeyLength];
        GetVCardNumbersKey(key);
        ComPtr<SYSUtils::IStreamMutator> writer;
        SYSUtils::OpenCryptStreamWithKey(block, kVCardNumbersMarker, true, key, &writer);
        if (!bytes.empty())
            writer->Write(bytes.data(), static_cast<DWORD>(bytes.size()));
    }
    SYSUtils::BufferSpan span;
    block->GetBuffer(span);
    std::string text;
    NETUtils::SaslBase64Encode(span.buffer.Data(), span.buffer.Length(), text);
    return Widen(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Input in(data, size);
    const std::string workcell = in.Piece(), title = in.Piece(), onMobile = in.Piece();
    const bool enciphered = (in.Byte() & 1) != 0;
    const std::string rest = in.Rest();

    ComPtr<NETUtils::IXmlElement> vcard = jx::NewElement(u"vCard");
    jx::AddChild(jx::AddChild(vcard, u"N"), u"GIVEN");
    AddText(vcard, u"HOMECELL", enciphered ? Enciphered(rest) : Widen(rest));
    AddText(vcard, u"WORKCELL", Widen(workcell));
    AddText(vcard, u"TITLE", Widen(title));
    AddText(vcard, u"ONMOBILE", Widen(onMobile));

    CVCard card;
    const bool numbersRead = ReadVCardXml(vcard->GetFirstChild(), card);
    for (const std::u16string* number : {&card.m_sHomePhone, &card.m_sMobilePhone, &card.m_sOfficePhone})
        fuzzsupport::Check(number->size() <= 100, "a number keeps at most 100 characters");
    if (!numbersRead)
        fuzzsupport::Check(card.m_sHomePhone.empty() && card.m_sMobilePhone.empty() && card.m_sOfficePhone.empty(),
                           "an unreadable block leaves the numbers empty");
    fuzzsupport::Check(card.m_dwDefaultPhone <= 3, "the default phone is one of four");
    return 0;
}
