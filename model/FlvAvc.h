// H.264 in FLV files: the NAL units of an Annex B access unit (start-code framed, as openh264 gives
// it), and the AVCDecoderConfigurationRecord that an H.264 sequence-header tag carries. In the tags
// themselves every NAL unit is framed by its 4-byte big-endian length instead of a start code.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace FlvCtx {

// NAL unit types the FLV framing treats apart.
enum : BYTE { Nal_Idr = 5, Nal_Sps = 7, Nal_Pps = 8, Nal_Aud = 9 };

// One NAL unit inside the caller's buffer, without its start code; never empty.
struct NalUnit {
    const BYTE* data = nullptr;
    size_t size = 0;
    BYTE Type() const { return data[0] & 0x1F; }
    std::string_view Bytes() const { return {reinterpret_cast<const char*>(data), size}; }
};

// Appends to `out` the NAL units of `size` bytes of Annex B data in order. A unit starts after a
// 00 00 01 start code and ends where the next start code begins; the zero bytes before that start
// code (the first byte of a four-byte start code) are not part of it. Bytes before the first start
// code belong to no unit and are left out.
void SplitAnnexB(const BYTE* data, size_t size, std::vector<NalUnit>& out);

// The AVCDecoderConfigurationRecord of one SPS and one PPS, 4-byte NAL lengths: version 1, profile,
// compatibility and level (SPS bytes 1-3), 0xFF, 0xE1, the SPS with its 16-bit length, 1, the PPS with
// its 16-bit length. False (and `out` untouched) for an SPS shorter than 4 bytes or a unit longer
// than a 16-bit length can frame.
bool MakeAvcConfig(const NalUnit& sps, const NalUnit& pps, std::string& out);

// What a reader keeps of an AVCDecoderConfigurationRecord.
struct AvcConfig {
    int nalLength = 4; // bytes of each NAL unit's length in the frames: 1 to 4
    std::vector<std::string> sps;
    std::vector<std::string> pps;
};

// Reads an AVCDecoderConfigurationRecord of `size` bytes (version 1; bytes after the PPS list are
// left alone). False (and `out` untouched) when a count or length runs past the record.
bool ParseAvcConfig(const BYTE* data, size_t size, AvcConfig& out);

// Appends to `out` the NAL units of `size` bytes of length-framed H.264 data (lengths of
// `nalLength` bytes, big-endian) as Annex B, each after a 00 00 00 01 start code. With `prefix`, its
// SPS and PPS go first unless the data holds an SPS of its own. Units of length 0 (of the data or
// of `prefix`) are left out. False when a length runs past the data; `out` then holds a part.
bool AppendAnnexB(const BYTE* data, size_t size, int nalLength, const AvcConfig* prefix, std::vector<BYTE>& out);

} // namespace FlvCtx
