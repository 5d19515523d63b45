// The FLV writer over frames of the input's own choosing, as a file read back from disk hands them
// on: H.264 frames split as Annex B (any bytes, start codes or not), VP6 frames as they are, MP3
// frames gathered into tags. Every file must frame soundly (each tag closed by its own size), hold
// every audio byte in order, frame every H.264 unit by a length that ends inside its tag, and read
// back through the recorded-calls reader. The first byte picks the codec; then each frame is a flag
// byte (bit 0 video, bit 1 key frame), a time step byte and a length-prefixed piece.
#include "fuzz/FuzzSupport.h"
#include "recording/FlvWriter.h"
#include "recording/tests/MemContainer.h"
#include "platform/threads/File.h"
#include "platform/win/Text.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::StartRuntime();
    fuzzsupport::Input in(data, size);
    recording_tests::CMemContainer box;
    box.codec = in.Byte() & 1 ? FlvCtx::Codec_VP6 : FlvCtx::Codec_H264;
    box.hasVideo = box.hasAudio = true;
    std::string audio;
    uint32_t time = 0;
    for (int frames = 0; frames < 256 && !in.Rest().empty(); ++frames) {
        const uint8_t flags = in.Byte();
        time += in.Byte();
        const std::string piece = in.Piece();
        if (flags & 1) {
            box.AddVideo(time, (flags & 2) != 0, piece);
        } else {
            box.AddAudio(piece);
            audio += piece;
        }
    }
    ComPtr<recording_tests::CMemStream> out(new recording_tests::CMemStream);
    WriteFlvFile(box, 352, 288, out.Get(), u"subject");

    bool ok = false;
    const std::vector<recording_tests::Tag> tags = recording_tests::Tags(out->bytes, &ok);
    fuzzsupport::Check(ok && !tags.empty() && tags[0].type == FlvCtx::Tag_Script, "the file frames soundly");
    std::string written;
    for (const recording_tests::Tag& t : tags) {
        if (t.type == FlvCtx::Tag_Audio) {
            written += t.data.substr(1);
        } else if (t.type == FlvCtx::Tag_Video && box.codec == FlvCtx::Codec_H264) {
            fuzzsupport::Check(t.data.size() >= 5, "an H.264 tag holds its five leading bytes");
            if (t.data[1] != 1)
                continue; // a sequence header
            size_t at = 5;
            while (at < t.data.size()) {
                fuzzsupport::Check(t.data.size() - at >= 4, "a unit's length fits in its tag");
                const size_t n = size_t(uint8_t(t.data[at])) << 24 | size_t(uint8_t(t.data[at + 1])) << 16 |
                                 size_t(uint8_t(t.data[at + 2])) << 8 | uint8_t(t.data[at + 3]);
                fuzzsupport::Check(n > 0 && t.data.size() - at - 4 >= n, "a unit ends inside its tag");
                at += 4 + n;
            }
        }
    }
    fuzzsupport::Check(written == audio, "every audio byte is written, in order");

    const std::string& path = fuzzsupport::WriteScratchFile(out->bytes);
    HANDLE file = CreateFileW(win::Utf8ToUtf16(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    CFlvReader reader;
    FlvCtx::Script_EntryList list;
    fuzzsupport::Check(!fuzzsupport::Refused([&] {
                           fuzzsupport::Check(reader.Open(file, list) != nullptr, "the metadata reads back");
                           DWORD t = 0;
                           while (reader.ReadTag(t, list)) {
                           }
                       }),
                       "the file reads back");
    CloseHandle(file);
    return 0;
}
