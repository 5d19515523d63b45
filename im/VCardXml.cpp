#include "im/VCardXml.h"

#include "im/JabberCtxHelpers.h"
#include "netutils/JabberStanza.h"
#include "platform/win/Format.h"
#include "runtime/Mutators.h"
#include "runtime/SettingsReg.h"
#include "runtime/SysUtilsException.h"

#include <algorithm>
#include <string>

using SYSUtils::BufferSpan;
using SYSUtils::IMutator;
using SYSUtils::IStreamBufSolid;
using SYSUtils::IStreamMutator;

namespace {

// Runs a Base64 mutator over `data`; `clean` tells whether the input ended where it should.
std::string Mutate(IMutator* mutator, const void* data, size_t length, bool& clean)
{
    ComPtr<IStreamBufSolid> out;
    SYSUtils::NewStreamBufSolid(&out);
    mutator->Transform(nullptr, data, static_cast<DWORD>(length), out, 0);
    clean = mutator->Flush(out);
    BufferSpan span;
    out->GetBuffer(span);
    return std::string(reinterpret_cast<const char*>(span.buffer.Data()), span.buffer.Length());
}

} // namespace

void GetVCardNumbersKey(BYTE out[SYSUtils::kStoredSecretKeyLength])
{
    SYSUtils::GetDefaultStoredSecretKey(out);
    ReadMainStateKey(kVCardNumbersKeyValue, out);
}

std::u16string EncodeVCardNumbers(std::u16string_view home, std::u16string_view mobile, std::u16string_view office)
{
    ComPtr<IStreamBufSolid> block;
    SYSUtils::NewStreamBufSolid(&block);
    {
        BYTE key[SYSUtils::kStoredSecretKeyLength];
        GetVCardNumbersKey(key);
        ComPtr<IStreamMutator> writer;
        SYSUtils::OpenCryptStreamWithKey(block, kVCardNumbersMarker, true, key, &writer);
        std::fill(std::begin(key), std::end(key), BYTE(0));
        WriteShortString(writer, home);
        WriteShortString(writer, mobile);
        WriteShortString(writer, office);
    }
    BufferSpan span;
    block->GetBuffer(span);
    ComPtr<IMutator> base64;
    SYSUtils::NewBase64Encoder(&base64);
    bool clean = false;
    const std::string text = Mutate(base64, span.buffer.Data(), span.buffer.Length(), clean);
    return std::u16string(text.begin(), text.end());
}

void DecodeVCardNumbers(std::u16string_view text, std::u16string& home, std::u16string& mobile,
                        std::u16string& office)
{
    std::string ascii;
    ascii.reserve(text.size());
    for (char16_t c : text) {
        if (c > 0x7F)
            SYSUtils::RaiseHResult(E_INVALIDARG);
        ascii.push_back(static_cast<char>(c));
    }
    ComPtr<IMutator> base64;
    SYSUtils::NewBase64Decoder(&base64);
    bool clean = false;
    const std::string bytes = Mutate(base64, ascii.data(), ascii.size(), clean);
    ComPtr<IStreamBufSolid> block;
    SYSUtils::NewStreamBufSolid(&block);
    if (!bytes.empty())
        block->Write(bytes.data(), static_cast<DWORD>(bytes.size()));
    BYTE key[SYSUtils::kStoredSecretKeyLength];
    GetVCardNumbersKey(key);
    ComPtr<IStreamMutator> reader;
    try {
        SYSUtils::OpenCryptStreamWithKey(block, kVCardNumbersMarker, false, key, &reader);
    } catch (...) {
        std::fill(std::begin(key), std::end(key), BYTE(0));
        throw;
    }
    std::fill(std::begin(key), std::end(key), BYTE(0));
    home = ReadShortString(reader);
    mobile = ReadShortString(reader);
    office = ReadShortString(reader);
}

DWORD MakeVCardPrivacyWord(const CVCard& card)
{
    DWORD word = card.m_dwPrivacyFlag0 ? 1 : 0;
    if (!card.m_bPictureVisible)
        word |= 2;
    if (card.m_dwPrivacyFlag8)
        word |= 256;
    word |= (card.m_dwDefaultPhone & 3) << 2;
    return word;
}

void ApplyVCardPrivacyWord(CVCard& card, DWORD word)
{
    card.m_dwPrivacyFlag0 = word & 1;
    card.m_bPictureVisible = (word & 2) ? 0 : 1;
    card.m_dwPrivacyFlag8 = (word >> 8) & 1;
    card.m_dwDefaultPhone = (word >> 2) & 3;
}

bool ReadVCardXml(NETUtils::IXmlNamedNode* first, CVCard& card)
{
    std::u16string text;
    if (FindGrandchildText(first, u"N", u"GIVEN", text))
        card.SetDisplayName(text);
    bool numbersRead = true;
    if (FindChildText(first, u"HOMECELL", text, false)) {
        try {
            DecodeVCardNumbers(text, card.m_sHomePhone, card.m_sMobilePhone, card.m_sOfficePhone);
        } catch (...) {
            card.m_sHomePhone.clear();
            card.m_sMobilePhone.clear();
            card.m_sOfficePhone.clear();
            numbersRead = false;
        }
    }
    if (FindChildText(first, u"ROLE", text, false))
        card.m_sPictureId = text;
    ApplyVCardPrivacyWord(card, FindChildText(first, u"WORKCELL", text, false)
                                    ? static_cast<DWORD>(LeadingDecimal(text))
                                    : 1);
    card.m_nRevision = FindChildText(first, u"TITLE", text, false) ? static_cast<int32_t>(LeadingDecimal(text)) : 0;
    card.m_bOnMobilePushable =
        FindChildText(first, u"ONMOBILE", text, false) && LeadingDecimal(text) == 1 ? 1 : 0;
    return numbersRead;
}

ComPtr<NETUtils::IXmlElement> MakeVCardXml(const CVCard& card)
{
    ComPtr<NETUtils::IXmlElement> name = MakeNameElement(card.GetDisplayName());
    ComPtr<NETUtils::IXmlElement> numbers = MakeTextElement(
        u"HOMECELL", EncodeVCardNumbers(card.m_sHomePhone, card.m_sMobilePhone, card.m_sOfficePhone));
    ComPtr<NETUtils::IXmlElement> picture = MakeTextElement(u"ROLE", card.m_sPictureId);
    name->SetNext(numbers.Get());
    numbers->SetNext(picture.Get());
    const DWORD word = MakeVCardPrivacyWord(card);
    if (word != 1) {
        ComPtr<NETUtils::IXmlElement> privacy = MakeTextElement(u"WORKCELL", win::FormatW(u"%u", word));
        picture->SetNext(privacy.Get());
    }
    return name;
}
