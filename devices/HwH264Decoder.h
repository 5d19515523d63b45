// The hardware H.264 decoder graph: one received H.264 stream pushed into "Video Stream", decoded by
// the installed "BRCM HD NS Decoder" filter, converted to RGB24 by "Color Convert" unless the
// consumer takes YV12, and handed out from "Grabber". The graph exists only where the decoder
// filter is installed; one stream at a time.
#pragma once

#include "devices/DS_VideoCapMgr.h"
#include "runtime/ObjPtr.h"

#include <atomic>
#include <mutex>
#include <vector>

inline constexpr CLSID CLSID_BrcmHdNsDecoder = MakeGuid("2DE1D17E-46B1-42A8-9AEC-E20E80D9B1A9");

class CHwH264Decoder_Notify {
public:
    virtual ~CHwH264Decoder_Notify() = default;
    virtual void OnDecodedFrame(const BITMAPINFOHEADER* format, int streamId, const BYTE* data, int size) = 0;
};

// The source's type for an H.264 stream of w x h: VideoInfo2 (112 bytes) with its fixed values.
CMediaType MakeH264StreamType(LONG width, LONG height);

class CHwH264Decoder : public CAObject, public CSGrabberNotify {
public:
    explicit CHwH264Decoder(CHwH264Decoder_Notify* notify) : m_pNotify(notify) {}
    ~CHwH264Decoder() override;

    // Builds the graph; false (nothing kept) where the decoder filter is not installed.
    bool Create();
    // Starts decoding the stream; false while another stream runs or when the graph cannot connect.
    bool Run(WORD streamId, int width, int height, const std::vector<DWORD>& acceptedFormats);
    bool Stop();
    WORD GetStreamId();
    bool IsRunning();
    bool PushFrame(const BYTE* data, UINT size);
    BITMAPINFOHEADER OutputFormat();

    int OnSampleCB(int timeMs, IMediaSample* sample) override;
    void OnBufferCB(int timeMs, const BYTE* data, int size) override;

private:
    HRESULT ConnectFilters();

    ComPtr<IBaseFilter> m_spSource;
    ComPtr<IBaseFilter> m_spDecoder;
    CHwH264Decoder_Notify* m_pNotify;
    CDSGraph m_graph;
    std::atomic<WORD> m_wStreamId{0}; // written under m_cs; frame callbacks read it without it
    int m_nWidth = 0, m_nHeight = 0;
    CriticalSection m_cs;
    // The output format, under its own lock: frames arrive under the graph's locks, which Run and
    // Stop take while they hold m_cs.
    std::mutex m_formatLock;
    BITMAPINFOHEADER m_bmiOutput;
    bool m_bYV12Output = false;
};
