// History file records (the deciphered content of a ".Hist" file): the tag-driven entry reader that
// every store loads through, fed in pieces as the cache layer hands them on. Whatever loads is
// written back and must read back the same. A high choice bit feeds the positional user-data reader
// or the call-counter reader instead.
#include "fuzz/ByteSource.h"
#include "fuzz/FuzzSupport.h"
#include "model/GUIUsers.h"
#include "model/HistFormat.h"
#include "model/MFCMgr.h"
#include "model/UDMgr.h"
#include "runtime/ComPtr.h"
#include "runtime/ObjBase.h"
#include "runtime/Streams.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace SYSUtils;

namespace {

struct Field {
    DWORD tag;
    ULONGLONG number;
    std::u16string text;
    bool operator==(const Field&) const = default;
};
using Entry = std::vector<Field>;

// Knows one field of every value form, as the stores do.
class CEntries final : public hist::IHistEntryReader {
public:
    void BeginEntry(hist::CHistReader& r) override { m_open = {{0x20001, 0, r.ReadString()}}; }
    bool ReadField(DWORD tag, hist::CHistReader& r) override
    {
        switch (tag) {
        case 0x402: m_open.push_back({tag, r.ReadU32(), {}}); return true;
        case 0x803: m_open.push_back({tag, r.ReadU64(), {}}); return true;
        case 0x20004: m_open.push_back({tag, 0, r.ReadString()}); return true;
        default: return false;
        }
    }
    void EndEntry() override { entries.push_back(m_open); }
    void DropEntry() override { m_open.clear(); }

    std::vector<Entry> entries;

private:
    Entry m_open;
};

std::vector<Entry> Load(std::string bytes, size_t piece, bool& refused)
{
    CEntries got;
    ComPtr<fuzzsupport::CByteSource> source(new fuzzsupport::CByteSource(std::move(bytes), piece));
    refused = fuzzsupport::Refused([&] { hist::ReadHistoryEntries(source.Get(), 0x20001, got); });
    return got.entries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::StartRuntime();
    static const bool model = (InitContactModel(), true);
    (void)model;
    fuzzsupport::Input in(data, size);
    const uint8_t choice = in.Byte();
    const size_t piece = 1 + choice % 64;
    if (choice & 0x80) {
        // The positional user-data file and the call counters read the same records their own way.
        ComPtr<fuzzsupport::CByteSource> source(new fuzzsupport::CByteSource(in.Rest(), piece));
        if (choice & 0x40) {
            CUDMgr loader;
            fuzzsupport::Refused([&] { loader.Load(source.Get()); });
        } else {
            CMFCMgr loader;
            fuzzsupport::Refused([&] { loader.Load(source.Get()); });
        }
        return 0;
    }
    bool refused = false;
    const std::vector<Entry> entries = Load(in.Rest(), piece, refused);

    ComPtr<IStreamBufList> out;
    NewStreamBufList(&out);
    for (const Entry& e : entries) {
        for (const Field& f : e) {
            if (f.tag == 0x402)
                hist::WriteHistoryU32(out.Get(), f.tag, static_cast<DWORD>(f.number));
            else if (f.tag == 0x803)
                hist::WriteHistoryU64(out.Get(), f.tag, f.number);
            else
                hist::WriteHistoryString(out.Get(), f.tag, f.text);
        }
        hist::WriteHistoryEnd(out.Get());
    }
    std::string again(out->GetSize(), '\0');
    if (!again.empty())
        out->Read(again.data(), static_cast<DWORD>(again.size()));
    bool refusedAgain = false;
    const std::vector<Entry> reread = Load(again, 4096, refusedAgain);
    fuzzsupport::Check(!refusedAgain, "written history records were refused");
    fuzzsupport::Check(reread == entries, "written history entries read back differently");
    return 0;
}
