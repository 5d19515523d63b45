// Cutting an application message into chat texts and joining them again.
#include "im/AIMsgChat.h"

#include "runtime/Log.h"
#include "runtime/Mutators.h"
#include "runtime/StreamBufSolid.h"
#include "runtime/SysUtilsException.h"

#include <algorithm>

using namespace SYSUtils;

#define IM_LOG(level) LOG_SITE("jabr", level)

namespace {

[[noreturn]] void RaiseBadChunk() { RaiseError(E_FAIL, &IAIMsg::kIID); }

// Collects what is written, up to a limit; beyond it raises E_FAIL.
class CByteSink final : public CImplUncounted<IStreamSeq> {
public:
    explicit CByteSink(size_t limit = SIZE_MAX) : m_limit(limit) {}
    void Write(const void* data, DWORD length) override
    {
        if (length > m_limit - bytes.size()) {
            LogWrite(IM_LOG(LOG_ERROR), u"AIMSG: message of more than %u bytes dropped", static_cast<DWORD>(m_limit));
            RaiseBadChunk();
        }
        bytes.append(static_cast<const char*>(data), length);
    }
    DWORD Read(void*, DWORD) override { return 0; }
    std::string bytes;

private:
    const size_t m_limit;
};

// `data` through a push-mode mutator, ended.
std::string Mutate(IMutator* mutator, const std::string& data, size_t limit, bool& clean)
{
    ComPtr<CByteSink> sink(new CByteSink(limit));
    mutator->Transform(nullptr, data.data(), static_cast<DWORD>(data.size()), sink, 0);
    clean = mutator->Flush(sink);
    return std::move(sink->bytes);
}

void PutU32(std::string& out, DWORD v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

DWORD GetU32(const std::string& in, size_t at)
{
    DWORD v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<DWORD>(static_cast<BYTE>(in[at + i])) << (8 * i);
    return v;
}

} // namespace

std::vector<std::u16string> AIMsgToChatTexts(IAIMsg* message)
{
    ComPtr<CByteSink> envelope(new CByteSink);
    WriteAIMsg(message, envelope);
    ComPtr<IMutatorZLib::IFactory> zlib;
    GetZLibFactory(&zlib);
    ComPtr<IMutator> deflate;
    zlib->CreateDeflate(9, &deflate);
    bool clean = false;
    return AIMsgChunkTexts(Mutate(deflate, envelope->bytes, SIZE_MAX, clean));
}

std::vector<std::u16string> AIMsgChunkTexts(const std::string& packed)
{
    bool clean = false;
    const DWORD count = static_cast<DWORD>((packed.size() + kAIMsgChunkBytes - 1) / kAIMsgChunkBytes);
    std::vector<std::u16string> texts;
    for (DWORD i = 0; i < count; ++i) {
        std::string chunk;
        PutU32(chunk, i);
        PutU32(chunk, count);
        chunk.append(packed, static_cast<size_t>(i) * kAIMsgChunkBytes, kAIMsgChunkBytes);
        ComPtr<IMutator> base64;
        NewBase64Encoder(&base64);
        const std::string text = Mutate(base64, chunk, SIZE_MAX, clean);
        texts.emplace_back(text.begin(), text.end());
    }
    return texts;
}

void CAIMsgChunkJoiner::Drop(const std::u16string& sender)
{
    auto it = m_pending.find(sender);
    if (it == m_pending.end())
        return;
    m_ages.erase(it->second.age);
    m_pending.erase(it);
}

ComPtr<CImplAIMsg> CAIMsgChunkJoiner::OnChatText(const std::u16string& sender, const std::u16string& text)
{
    // 8 header bytes and at most one chunk, in Base64.
    constexpr size_t kMaxText = (8 + kAIMsgChunkBytes + 2) / 3 * 4;
    if (text.size() > kMaxText || text.size() % 4 != 0)
        RaiseBadChunk();
    std::string ascii;
    for (char16_t c : text) {
        if (c > 0x7F)
            RaiseBadChunk();
        ascii.push_back(static_cast<char>(c));
    }
    ComPtr<IMutator> base64;
    NewBase64Decoder(&base64);
    bool clean = false;
    std::string bytes;
    try {
        bytes = Mutate(base64, ascii, SIZE_MAX, clean);
    } catch (const SYSUtilsException&) {
        RaiseBadChunk();
    }
    if (!clean || bytes.size() < 8 || bytes.size() > 8 + kAIMsgChunkBytes)
        RaiseBadChunk();
    const DWORD index = GetU32(bytes, 0);
    const DWORD count = GetU32(bytes, 4);
    if (count == 0 || index >= count)
        RaiseBadChunk();
    if (count > kAIMsgMaxChunks) {
        LogWrite(IM_LOG(LOG_ERROR), u"AIMSG: message of %u chunks dropped", count);
        RaiseBadChunk();
    }

    auto it = m_pending.find(sender);
    if (it != m_pending.end() && it->second.count != count) {
        // The sender started another message: the partial one is lost.
        Drop(sender);
        it = m_pending.end();
    }
    if (it == m_pending.end()) {
        if (m_pending.size() >= kAIMsgMaxPendingSenders) {
            LogWrite(IM_LOG(LOG_ERROR), u"AIMSG: partial message of %s dropped", m_ages.front().c_str());
            Drop(m_ages.front());
        }
        it = m_pending.emplace(sender, Pending{}).first;
        it->second.count = count;
        it->second.age = m_ages.insert(m_ages.end(), sender);
    }
    Pending& pending = it->second;
    pending.chunks.emplace(index, bytes.substr(8)); // a repeated chunk keeps the first
    if (pending.chunks.size() < pending.count)
        return nullptr;

    std::string packed;
    for (auto& [i, chunk] : pending.chunks)
        packed += chunk;
    Drop(sender);

    ComPtr<IMutatorZLib::IFactory> zlib;
    GetZLibFactory(&zlib);
    ComPtr<IMutator> inflate;
    zlib->CreateInflate(&inflate);
    std::string envelope;
    try {
        envelope = Mutate(inflate, packed, kAIMsgMaxInflated, clean);
    } catch (const SYSUtilsException&) {
        RaiseBadChunk();
    }
    if (!clean)
        RaiseBadChunk();
    ComPtr<IStreamBufSolid> stream(new CImplStreamBufSolid);
    stream->Write(envelope.data(), static_cast<DWORD>(envelope.size()));
    return ReadAIMsg(stream);
}
