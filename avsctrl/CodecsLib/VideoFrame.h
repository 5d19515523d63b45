// The video frame record: a reference-counted picture buffer with its type code, size, timing and
// flags, the unit in which decoded, captured and received pictures move between threads.
#pragma once

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "runtime/ObjPtr.h"

// Frame flags of the video stream.
inline constexpr BYTE FF_KEY_FRAME = 0x01;
inline constexpr BYTE FF_FIRST_FRAME = 0x02; // desktop-view frames
inline constexpr BYTE FF_LAST_FRAME = 0x04;  // desktop-view frames
inline constexpr BYTE FF_ROTATED = 0x10;     // camera frames: bits 1-2 give the rotation

// The picture size of a video format index (0 80x64 ... 20 1024x768); false and 0 x 0 for any other.
bool GetVideoFormatSize(int formatIndex, int& width, int& height);

class CVideoFrame : public CAObject {
public:
    static constexpr DWORD kDefaultCapacity = 16384;
    static constexpr DWORD kFullPictureBytes = 352 * 288 * 3;
    struct FullPicture {};

    // An empty frame of 16,384 bytes capacity: type VP8, format index 3 (352 x 288).
    CVideoFrame();
    // A frame whose whole 352 x 288 x 3 buffer is in use (the caller fills it).
    explicit CVideoFrame(FullPicture);
    ~CVideoFrame() override;
    CVideoFrame(const CVideoFrame&) = delete;
    CVideoFrame& operator=(const CVideoFrame&) = delete;

    // Stores the format index and its picture size.
    void SetFormat(int formatIndex);
    // Appends `length` bytes, growing the buffer to exactly the size needed; false for no data.
    bool Append(const BYTE* data, DWORD length);
    // Degrees: only with FF_ROTATED set, bits 1-2 give 0, 90, 180 or 270.
    int GetRotation() const;

    DWORD m_dwArrivalTime = 0; // multimedia-clock ms when a participant's frame was copied
    int m_nType = enVC_VP8;
    BYTE* m_pData = nullptr;
    DWORD m_dwCapacity = 0;
    DWORD m_dwSize = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nFormat = 3;
    DWORD m_dwFrameId = 0;
    uint64_t m_qwTimeStamp = 0;
    BYTE m_bFlags = 0;
    WORD m_wSourceId = 0;
};
