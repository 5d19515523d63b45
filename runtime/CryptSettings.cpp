#include "runtime/CryptSettings.h"

#include "platform/win/Format.h"
#include "runtime/Mutators.h"
#include "runtime/StreamBufSolid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace SYSUtils {

namespace {

// The built-in key, as four 32-bit words (each stored least significant byte first).
constexpr DWORD kDefaultKeyWords[4] = {0x5E1A07C3, 0x9B24D6F1, 0x31C8E05A, 0xD76F4B92};

struct KeyStore {
    std::mutex lock;
    BYTE key[kStoredSecretKeyLength];
    KeyStore() { SetDefault(); }
    void SetDefault()
    {
        for (int w = 0; w < 4; ++w)
            for (int b = 0; b < 4; ++b)
                key[4 * w + b] = static_cast<BYTE>(kDefaultKeyWords[w] >> (8 * b));
    }
};

KeyStore& CryptKeyStore()
{
    static KeyStore store;
    return store;
}

// UTF-16LE bytes of a text, no terminator.
void AppendUtf16Le(std::vector<BYTE>& out, std::u16string_view text)
{
    for (char16_t c : text) {
        out.push_back(static_cast<BYTE>(c));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
}

std::u16string_view MarkerView(const WCHAR* marker) { return marker ? std::u16string_view(marker) : std::u16string_view(); }

template <class T>
void Wipe(T& bytes)
{
    std::fill(bytes.begin(), bytes.end(), 0);
}

template <class I>
struct Holder { // releases at the end of a scope
    I* p = nullptr;
    ~Holder()
    {
        if (p)
            p->Release();
    }
};

void Encipher(std::u16string& value, std::u16string_view marker)
{
    std::vector<BYTE> bytes;
    AppendUtf16Le(bytes, marker);
    AppendUtf16Le(bytes, value);
    Holder<ICryptKeyMS> key;
    MakeSettingKey(&key.p);
    const auto n = static_cast<DWORD>(bytes.size());
    key.p->Encrypt(bytes.data(), n, n);

    Holder<IMutator> encoder;
    NewBase64Encoder(&encoder.p);
    Holder<IStreamBufSolid> text;
    NewStreamBufSolid(&text.p);
    encoder.p->Transform(nullptr, bytes.data(), n, text.p, 0);
    encoder.p->Flush(text.p);
    BufferSpan span;
    text.p->GetBuffer(span);
    value.assign(span.buffer.Data(), span.buffer.Data() + span.buffer.Length());
}

void Decipher(std::u16string& value, std::u16string_view marker)
{
    // The text's characters, one byte each; anything past Latin-1 cannot be Base64.
    std::vector<BYTE> chars(value.size());
    std::transform(value.begin(), value.end(), chars.begin(),
                   [](char16_t c) { return c <= 0xFF ? static_cast<BYTE>(c) : BYTE(0xFF); });
    value.clear();

    Holder<IMutator> decoder;
    NewBase64Decoder(&decoder.p);
    Holder<IStreamBufSolid> decoded;
    NewStreamBufSolid(&decoded.p);
    decoder.p->Transform(nullptr, chars.data(), static_cast<DWORD>(chars.size()), decoded.p, 0);
    decoder.p->Flush(decoded.p); // an unpadded end still gives every whole byte
    std::vector<BYTE> bytes(decoded.p->GetSize());
    if (!bytes.empty())
        decoded.p->Read(bytes.data(), static_cast<DWORD>(bytes.size()));

    Holder<ICryptKeyMS> key;
    MakeSettingKey(&key.p);
    const auto n = static_cast<DWORD>(bytes.size());
    if (n)
        key.p->Decrypt(bytes.data(), n);
    std::vector<BYTE> expected;
    AppendUtf16Le(expected, marker);
    if (bytes.size() >= expected.size() && std::equal(expected.begin(), expected.end(), bytes.begin())) {
        const size_t chars16 = (bytes.size() - expected.size()) / 2;
        value.resize(chars16);
        for (size_t i = 0; i < chars16; ++i) {
            const size_t at = expected.size() + 2 * i;
            value[i] = static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8));
        }
    }
    Wipe(bytes);
}

// The Windows runtime's wide atoi: blanks, a sign, digits; clamped to the 32-bit range.
int32_t WideAtoi(std::u16string_view s)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        v = std::min<int64_t>(v * 10 + (s[i] - '0'), int64_t(INT32_MAX) + 1);
    v = negative ? -v : v;
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

} // namespace

void SetStoredSecretKey(const BYTE key[kStoredSecretKeyLength])
{
    auto& s = CryptKeyStore();
    std::lock_guard g(s.lock);
    std::memcpy(s.key, key, kStoredSecretKeyLength);
}

void GetStoredSecretKey(BYTE out[kStoredSecretKeyLength])
{
    auto& s = CryptKeyStore();
    std::lock_guard g(s.lock);
    std::memcpy(out, s.key, kStoredSecretKeyLength);
}

void ResetStoredSecretKey()
{
    auto& s = CryptKeyStore();
    std::lock_guard g(s.lock);
    s.SetDefault();
}

void GetDefaultStoredSecretKey(BYTE out[kStoredSecretKeyLength])
{
    KeyStore defaults;
    std::memcpy(out, defaults.key, kStoredSecretKeyLength);
}

namespace {

void ImportRc4Key(const BYTE* key, ICryptKeyMS** out)
{
    Holder<ICryptKeyMS::IFactory> factory;
    GetCryptKeyFactory(&factory.p);
    factory.p->ImportPlainKey(CALG_RC4, key, kStoredSecretKeyLength, 0, out);
}

void OpenCryptStreamWith(ICryptKeyMS* key, IStreamSeq* inner, const WCHAR* marker, bool write, IStreamMutator** out);

} // namespace

void MakeSettingKey(ICryptKeyMS** out)
{
    BYTE key[kStoredSecretKeyLength];
    GetStoredSecretKey(key);
    try {
        ImportRc4Key(key, out);
    } catch (...) {
        std::memset(key, 0, sizeof key);
        throw;
    }
    std::memset(key, 0, sizeof key);
}

void CryptSettingString(std::u16string& value, const WCHAR* marker, bool encipher)
{
    if (value.empty())
        return;
    try {
        if (encipher)
            Encipher(value, MarkerView(marker));
        else
            Decipher(value, MarkerView(marker));
    } catch (...) {
        value.clear();
    }
}

void OpenCryptStream(IStreamSeq* inner, const WCHAR* marker, bool write, IStreamMutator** out)
{
    Holder<ICryptKeyMS> key;
    MakeSettingKey(&key.p);
    OpenCryptStreamWith(key.p, inner, marker, write, out);
}

void OpenCryptStreamWithKey(IStreamSeq* inner, const WCHAR* marker, bool write, const BYTE key[kStoredSecretKeyLength],
                            IStreamMutator** out)
{
    Holder<ICryptKeyMS> imported;
    ImportRc4Key(key, &imported.p);
    OpenCryptStreamWith(imported.p, inner, marker, write, out);
}

namespace {

void OpenCryptStreamWith(ICryptKeyMS* key, IStreamSeq* inner, const WCHAR* marker, bool write, IStreamMutator** out)
{
    Holder<IMutatorCrypt::IFactory> factory;
    GetCryptMutatorFactory(&factory.p);
    NewStreamMutator(out);
    IStreamMutator* stream = *out;
    stream->SetInner(inner);

    std::vector<BYTE> expected;
    AppendUtf16Le(expected, MarkerView(marker));
    const auto n = static_cast<DWORD>(expected.size());
    Holder<IMutator> mutator;
    if (write) {
        factory.p->CreateEncryptor(key, &mutator.p);
        stream->SetWriteMutator(mutator.p);
        stream->Write(expected.data(), n);
        return;
    }
    factory.p->CreateDecryptor(key, &mutator.p);
    stream->SetReadMutator(mutator.p);
    std::vector<BYTE> got(n);
    if (!ReadFull(stream, got.data(), n) || got != expected)
        RaiseHResult(E_FAIL);
}

} // namespace

double TextToDouble(const WCHAR* text)
{
    if (!text || !*text)
        return 0;
    // Tokens between '.' separators; empty tokens do not count.
    std::u16string_view s(text);
    std::u16string_view tokens[2];
    int found = 0;
    size_t pos = 0;
    while (found < 2 && pos < s.size()) {
        size_t start = s.find_first_not_of(u'.', pos);
        if (start == std::u16string_view::npos)
            break;
        size_t end = s.find(u'.', start);
        if (end == std::u16string_view::npos)
            end = s.size();
        tokens[found++] = s.substr(start, end - start);
        pos = end;
    }
    if (found == 0)
        return 0;
    const int32_t whole = WideAtoi(tokens[0]);
    double fraction = 0;
    if (found == 2) {
        const double digits = static_cast<double>(tokens[1].size());
        fraction = WideAtoi(tokens[1]) / std::pow(10.0, digits);
    }
    const double sign = whole < 0 ? -1.0 : 1.0;
    return whole + sign * fraction;
}

std::u16string FormatFixed3(double x)
{
    const double r = x >= 0 ? x + 0.0005 : x - 0.0005;
    // Out of the 64-bit range (or not a number) the conversion would be undefined; clamp instead.
    const double scaled = r * 1000;
    const int64_t n = !(scaled == scaled) ? 0
                      : scaled >= 9.2e18  ? INT64_MAX
                      : scaled <= -9.2e18 ? INT64_MIN
                                          : static_cast<int64_t>(scaled);
    const int64_t rest = n % 1000;
    return win::FormatW(u"%I64d.%03d", static_cast<int64_t>(n / 1000), static_cast<int>(rest < 0 ? -rest : rest));
}

} // namespace SYSUtils
