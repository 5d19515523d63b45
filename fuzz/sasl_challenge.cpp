// SASL challenges from the XMPP server: the Base64 text and the decoded directives, answered by each
// mechanism, and the server's final DIGEST-MD5 proof.
#include "fuzz/FuzzSupport.h"
#include "netutils/HeapBuf.h"
#include "netutils/Sasl.h"

#include <string>

using namespace NETUtils;

namespace {

time_t FixedClock() { return 1700000000; }

void Answer(const std::string& decoded, const std::string& wire, uint8_t mode)
{
    CSaslContext context;
    context.SetClock(FixedClock);
    // The server's text as it came (the decoder skips what is not Base64) or the bytes encoded.
    std::string challenge = wire;
    if (mode & 1)
        SaslBase64Encode(decoded.data(), decoded.size(), challenge);

    CByteBuffer out;
    bool ok = false;
    switch ((mode >> 1) % 3) {
    case 0:
        ok = SaslDigestMD5(context, "user", "secret", "example.com", challenge, out);
        break;
    case 1:
        ok = SaslFacebookPlatform(context, "{\"access_token\":\"t\",\"FacebookAPIId\":\"1\"}", challenge, out);
        break;
    default:
        ok = SaslVelmoPlatform(context, "user", "token", challenge, out);
        break;
    }
    fuzzsupport::Check(ok == !out.IsEmpty(), "a mechanism's result disagrees with its response");
    // The next challenge (or "success" data) carries the server's proof.
    context.VerifyServerProof(challenge);
    fuzzsupport::Check(context.GetExpectedServerProof().empty(), "the proof expectation outlived its check");

    for (char separator : {',', '&'}) {
        if (context.ParseChallenge(decoded, separator)) {
            for (size_t i = 0; i < context.GetCount(); ++i) {
                const std::string* value = nullptr;
                context.FindSingle(context.GetName(i), value);
            }
        } else {
            fuzzsupport::Check(context.GetCount() == 0, "a refused challenge kept pairs");
        }
    }
    std::string back;
    SaslBase64Decode(wire, back);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::StartRuntime();
    fuzzsupport::Input in(data, size);
    const uint8_t mode = in.Byte();
    const std::string bytes = in.Rest();
    fuzzsupport::Refused([&] { Answer(bytes, bytes, mode); });
    return 0;
}
