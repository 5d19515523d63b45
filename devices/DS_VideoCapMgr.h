// The capture graph manager: one webcam and the filter graph that captures from it, run on a worker
// thread of its own. Behind the splitter a capture branch converts frames to I420 and encodes them
// ("Encoder"), and a preview branch delivers raw frames; both leave through sample grabbers and
// reach the consumer through CVideoCapMgrNotify.
#pragma once

#include "devices/DSGraph.h"
#include "devices/MMThread.h"
#include "devices/MediaDeviceMgr.h"
#include "devices/SGrabber.h"
#include "devices/VideoCapMgrIface.h"
#include "runtime/CriticalSection.h"

// The sink of grabber callbacks: the sample entry (default: nothing) and the buffer entry.
class CSGrabberNotify {
public:
    virtual ~CSGrabberNotify() = default;
    virtual int OnSampleCB(int timeMs, IMediaSample* sample) { return 0; }
    virtual void OnBufferCB(int timeMs, const BYTE* data, int size) = 0;
};

// The grabber callback object: hands samples and buffers of non-zero length to its sink, with the
// time in milliseconds.
class ISampleGrabberCBEx final : public ISampleGrabberCB {
public:
    explicit ISampleGrabberCBEx(CSGrabberNotify* sink) : m_pSink(sink) {}
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return ++m_nRef; }
    ULONG Release() override;
    HRESULT SampleCB(double time, IMediaSample* sample) override;
    HRESULT BufferCB(double time, BYTE* buffer, LONG length) override;

private:
    CSGrabberNotify* m_pSink;
    std::atomic<ULONG> m_nRef{0};
};

// Installs a callback object for `sink` on the grabber (sample callbacks, no one-shot, no buffering).
HRESULT InstallGrabberCallback(IBaseFilter* grabber, CSGrabberNotify* sink);

// A VideoInfo type for a picture header (RGB24/RGB32 or a known FourCC); E_FAIL for any other.
HRESULT MakeTypeOfHeader(const BITMAPINFOHEADER& h, CMediaType& out);
// A header of the size for RGB24, RGB32 or a FourCC of the capture formats.
BITMAPINFOHEADER MakeCaptureHeader(DWORD compression, WORD bits, LONG width, LONG height);
// The standard frame rate nearest to `fps` among 5, 10, 15, 20, 25, 30, 50, 60 (ties: the smaller).
UINT StandardFrameRate(UINT fps);

class CDS_VideoCapMgr;

class CCGCaptureNotify final : public CSGrabberNotify {
public:
    explicit CCGCaptureNotify(CDS_VideoCapMgr* owner) : m_pOwner(owner) {}
    int OnSampleCB(int timeMs, IMediaSample* sample) override;
    void OnBufferCB(int timeMs, const BYTE* data, int size) override;

private:
    CDS_VideoCapMgr* m_pOwner;
};

class CCGPreviewNotify final : public CSGrabberNotify {
public:
    explicit CCGPreviewNotify(CDS_VideoCapMgr* owner) : m_pOwner(owner) {}
    int OnSampleCB(int timeMs, IMediaSample* sample) override;
    void OnBufferCB(int timeMs, const BYTE* data, int size) override;

private:
    CDS_VideoCapMgr* m_pOwner;
};

class CDS_VideoCapMgr : public CWMMThread, public ICameraCapture {
public:
    enum : UINT {
        WM_CG_LOAD = 2024,
        WM_CG_RUN = 2025,
        WM_CG_STOP = 2026,
        WM_CG_APPLY_PARAMS = 2027,
        WM_CG_BITRATE = 2028,
        WM_CG_KEYFRAME = 2029,
    };

    CDS_VideoCapMgr();
    ~CDS_VideoCapMgr() override;

    void SetNotify(CVideoCapMgrNotify* notify) { m_pNotify = notify; }
    // Starts the worker and asks it to load the graph; 0.
    virtual int Open(CVideoCapParams& params);
    // Ends the worker (which unloads the graph); no frame is delivered after it returns.
    void Close() override;
    int Run() override;
    void Stop() override;
    void SetEncodeBitRate(DWORD kbps) override;
    int SetVideoCapParams(const CVideoCapParams& params) override;
    int GetEncodedFormat(BITMAPINFOHEADER* out);
    int GetPreviewFormat(BITMAPINFOHEADER* out);
    bool IsLoaded();

    // ---- ICameraCapture ----
    int Open(const CVideoCapParams& params, CVideoCapMgrNotify* notify) override;
    std::u16string GetCurrentDevicePath() override;
    void ForceKeyFrame() override;
    bool GetEncodedFormat(BITMAPINFOHEADER& format) override { return GetEncodedFormat(&format) != 0; }
    bool GetPreviewFormat(BITMAPINFOHEADER& format) override { return GetPreviewFormat(&format) != 0; }

    // ---- the worker ----
    void OnThreadExit() override { UnloadGraph(); }
    int OnThreadMessage(MSG* msg) override;

    // Frame handlers of the two sinks.
    int OnCaptureSample(int timeMs, IMediaSample* sample);
    void OnCaptureData(int timeMs, const BYTE* data, int size);
    int OnPreviewSample(int timeMs, IMediaSample* sample);
    void OnPreviewData(int timeMs, const BYTE* data, int size);

    // The working size and camera frame rate of the loaded graph (diagnostics and tests).
    LONG WorkingWidth() const { return m_nWorkWidth; }
    LONG WorkingHeight() const { return m_nWorkHeight; }
    UINT CameraFrameRate();
    CDSGraph& GraphHolder() { return m_graph; }

protected:
    HRESULT LoadGraph(bool reportFormats);
    void UnloadGraph();
    HRESULT ReloadGraph();
    void ApplyParams();
    void ApplyBitRate(DWORD kbps);

    HRESULT AddFilters();
    HRESULT ChooseCaptureFormat();
    HRESULT TrySetFormat(const BITMAPINFOHEADER& header);
    HRESULT SetCaptureFormat(CMediaType mt, const BITMAPINFOHEADER& header, bool validate);
    HRESULT ChooseFrameInterval(REFERENCE_TIME wanted, REFERENCE_TIME& chosen);
    HRESULT FindExactFormat(LONG w, LONG h, CMediaType& out);
    HRESULT FindNearestFormat(LONG w, LONG h, bool check, CMediaType& out);
    HRESULT GetVideoDeviceFormat(CMediaType& out);
    // The stream configuration of "WebCam"'s capture pin.
    HRESULT CameraStreamConfig(ComPtr<IAMStreamConfig>& out);
    // The picture header on the filter's connected input.
    HRESULT ConnectedHeader(IBaseFilter* filter, BITMAPINFOHEADER& out);
    // The camera's capture pin (or, without a stream configuration, its first output) to `down`.
    HRESULT ConnectCamera(IBaseFilter* camera, IBaseFilter* down, const CMediaType* mt);
    HRESULT ConnectSplitter();
    HRESULT ConfigColorConverter(IBaseFilter* filter, const BITMAPINFOHEADER& header, CMediaType* configured = nullptr);
    HRESULT ConnectCaptureBranch();
    HRESULT ConfigureEncoder();
    HRESULT ConnectPreviewBranch();
    bool Accepts(DWORD fourcc) const;
    void Notify(int code);

    CCGCaptureNotify m_captureNotify;
    CCGPreviewNotify m_previewNotify;
    CDSGraph m_graph;
    BITMAPINFOHEADER m_bmiEncoded;
    BITMAPINFOHEADER m_bmiPreview;
    CVideoCapMgrNotify* m_pNotify = nullptr;
    LONG m_nWorkWidth = 352, m_nWorkHeight = 288; // the size configured on the camera
    CVideoCapParams m_params;
    CVideoCapParams m_pendingParams;
    bool m_bLoaded = false;
    ComPtr<IBaseFilter> m_spEncoder;
    CriticalSection m_csLock; // the loaded flag, the camera frame rate, the formats, the pending parameters
    UINT m_nCameraFrameRate = 15;
    CVideoDeviceInfo m_device;
};
