#include "platform/audio/AudioBackend.h"

#include "platform/threads/Tick.h"

#include <mutex>
#include <openssl/evp.h>

namespace audio {

std::string IBackend::DefaultEndpoint(Direction) { return {}; }
bool IBackend::NativeFormat(Direction, const std::string&, const Format&, Format&) { return false; }
uint64_t IBackend::NowMs() { return static_cast<uint64_t>(win::TickCount64()); }
bool IBackend::SetSessionVolume(Direction, float) { return false; }
bool IBackend::GetSessionVolume(Direction, float&) { return false; }
bool IBackend::SetSessionMute(Direction, bool) { return false; }
bool IBackend::SetMixerVolume(Direction, const std::string&, float) { return false; }
bool IBackend::GetMixerVolume(Direction, const std::string&, float&) { return false; }
bool IBackend::SetMixerSwitch(Direction, const std::string&, bool) { return false; }

namespace {
std::mutex g_lock;
std::shared_ptr<IBackend> g_backend;
} // namespace

std::shared_ptr<IBackend> CurrentBackend()
{
    {
        std::lock_guard<std::mutex> l(g_lock);
        if (g_backend)
            return g_backend;
    }
    if (auto pulse = MakePulseBackend())
        return pulse;
    return MakeAlsaBackend();
}

void SetBackend(std::shared_ptr<IBackend> backend)
{
    std::lock_guard<std::mutex> l(g_lock);
    g_backend = std::move(backend);
}

GUID DeviceGuid(const std::string& name)
{
    // A namespace of our own (a random version 4 UUID), then the name, hashed with SHA-1.
    static const uint8_t kNamespace[16] = {0x6b, 0x2f, 0x1c, 0x9e, 0x4d, 0x7a, 0x4e, 0x21,
                                           0x9c, 0x3b, 0x58, 0xd0, 0x17, 0xe6, 0xa4, 0x05};
    uint8_t digest[EVP_MAX_MD_SIZE] = {};
    unsigned int len = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx) {
        EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
        EVP_DigestUpdate(ctx, kNamespace, sizeof kNamespace);
        EVP_DigestUpdate(ctx, name.data(), name.size());
        EVP_DigestFinal_ex(ctx, digest, &len);
        EVP_MD_CTX_free(ctx);
    }
    digest[6] = static_cast<uint8_t>((digest[6] & 0x0F) | 0x50);
    digest[8] = static_cast<uint8_t>((digest[8] & 0x3F) | 0x80);
    GUID g;
    g.Data1 = uint32_t(digest[0]) << 24 | uint32_t(digest[1]) << 16 | uint32_t(digest[2]) << 8 | digest[3];
    g.Data2 = static_cast<uint16_t>(digest[4] << 8 | digest[5]);
    g.Data3 = static_cast<uint16_t>(digest[6] << 8 | digest[7]);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = digest[8 + i];
    return g;
}

} // namespace audio
