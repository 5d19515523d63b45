// One chunk of a shared desktop picture: made by desktop capture on the sending side and by the
// receive path of the media-session client, carried by one desktop-view stream message.
#pragma once

#include "netutils/IoBuffer.h"
#include "runtime/ObjPtr.h"

#include <cstdint>

class CDskViewFrame : public CAObject {
public:
    CDskViewFrame() = default;
    CDskViewFrame(const CDskViewFrame&) = delete;
    CDskViewFrame& operator=(const CDskViewFrame&) = delete;

    uint16_t m_wFrameNum = 0;   // picture number
    uint16_t m_wChunkNum = 0;   // chunk counter
    uint16_t m_wFlags = 0;      // FF_KEY_FRAME 1, FF_FIRST_FRAME 2, FF_LAST_FRAME 4
    uint16_t m_wWidth = 0;      // picture width
    uint16_t m_wHeight = 0;     // picture height
    CIoBuffer m_Data;           // the chunk's bytes (at most one pooled block)
    uint32_t m_dwCodecId = 11;  // desktop codec id (11: VP8)
};
