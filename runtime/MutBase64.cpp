// Base64 (RFC 4648 alphabet and padding, no line breaks written or accepted) as a pair of mutators.
#include "runtime/Mutators.h"
#include "runtime/ObjBase.h"

#include <algorithm>
#include <cstring>

namespace SYSUtils {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr BYTE kPad = '=';
constexpr DWORD kBase64Block = 1024;

struct DecodeTable {
    signed char v[256];
    constexpr DecodeTable() : v()
    {
        for (int i = 0; i < 256; ++i)
            v[i] = -1;
        for (int i = 0; i < 64; ++i)
            v[static_cast<BYTE>(kAlphabet[i])] = static_cast<signed char>(i);
    }
};
constexpr DecodeTable kDecode;

// The two characters of every 12 bits, so that three bytes take two lookups.
struct PairTable {
    char c[4096][2];
    constexpr PairTable() : c()
    {
        for (int i = 0; i < 4096; ++i) {
            c[i][0] = kAlphabet[i >> 6];
            c[i][1] = kAlphabet[i & 0x3F];
        }
    }
};
constexpr PairTable kPairs;

// Staging area between the conversion and the target: bytes reach the target in pieces of at most 1,024.
struct OutputBlock {
    explicit OutputBlock(IStreamSeq* t) : target(t) {}
    void Put(BYTE b)
    {
        if (fill == kBase64Block)
            Drain();
        data[fill++] = b;
    }
    void Drain()
    {
        if (fill) {
            target->Write(data, fill);
            total += fill;
            fill = 0;
        }
    }
    BYTE data[kBase64Block];
    DWORD fill = 0;
    IStreamSeq* target;
    uint64_t total = 0;
};

class CImplBase64 : public CImplObj<IMutator> {
public:
    void Reset() override { m_state = 0; }

    void Transform(IStreamSeq* source, const void* data, DWORD length, IStreamSeq* target, DWORD limit) override
    {
        OutputBlock out(target);
        if (!source) {
            Convert(static_cast<const BYTE*>(data), length, out);
            out.Drain();
            return;
        }
        BYTE in[kBase64Block];
        uint64_t remaining = limit;
        while (remaining) {
            int64_t bits = static_cast<int64_t>(InputBitsFor(remaining * 8));
            int64_t want = std::clamp<int64_t>((bits - m_state + 7) / 8, 1, kBase64Block);
            DWORD n = source->Read(in, static_cast<DWORD>(want));
            if (n == 0)
                break;
            uint64_t before = out.total;
            Convert(in, n, out);
            out.Drain();
            uint64_t written = out.total - before;
            remaining = written >= remaining ? 0 : remaining - written;
        }
    }

protected:
    virtual uint64_t InputBitsFor(uint64_t outputBits) = 0;
    virtual void Convert(const BYTE* data, DWORD length, OutputBlock& out) = 0;

    DWORD m_state = 0;
    BYTE m_previous = 0;
};

class CImplMutBase64Enc final : public CImplBase64 {
public:
    bool Flush(IStreamSeq* target) override
    {
        OutputBlock out(target);
        if (m_state == 2) {
            out.Put(kAlphabet[(m_previous << 4) & 0x3F]);
            out.Put(kPad);
            out.Put(kPad);
        } else if (m_state == 4) {
            out.Put(kAlphabet[(m_previous << 2) & 0x3F]);
            out.Put(kPad);
        }
        m_state = 0;
        out.Drain();
        return true;
    }

protected:
    uint64_t InputBitsFor(uint64_t x) override { return (3 * x + 3) / 4; }

    void Convert(const BYTE* p, DWORD length, OutputBlock& out) override
    {
        while (length) {
            if (m_state == 0 && length >= 3) {
                out.Drain();
                // Whole groups straight into the emptied block: 256 of them fill it exactly.
                DWORD groups = std::min<DWORD>(length / 3, kBase64Block / 4);
                BYTE* d = out.data;
                for (DWORD g = 0; g < groups; ++g, p += 3, d += 4) {
                    const DWORD x = (DWORD(p[0]) << 16) | (DWORD(p[1]) << 8) | p[2];
                    std::memcpy(d, kPairs.c[x >> 12], 2);
                    std::memcpy(d + 2, kPairs.c[x & 0xFFF], 2);
                }
                out.fill = groups * 4;
                m_previous = p[-1];
                length -= groups * 3;
                out.Drain();
                continue;
            }
            BYTE b = *p++;
            --length;
            switch (m_state) {
            case 0:
                out.Put(kAlphabet[b >> 2]);
                m_state = 2;
                break;
            case 2:
                out.Put(kAlphabet[((m_previous << 4) | (b >> 4)) & 0x3F]);
                m_state = 4;
                break;
            default:
                out.Put(kAlphabet[((m_previous << 2) & 0x3F) | (b >> 6)]);
                out.Put(kAlphabet[b & 0x3F]);
                m_state = 0;
                break;
            }
            m_previous = b;
        }
    }
};

class CImplMutBase64Dec final : public CImplBase64 {
public:
    // The text ended on a 4-character boundary.
    bool Flush(IStreamSeq*) override { return m_state == 0; }

protected:
    uint64_t InputBitsFor(uint64_t x) override { return (4 * x + 2) / 3; }

    [[noreturn]] static void Invalid() { RaiseError(E_INVALIDARG, &kBase64ErrorId, 1); }

    static BYTE Value(BYTE c)
    {
        signed char v = kDecode.v[c];
        if (v < 0)
            Invalid();
        return static_cast<BYTE>(v);
    }

    void Convert(const BYTE* p, DWORD length, OutputBlock& out) override
    {
        while (length) {
            if (m_state == 0 && length >= 5) {
                out.Drain();
                // One character is always left for the single-character path, so a padded last group
                // goes through it.
                DWORD groups = std::min<DWORD>((length - 1) / 4, 341);
                for (DWORD g = 0; g < groups; ++g, p += 4) {
                    BYTE a = Value(p[0]), b = Value(p[1]), c = Value(p[2]), d = Value(p[3]);
                    out.Put(static_cast<BYTE>((a << 2) | (b >> 4)));
                    out.Put(static_cast<BYTE>((b << 4) | (c >> 2)));
                    out.Put(static_cast<BYTE>((c << 6) | d));
                    m_previous = d;
                }
                length -= groups * 4;
                out.Drain();
                continue;
            }
            BYTE c = *p++;
            --length;
            if (c != kPad) {
                BYTE v = Value(c);
                if (m_state != 0)
                    out.Put(static_cast<BYTE>((m_previous << (8 - m_state)) | (v >> (m_state - 2))));
                m_previous = v;
            }
            m_state = m_state == 0 ? 6 : m_state - 2;
        }
    }
};

template <class I>
void NewBase64ThroughRecord(int record, CreationRoutine routine, I** out)
{
    if (*out) {
        (*out)->Release();
        *out = nullptr;
    }
    CreateThroughRecord(record, routine, out);
    if (!*out)
        RaiseError(E_NOINTERFACE, &I::kIID);
}

} // namespace

void CreateMutBase64EncObject(REFIID iid, void** out) { CreateObjectAs<CImplMutBase64Enc>(iid, out); }
void CreateMutBase64DecObject(REFIID iid, void** out) { CreateObjectAs<CImplMutBase64Dec>(iid, out); }

void NewBase64Encoder(IMutator** out) { NewBase64ThroughRecord(CF_MutBase64Enc, CreateMutBase64EncObject, out); }
void NewBase64Decoder(IMutator** out) { NewBase64ThroughRecord(CF_MutBase64Dec, CreateMutBase64DecObject, out); }

} // namespace SYSUtils
