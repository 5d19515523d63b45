// Capture graph helpers shared by the camera graph manager and the decoder graph: the picture-size
// table of video format indexes, readable labels of capture formats, and the choice of a camera
// capability that best fits a wanted format.
#pragma once

#include "platform/video/FilterGraph.h"
#include "platform/video/MediaType.h"
#include "runtime/ComPtr.h"

#include <string>
#include <vector>

// Index of a picture size, shared with the rest of the system (-1: a size outside the table).
enum enVideoFormat : int {
    VF_NONE = -1,
    VF_80x64 = 0,
    VF_128x96 = 1,
    VF_176x144 = 2,
    VF_352x288 = 3,
    VF_640x480 = 4,
    VF_704x576 = 5,
    VF_1280x720 = 6,
    VF_1440x1080 = 7,
    VF_1920x1080 = 8,
    VF_320x240 = 9,
    VF_800x600 = 10,
    VF_960x720 = 11,
    VF_1280x960 = 12,
    VF_640x280 = 13,
    VF_424x240 = 14,
    VF_480x320 = 15,
    VF_768x576 = 16,
    VF_240x320 = 17,
    VF_192x144 = 18,
    VF_480x360 = 19,
    VF_1024x768 = 20,
};

inline constexpr int kVideoFormatCount = 21;

int GetVideoFormatIndex(LONG width, LONG height);

// Orders two pictures by area: 0 for the same area and the same aspect, -1 when `a` is smaller,
// else 1 (so the same area with another aspect counts as larger). Heights count without their sign.
int CompareVideoArea(const BITMAPINFOHEADER& a, const BITMAPINFOHEADER& b);

// "YUY2  16 bits 640 X 480", or "RGB 24 bits 640 X 480" for uncompressed RGB.
std::u16string FormatLabel(const BITMAPINFOHEADER& h);

// One capability a camera reports: a media type and the shortest frame time it can deliver.
struct VideoCapability {
    CMediaType type;
    REFERENCE_TIME MinFrameInterval = 0;
};

// The capability that best fits `wanted`: never one of a size outside the table, never one larger
// than wanted, the same compression and bit count. The chosen type gets the capability's shortest
// frame time. Returns 0 for an exact fit, 1 for the largest smaller one, E_FAIL when none fits.
HRESULT SelectMatchingCapability(const std::vector<VideoCapability>& caps, const BITMAPINFOHEADER& wanted,
                                 CMediaType& out);

// The readable description of a media type for the log (types, subtype name, format size and the
// picture header's fields), each line ending in a line feed; empty for an empty type.
std::u16string DescribeMediaType(const CMediaType& mt);

// Logs DescribeMediaType at level 1.
void LogMediaType(const CMediaType& mt);
// Logs the description of every capability of a camera at level 1; releases the reference given.
void LogDeviceFormats(IAMStreamConfig* config);

// ---- Graph holder -----------------------------------------------------------------------------
// One filter graph and the operations the capture and decoder graphs share. Every operation returns
// an HRESULT and never throws; without a graph they answer E_POINTER.
class CDSGraph {
public:
    CDSGraph() = default;
    ~CDSGraph() { DestroyGraph(); }
    CDSGraph(const CDSGraph&) = delete;
    CDSGraph& operator=(const CDSGraph&) = delete;

    HRESULT CreateGraph();
    // Stops the graph, removes every filter, releases it.
    HRESULT DestroyGraph();
    HRESULT AddFilter(IBaseFilter* filter, const char16_t* name);
    HRESULT RunGraph();
    // Stops the graph and waits up to 5 s for it to settle; logs "Video device not stopped!" when it
    // still runs after more than 1 s.
    HRESULT StopGraph();
    HRESULT GetGraphState(FILTER_STATE& state);
    HRESULT DisconnectAll();
    // The filter of exactly that name (case-sensitive); E_FAIL when absent.
    HRESULT FindFilterByName(const char16_t* name, ComPtr<IBaseFilter>& out);
    // The `number`-th pin of `dir` (from 0); `unconnected` 1: unconnected pins only, 0: any pin,
    // -1: any pin first, then unconnected ones.
    HRESULT FindPin(IBaseFilter* filter, PIN_DIRECTION dir, int number, int unconnected, ComPtr<IPin>& out);
    // The first type the pin offers.
    HRESULT GetPinMediaType(IBaseFilter* filter, PIN_DIRECTION dir, int number, CMediaType& out);
    // The `upOutput`-th output pin (from 1) of `up` to the first input pin of `down` that connects;
    // with a type, both pins must accept it.
    HRESULT ConnectPins(IBaseFilter* up, IBaseFilter* down, int upOutput, const CMediaType* mt);
    // The camera's capture pin (the one with its stream configuration) to the first unconnected
    // input of `down`.
    HRESULT ConnectCapturePin(IBaseFilter* camera, IBaseFilter* down, const CMediaType* mt);

    IGraphBuilder* Graph() const { return m_spGraph.Get(); }

    // Time limits of StopGraph, milliseconds.
    static constexpr DWORD kStopWaitMs = 5000;
    static constexpr DWORD kStateQueryMs = 1000;

private:
    HRESULT ConnectChecked(IPin* up, IPin* down, const CMediaType* mt);

    ComPtr<IGraphBuilder> m_spGraph;
    ComQIPtr<IMediaControl> m_spControl;
};

// The camera's stream configuration (its capture pin's); E_NOINTERFACE when it has none.
HRESULT FindStreamConfig(IBaseFilter* filter, ComPtr<IAMStreamConfig>& out);

// The camera whose device path (or, for a device without one, friendly name) equals `key` without
// regard to case, as a source filter; S_FALSE and no filter when none matches.
HRESULT FindVideoDevice(const std::u16string& key, ComPtr<IBaseFilter>& out);

// The camera vendor's "Quanta HDVM Splitter Filter" among the installed filters (name compared
// without regard to case); S_FALSE and no filter when it is not installed.
HRESULT FindQuantaSplitter(ComPtr<IBaseFilter>& out);

// SelectMatchingCapability over the camera's capabilities; a failing count is returned as is.
HRESULT FindMatchingCapability(IAMStreamConfig* config, const BITMAPINFOHEADER& wanted, CMediaType& out);
// FindMatchingCapability when the object has a stream configuration, else E_FAIL.
HRESULT FindMatchingFormat(IUnknown* object, const BITMAPINFOHEADER& wanted, CMediaType& out);
