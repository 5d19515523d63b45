// FLV files as the recorded-calls store reads them: the header, the first tag's metadata, every tag
// after it and the last tag found from the size at the end of the file. A first choice byte of 0 feeds
// the bytes to the script-data parser alone, as one tag's data. Every list that reads is written back
// and must read back to the same bytes.
#include "fuzz/FuzzSupport.h"
#include "model/FlvReader.h"
#include "platform/threads/File.h"
#include "platform/win/Text.h"

#include <string>

namespace {

std::string Body(const FlvCtx::Script_EntryList& list)
{
    std::string out;
    FlvCtx::ScriptWriter(out).WriteObjectBody(list);
    return out;
}

void CheckRoundTrip(const FlvCtx::Script_EntryList& list)
{
    const std::string once = Body(list);
    FlvCtx::Script_EntryList again;
    FlvCtx::ScriptReader(once.data(), once.size()).ReadObjectBody(again);
    fuzzsupport::Check(Body(again) == once, "script data reads back as written");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::StartRuntime();
    fuzzsupport::Input in(data, size);
    const uint8_t choice = in.Byte();
    const std::string bytes(in.Rest());
    if (choice == 0) {
        FlvCtx::Script_EntryList list;
        if (!fuzzsupport::Refused([&] { FlvCtx::ScriptReader(bytes.data(), bytes.size()).ReadObjectBody(list); }))
            CheckRoundTrip(list);
        return 0;
    }
    const std::string& path = fuzzsupport::WriteScratchFile(bytes);
    HANDLE file = CreateFileW(win::Utf8ToUtf16(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    CFlvReader reader;
    FlvCtx::Script_EntryList list;
    fuzzsupport::Refused([&] {
        reader.Open(file, list);
        CheckRoundTrip(list);
        DWORD time = 0;
        for (int i = 0; i < 64 && reader.ReadTag(time, list); ++i)
            CheckRoundTrip(list);
    });
    fuzzsupport::Refused([&] {
        ULONGLONG position = 0;
        if (reader.ReadLastTag(list, position))
            fuzzsupport::Check(position < bytes.size(), "the last tag lies inside the file");
    });
    CloseHandle(file);
    return 0;
}
