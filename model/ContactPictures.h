// The pieces of contact pictures that do not need a contact: reading the two picture cache files,
// decoding a received picture under a size limit, and writing a picture as JPEG with its picture id in
// the EXIF user comment (the service reads the id back from there).
#pragma once

#include "model/BitmapCore.h"
#include "platform/win/WinTypes.h"

#include <QImage>

#include <string>
#include <string_view>
#include <vector>

// Scaled sizes of a decoded contact picture.
inline constexpr int kPictureWidth = 88;
inline constexpr int kPictureHeight = 72;
inline constexpr int kLargePictureWidth = 264;
inline constexpr int kLargePictureHeight = 216;

// The picture id that stands for "no picture on the server".
inline constexpr const WCHAR* kNoPictureId = u"{10000000-0000-0000-0000-000000000001}";

// The longest picture id a cache file may carry, in bytes; a longer length field marks a damaged file.
inline constexpr uint32_t kMaxPictureIdBytes = 1u << 20;

// The largest picture a received image may decode to, in megabytes of pixels; a larger one is refused
// before its pixels are allocated.
inline constexpr int kPictureAllocationLimitMb = 64;

// Splits the bytes of a cache file. With the header ("_Pic.bin"): u32 little-endian byte length L, L
// bytes of UTF-16LE id, then the image; `id` (when given) receives the id. Without it ("_Pic_Custom.bin")
// the whole file is the image. False for a file too short for its length field, a length above
// kMaxPictureIdBytes or an odd one, or an empty image.
bool SplitPictureCacheFile(const BYTE* data, size_t size, bool withHeader, std::u16string* id, const BYTE** image,
                           size_t* imageSize);

// The bytes of a "_Pic.bin" file for `id` and the image.
std::vector<BYTE> MakePictureCacheHeader(std::u16string_view id);

// Decodes an encoded picture into `out` with the decoder's allocation limit set; false (and `out`
// empty) when it cannot be decoded or is too large.
bool DecodePictureBytes(const BYTE* data, size_t size, BitmapCore& out);
// The decoding alone, with the same limit, into an image: any thread.
bool DecodePictureImage(const BYTE* data, size_t size, QImage& out);

// The APP1 "Exif" segment payload (from "Exif\0\0" on) that holds one EXIF user comment (tag 37510)
// of type 2 (ASCII) whose count is the text's length without a terminator.
std::string MakeExifUserCommentPayload(std::string_view comment);

// Encodes `image` as a baseline JPEG at `quality` (1-100) and, with a non-empty `comment`, places the
// EXIF segment right after the start marker (after a JFIF segment when the encoder wrote one). Raises
// SYSUtilsException with E_FAIL when the image cannot be encoded.
std::vector<BYTE> EncodeJpegWithComment(const QImage& image, int quality, std::string_view comment);
