#include "avsctrl/AvsParams.h"

#include "avsctrl/AvsClient.h"
#include "avsctrl/CodecsLib/AudioCoder.h"

#include <atomic>

namespace {
std::atomic<DWORD> g_joinStamp{0};
}

CJoinSessionParams::CJoinSessionParams() : m_Stamp(g_joinStamp.fetch_add(1, std::memory_order_relaxed) + 1) {}

void CJoinSessionParams::SetCentralServer(const std::u16string& host)
{
    m_Host = host;
    m_Port = kCentralServerPort;
    m_Timeout = kCentralServerTimeout;
}

CMediaParams::CMediaParams() : m_pVideoOut(new CVideoOutParams), m_AudioCodecType(kDefaultAudioCodecType) {}
